// The slot for delta coders: how a changed entry's data is coded in a delta patch.
//
// A delta patch names its coder by a codec id (patch/patch_format.h says where the id is
// carried; a patch of the first delta form, tag "PTD", carries none and is codec 1). Every
// Changed and Delta record of the patch is coded by that one coder: its data lies in the record
// stream right after the record's fixed fields, and only the coder knows its form.
//
// A coder is one class derived from EntryCoder, one id, and one line in the table of
// delta/entry_coder.cpp. One object serves one patch, in one direction: creating calls Encode
// for each coded record in record order and FinishEncoding once after the last; applying and
// checking call Decode or Skip for each coded record in record order and FinishDecoding once
// after the last. So a coder may keep state across the entries of a patch: a dictionary, a
// stream solid across entries, a table written once before the first entry's data.
//
// What a coder is given:
// - the new entry's size (its data is exactly that many bytes, 0 included);
// - the old catalog as a whole, by offset (OldCatalog): a coder may take references from
//   anywhere in it, not only from the old entry of the record's name;
// - for a Delta record, that old entry's place in the old catalog (the base). The caller has
//   checked the base (its size against the record's, and its checksum where the patch carries
//   a trailer); other bytes of the old catalog are taken as they are, so a coder that reads
//   outside the base must detect wrong data itself (a checksum of its own output, for example).
//
// What the caller guarantees on decoding, whatever the coder does: the output sink refuses any
// byte past the entry's size (the coder must then stop with kWrite, and the caller reports
// damage), and output shorter than the size is damage too. A coder never allocates from a size
// read from the patch before checking it against a limit of its own; a frame or a block that
// declares a window or a size past that limit is refused before anything is allocated for it.
//
// Every coder is deterministic: the same entries, in the same order, give the same bytes on
// every target and every run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "delta/record_io.h"

// The codec ids. 0 is never a codec.
constexpr uint32_t kCodecWindowZstd = 1;  // delta/piece_window_coder.h: zstd pieces of 1 MiB, each
                                          // against a window of the old entry of the same name
constexpr uint32_t kCodecSuffixMatch = 2;  // delta/suffix_match_coder.h: approximate matches from
                                           // anywhere in the old catalog, streams packed by LZMA or zstd
constexpr uint32_t kCodecSolidMatch = 3;   // delta/solid_match_coder.h: approximate matches as codec 2, in streams solid across
                                           // the entries of a patch

// The old catalog file, read by absolute offset.
struct OldCatalog {
    ByteSource read;   // empty when there is no old catalog (info, a scan of the patch alone)
    int64_t size = 0;  // its byte size
};

// Where a Delta record's old entry lies in the old catalog.
struct OldEntry {
    bool present = false;  // false for a Changed record: coded without a base
    int64_t offset = 0;    // absolute, in the old catalog
    int32_t size = 0;
};

struct EntryToEncode {
    ByteSource readNew;    // the new entry's bytes, by offset within the entry
    int32_t newSize = 0;
    OldCatalog catalog;    // the source catalog the patch is made against
    OldEntry base;         // a Delta record's old entry, or none
};

struct EntryToDecode {
    int32_t newSize = 0;   // from the record; the output is exactly this many bytes
    OldCatalog catalog;    // the old catalog being patched
    OldEntry base;         // a Delta record's old entry (checked by the caller), or none
};

// What creating may take of the machine. A coder's bytes never depend on threads; they may depend
// on memoryBytes, which a coder that needs more trades for patch size.
struct EncodeLimits {
    int threads = 0;                          // coded at once; 0: one per core
    int64_t memoryBytes = int64_t{1} << 30;   // the coder's peak, about
};

// Why a decode stopped.
enum class DeltaDecodeResult {
    kDone,      // every byte was written
    kShort,     // the patch ended inside the entry's data
    kDamaged,   // the data is not a coding of an entry of that size: bad data, a size that lies,
                // a reference outside what it may reference, a window past the coder's limit
    kReadOld,   // the old catalog could not be read
    kWrite,     // the output refused bytes
    kNoMemory,  // the coder's buffers could not be allocated
};

class EntryCoder {
public:
    virtual ~EntryCoder() = default;

    // The id the patch carries for this coder.
    virtual uint32_t CodecId() const = 0;

    // 1 when the coder's buffers and contexts were allocated.
    virtual int IsReady() const = 0;

    // Before the first Encode: what creating may take (a coder that needs little ignores it).
    virtual void SetEncodeLimits(const EncodeLimits& limits) { (void)limits; }

    // Before PlanEncoding, as soon as the old catalog is open: the catalog every entry will be
    // coded against, so that a coder may read it now and index it on a thread of its own while
    // creating compares the entries. Reads the catalog on the calling thread; a coder that cannot
    // start early (memory, a failed read) indexes it later, as without this call.
    virtual void BeginEncoding(const OldCatalog& catalog) { (void)catalog; }

    // Before the first Encode: every entry that Encode will be given, in the same order, each
    // readable until FinishEncoding returns. A coder that codes entries solidly reads ahead
    // through them, so that the data of several entries can be written at the first of them.
    // 1 on success, 0 when the coder cannot take them (a read failed, memory ran out).
    virtual int PlanEncoding(const std::vector<EntryToEncode>& entries) {
        (void)entries;
        return 1;
    }

    // Writes the coded data of one entry to out; 1 on success, 0 when a read, the coding or a
    // write failed.
    virtual int Encode(const EntryToEncode& entry, RecordOutput& out) = 0;

    // After the last record: whatever the coder still holds (the end of a solid stream); 1 on
    // success. Called before the record stream ends.
    virtual int FinishEncoding(RecordOutput& out) {
        (void)out;
        return 1;
    }

    // Reads one entry's coded data from in and writes its newSize bytes, in order, to out.
    virtual DeltaDecodeResult Decode(const EntryToDecode& entry, RecordInput& in, const ByteSink& out) = 0;

    // Moves past one entry's coded data without producing it, as the walk does for an entry it
    // does not rebuild; entry.catalog may be empty. kDone, kShort or kDamaged. A coder that cannot
    // tell where the data ends without decoding it decodes into nothing (then it needs the old
    // catalog, and without one it returns kDamaged). A coder keeps in step across a Skip.
    virtual DeltaDecodeResult Skip(const EntryToDecode& entry, RecordInput& in) = 0;

    // After the last record: whatever the coder's data still holds after the last entry, read and
    // checked (the end of a solid stream); kDone when it ends rightly.
    virtual DeltaDecodeResult FinishDecoding(RecordInput& in) {
        (void)in;
        return DeltaDecodeResult::kDone;
    }
};

// A new coder of codecId, or null when no coder has that id.
std::unique_ptr<EntryCoder> CreateEntryCoder(uint32_t codecId);

// 1 when a coder has codecId.
int IsKnownCodec(uint32_t codecId);

// Decodes one entry through coder with the caller's guarantees above: out sees at most
// entry.newSize bytes, and an entry that gives more or fewer is kDamaged (more: refused at the
// first byte past the size). Every caller decodes through this function.
DeltaDecodeResult DecodeEntry(EntryCoder& coder, const EntryToDecode& entry, RecordInput& in, const ByteSink& out);
