/*
 * Walks a folder tree depth first, appending files to the caller's vector and stopping at the
 * first refusal, which passes up through each level as 0 with the path and reason already filled
 * in. The real path of the root is resolved once, before the walk, because links are judged by
 * comparing their targets with it. Sorting is a separate step that uses the same case folding as
 * the folder index.
 */
#include "foundation/folder_walk.h"

#include <algorithm>

#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/platform.h"

namespace {

// Shared by all levels of the recursion; the pointers refer to the caller's objects, so files
// appended before a refusal stay in the vector.
struct WalkState {
    std::u16string root;       // the folder's real path, links followed
    bool followOutsideLinks;
    std::vector<FolderFile>* files;
    std::u16string* failedPath;
    std::u16string* reason;

    int Refuse(const std::u16string& path, const std::u16string& why) {
        *failedPath = path;
        *reason = why;
        return 0;
    }

    // 1 when the link at path leads to root or below it.
    bool LeadsInside(const std::u16string& path) const {
        char16_t real[kMaxPath];
        // A target that cannot be resolved counts as outside.
        if (!PlatRealPath(path.c_str(), real, kMaxPath)) return false;
        const std::u16string target = real;
        return target == root || (target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
                                  (root.back() == u'\\' || target[root.size()] == u'\\'));
    }

    // Why an entry may not be packed; empty when it may.
    std::u16string RefusalOf(const PlatDirEntry& entry, const std::u16string& path) const {
        if (!entry.nameIsExact) return u"name is not valid UTF-8";
        if (entry.kind == kPlatEntryBroken) return u"a link that leads nowhere";
        if (entry.kind == kPlatEntrySpecial) return u"not a regular file or folder (a FIFO, a device or a socket)";
        if (entry.isLink && !followOutsideLinks && !LeadsInside(path))
            return u"a link that leads out of the folder (--follow-outside-links packs what it leads to)";
        return u"";
    }

    int Walk(const std::u16string& folder, const std::u16string& prefix, int depth) {
        // Deeper than any catalog name can be: a loop of links, not a real tree.
        if (depth > 128) return Refuse(folder, u"cannot be listed (a loop of links?)");
        void* listing = PlatDirOpen(JoinPath(folder, u"*").c_str());
        if (!listing) return Refuse(folder, u"cannot be listed");
        // Subfolders wait until this listing is closed, so only one listing is open at a time,
        // however deep the tree.
        std::vector<std::u16string> subfolders;
        PlatDirEntry entry;
        int ok = 1;
        while (ok && PlatDirNext(listing, &entry)) {
            const std::u16string name = entry.name;
            if (name == u"." || name == u"..") continue;
            const std::u16string path = JoinPath(folder, name);
            const std::u16string refusal = RefusalOf(entry, path);
            if (!refusal.empty()) ok = Refuse(path, refusal);
            else if (entry.isDirectory) subfolders.push_back(name);
            else files->push_back(FolderFile{prefix + name, path, entry.size});
        }
        PlatDirClose(listing);
        // Prefix "a\" and subfolder "b" give "a\b\", so a file c.txt in there is named a\b\c.txt.
        for (size_t k = 0; ok && k < subfolders.size(); ++k)
            ok = Walk(JoinPath(folder, subfolders[k]), prefix + subfolders[k] + u"\\", depth + 1);
        return ok;
    }
};

}  // namespace

std::u16string FoldedName(const std::u16string& name) {
    std::u16string out = name;
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

int WalkFolder(const std::u16string& folder, bool followOutsideLinks, std::vector<FolderFile>& files,
               std::u16string& failedPath, std::u16string& reason) {
    char16_t root[kMaxPath];
    if (!PlatRealPath(folder.c_str(), root, kMaxPath)) {
        failedPath = folder;
        reason = u"cannot be listed";
        return 0;
    }
    // The walk starts from the folder as given, so the reported paths keep the caller's spelling;
    // the resolved root serves only the link test.
    WalkState state{root, followOutsideLinks, &files, &failedPath, &reason};
    return state.Walk(folder, u"", 0);
}

void SortByName(std::vector<FolderFile>& files) {
    std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
        // Folding to upper case decides where "_" falls: it lies after "B" but before "b", so
        // "abc" sorts before "a_c".
        const std::u16string fa = FoldedName(a.name), fb = FoldedName(b.name);
        if (fa != fb) return fa < fb;
        return a.name < b.name;
    });
}
