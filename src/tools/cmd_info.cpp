// info PATCH [--json]: the header fields, the catalog name, the count of each record kind, the
// bytes the patch carries and what its verification trailer vouches for, as lines or as one JSON
// document, and whether it is signed and by which key. A patch whose trailer or bytes do not hold
// is described by what is wrong.
#include <map>

#include "foundation/name_text.h"
#include "patch/patch_scan.h"
#include "patch/patch_target.h"
#include "patch/patch_verifier.h"
#include "patch/walk_problem.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/json_text.h"
#include "tools/signing_options.h"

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
                  name != names.end() ? NameAsText(name->second).c_str() : u"(not an unchanged record)",
                  entry.kind == TrailerEntryKind::DeltaBase ? u" (its delta's old entry)" : u"",
                  static_cast<long long>(entry.size), ChecksumText(entry.checksum).c_str());
    }
}

// The trailer as a JSON object: the same fields as the lines above, checksums as hex text.
std::u16string TrailerJson(const PatchTrailer& trailer, const std::map<uint32_t, std::u16string>& names) {
    std::vector<std::u16string> entries;
    for (const TrailerEntry& entry : trailer.entries) {
        const auto name = names.find(entry.record);
        JsonObject item;
        item.Add(u"record", static_cast<int64_t>(entry.record));
        if (name != names.end()) item.Add(u"name", name->second);
        if (entry.kind == TrailerEntryKind::DeltaBase) item.Add(u"deltaBase", true);
        item.Add(u"size", static_cast<int64_t>(entry.size)).Add(u"checksum", ChecksumText(entry.checksum));
        entries.push_back(item.Inline());
    }
    JsonObject doc;
    doc.Add(u"patchSize", static_cast<int64_t>(trailer.patchSize))
        .Add(u"patchChecksum", ChecksumText(trailer.patchChecksum))
        .Add(u"catalogSize", static_cast<int64_t>(trailer.catalogSize))
        .Add(u"catalogChecksum", ChecksumText(trailer.catalogChecksum))
        .AddJson(u"sourceEntries", JsonArray(entries));
    return doc.Inline();
}

void PrintInfoJson(const CliPath& patch, const PatchSummary& s, const PatchVerifier& verifier,
                   const std::map<uint32_t, std::u16string>& names, const SignatureInfo& signature) {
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
        .Add(u"deltas", s.deltas)
        .Add(u"shared", s.shared)
        .Add(u"carriedBytes", s.changedBytes)
        .Add(u"trailingBytes", s.trailingBytes)
        .Add(u"verified", verifier.IsVerifying() != 0);
    if (verifier.IsVerifying()) doc.AddJson(u"trailer", TrailerJson(verifier.Trailer(), names));
    doc.Add(u"signed", signature.read == SignatureRead::kFound);
    if (signature.read == SignatureRead::kFound) doc.Add(u"keyId", KeyIdText(signature.block.keyId));
    PrintOut(doc.Document());
}

// Why a check of the trailer failed, in applying's words.
std::u16string VerifyText(const CliPath& patch, const PatchSummary& s, const PatchVerifier& verifier) {
    PatchTarget target;
    FormPatchTarget(s.catalogName.c_str(), u"", target);
    WalkProblem problem;
    problem.what = WalkFailure::kVerify;
    problem.verify = verifier.Failure();
    problem.detail = verifier.Problem();
    return ProblemText(problem, {patch.shown.c_str(), target});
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
        return Fail(patch.shown, VerifyText(patch, s, verifier));
    const SignatureInfo signature = ReadSignatureInfo(patch);
    if (args.Has(u"json")) {
        PrintInfoJson(patch, s, verifier, unchangedNames, signature);
        return kExitSuccess;
    }

    PrintOutF(u"patch:           %s (%d bytes)\n", patch.shown.c_str(), static_cast<long long>(s.fileSize));
    PrintOutF(u"tag:             %s\n", s.magic.c_str());
    PrintOutF(u"version:         %d\n", static_cast<int>(s.version));
    PrintOutF(u"reserved:        %d\n", static_cast<int>(s.reserved));
    PrintOutF(u"fileCount:       %d\n", s.fileCount);
    PrintOutF(u"extensionCount:  %d\n", s.extensionCount);
    PrintOutF(u"dataSize:        %d\n", s.dataSize);
    PrintOutF(u"catalogName:     %s (rebuilds %s)\n", NameAsText(s.catalogName).c_str(),
              NameAsText(PatchCatalogFileName(s.catalogName)).c_str());
    PrintOutF(u"destinationSize: %d\n", s.destinationSize);
    PrintOutF(u"directoryLength: %d\n", s.directoryLength);
    PrintOutF(u"unchanged:       %d\n", s.unchanged);
    PrintOutF(u"changed:         %d\n", s.changed);
    if (s.deltas > 0) PrintOutF(u"  as deltas:     %d (coded against the old entries)\n", s.deltas);
    PrintOutF(u"shared:          %d\n", s.shared);
    PrintOutF(u"carried bytes:   %d\n", static_cast<long long>(s.changedBytes));
    if (verifier.IsVerifying()) {
        PrintTrailer(verifier.Trailer(), s.fileSize - signature.blockBytes, unchangedNames);
    } else {
        PrintOut(u"verified:        no (the patch has no verification trailer)\n");
        if (s.trailingBytes > signature.blockBytes)
            PrintOutF(u"trailing bytes:  %d (after the last record; applying ignores them)\n",
                      static_cast<long long>(s.trailingBytes - signature.blockBytes));
    }
    PrintOutF(u"signed:          %s\n", SignatureInfoText(signature).c_str());
    return kExitSuccess;
}
