// pack DIR CATALOG [--share-identical] [--follow-outside-links]: a Unicode-layout catalog of the
// files under DIR, named relative to DIR with "\" separators and sorted; one extension record
// per extension. With --share-identical, a file whose bytes equal an earlier file's shares that
// data. Links are followed while they lead inside DIR (anywhere with --follow-outside-links);
// a dangling link, a special file or a name that is not valid text fails the command, naming
// the file. The catalog is written under a temporary name beside CATALOG and put in its place
// only when complete.
#include <vector>

#include "catalog/catalog_format.h"
#include "catalog/catalog_writer.h"
#include "catalog/folder_catalog.h"
#include "foundation/folder_walk.h"
#include "foundation/format.h"
#include "foundation/strings.h"
#include "platform/platform.h"
#include "tools/catalog_checks.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/progress.h"

namespace {

bool SamePath(const std::u16string& a, const std::u16string& b) { return StrEquals(a.c_str(), b.c_str(), 0) == 1; }

// A file's name under the packed folder, with its separators as the user writes them.
std::u16string ShownName(const CliPath& dir, const FolderFile& f) {
    const std::u16string path = ShownPath(dir, f.path);
    return path.substr(path.size() - f.name.size());
}

}  // namespace

int RunPack(const ParsedArgs& args) {
    const CliPath dir = MakeCliPath(args.operands[0]);
    const CliPath catalogPath = MakeCliPath(args.operands[1]);
    if (!IsFolder(dir.core)) return Fail(dir.shown, u"not a folder");
    if (static_cast<int>(catalogPath.core.size()) + 16 >= kMaxPath) return Fail(catalogPath.shown, u"path too long");
    if (!CheckOutputPath(catalogPath)) return kExitFailure;

    std::vector<FolderFile> found;
    std::u16string failedPath, reason;
    if (!WalkFolder(dir.core, args.Has(u"follow-outside-links"), found, failedPath, reason))
        return Fail(ShownPath(dir, failedPath), reason);
    // The catalog being written is not packed into itself.
    const std::u16string target = AbsolutePath(catalogPath.core);
    std::vector<FolderFile> files;
    for (FolderFile& f : found)
        if (!SamePath(AbsolutePath(f.path), target)) files.push_back(std::move(f));
    SortByName(files);

    for (const FolderFile& f : files) {
        if (f.size > INT32_MAX) return Fail(ShownPath(dir, f.path), u"too large for a catalog");
        if (f.name.size() > static_cast<size_t>(kCatalogMaxNameUnits))
            return Fail(ShownName(dir, f), FormatString(u"name longer than the %d characters a catalog holds",
                                                        kCatalogMaxNameUnits));
    }

    std::vector<int> sharesWith(files.size(), -1);
    if (args.Has(u"share-identical") && !FindIdenticalFiles(files, sharesWith))
        return Fail(dir.shown, u"a file could not be read");

    int64_t storedBytes = 0;
    int sharedCount = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (sharesWith[i] >= 0) ++sharedCount;
        else storedBytes += files[i].size;
    }
    Progress progress(static_cast<int64_t>(files.size()), storedBytes);
    // Entries without bytes of their own are done as soon as they are listed.
    for (size_t i = 0; i < files.size(); ++i)
        if (sharesWith[i] >= 0 || files[i].size == 0) progress.Advance(1, 0);
    CatalogWriter writer;
    const FileReadObserver advance = [&progress](int fileDone, int bytes) { progress.Advance(fileDone, bytes); };
    for (size_t i = 0; i < files.size(); ++i) {
        const FolderFile& f = files[i];
        const int32_t size = static_cast<int32_t>(f.size);
        const int index = sharesWith[i] >= 0
                              ? writer.AddSharedEntry(f.name.c_str(), sharesWith[i], 0, size)
                              : writer.AddGeneratedEntry(f.name.c_str(), size, FileByteSource(f.path, f.size, advance));
        if (index < 0) return Fail(ShownName(dir, f), u"cannot be stored in a catalog");
    }
    if (writer.TotalSize() > INT32_MAX) return Fail(catalogPath.shown, u"would be larger than a catalog can be");

    PlatClearLastError();
    const std::u16string temp = CreateNewFile(catalogPath.core, u".tmp");
    if (temp.empty()) return Fail(catalogPath.shown, WithSystemReason(u"cannot be written"));
    if (!writer.Write(temp.c_str())) {
        const std::u16string reason =
            WithSystemReason(u"cannot be written, or a file under " + dir.shown + u" could not be read whole");
        PlatDeleteFile(temp.c_str());  // the writer removes only a file it could open
        progress.Finish();
        return Fail(catalogPath.shown, reason);
    }
    if (!PlatReplaceFile(temp.c_str(), catalogPath.core.c_str())) {
        const std::u16string reason = WithSystemReason(u"cannot be replaced");
        PlatDeleteFile(temp.c_str());
        progress.Finish();
        return Fail(catalogPath.shown, reason);
    }
    progress.Finish();
    for (const FolderFile& f : files) PrintDetail(f.name + u"\n");
    PrintSummary(FormatString(u"%s: %d entries (%d sharing data), %d bytes\n", catalogPath.shown.c_str(),
                              static_cast<int>(files.size()), sharedCount, static_cast<long long>(writer.TotalSize())));
    return kExitSuccess;
}
