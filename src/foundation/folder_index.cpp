/*
 * Answers from a cached map of folded names to spellings, one per folder, filled by a single
 * listing.
 */
#include "foundation/folder_index.h"

#include "foundation/folder_walk.h"
#include "foundation/paths.h"
#include "platform/platform.h"

FolderIndex::Names& FolderIndex::Listed(const std::u16string& folder) {
    const std::u16string key = FoldedName(folder);
    auto found = folders_.find(key);
    if (found != folders_.end()) return found->second;
    // Created before the listing, so a folder that cannot be opened stays cached as empty.
    Names& names = folders_[key];
    if (void* listing = PlatDirOpen(JoinPath(folder, u"*").c_str())) {
        PlatDirEntry entry;
        while (PlatDirNext(listing, &entry)) names.emplace(FoldedName(entry.name), entry.name);
        PlatDirClose(listing);
    }
    return names;
}

std::u16string FolderIndex::PathFor(const std::u16string& folder, const std::u16string& name) {
    Names& names = Listed(folder);
    // emplace keeps an existing entry: with "Readme.txt" listed, "README.TXT" comes back as
    // "Readme.txt".
    const auto spelled = names.emplace(FoldedName(name), name).first;
    return JoinPath(folder, spelled->second);
}
