// The delta patch: the fields of a patch with most of their bytes taken out.
//
//   offset 0   the 24-byte header of a patch, with the tag "PTD" (codec 1) or "PTC" (an applier
//              that knows only "PAT" refuses the file before it creates anything)
//   offset 24  "PTC" only: uint32, the codec id of the patch's entry coder (delta/entry_coder.h)
//   then       the record stream (delta/record_stream.h): catalogName, destinationSize,
//              directoryLength and the directory bytes, then fileCount records, laid out as in
//              a plain patch, with two record codes whose data is coded:
//                Changed (1): int32 N, the entry's size, then its N bytes coded without a base
//                Delta (3):   260 UTF-16 code units of the stored name, int32 N, the new entry's
//                             size, int32 M, the size of the old entry of that name, then the
//                             N bytes coded against that old entry as the base
//              then whatever the coder writes after the last entry (nothing for codec 1). The
//              stream's frame ends after that; a verification trailer may follow it.
//
// The compact form, tag "PTK" with the codec id as "PTC" has it, codes the directory and the
// records against the old catalog instead (patch/compact_records.h).
//
// destinationSize is the rebuilt catalog's exact size: an applier refuses data that would make
// the catalog larger. A Delta record's old entry is the stored file of that name in the old
// catalog; an applier checks its size against M, and, when the patch carries a trailer, its
// checksum, before using it. Records of code 0 and 2 are those of a plain patch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "delta/entry_coder.h"
#include "delta/record_stream.h"

class CatalogFile;

// The whole of an open catalog by offset, as a coder reads an old catalog (catalog outlives the
// result); empty when its size cannot be read.
OldCatalog OldCatalogOf(CatalogFile& catalog);

class DeltaPatchWriter {
public:
    // The patch's bytes go to write; its entries are coded by the coder of codecId within limits.
    // compact: the tag "PTK" (compact_records.h), whatever the codec.
    explicit DeltaPatchWriter(ByteSink write, uint32_t codecId = kCodecWindowZstd, const EncodeLimits& limits = {},
                              bool compact = false);

    // 1 when the coder is known and the coders' buffers were allocated.
    int IsReady() const { return records_.IsReady() && coder_ && coder_->IsReady(); }

    // The 24 header bytes with the delta tag put in, and for the compact form or a codec other
    // than 1 its id; 1 on success.
    int WriteHeader(const unsigned char* header);

    // The stream of the fields and records that a plain patch would write in the open.
    RecordOutput& Records() { return records_; }

    // As soon as the old catalog is open (EntryCoder::BeginEncoding).
    void Begin(const OldCatalog& catalog) {
        if (coder_) coder_->BeginEncoding(catalog);
    }

    // Before the first entry is coded: every entry the patch codes, in order, each readable
    // until Finish (EntryCoder::PlanEncoding).
    int Plan(const std::vector<EntryToEncode>& entries) { return coder_ && coder_->PlanEncoding(entries); }

    // The coded data of one entry, with nothing before it (the compact form's directory and
    // coded records).
    int WriteEntryData(const EntryToEncode& entry) { return coder_ && coder_->Encode(entry, records_); }

    // A Changed record of size bytes, coded without a base (references into catalog allowed).
    int WriteChanged(const EntryToEncode& entry);

    // A Delta record: the entry name coded against entry.base, the old entry in the catalog.
    int WriteDelta(const char16_t* name, const EntryToEncode& entry);

    // The coder's last bytes, then the end of the record stream; 1 on success.
    int Finish() { return coder_ && coder_->FinishEncoding(records_) && records_.Finish(); }

private:
    ByteSink write_;
    uint32_t codecId_;
    bool compact_;
    RecordStreamWriter records_;
    std::unique_ptr<EntryCoder> coder_;
};
