// info PATCH: the header fields, the catalog name, the count of each record kind, the bytes
// the patch carries and what its verification trailer vouches for. A patch whose trailer or
// bytes do not hold is described by what is wrong.
#include <map>

#include "patch/patch_verifier.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/patch_scan.h"
#include "tools/trailer_check.h"

namespace {

void PrintTrailer(const PatchTrailer& trailer, int64_t fileSize, const std::map<uint32_t, std::u16string>& names) {
    PrintOutF(u"verified:        yes (a trailer of %d bytes)\n", static_cast<long long>(fileSize) -
                                                                    static_cast<long long>(trailer.patchSize));
    PrintOutF(u"patchChecksum:   %s (of the %d bytes before the trailer)\n", ChecksumText(trailer.patchChecksum).c_str(),
              static_cast<long long>(trailer.patchSize));
    PrintOutF(u"catalogSize:     %d\n", static_cast<long long>(trailer.catalogSize));
    PrintOutF(u"catalogChecksum: %s\n", ChecksumText(trailer.catalogChecksum).c_str());
    PrintOutF(u"source entries:  %d\n", static_cast<long long>(trailer.entries.size()));
    for (const TrailerEntry& entry : trailer.entries) {
        const auto name = names.find(entry.record);
        PrintOutF(u"  record %u: %s%s, %d bytes, checksum %s\n", entry.record,
                  name != names.end() ? name->second.c_str() : u"(not an unchanged record)",
                  entry.kind == TrailerEntryKind::DeltaBase ? u" (its delta's old entry)" : u"",
                  static_cast<long long>(entry.size), ChecksumText(entry.checksum).c_str());
    }
}

}  // namespace

int RunInfo(const ParsedArgs& args) {
    const CliPath patch = MakeCliPath(args.operands[0]);
    if (!CheckFileOrFail(patch)) return kExitFailure;
    PatchSummary s;
    std::u16string error;
    std::map<uint32_t, std::u16string> unchangedNames;
    const auto onRecord = [&](const PatchRecord& record) {
        if (record.code == PatchRecordCode::Unchanged || record.code == PatchRecordCode::Delta)
            unchangedNames[static_cast<uint32_t>(record.index)] = record.name;
    };
    if (!ScanPatch(patch.core.c_str(), s, error, onRecord)) return Fail(patch.shown, error);
    // The trailer, and the patch's bytes against it, as applying checks them first.
    PatchVerifier verifier;
    if (!verifier.Begin(patch.core.c_str()) ||
        (!verifier.IsVerifying() && !verifier.CheckRecordsEnd(s.fileSize - s.trailingBytes)))
        return Fail(patch.shown, VerifyFailureText(verifier, PatchCatalogFileName(s.catalogName)));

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
    if (s.deltas > 0) PrintOutF(u"  as deltas:     %d (coded against the old entries)\n", s.deltas);
    PrintOutF(u"shared:          %d\n", s.shared);
    PrintOutF(u"carried bytes:   %d\n", static_cast<long long>(s.changedBytes));
    if (verifier.IsVerifying()) {
        PrintTrailer(verifier.Trailer(), s.fileSize, unchangedNames);
        return kExitSuccess;
    }
    PrintOut(u"verified:        no (the patch has no verification trailer)\n");
    if (s.trailingBytes > 0)
        PrintOutF(u"trailing bytes:  %d (after the last record; applying ignores them)\n",
                  static_cast<long long>(s.trailingBytes));
    return kExitSuccess;
}
