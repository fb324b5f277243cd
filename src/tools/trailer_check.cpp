/*
 * Goes through the applying of a patch against an open old catalog without writing, and puts the
 * outcome into words. The patch is opened afresh and read front to back: preamble, directory,
 * records, end. On the way the verifier is fed the old files' bytes and those the rebuilt catalog
 * would hold. An old file that differs is reported and the walk goes on, while other failures end
 * it. The closing checks of the verifier run only when no entry differed.
 */
#include "tools/trailer_check.h"

#include "catalog/catalog_file.h"
#include "foundation/format.h"
#include "foundation/paths.h"
#include "patch/delta_rebuild.h"
#include "patch/patch_file.h"

namespace {

// Check decodes an entry only for the checksums it feeds.
const ByteSink kDiscard = [](const void*, int) { return 1; };

// Tells the sink why applying would fail; 0, the result of a failed check.
int WouldFail(TrailerCheckSink& sink, const std::u16string& reason) {
    sink.WouldFail(reason);
    return 0;
}

// One stored file against its trailer entry; 1 when it is the file the patch was made from.
int CheckStoredFile(CatalogFile& catalog, const PatchRecordView& record, PatchVerifier& verifier) {
    char16_t extension[kMaxPath];
    PathGetExt(record.name, extension, kMaxPath);
    if (!catalog.FindFile(record.name, extension)) return 0;  // the lookups before have said so
    CatalogEntryHandle* handle = catalog.OpenEntry();
    if (!handle) return 0;
    int same = verifier.BeginSourceEntry(record.index, handle->size);
    // Nothing is copied when BeginSourceEntry refuses the index and size. The result is kept in
    // same instead of being returned at once, so that the handle is closed on either path.
    if (same) same = CopyStoredFile(catalog, handle, -1, *verifier.SourceCopy()) == 1 && verifier.EndSourceEntry();
    catalog.CloseEntry(handle);
    return same;
}

// The header and directory the rebuilt catalog starts with, for its checksum.
int AddCatalogStart(PatchFile& file, PatchVerifier& verifier) {
    unsigned char bytes[kPatchHeaderSize];
    EncodeRebuiltCatalogHeader(file.Header(), bytes);
    // The header goes in before the directory, as they stand in the catalog; the records' data
    // follows in the loop of CheckAgainstTrailer.
    verifier.AddCatalogBytes(bytes, sizeof bytes);
    return file.CheckDirectory() && file.CopyDirectory(-1, verifier.CatalogCopy()) == 1;
}

}  // namespace

std::u16string VerifyFailureText(const PatchVerifier& verifier, const std::u16string& catalogDisplay) {
    switch (verifier.Failure()) {
        case VerifyFailure::kNone:
        case VerifyFailure::kSourceDiffers:
            return u"";
        case VerifyFailure::kCannotRead:
            return u"the patch cannot be read to verify it";
        case VerifyFailure::kTrailerDamaged:
            return u"its verification trailer is damaged: " + verifier.Problem();
        case VerifyFailure::kPatchDamaged:
            return u"its bytes do not match its verification trailer";
        case VerifyFailure::kTrailerCutShort:
            return u"its verification trailer is cut short";
        case VerifyFailure::kTrailerMismatch:
            return u"its verification trailer does not match its records";
        case VerifyFailure::kCatalogDiffers:
            return u"the rebuilt " + catalogDisplay + u" would not be the catalog this patch was made for";
    }
    return u"";
}

