// info PATCH [--json]: the header fields, the catalog name, the count of each record kind and the
// bytes the patch carries, as lines or as one JSON document.
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/json_text.h"
#include "tools/patch_scan.h"

namespace {

void PrintInfoJson(const CliPath& patch, const PatchSummary& s) {
    JsonObject doc;
    doc.Add(u"patch", patch.shown)
        .Add(u"fileSize", s.fileSize)
        .Add(u"tag", s.magic)
        .Add(u"version", static_cast<int>(s.version))
        .Add(u"reserved", static_cast<int>(s.reserved))
        .Add(u"fileCount", s.fileCount)
        .Add(u"extensionCount", s.extensionCount)
        .Add(u"dataSize", s.dataSize)
        .Add(u"catalogName", s.catalogName)
        .Add(u"catalogFile", PatchCatalogFileName(s.catalogName))
        .Add(u"destinationSize", s.destinationSize)
        .Add(u"directoryLength", s.directoryLength)
        .Add(u"unchanged", s.unchanged)
        .Add(u"changed", s.changed)
        .Add(u"shared", s.shared)
        .Add(u"carriedBytes", s.changedBytes)
        .Add(u"trailingBytes", s.trailingBytes);
    PrintOut(doc.Document());
}

}  // namespace

int RunInfo(const ParsedArgs& args) {
    const CliPath patch = MakeCliPath(args.operands[0]);
    if (!CheckFileOrFail(patch)) return kExitFailure;
    PatchSummary s;
    std::u16string error;
    if (!ScanPatch(patch.core.c_str(), s, error)) return Fail(patch.shown, error);
    if (args.Has(u"json")) {
        PrintInfoJson(patch, s);
        return kExitSuccess;
    }

    PrintOutF(u"patch:           %s (%d bytes)\n", patch.shown.c_str(), static_cast<long long>(s.fileSize));
    PrintOutF(u"tag:             %s\n", s.magic.c_str());
    PrintOutF(u"version:         %d\n", static_cast<int>(s.version));
    PrintOutF(u"reserved:        %d\n", static_cast<int>(s.reserved));
    PrintOutF(u"fileCount:       %d\n", s.fileCount);
    PrintOutF(u"extensionCount:  %d\n", s.extensionCount);
    PrintOutF(u"dataSize:        %d\n", s.dataSize);
    PrintOutF(u"catalogName:     %s (rebuilds %s)\n", s.catalogName.c_str(),
              PatchCatalogFileName(s.catalogName).c_str());
    PrintOutF(u"destinationSize: %d\n", s.destinationSize);
    PrintOutF(u"directoryLength: %d\n", s.directoryLength);
    PrintOutF(u"unchanged:       %d\n", s.unchanged);
    PrintOutF(u"changed:         %d\n", s.changed);
    PrintOutF(u"shared:          %d\n", s.shared);
    PrintOutF(u"carried bytes:   %d\n", static_cast<long long>(s.changedBytes));
    if (s.trailingBytes > 0)
        PrintOutF(u"trailing bytes:  %d (after the last record; applying ignores them)\n",
                  static_cast<long long>(s.trailingBytes));
    return kExitSuccess;
}
