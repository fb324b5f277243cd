// Builds patch files byte by byte for tests: the header and directory come from a destination
// catalog's bytes, the records are whatever the test lists, and Verified adds the verification
// trailer written out field by field as docs/patch-format.md gives it.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "support/test_files.h"

class PatchBytes {
public:
    // Header values and directory block taken from the catalog bytes; catalogName as given.
    PatchBytes(const Bytes& destinationCatalog, const std::u16string& catalogName);

    PatchBytes& Unchanged(const std::u16string& name);
    // An Unchanged record whose stored file in the old catalog holds sourceData; the trailer
    // vouches for its size and checksum.
    PatchBytes& Unchanged(const std::u16string& name, const Bytes& sourceData);
    PatchBytes& Changed(const Bytes& data);
    // A trailer entry for the latest record whatever its kind, as a source entry of sourceData
    // (which only an Unchanged record uses).
    PatchBytes& VouchLatest(const Bytes& sourceData);
    PatchBytes& Shared();
    // A delta patch's Delta record, its chunks to follow (Raw).
    PatchBytes& Delta(const std::u16string& name, int32_t size, int32_t oldSize);
    PatchBytes& Code(int32_t code);  // a bare record code, as a damaged patch would hold
    PatchBytes& Raw(const Bytes& bytes);

    // Overwrites the int32 at offset (e.g. fileCount at 12, directoryLength at 548).
    PatchBytes& Patch32(size_t offset, int32_t value);

    const Bytes& bytes() const { return bytes_; }

    // The bytes followed by the trailer for the catalog the patch rebuilds (rebuilt), with an
    // entry for each Unchanged record given its source data.
    Bytes Verified(const Bytes& rebuilt) const;

private:
    struct Vouched {
        uint32_t record;
        Bytes data;
    };
    Bytes bytes_;
    uint32_t records_ = 0;
    std::vector<Vouched> vouched_;
};

// The delta patch of the same fields and records: the tag "PTD" and everything after the header
// as one compressed record stream. Changed and Delta records then carry chunks (EntryChunks).
Bytes DeltaPatchOf(const Bytes& plainLayout);

// The chunks a delta patch carries for an entry's bytes, coded against old (or alone).
Bytes EntryChunks(const Bytes& data, const Bytes* old = nullptr);

// One step of a compact patch's runs (patch/compact_records.h): a kind byte, then a run's count
// or a coded record's data (its entry's bytes, coded by codec 2 against the whole old catalog).
struct CompactStep {
    int kind;  // 0 Unchanged run, 1 coded record, 2 Shared run, or any other byte
    uint32_t count = 1;
    Bytes data;
};

// A compact patch of codec 2 rebuilding newCatalog from oldCatalog by steps: its directory coded
// against the old one's (with the byte at flipInCodedDirectory of its coding XORed with 1, when
// given), destinationSize the new catalog's size unless given.
Bytes CompactPatchOf(const Bytes& oldCatalog, const Bytes& newCatalog, const std::vector<CompactStep>& steps,
                     int32_t destinationSize = -1, size_t flipInCodedDirectory = SIZE_MAX);

// patch followed by a trailer without entries that vouches for its bytes and for a rebuilt catalog
// of catalogSize bytes with the checksum of rebuilt.
Bytes WithTrailer(const Bytes& patch, const Bytes& rebuilt, uint64_t catalogSize);

// The dashed line that ends every run's log, and what a failed run's log ends with.
extern const std::u16string kLogDashes;
std::u16string FailedEnding();

// A log file's bytes as UTF-16 text, its byte-order mark included.
std::u16string LogText(const Bytes& bytes);

// bytes with the byte at `at` XORed with mask; bytes cut to their first length.
Bytes Flipped(Bytes bytes, size_t at, unsigned char mask);
Bytes CutTo(const Bytes& bytes, size_t length);

// The offset of directory record 0 in catalog bytes (the start of its data area).
int32_t FirstDataOffset(const Bytes& catalog);

// A small destination catalog for reader tests: A.TXT, B.TXT, C.TXT sharing B.TXT's data, and
// MAPS\M.DAT.
CatalogWriter FourEntryDestination();
