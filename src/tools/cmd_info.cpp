// info PATCH [--json]: the header fields, the catalog name, the count of each record kind, the
// bytes the patch carries and what its verification trailer vouches for, as lines or as one JSON
// document, and whether it is signed and by which key. A patch whose trailer or bytes do not hold
// is described by what is wrong.
#include <map>

#include "foundation/format.h"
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

// "1 entry" or "N entries"; the same for extensions.
std::u16string Counted(long long count, const char16_t* one, const char16_t* many) {
    // Only a count of exactly 1 takes the singular, so zero reads "0 entries".
    return FormatString(u"%d %s", count, count == 1 ? one : many);
}

std::u16string Entries(long long count) { return Counted(count, u"entry", u"entries"); }

// fileSize must be the offset where the trailer ends, not the size of a signed file: the trailer's
// length is worked out as fileSize less trailer.patchSize. The names are keyed by record index,
// the same number a trailer entry holds in its record field.
void PrintTrailer(const PatchTrailer& trailer, int64_t fileSize, const std::map<uint32_t, std::u16string>& names) {
    PrintOutF(u"Verified:          yes, by a trailer of %d bytes at its end\n",
              static_cast<long long>(fileSize) - static_cast<long long>(trailer.patchSize));
    PrintOutF(u"  Patch checksum:  %s, of the %d bytes before the trailer\n", ChecksumText(trailer.patchChecksum).c_str(),
              static_cast<long long>(trailer.patchSize));
    PrintOutF(u"  New catalog:     %d bytes, checksum %s\n", static_cast<long long>(trailer.catalogSize),
              ChecksumText(trailer.catalogChecksum).c_str());
    if (trailer.entries.empty())
        PrintOut(u"  Old entries:     none vouched for one by one; the new catalog's checksum stands for them\n");
    else
        PrintOutF(u"  Old entries:     %s of the old catalog, each checked before it is used\n",
                  Entries(static_cast<long long>(trailer.entries.size())).c_str());
    for (const TrailerEntry& entry : trailer.entries) {
        // A trailer entry may point at a record that the scan did not report as unchanged or
        // delta. It is still listed, with a placeholder for its name, so the lines match the
        // number of entries announced above.
        const auto name = names.find(entry.record);
        PrintOutF(u"    %s (record %u): %d bytes, checksum %s%s\n",
                  name != names.end() ? NameAsText(name->second).c_str() : u"(no unchanged record)", entry.record,
                  static_cast<long long>(entry.size), ChecksumText(entry.checksum).c_str(),
                  entry.kind == TrailerEntryKind::DeltaBase ? u", the old entry its delta is coded against" : u"");
    }
}

// The trailer as a JSON object: the same fields as the lines above, checksums as hex text.
std::u16string TrailerJson(const PatchTrailer& trailer, const std::map<uint32_t, std::u16string>& names) {
    // Optional keys are left out rather than written empty: "name" is missing when the record is
    // not in names, and "deltaBase" appears only when it is true. A reader of the JSON has to
    // allow for both.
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

// Builds the whole document before its single PrintOut. "recordsCounted" is false when the records
// need the old catalog, and then the counts of unchanged, changed, delta and shared records are
// not to be relied on. "trailingBytes" is written as the scan gives it, while the text form takes
// the signature block off first.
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
        .Add(u"recordsCounted", !s.recordsNeedOldCatalog)
        .Add(u"verified", verifier.IsVerifying() != 0);
    // The trailer is read only while the verifier has one, so "trailer" is present exactly when
    // "verified" is true.
    if (verifier.IsVerifying()) doc.AddJson(u"trailer", TrailerJson(verifier.Trailer(), names));
    // Any result but kFound counts as unsigned, and "keyId" is then left out. "signed" tells of a
    // block that was found, not of a trusted key: this command reads no key options.
    doc.Add(u"signed", signature.read == SignatureRead::kFound);
    if (signature.read == SignatureRead::kFound) doc.Add(u"keyId", KeyIdText(signature.block.keyId));
    PrintOut(doc.Document());
}

// Why a check of the trailer failed, in applying's words.
std::u16string VerifyText(const CliPath& patch, const PatchSummary& s, const PatchVerifier& verifier) {
    // Call this only after a verifier step has failed, since Failure and Problem supply the
    // content. The WalkProblem is filled by hand because no walk runs here; ProblemText then words
    // it as it does for a walk.
    PatchTarget target;
    FormPatchTarget(s.catalogName.c_str(), u"", target);
    WalkProblem problem;
    problem.what = WalkFailure::kVerify;
    problem.verify = verifier.Failure();
    problem.detail = verifier.Problem();
    return ProblemText(problem, {patch.shown.c_str(), target});
}

// The records of each kind, as the scan counted them.
void PrintRecordCounts(const PatchSummary& s) {
    // Meant for patches whose records can be read without the old catalog; RunInfo prints other
    // lines for the rest. Deltas are a part of the carried records, not an addition: 10 changed
    // with 3 deltas means 10 carried entries, 3 of them coded as deltas.
    PrintOutF(u"Directory:         %d bytes\n", s.directoryLength);
    PrintOutF(u"Copied:            %s copied unchanged from the old catalog\n", Entries(s.unchanged).c_str());
    PrintOutF(u"Carried:           %s carried by the patch, %d bytes\n", Entries(s.changed).c_str(),
              static_cast<long long>(s.changedBytes));
    if (s.deltas > 0) PrintOutF(u"                   %d of them coded as deltas against the old entries\n", s.deltas);
    PrintOutF(u"Shared:            %s sharing the data of another entry\n", Entries(s.shared).c_str());
}

}  // namespace

