// extract CATALOG [NAME...] [-C DIR]: writes the stored files (all, or the named ones) under
// DIR with their directory parts. Every name is checked before anything is written: a name not
// in the catalog, or one that would land outside DIR, fails the whole command.
#include <vector>

#include "catalog/catalog_file.h"
#include "catalog/safe_names.h"
#include "foundation/folder_index.h"
#include "foundation/name_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/platform.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/progress.h"

namespace {

// Writes one entry to target, creating the folders above it; 1 on success. The file's spelling
// comes from the index, so its folder is not read again for each new file.
int ExtractEntry(CatalogFile& catalog, const CatalogEntry& entry, const std::u16string& target, FolderIndex& index,
                 Progress& progress) {
    const size_t cut = target.find_last_of(u'\\');
    const std::u16string folder = cut == std::u16string::npos ? u"." : target.substr(0, cut);
    if (cut != std::u16string::npos && !MakeFolders(folder)) return 0;
    const std::u16string path = index.PathFor(folder, cut == std::u16string::npos ? target : target.substr(cut + 1));
    const int fd = PlatFileOpen(path.c_str(), kPlatWrite | kPlatCreate | kPlatTruncate | kPlatAsWritten, kPlatDenyWrite);
    if (fd < 0) return 0;
    const int read = catalog.ReadEntryPieces(entry, [fd, &progress](const unsigned char* bytes, int count) {
        if (PlatFileWrite(fd, bytes, count) != count) return 0;
        progress.Advance(0, count);
        return 1;
    });
    const int closed = PlatFileClose(fd);
    // A file that did not reach the disk whole is not left behind.
    if (!read || !closed) PlatDeleteFile(path.c_str());
    return read && closed;
}

}  // namespace

int RunExtract(const ParsedArgs& args) {
    const CliPath path = MakeCliPath(args.operands[0]);
    const std::u16string* dirArgument = args.Value(u"directory");
    const CliPath dir = MakeCliPath(dirArgument ? *dirArgument : u".");
    if (dir.core.empty()) return UsageError(u"extract: empty folder for -C");

    CatalogFile catalog;
    if (!OpenCatalogOrFail(path, catalog)) return kExitFailure;
    const std::vector<CatalogEntry> entries = catalog.Entries();

    // The selection: every entry, or those the names ask for (ASCII case ignored, "/" as "\").
    std::vector<const CatalogEntry*> chosen;
    int failed = 0;
    if (args.operands.size() == 1) {
        for (const CatalogEntry& e : entries) chosen.push_back(&e);
    } else {
        for (size_t k = 1; k < args.operands.size(); ++k) {
            const std::u16string wanted = PathUseBackslashes(args.operands[k]);
            const CatalogEntry* found = nullptr;
            // The last one of the name, as extracting all leaves it.
            for (const CatalogEntry& e : entries)
                if (StrEquals(e.storedName.c_str(), wanted.c_str(), 0)) found = &e;
            if (!found) {
                Fail(args.operands[k], u"not in " + path.shown);
                ++failed;
            } else {
                chosen.push_back(found);
            }
        }
    }
    int64_t totalBytes = 0;
    for (const CatalogEntry* e : chosen) {
        std::u16string reason;
        if (!IsSafeStoredName(e->storedName, reason)) {
            Fail(path.shown, u"refusing to extract \"" + NameAsText(e->storedName) + u"\": " + reason);
            ++failed;
        }
        totalBytes += e->size;
    }
    if (failed) return kExitFailure;

    if (!MakeFolders(dir.core)) return Fail(dir.shown, u"cannot be created");
    Progress progress(static_cast<int64_t>(chosen.size()), totalBytes);
    FolderIndex index;
    for (const CatalogEntry* e : chosen) {
        const std::u16string target = JoinPath(dir.core, PathUseBackslashes(e->storedName));
        PlatClearLastError();
        if (!ExtractEntry(catalog, *e, target, index, progress)) {
            progress.Finish();
            const std::u16string system = SystemReason();
            return Fail(ShownPath(dir, target), system.empty()
                                                    ? u"cannot be written (or the catalog's data is cut short)"
                                                    : u"cannot be written: " + system);
        }
        progress.Advance(1, 0);
        PrintDetail(ShownPath(dir, target) + u"\n");
    }
    return kExitSuccess;
}
