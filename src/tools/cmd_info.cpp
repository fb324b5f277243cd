// info PATCH: the header fields, the catalog name, the count of each record kind and the bytes
// the patch carries.
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/patch_scan.h"

int RunInfo(const ParsedArgs& args) {
    const CliPath patch = MakeCliPath(args.operands[0]);
    if (!CheckFileOrFail(patch)) return kExitFailure;
    PatchSummary s;
    std::u16string error;
    if (!ScanPatch(patch.core.c_str(), s, error)) return Fail(patch.shown, error);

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