// Each step that can fail the command comes before the first result line, so a patch that does not
// hold gives an error and no half description on stdout.
int RunInfo(const ParsedArgs& args) {
    const CliPath patch = MakeCliPath(args.operands[0]);
    if (!CheckFileOrFail(patch)) return kExitFailure;
    PatchSummary s;
    std::u16string error;
    std::map<uint32_t, std::u16string> unchangedNames;
    // Gathers the names during the one scan, so the patch need not be read again for the trailer's
    // lines. Only unchanged and delta records are kept, the two kinds that use an old entry, which
    // is what the trailer vouches for. Should an index come twice, the later name stays.
    const auto onRecord = [&](const PatchRecord& record) {
        if (record.code == PatchRecordCode::Unchanged || record.code == PatchRecordCode::Delta)
            unchangedNames[static_cast<uint32_t>(record.index)] = record.name;
    };
    if (!ScanPatch(patch.core.c_str(), s, error, onRecord)) return Fail(patch.shown, error);
    // The trailer, and the patch's bytes against it, as applying checks them first.
    PatchVerifier verifier;
    // The order matters: IsVerifying is asked only after Begin has succeeded, and CheckRecordsEnd
    // runs only for a patch without a trailer. It gets the offset just past the last record: a
    // file of 1000 bytes with 40 trailing bytes gives 960.
    if (!verifier.Begin(patch.core.c_str()) ||
        (!verifier.IsVerifying() && !verifier.CheckRecordsEnd(s.fileSize - s.trailingBytes)))
        return Fail(patch.shown, VerifyText(patch, s, verifier));
    // Both forms of output need this, and the text form also needs blockBytes to tell the
    // signature's bytes from the others at the end of the file.
    const SignatureInfo signature = ReadSignatureInfo(patch);
    if (args.Has(u"json")) {
        PrintInfoJson(patch, s, verifier, unchangedNames, signature);
        return kExitSuccess;
    }

    // Matters only when recordsNeedOldCatalog is false, because the line below tests that flag
    // first. A patch tagged PTD with the flag clear is "a delta patch"; with the flag set it is "a
    // compact delta patch", whatever its tag.
    const bool delta = s.magic == u"PTD" || s.magic == u"PTC" || s.recordsNeedOldCatalog;
    PrintOutF(u"Patch:             %s, %d bytes\n", patch.shown.c_str(), static_cast<long long>(s.fileSize));
    PrintOutF(u"Kind:              %s (tag %s, format version %d)\n", s.recordsNeedOldCatalog ? u"a compact delta patch" : delta ? u"a delta patch" : u"a plain patch",
              s.magic.c_str(), static_cast<int>(s.version));
    PrintOutF(u"Rebuilds:          %s, %d bytes, from the old catalog of that name beside the patch\n",
              NameAsText(PatchCatalogFileName(s.catalogName)).c_str(), s.destinationSize);
    PrintOutF(u"Entries:           %s in the new catalog, under %s, %d bytes of stored data\n",
              Entries(s.fileCount).c_str(), Counted(s.extensionCount, u"extension", u"extensions").c_str(), s.dataSize);
    // The counts are skipped here because records coded against the old catalog cannot be told
    // apart without it.
    if (s.recordsNeedOldCatalog) {
        PrintOutF(u"Directory:         %d bytes, coded against the old catalog's directory of %d bytes\n",
                  s.directoryLength, s.oldDirectoryLength);
        PrintOut(u"Records:           coded against the old catalog, which info does not read: check PATCH\n"
                 u"                   counts them\n");
    } else {
        PrintRecordCounts(s);
    }
    // Shown only when it is not zero, while the JSON form always includes it.
    if (s.reserved != 0) PrintOutF(u"Reserved field:    %d (written as 0 by this program)\n", static_cast<int>(s.reserved));
    if (verifier.IsVerifying()) {
        // The signature block follows the trailer, so it is taken off first. For a file of 1000
        // bytes with a block of 100 and a patchSize of 850, the trailer is 1000 - 100 - 850 = 50
        // bytes.
        PrintTrailer(verifier.Trailer(), s.fileSize - signature.blockBytes, unchangedNames);
    } else {
        PrintOut(u"Verified:          no, the patch has no verification trailer\n");
        // A signature alone is not reported as stray bytes: 100 trailing bytes with a block of 100
        // print nothing, while 140 print 40.
        if (s.trailingBytes > signature.blockBytes)
            PrintOutF(u"Trailing bytes:    %d after the last record, which applying ignores\n",
                      static_cast<long long>(s.trailingBytes - signature.blockBytes));
    }
    PrintOutF(u"Signed:            %s\n", SignatureInfoText(signature).c_str());
    return kExitSuccess;
}
