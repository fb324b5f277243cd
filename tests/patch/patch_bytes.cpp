/*
 * Builds expected and deliberately odd patch files in memory, so tests can compare them with what
 * the program writes or feed them to its readers. PatchBytes appends the plain layout in call
 * order: the constructor writes header and directory, and the chained calls add records and count
 * them. That count numbers the entries of the trailer Verified appends to a copy. DeltaPatchOf
 * repacks such a plain layout, while CompactPatchOf codes a patch straight from two catalogs. The
 * functions after them attach a separately encoded trailer, read logs and damage byte strings.
 */
#include "patch_bytes.h"

#include <cstring>
#include <memory>

#include "filemanager/checksum64.h"
#include "delta/memory_records.h"
#include "delta/record_stream.h"
#include "delta/piece_window_coder.h"
#include "patch/compact_records.h"
#include "patch/patch_trailer.h"

namespace {

void Put32(Bytes& b, int32_t value) {
    // Shifting the unsigned copy keeps negative values well defined: -1 is stored as FF FF FF FF.
    // The low byte comes first.
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void Put64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutAscii(Bytes& b, const char* text) {
    for (; *text; ++text) b.push_back(static_cast<unsigned char>(*text));
}

// A name fills a fixed 520 bytes, 260 UTF-16 units with the low byte first. Shorter names are
// padded with zeros; from 260 units on the name is cut and no zero ends it.
void PutName(Bytes& b, const std::u16string& name) {
    for (size_t i = 0; i < 260; ++i) {
        char16_t c = i < name.size() ? name[i] : 0;
        b.push_back(static_cast<unsigned char>(c & 0xFF));
        b.push_back(static_cast<unsigned char>(c >> 8));
    }
}

}  // namespace

int32_t FirstDataOffset(const Bytes& catalog) {
    // Without records the directory block is everything after the header.
    if (catalog.size() < 28 || (catalog[12] | catalog[13] | catalog[14] | catalog[15]) == 0)
        return static_cast<int32_t>(catalog.size());
    // Record 0's offset, low byte first: 2C 01 00 00 gives 44 + 256 = 300. The top byte is widened
    // to unsigned before its shift so that it cannot overflow a signed int.
    return static_cast<int32_t>(catalog[24] | (catalog[25] << 8) | (catalog[26] << 16) |
                                (static_cast<uint32_t>(catalog[27]) << 24));
}

// The fixed part is 552 bytes: 8 of magic, 16 copied from the catalog, 520 of name, then the
// catalog size at 544 and the directory length at 548. The directory follows at 552. The catalog
// needs at least 24 bytes, since its own header is read up to there.
PatchBytes::PatchBytes(const Bytes& destination, const std::u16string& catalogName) {
    const unsigned char magic[8] = {0x50, 0, 0x41, 0, 0x54, 0, 0, 0};
    bytes_.assign(magic, magic + 8);
    bytes_.insert(bytes_.end(), destination.begin() + 8, destination.begin() + 24);
    PutName(bytes_, catalogName);
    Put32(bytes_, static_cast<int32_t>(destination.size()));
    // The directory runs from byte 24 to the first data byte, so data starting at 300 gives a
    // length of 276.
    int32_t d = FirstDataOffset(destination) - 24;
    Put32(bytes_, d);
    bytes_.insert(bytes_.end(), destination.begin() + 24, destination.begin() + 24 + d);
}

PatchBytes& PatchBytes::Unchanged(const std::u16string& name) {
    Put32(bytes_, 0);
    PutName(bytes_, name);
    ++records_;
    return *this;
}

PatchBytes& PatchBytes::Unchanged(const std::u16string& name, const Bytes& sourceData) {
    // Must run before Unchanged raises records_, which at this point is still the zero-based index
    // of the record about to be added.
    vouched_.push_back({records_, sourceData});
    return Unchanged(name);
}

PatchBytes& PatchBytes::VouchLatest(const Bytes& sourceData) {
    // The latest record has already been counted, hence the minus one. Call this only after a
    // record has been added.
    vouched_.push_back({records_ - 1, sourceData});
    return *this;
}

PatchBytes& PatchBytes::Changed(const Bytes& data) {
    ++records_;
    Put32(bytes_, 1);
    Put32(bytes_, static_cast<int32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

PatchBytes& PatchBytes::Shared() { return Code(2); }

PatchBytes& PatchBytes::Code(int32_t code) {
    ++records_;
    Put32(bytes_, code);
    return *this;
}

// Leaves records_ alone, so chunks added after a Delta record do not shift the indexes that later
// trailer entries use.
PatchBytes& PatchBytes::Raw(const Bytes& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
}

// Overwrites in place, so all four bytes must already exist. Verified computes its checksums when
// called and therefore covers a value patched before it.
PatchBytes& PatchBytes::Patch32(size_t offset, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<unsigned char>(v >> (8 * i));
    return *this;
}

// The trailer is a 48-byte head, 24 bytes for each vouched record and a 24-byte foot. It goes onto
// a copy, so the builder can still be extended or verified again.
Bytes PatchBytes::Verified(const Bytes& rebuilt) const {
    Bytes trailer;
    PutAscii(trailer, "QMVERIFY");
    trailer.push_back(1);  // version 1
    trailer.push_back(0);
    trailer.push_back(0);  // flags
    trailer.push_back(0);
    Put32(trailer, static_cast<int32_t>(vouched_.size()));
    Put64(trailer, bytes_.size());
    Put64(trailer, Checksum64Of(bytes_.data(), bytes_.size()));
    Put64(trailer, rebuilt.size());
    Put64(trailer, Checksum64Of(rebuilt.data(), rebuilt.size()));
    for (const Vouched& v : vouched_) {
        Put32(trailer, static_cast<int32_t>(v.record));
        trailer.push_back(1);  // kind: the source entry of an Unchanged record
        trailer.push_back(0);
        trailer.push_back(0);  // flags
        trailer.push_back(0);
        Put64(trailer, v.data.size());
        Put64(trailer, Checksum64Of(v.data.data(), v.data.size()));
    }
    // The full trailer length, counting the 24 bytes of the foot that starts here: with three
    // entries, 48 + 72 + 24 = 144.
    Put64(trailer, trailer.size() + 24);
    // Covers the trailer so far, including the length just written, but neither itself nor the
    // closing tag.
    Put64(trailer, Checksum64Of(trailer.data(), trailer.size()));
    PutAscii(trailer, "QMVERIFY");

    Bytes out = bytes_;
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

CatalogWriter FourEntryDestination() {
    CatalogWriter w;
    w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    const int b = w.AddEntry(u"B.TXT", AsciiBytes("bravo-new!"));
    // C.TXT refers to B.TXT by the index AddEntry returned, so B.TXT has to be added first.
    w.AddSharedEntry(u"C.TXT", b, 2, 3);
    w.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mike"));
    return w;
}

PatchBytes& PatchBytes::Delta(const std::u16string& name, int32_t size, int32_t oldSize) {
    Put32(bytes_, 3);
    PutName(bytes_, name);
    Put32(bytes_, size);
    Put32(bytes_, oldSize);
    ++records_;
    return *this;
}

Bytes DeltaPatchOf(const Bytes& plainLayout) {
    // The first 24 bytes stay outside the stream, and two letters turn the tag PAT into PTD.
    // Everything after them is packed, so a trailer already present in plainLayout would be packed
    // too.
    Bytes out(plainLayout.begin(), plainLayout.begin() + 24);
    out[2] = 'T';
    out[4] = 'D';
    const ByteSink append = [&out](const void* data, int count) {
        const auto* p = static_cast<const unsigned char*>(data);
        out.insert(out.end(), p, p + count);
        return 1;
    };
    RecordStreamWriter stream(append);
    stream.Write(plainLayout.data() + 24, static_cast<int>(plainLayout.size() - 24));
    stream.Finish();
    return out;
}

Bytes EntryChunks(const Bytes& data, const Bytes* old) {
    const auto sourceOf = [](const Bytes& bytes) {
        // The reader holds a reference, not a copy, so the bytes must outlive the encoding. A
        // range past the end is refused whole: 4 bytes at offset 8 of 10 returns 0 and copies
        // nothing.
        return [&bytes](int64_t offset, unsigned char* buffer, int count) {
            if (offset < 0 || offset + count > static_cast<int64_t>(bytes.size())) return 0;
            std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(count));
            return 1;
        };
    };
    EntryToEncode entry;
    entry.readNew = sourceOf(data);
    entry.newSize = static_cast<int32_t>(data.size());
    if (old) {
        entry.catalog = OldCatalog{sourceOf(*old), static_cast<int64_t>(old->size())};
        // The whole of old serves as the base, from offset 0. Without old, both catalog and base
        // keep their defaults.
        entry.base = OldEntry{true, 0, static_cast<int32_t>(old->size())};
    }
    PieceWindowCoder coder;
    MemoryRecordOutput chunks;
    coder.Encode(entry, chunks);
    return chunks.bytes;
}

Bytes CompactPatchOf(const Bytes& oldCatalog, const Bytes& newCatalog, const std::vector<CompactStep>& steps,
                     int32_t destinationSize, size_t flipInCodedDirectory) {
    Bytes out(newCatalog.begin(), newCatalog.begin() + 24);
    out[0] = 'P';
    out[2] = 'T';
    out[4] = 'K';
    out[6] = 0;
    // The codec number stands at byte 24, before the packed stream, which starts at byte 28.
    Put32(out, 2);
    const ByteSink append = [&out](const void* data, int count) {
        const auto* p = static_cast<const unsigned char*>(data);
        out.insert(out.end(), p, p + count);
        return 1;
    };
    const OldCatalog old{[&oldCatalog](int64_t offset, unsigned char* buffer, int count) {
                             if (offset < 0 || offset + count > static_cast<int64_t>(oldCatalog.size())) return 0;
                             std::memcpy(buffer, oldCatalog.data() + offset, static_cast<size_t>(count));
                             return 1;
                         },
                         static_cast<int64_t>(oldCatalog.size())};
    const auto code = [&old](EntryCoder& coder, const unsigned char* bytes, int32_t size, const OldEntry& base,
                             RecordOutput& into) {
        EntryToEncode entry;
        entry.readNew = [bytes](int64_t offset, unsigned char* buffer, int count) {
            std::memcpy(buffer, bytes + offset, static_cast<size_t>(count));
            return 1;
        };
        entry.newSize = size;
        entry.catalog = old;
        entry.base = base;
        return coder.Encode(entry, into);
    };
    // One coder handles the directory and every coded step in turn, so the order of the calls is
    // part of the result, and FinishEncoding comes once, after the last of them.
    const std::unique_ptr<EntryCoder> coder = CreateEntryCoder(kCodecSuffixMatch);
    RecordStreamWriter stream(append);
    const int32_t directory = FirstDataOffset(newCatalog) - 24, oldDirectory = FirstDataOffset(oldCatalog) - 24;
    stream.WriteName(u"DATA");
    // Any negative destinationSize selects the real size, so a negative size cannot be written
    // this way.
    stream.WriteInt32(destinationSize >= 0 ? destinationSize : static_cast<int32_t>(newCatalog.size()));
    stream.WriteInt32(directory);
    stream.WriteInt32(oldDirectory);
    stream.WriteInt32(-1);  // no probe
    const unsigned char noProbe = 0;
    stream.Write(&noProbe, 1);
    // The coded directory is collected apart from the stream so that one of its bytes can be
    // flipped before packing. The default index SIZE_MAX is beyond any size and flips nothing.
    MemoryRecordOutput coded;
    code(*coder, newCatalog.data() + 24, directory, OldEntry{true, 24, oldDirectory}, coded);
    if (flipInCodedDirectory < coded.bytes.size()) coded.bytes[flipInCodedDirectory] ^= 1;
    stream.Write(coded.bytes.data(), static_cast<int>(coded.bytes.size()));
    for (const CompactStep& step : steps) {
        const unsigned char kind = static_cast<unsigned char>(step.kind);
        stream.Write(&kind, 1);
        // Only kind 1 carries coded data; any other kind, even an unknown one, is followed by a
        // count. The empty OldEntry names no base, though the old catalog is still supplied.
        if (step.kind == 1) code(*coder, step.data.data(), static_cast<int32_t>(step.data.size()), OldEntry{}, stream);
        else WriteRunCount(stream, step.count);
    }
    coder->FinishEncoding(stream);
    stream.Finish();
    return out;
}

// The size is passed apart from rebuilt, so a test can state a size that differs from the bytes
// the checksum covers.
Bytes WithTrailer(const Bytes& patch, const Bytes& rebuilt, uint64_t catalogSize) {
    PatchTrailer trailer;
    trailer.patchSize = patch.size();
    trailer.patchChecksum = Checksum64Of(patch.data(), patch.size());
    trailer.catalogSize = catalogSize;
    trailer.catalogChecksum = Checksum64Of(rebuilt.data(), rebuilt.size());
    Bytes out = patch;
    const std::vector<unsigned char> bytes = EncodePatchTrailer(trailer);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// The parentheses matter: with braces this would be a two-character string instead of 70 dashes.
const std::u16string kLogDashes(70, u'-');

std::u16string FailedEnding() { return u"Patch Failed!\r\n" + kLogDashes + u"\r\n"; }

std::u16string LogText(const Bytes& bytes) {
    std::u16string text;
    // Joins byte pairs, low byte first. An odd last byte is dropped, so 5 bytes give 2 characters,
    // and empty input gives empty text.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

// Works on its own copy, so the caller's bytes stay intact. The index must lie inside them, and a
// zero mask changes nothing.
Bytes Flipped(Bytes bytes, size_t at, unsigned char mask) {
    bytes[at] ^= mask;
    return bytes;
}

// The length may equal the size, which copies everything, but must not exceed it.
Bytes CutTo(const Bytes& bytes, size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}
