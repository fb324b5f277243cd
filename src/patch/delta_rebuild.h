// Rebuilding the entry of one record of a delta patch (delta_patch.h): a Changed record's data
// decoded without a base, or a Delta record's decoded against the old catalog's stored file of
// its name; either may take references from the whole old catalog, as the patch's coder does.
// Applying writes the entry into the rebuilt catalog; check only passes it through the checks.
//
// A compact patch's Delta record (PatchRecordView::byName) is coded against the old stored file
// of its name when the old catalog holds one, and without a base otherwise.
//
// A Delta record's old stored file is checked before any of its data is decoded: its size
// against the record's, and, when the patch has a verification trailer, its checksum against
// the trailer's entry (read whole once, in pieces). Every decoded byte reaches the rebuilt
// catalog's checksum as it is written.
#pragma once

#include "delta/entry_coder.h"

class CatalogFile;
class PatchFile;
class PatchVerifier;
struct PatchRecordView;

enum class DeltaRebuild {
    kDone,          // every byte of the entry was written
    kNotFound,      // the old catalog holds no stored file of the record's name
    kCannotOpen,    // that stored file cannot be opened
    kOldDiffers,    // it is not the one the delta was made from: another size, or another checksum
                    // (a compact patch's record gives no size: only a trailer's entry tells)
    kVerifyFailed,  // the trailer holds no entry for it (the verifier's Failure() says so)
    kReadOld,       // it could not be read
    kShort,         // the patch ends inside the entry's data
    kDamaged,       // the entry's data is damaged (DeltaDecodeResult::kDamaged)
    kWrite,         // write refused bytes
    kNoMemory,      // the decoder's buffers could not be allocated
};

// Rebuilds the entry of the Changed or Delta record of patch just read, giving its bytes in
// order to write (which may discard them); write never sees more than the record's size. catalog is the open old catalog (a Changed record does
// not use it); verifier is the one the run began. Data a failure leaves undecoded is skipped by
// the next NextRecord, so a walk that goes on (check) stays on the records.
DeltaRebuild RebuildDeltaEntry(PatchFile& patch, const PatchRecordView& record, CatalogFile& catalog,
                               PatchVerifier& verifier, const ByteSink& write);
