// The delta patch: the fields of a patch with most of their bytes taken out.
//
//   offset 0   the 24-byte header of a patch, with the tag "PTD" (an applier that knows only
//              "PAT" refuses the file before it creates anything)
//   offset 24  the record stream (record_stream.h): catalogName, destinationSize,
//              directoryLength and the directory bytes, then fileCount records, laid out as in
//              a plain patch, with two record codes whose data is coded:
//                Changed (1): int32 N, the entry's size, then its N bytes coded alone
//                Delta (3):   260 UTF-16 code units of the stored name, int32 N, the new entry's
//                             size, int32 M, the size of the old entry of that name, then the
//                             N bytes coded against those M bytes
//              (the coded data is the chunks of entry_delta.h, inside the stream). The stream's
//              frame ends after the last record; a verification trailer may follow it.
//
// A Delta record's old entry is the stored file of that name in the old catalog; an applier
// checks its size against M, and, when the patch carries a trailer, its checksum, before using
// it. Records of code 0 and 2 are those of a plain patch.
#pragma once

#include <cstdint>

#include "catalog/catalog_writer.h"
#include "patch/entry_delta.h"
#include "patch/record_stream.h"

class DeltaPatchWriter {
public:
    // The patch's bytes go to write.
    explicit DeltaPatchWriter(ByteSink write);

    // 1 when the coders' buffers were allocated.
    int IsReady() const { return records_.IsReady() && encoder_.IsReady(); }

    // The 24 header bytes, with the delta tag put in; 1 on success.
    int WriteHeader(const unsigned char* header);

    // The stream of the fields and records that a plain patch would write in the open.
    RecordStreamWriter& Records() { return records_; }

    // A Changed record of size bytes coded alone; 1 on success.
    int WriteChanged(int32_t size, const CatalogByteSource& readNew);

    // A Delta record: the entry name of size bytes coded against the oldSize bytes of readOld.
    int WriteDelta(const char16_t* name, int32_t size, const CatalogByteSource& readNew, int32_t oldSize,
                   const CatalogByteSource& readOld);

    // Ends the record stream; 1 on success.
    int Finish() { return records_.Finish(); }

private:
    ByteSink IntoRecords();

    ByteSink write_;
    RecordStreamWriter records_;
    EntryEncoder encoder_;
};
