// The byte layout of a patch file (".pat"): what turns an old catalog into a new one.
//
//   offset 0    PatchHeader (24 bytes; the layout of a Unicode-layout CatalogHeader, tag "PAT")
//   offset 24   catalogName: 260 UTF-16 code units, the old catalog's title, NUL-terminated
//   offset 544  destinationSize: int32, the new catalog's length when the patch was made (or 0)
//   offset 548  directoryLength: int32 D, the new catalog's record 0 offset minus 24
//   offset 552  directoryBytes: the new catalog's bytes [24, 24 + D), verbatim
//   then        fileCount records, one per directory entry of the new catalog, in order:
//                 Unchanged: code, then 260 UTF-16 code units of the stored name  (524 bytes)
//                 Changed:   code, int32 N, then N bytes of data                 (8 + N bytes)
//                 Shared:    code only                                           (4 bytes)
// Nothing follows the last record. Every integer is little-endian.
//
// A delta patch (written on request) has the same header with another tag, which an applier of
// the format above refuses, and then (delta_patch.h) the fields from catalogName to the last
// record as one compressed stream, with each changed entry's data coded by the patch's entry
// coder (delta/entry_coder.h):
//   tag "PTD"   the first form: codec 1, no id; the record stream starts at offset 24
//   tag "PTC"   uint32 codec id at offset 24; the record stream starts at offset 28
//   tag "PTK"   the compact form: codec id as "PTC" has it, the directory and the records coded
//               against the old catalog (compact_records.h)
// Quillmend writes a patch of codec 1 in the first form, so that it is the same, byte for byte,
// as before codec ids existed, and readers that know only that form still read it.
#pragma once

#include <cstdint>

#include "catalog/catalog_format.h"

// The header: a CatalogHeader (the fields, their layout and their one codec,
// DecodeCatalogHeader and EncodeCatalogHeader), made with the tag "PAT" and version 1.
// fileCount is the records of the new catalog and of the patch; extensionCount and dataSize are
// copied from the new catalog's header.
struct PatchHeader : CatalogHeader {
    static constexpr int16_t kPatchVersion = 1;

    PatchHeader() : CatalogHeader{{u'P', u'A', u'T', 0}, kPatchVersion, 0, 0, 0, 0} {}
};

// The code that starts each record.
enum class PatchRecordCode : int32_t {
    Unchanged = 0,  // the data is the stored file of that name in the old catalog
    Changed = 1,    // the data follows in the patch
    Shared = 2,     // the data lies inside an earlier entry's data
    Delta = 3,      // delta patches only: the data is coded against the old entry of that name
};

// The tag: "PAT" as four UTF-16 code units including the terminating zero.
constexpr unsigned char kPatchMagic[8] = {0x50, 0x00, 0x41, 0x00, 0x54, 0x00, 0x00, 0x00};
// The tag of a delta patch of the first form: "PTD" as four UTF-16 code units including the
// terminating zero.
constexpr unsigned char kDeltaPatchMagic[8] = {0x50, 0x00, 0x54, 0x00, 0x44, 0x00, 0x00, 0x00};
// The tag of a delta patch that carries its codec id: "PTC" likewise.
constexpr unsigned char kCodedPatchMagic[8] = {0x50, 0x00, 0x54, 0x00, 0x43, 0x00, 0x00, 0x00};
// The tag of a compact delta patch, whose directory and records are coded against the old
// catalog: "PTK" likewise.
constexpr unsigned char kCompactPatchMagic[8] = {0x50, 0x00, 0x54, 0x00, 0x4B, 0x00, 0x00, 0x00};
constexpr int kCodedPatchCodecIdOffset = 24;
constexpr int kCodedPatchCodecIdSize = 4;

constexpr int kPatchHeaderSize = 24;
constexpr int kPatchNameUnits = 260;  // catalogName and Unchanged names, in code units
constexpr int kPatchNameBytes = kPatchNameUnits * 2;
constexpr int kPatchCatalogNameOffset = 24;
constexpr int kPatchDestinationSizeOffset = 544;
constexpr int kPatchDirectoryLengthOffset = 548;
constexpr int kPatchDirectoryOffset = 552;

constexpr int kPatchRecordCodeSize = 4;
constexpr int kPatchUnchangedRecordSize = kPatchRecordCodeSize + kPatchNameBytes;  // 524
constexpr int kPatchChangedRecordFixedSize = kPatchRecordCodeSize + 4;            // 8, then N bytes
constexpr int kPatchSharedRecordSize = kPatchRecordCodeSize;                      // 4

// The directory block of the catalog that a patch rebuilds starts where the header ends.
static_assert(kPatchHeaderSize == kCatalogHeaderSize);
static_assert(kPatchCatalogNameOffset + kPatchNameBytes == kPatchDestinationSizeOffset);
static_assert(kPatchDirectoryLengthOffset + 4 == kPatchDirectoryOffset);
