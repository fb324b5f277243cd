/*
 * Helpers that check, open and create files and folders for the commands. Catalogs go through a
 * fixed series of tests, from existence to length to size, before being opened, so that the
 * message names the most specific reason. Paths are expected in the core's form, with "\" between
 * components. The folder and temporary-file helpers print nothing and leave reporting to their
 * caller.
 */
#include "tools/cli_files.h"

#include <cstdint>

#include "catalog/catalog_file.h"
#include "foundation/format.h"
#include "foundation/paths.h"
#include "platform/platform.h"

std::u16string FileProblem(const CliPath& path) {
    PlatPathStat info;
    if (path.core.empty() || !PlatPathInfo(path.core.c_str(), &info)) return u"no such file";
    if (info.isDirectory) return u"is a folder";
    return u"";
}

int CheckFileOrFail(const CliPath& path) {
    const std::u16string problem = FileProblem(path);
    if (problem.empty()) return 1;
    Fail(path.shown, problem);
    return 0;
}

int OpenCatalogOrFail(const CliPath& path, CatalogFile& catalog) {
    if (!CheckFileOrFail(path)) return 0;
    // The limit includes the terminator, so kMaxPath - 1 characters is the longest path accepted.
    if (static_cast<int>(path.core.size()) >= kMaxPath) {
        Fail(path.shown, u"path too long");
        return 0;
    }
    // Offsets and sizes in a catalog are 32-bit: bytes beyond them belong to no entry, and a
    // patch could not name the file's size.
    PlatPathStat info;
    // A size of 2147483647 passes and 2147483648 is refused. If this second query fails, Open
    // below gets to report the problem.
    if (PlatPathInfo(path.core.c_str(), &info) && info.size > INT32_MAX) {
        Fail(path.shown, u"larger than the 2147483647 bytes a catalog can hold");
        return 0;
    }
    // Clears any error left by an earlier call, so that it is not given as the reason Open failed.
    PlatClearLastError();
    if (!catalog.Open(path.core.c_str())) {
        Fail(path.shown, WithSystemReason(catalog.FailureReason()));
        return 0;
    }
    return 1;
}

std::u16string AbsolutePath(const std::u16string& corePath) {
    if (PathIsAbsolute(corePath.c_str())) return corePath;
    char16_t current[kMaxPath];
    // Without a current directory there is nothing to resolve against, so the path goes back still
    // relative.
    if (!PlatGetCurrentDir(current, kMaxPath)) return corePath;
    std::u16string path = corePath;
    std::u16string base = current;
    // Leading "." and ".." components are resolved against the current directory.
    for (;;) {
        if (path == u"." ) return base;
        if (path.rfind(u".\\", 0) == 0) {
            path.erase(0, 2);
        } else if (path == u".." || path.rfind(u"..\\", 0) == 0) {
            // Each leading ".." removes the last component of base: from "C:\a\b", "..\c" leaves
            // "C:\a" and "c". A ".." further inside the path is not resolved.
            const size_t cut = base.find_last_of(u'\\');
            if (cut != std::u16string::npos && cut > 0) base.erase(cut);
            // Removes three characters for "..\" but two for a bare "..", which has no separator.
            path.erase(0, path.size() > 2 ? 3 : 2);
        } else {
            break;
        }
    }
    return JoinPath(base, path);
}

int IsFolder(const std::u16string& path) {
    PlatPathStat info;
    return PlatPathInfo(path.c_str(), &info) && info.isDirectory;
}

int MakeFolders(const std::u16string& folder) {
    if (folder.empty() || IsFolder(folder)) return 1;
    const size_t cut = folder.find_last_of(u'\\');
    // Parents are created first. The recursion stops at a leading "\" or a drive, so "C:\x" does
    // not try to create "C:".
    if (cut != std::u16string::npos && cut > 0 && folder[cut - 1] != u':') {
        if (!MakeFolders(folder.substr(0, cut))) return 0;
    }
    PlatCreateDir(folder.c_str());
    // The outcome is judged by whether the folder exists, not by the create call, so one that
    // another process made in the meantime counts as success.
    return IsFolder(folder);
}

std::u16string CreateNewFile(const std::u16string& stem, const std::u16string& suffix) {
    const unsigned stamp = PlatTickCount() % 100000;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The attempt number follows the stamp directly: stamp 4711 tries "-47110", then "-47111",
        // up to 100 names.
        const std::u16string path = stem + FormatString(u"-%u%d", stamp, attempt) + suffix;
        if (static_cast<int>(path.size()) >= kMaxPath) return u"";
        const unsigned flags = kPlatWrite | kPlatCreate | kPlatExclusive | kPlatTemporary;
        const int fd = PlatFileOpen(path.c_str(), flags, kPlatShareAll);
        if (fd >= 0) {
            // The empty file stays behind to hold the name. The caller gets a path, not an open
            // file, and has to put it in place or delete it.
            PlatFileClose(fd);
            return path;
        }
        PlatPathStat info;
        if (!PlatPathInfo(path.c_str(), &info)) return u"";  // not a name clash: the folder refuses
    }
    return u"";
}