int CheckAgainstTrailer(const CliPath& patch, CatalogFile& catalog, const std::u16string& display,
                        PatchVerifier& verifier, int64_t rebuiltSize, TrailerCheckSink& sink, int32_t* verified) {
    // Set before the first return, so the caller finds 0 after a failure; the count is stored only
    // on success.
    if (verified) *verified = 0;
    PatchFile file;
    if (!file.Open(patch.core.c_str()) || !file.ReadPreamble()) return WouldFail(sink, file.Problem().text);
    if (verifier.IsVerifying() && !AddCatalogStart(file, verifier))
        return WouldFail(sink, file.Problem().text);
    // Without a trailer the directory is still checked, then stepped over to reach the records.
    if (!verifier.IsVerifying() && (!file.CheckDirectory() || !file.SkipDirectory()))
        return WouldFail(sink, file.Problem().text);

    int32_t differing = 0, unchanged = 0;
    PatchRecordView record;
    while (file.NextRecord(record)) {
        // Coded data is decoded with or without a trailer, as applying decodes it: an entry may
        // take its bytes from anywhere in the old catalog, and only decoding finds data that lies.
        const bool coded =
            file.IsDelta() && (record.code == PatchRecordCode::Changed || record.code == PatchRecordCode::Delta);
        // Without a trailer, plain records have nothing to be compared with, so only Delta records
        // reach the count below.
        if (!verifier.IsVerifying() && !coded) continue;
        if (record.code == PatchRecordCode::Changed && !file.IsDelta()) {
            // Reached only while verifying, since the line above has skipped uncoded records
            // otherwise.
            if (file.CopyRecordData(-1, verifier.CatalogCopy()) != 1)
                return WouldFail(sink, u"the patch cannot be read to verify it");
            continue;
        }
        if (record.code == PatchRecordCode::Changed) {
            // Any result but kDone ends the check here, kOldDiffers included, whereas a Delta
            // record below lets the walk go on after that one.
            if (RebuildDeltaEntry(file, record, catalog, verifier, kDiscard) != DeltaRebuild::kDone)
                return WouldFail(sink, FormatString(u"record %d: the data of its entry cannot be decoded", record.index));
            continue;
        }
        // Skipped before the count, so Shared records are in neither number of the closing
        // message.
        if (record.code == PatchRecordCode::Shared) continue;
        ++unchanged;
        if (record.code == PatchRecordCode::Delta) {
            const DeltaRebuild rebuilt = RebuildDeltaEntry(file, record, catalog, verifier, kDiscard);
            if (rebuilt == DeltaRebuild::kDone) continue;
            if (rebuilt == DeltaRebuild::kVerifyFailed) return WouldFail(sink, VerifyFailureText(verifier, display));
            // kOldDiffers is the one failure that does not return, so that a single run names
            // every differing entry.
            if (rebuilt != DeltaRebuild::kOldDiffers)
                return WouldFail(sink, FormatString(u"record %d: the data of %s cannot be decoded against %s",
                                                    record.index, record.name, display.c_str()));
            ++differing;
            sink.EntryDiffers(record.index, record.name, u"in " + display + u" is not the file this patch was made from");
            continue;
        }
        if (CheckStoredFile(catalog, record, verifier)) continue;
        // CheckStoredFile returns 0 for any failure; the verifier tells a file that differs, which
        // is only noted, from a failure that ends the check.
        if (verifier.Failure() != VerifyFailure::kSourceDiffers)
            return WouldFail(sink, VerifyFailureText(verifier, display));
        ++differing;
        sink.EntryDiffers(record.index, record.name, u"in " + display + u" is not the file this patch was made from");
    }
    // The loop also stops when a record cannot be read, so its end alone does not prove that all
    // records were seen.
    if (!file.AtEnd()) return WouldFail(sink, file.Problem().text);
    // Differing entries settle the result before the catalog as a whole is checked. If 3 of 40
    // differ, the reason begins "3 of 40 unchanged entries"; the 40 include Delta records.
    if (differing)
        return WouldFail(sink, FormatString(u"%d of %d unchanged entries are not the files this patch was made from",
                                             differing, unchanged));
    if (!verifier.CheckRecordsEnd(file.Position()) || !verifier.CheckCatalog(rebuiltSize))
        return WouldFail(sink, VerifyFailureText(verifier, display));
    if (verified) *verified = unchanged;
    return 1;
}
