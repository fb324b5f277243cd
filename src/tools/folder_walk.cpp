/*
 * Collects the files of a folder tree by recursive descent and puts them in a repeatable order.
 * Walk appends to one shared vector while it carries two parallel paths, the real folder to list
 * and the prefix for stored names. A folder that cannot be listed stops the whole walk, and files
 * found before it stay in the vector. Sorting is a separate step that callers run afterwards.
 */
#include "tools/folder_walk.h"

#include <algorithm>

#include "platform/platform.h"
#include "tools/cli_files.h"

namespace {

int Walk(const std::u16string& folder, const std::u16string& prefix, std::vector<FolderFile>& files,
         std::u16string& failedPath, int depth) {
    // Deeper than any catalog name can be: a loop of links, not a real tree.
    if (depth > 128) {
        failedPath = folder;
        return 0;
    }
    void* listing = PlatDirOpen(JoinPath(folder, u"*").c_str());
    if (!listing) {
        failedPath = folder;
        return 0;
    }
    // Subfolders are set aside and entered after the listing is closed, so a deep tree never holds
    // more than one listing open.
    std::vector<std::u16string> subfolders;
    PlatDirEntry entry;
    while (PlatDirNext(listing, &entry)) {
        const std::u16string name = entry.name;
        if (name == u"." || name == u"..") continue;
        if (entry.isDirectory) {
            subfolders.push_back(name);
            continue;
        }
        files.push_back(FolderFile{prefix + name, JoinPath(folder, name), entry.size});
    }
    PlatDirClose(listing);
    for (const std::u16string& sub : subfolders)
        if (!Walk(JoinPath(folder, sub), prefix + sub + u"\\", files, failedPath, depth + 1)) return 0;
    return 1;
}

}  // namespace

std::u16string FoldedName(const std::u16string& name) {
    std::u16string out = name;
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

int WalkFolder(const std::u16string& folder, std::vector<FolderFile>& files, std::u16string& failedPath) {
    return Walk(folder, u"", files, failedPath, 0);
}

void SortByName(std::vector<FolderFile>& files) {
    // Folding to upper case matters for "_", which sorts after "B" but before "b": "ab" comes
    // before "a_b". "README" and "Readme" fold alike, and the plain comparison then puts "README"
    // first.
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
        const std::u16string fa = FoldedName(a.name), fb = FoldedName(b.name);
        if (fa != fb) return fa < fb;
        return a.name < b.name;
    });
}
