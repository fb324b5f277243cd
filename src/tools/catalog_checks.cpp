/*
 * Screens the files named on a command line before the core runs, and interprets the diff list's
 * outcome afterwards. Each check stops at its first problem, prints it under the path as the user
 * wrote it, and returns 0. The tests themselves use the core form of the path.
 */
#include "tools/catalog_checks.h"

#include "catalog/catalog_file.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "patch/rebuild_layout.h"
#include "tools/cli_files.h"

int CheckCatalogPair(const CliPath& source, const CliPath& destination, bool forPatch) {
    CatalogFile old, next;
    // The source is opened first, so when both catalogs are bad only the source's reason is
    // printed.
    if (!OpenCatalogOrFail(source, old) || !OpenCatalogOrFail(destination, next)) return 0;
    if (!forPatch) return 1;
    if (next.IsLegacyLayout()) {
        Fail(destination.shown, u"an 8-bit-layout catalog cannot be rebuilt by a patch");
        return 0;
    }
    // Tested ahead of the layout comparison, so an empty catalog gets its own message.
    if (next.FileCount() == 0) {
        Fail(destination.shown, u"has no entries; a patch needs at least one");
        return 0;
    }
    std::u16string problem;
    if (!CheckRebuildsExactly(next, problem)) {
        Fail(destination.shown, u"a patch cannot rebuild it byte for byte: " + problem);
        return 0;
    }
    return 1;
}

int CheckOutputPath(const CliPath& path) {
    // A path of exactly kMaxPath characters is refused, because the terminator needs the last
    // place. This also bounds what the folder buffer below has to hold.
    if (static_cast<int>(path.core.size()) >= kMaxPath) {
        Fail(path.shown, u"path too long");
        return 0;
    }
    if (IsFolder(path.core)) {
        Fail(path.shown, u"is a folder");
        return 0;
    }
    char16_t folder[kMaxPath];
    PathGetDirectory(path.core.c_str(), folder, kMaxPath);
    // An empty folder part means a bare file name, which lies in the current directory and needs
    // no check.
    if (!StrIsEmpty(folder) && !IsFolder(folder)) {
        Fail(path.shown, u"its folder does not exist");
        return 0;
    }
    return 1;
}

int CheckDiffListWritten(const CliPath& list, DiffListResult result) {
    switch (result) {
        case DiffListResult::kNotAsked:
        case DiffListResult::kWritten:
            return 1;
        case DiffListResult::kNotCreated:
            Fail(list.shown, u"not written: no temporary file could be created beside it (a read-only folder, or a "
                             u"path too long for the temporary name); the list is as it was");
            return 0;
        case DiffListResult::kNotWritten:
            break;
    }
    Fail(list.shown, u"not written: writing it or putting it in place failed; the list is as it was");
    return 0;
}
