/*
 * Decodes one record's entry and passes its bytes to the verifier and then to the caller's sink. A
 * Delta record first has its old stored file found, opened and checked, and that file then serves
 * as the decoder's base. Decoder results are translated into DeltaRebuild values, so the caller
 * handles one set of outcomes.
 */
#include "patch/delta_rebuild.h"

#include "catalog/catalog_file.h"
#include "foundation/paths.h"
#include "patch/delta_patch.h"
#include "patch/patch_file.h"
#include "patch/patch_verifier.h"

namespace {

DeltaRebuild FromDecode(DeltaDecodeResult result) {
    switch (result) {
        case DeltaDecodeResult::kDone:
            return DeltaRebuild::kDone;
        case DeltaDecodeResult::kShort:
            return DeltaRebuild::kShort;
        case DeltaDecodeResult::kDamaged:
            return DeltaRebuild::kDamaged;
        case DeltaDecodeResult::kReadOld:
            return DeltaRebuild::kReadOld;
        case DeltaDecodeResult::kWrite:
            return DeltaRebuild::kWrite;
        case DeltaDecodeResult::kNoMemory:
            // Leaves the switch for the final return, which also gives every path of the function
            // a value.
            break;
    }
    return DeltaRebuild::kNoMemory;
}

// The old stored file of a Delta record against the record and the trailer, before its data is
// decoded: kDone when it may be used.
DeltaRebuild CheckOldEntry(CatalogFile& catalog, CatalogEntryHandle* handle, const PatchRecordView& record,
                           PatchVerifier& verifier) {
    if (!record.byName && handle->size != record.oldSize) return DeltaRebuild::kOldDiffers;
    // Only a source that differs is blamed on the old catalog; other refusals are reported as
    // verification failures.
    if (!verifier.BeginSourceEntry(record.index, handle->size, TrailerEntryKind::DeltaBase))
        return verifier.Failure() == VerifyFailure::kSourceDiffers ? DeltaRebuild::kOldDiffers
                                                                   : DeltaRebuild::kVerifyFailed;
    // When the verifier supplies a copy target, the whole stored file runs through it before
    // EndSourceEntry judges the result. Without one, nothing is read here.
    if (const BufferedCopy* through = verifier.SourceCopy()) {
        if (CopyStoredFile(catalog, handle, -1, *through) != 1) return DeltaRebuild::kReadOld;
        if (!verifier.EndSourceEntry()) return DeltaRebuild::kOldDiffers;
    }
    return DeltaRebuild::kDone;
}

}  // namespace

DeltaRebuild RebuildDeltaEntry(PatchFile& patch, const PatchRecordView& record, CatalogFile& catalog,
                               PatchVerifier& verifier, const ByteSink& write) {
    // The verifier gets each piece before write does, so a refused piece has already been added;
    // the value returned to the decoder is write's own.
    const ByteSink written = [&verifier, &write](const void* data, int count) {
        verifier.AddCatalogBytes(data, count);
        return write(data, count);
    };
    const OldCatalog old = OldCatalogOf(catalog);
    if (record.code != PatchRecordCode::Delta) return FromDecode(patch.DecodeRecordData(old, OldEntry{}, written));

    char16_t extension[kMaxPath];
    PathGetExt(record.name, extension, kMaxPath);
    // A missing name is normal for a compact record, which is then decoded without a base, but an
    // error for a plain Delta record. No handle is open yet, so both can return directly.
    if (!catalog.FindFile(record.name, extension))
        return record.byName ? FromDecode(patch.DecodeRecordData(old, OldEntry{}, written)) : DeltaRebuild::kNotFound;
    CatalogEntryHandle* handle = catalog.OpenEntry();
    if (!handle) return DeltaRebuild::kCannotOpen;
    DeltaRebuild result = CheckOldEntry(catalog, handle, record, verifier);
    // Failed checks and failed decodes both fall through to CloseEntry, so an opened handle is
    // closed on each path.
    if (result == DeltaRebuild::kDone) {
        const OldEntry base{true, handle->start, handle->size};
        result = FromDecode(patch.DecodeRecordData(old, base, written));
    }
    catalog.CloseEntry(handle);
    return result;
}
