// Codec 1: entries coded against old entries decode to their exact bytes, small changes give
// small chunks, and chunks that are damaged, cut short, or decoded against another old entry fail
// cleanly, as does a frame that declares a larger window than the coder's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "delta/memory_records.h"
#include "delta/piece_window_coder.h"
#include "support/test_files.h"

namespace {

// Deterministic bytes that do not compress: every 8 bytes from a mixed counter.
Bytes NoiseBytes(uint64_t seed, size_t size) {
    // The same seed gives the same bytes on each run, which the size limits and the expected
    // results below depend on.
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        uint64_t x = (seed + i / 8) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        // Takes byte i % 8 of the mixed value, lowest first, so eight neighbours share one value.
        bytes[i] = static_cast<unsigned char>(x >> (8 * (i % 8)));
    }
    return bytes;
}

// The returned source holds a reference, so the bytes must outlive it. A range that leaves the
// buffer fails as a whole and copies nothing.
ByteSource SourceOf(const Bytes& bytes) {
    return [&bytes](int64_t offset, unsigned char* buffer, int count) {
        if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > bytes.size())
            return 0;
        std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(count));
        return 1;
    };
}

// An old catalog that holds the old entry after other bytes, so that the base's offset counts.
struct OldCatalogBytes {
    // With a base offset of 777, a coder that read the old entry from the start of the catalog
    // would get the wrong bytes.
    static constexpr size_t kBefore = 777;
    Bytes bytes;
    OldEntry base;

    // A null pointer means no old entry, and base keeps its defaults. A pointer to empty bytes is
    // a different case: the base is set, with size 0.
    explicit OldCatalogBytes(const Bytes* old) : bytes(NoiseBytes(99, kBefore)) {
        if (!old) return;
        bytes.insert(bytes.end(), old->begin(), old->end());
        base = OldEntry{true, static_cast<int64_t>(kBefore), static_cast<int32_t>(old->size())};
    }
    // The source refers to this object's bytes, so the object must stay alive while the catalog is
    // used.
    OldCatalog Catalog() const { return OldCatalog{SourceOf(bytes), static_cast<int64_t>(bytes.size())}; }
};

Bytes Encode(const Bytes& newBytes, const Bytes* oldBytes) {
    const OldCatalogBytes old(oldBytes);
    PieceWindowCoder coder;
    MemoryRecordOutput out;
    EntryToEncode entry;
    entry.readNew = SourceOf(newBytes);
    entry.newSize = static_cast<int32_t>(newBytes.size());
    entry.catalog = old.Catalog();
    entry.base = old.base;
    EXPECT_EQ(coder.CodecId(), kCodecWindowZstd);
    // A failed encoding is reported here and the bytes written so far are still returned, so the
    // caller's checks go on.
    EXPECT_EQ(coder.Encode(entry, out), 1);
    return out.bytes;
}

struct Decoded {
    DeltaDecodeResult result;
    Bytes bytes;
    size_t chunkBytesRead;
};

// Goes through DecodeEntry, so the promised size is enforced as well. The bytes are returned after
// a failure too, which lets the hostile cases check how much got out.
Decoded Decode(const Bytes& chunks, int32_t newSize, const Bytes* oldBytes) {
    const OldCatalogBytes old(oldBytes);
    Decoded decoded{DeltaDecodeResult::kDone, {}, 0};
    PieceWindowCoder coder;
    MemoryRecordInput in(chunks);
    EntryToDecode entry;
    entry.newSize = newSize;
    entry.catalog = old.Catalog();
    entry.base = old.base;
    decoded.result = DecodeEntry(coder, entry, in, [&](const void* data, int count) {
        const auto* p = static_cast<const unsigned char*>(data);
        decoded.bytes.insert(decoded.bytes.end(), p, p + count);
        return 1;
    });
    decoded.chunkBytesRead = in.position;
    return decoded;
}

// Flips bits of the byte at the position, then inserts in front of it, so the changed byte ends up
// at at + inserted. With nothing inserted the length stays the same and one byte differs.
Bytes Changed(Bytes bytes, size_t at, size_t inserted) {
    bytes[at] ^= 0x5A;
    const Bytes insert = NoiseBytes(77, inserted);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
    return bytes;
}

constexpr size_t kMiB = 1 << 20;

struct RoundTripCase {
    const char* what;
    Bytes oldBytes;
    Bytes newBytes;
    bool coded;           // coded against the old bytes (else alone)
    // An unchanged piece costs 4 bytes, a zero length, which is where the 4 * pieces in the limits
    // comes from. The rest is room for the frames of the changed pieces.
    size_t maxChunkBytes;  // the chunks' size must stay within this
};

TEST(EntryDeltaTest, EveryCaseDecodesToTheNewBytesWithinItsSize) {
    const Bytes old = NoiseBytes(1, 3 * kMiB + 12345);
    // Rounded up, so the part piece at the end counts too.
    const size_t pieces = (old.size() + kDeltaPieceSize - 1) / kDeltaPieceSize;
    Bytes grown = old;
    const Bytes tail = NoiseBytes(9, 2 * kMiB);
    grown.insert(grown.end(), tail.begin(), tail.end());
    const Bytes text(700000, 'a');
    const std::vector<RoundTripCase> cases = {
        {"empty new entry", old, {}, true, 0},
        {"equal entries: empty chunks only", old, old, true, 4 * pieces},
        {"one byte changed", old, Changed(old, 2 * kMiB + 17, 0), true, 4 * pieces + 200},
        {"a change on a piece boundary", old, Changed(old, kMiB, 0), true, 4 * pieces + 200},
        {"1000 bytes inserted in the middle", old, Changed(old, kMiB + kMiB / 2, 1000), true, 4 * pieces + 2000},
        {"the old entry cut short", old, Bytes(old.begin(), old.begin() + 1500000), true, 4 * 2 + 200},
        {"grown past the old end (new tail)", old, grown, true, 4 * pieces + 2 * kMiB + 2000},
        {"old entry empty: coded alone", {}, text, true, 2000},
        {"coded alone", {}, NoiseBytes(5, kMiB + 1), false, kMiB + 1 + 1000},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Null leaves the entry without a base. The case with an empty old entry passes a pointer
        // and takes the other way to being coded alone.
        const Bytes chunks = Encode(c.newBytes, c.coded ? &c.oldBytes : nullptr);
        EXPECT_LE(chunks.size(), c.maxChunkBytes);
        const Decoded decoded = Decode(chunks, static_cast<int32_t>(c.newBytes.size()), c.coded ? &c.oldBytes : nullptr);
        EXPECT_EQ(decoded.result, DeltaDecodeResult::kDone);
        // Decoding must stop exactly at the end of the chunks, because in a record stream the next
        // record would follow.
        EXPECT_EQ(decoded.chunkBytesRead, chunks.size());
        EXPECT_TRUE(decoded.bytes == c.newBytes);
    }
}

TEST(EntryDeltaTest, TheSameEntriesGiveTheSameChunks) {
    const Bytes old = NoiseBytes(3, 2 * kMiB);
    const Bytes changed = Changed(old, 123456, 10);
    // Two separate encodings, each with its own coder and its own copy of the old catalog.
    EXPECT_TRUE(Encode(changed, &old) == Encode(changed, &old));
}

TEST(EntryDeltaTest, TheWindowHoldsThePieceSpanInsideTheOldEntry) {
    struct Case {
        int64_t offset;
        int32_t size;
        int64_t oldSize;
        int64_t windowOffset;
        int32_t windowSize;
    };
    // The window is the piece's span with a margin on both sides, moved to lie inside the old
    // entry before it is cut. At the start and at the end it therefore keeps its full size. A
    // piece at 20 MiB of a new entry, past an old one of 10 MiB, gets the last 5 + 2 *
    // kDeltaWindowMargin bytes of the old entry.
    const Case cases[] = {
        {0, kDeltaPieceSize, 100, 0, 100},                                       // whole old entry
        {0, kDeltaPieceSize, 10 * kMiB, 0, kDeltaWindowMax},                     // at the start
        {4 * kMiB, kDeltaPieceSize, 10 * kMiB, 4 * kMiB - kDeltaWindowMargin, kDeltaWindowMax},
        {9 * kMiB, kDeltaPieceSize, 10 * kMiB, 10 * kMiB - kDeltaWindowMax, kDeltaWindowMax},  // at the end
        {20 * kMiB, 5, 10 * kMiB, 10 * kMiB - (5 + 2 * kDeltaWindowMargin), 5 + 2 * kDeltaWindowMargin},
        {0, 5, 0, 0, 0},  // no old entry
    };
    for (const Case& c : cases) {
        const DeltaWindow window = DeltaReferenceWindow(c.offset, c.size, c.oldSize);
        EXPECT_EQ(window.offset, c.windowOffset) << c.offset;
        EXPECT_EQ(window.size, c.windowSize) << c.offset;
    }
}

// A delta of three pieces: the first an empty chunk, the second and the last (5000 bytes) frames.
struct HostileFixture {
    // The order of these members matters: changed is built from old, and chunks from both. Nothing
    // is inserted, so old and changed have the same length and the first piece stays equal.
    Bytes old = NoiseBytes(11, 2 * kMiB + 5000);
    Bytes changed = Changed(Changed(old, kMiB + 100, 0), 2 * kMiB + 10, 0);
    Bytes chunks = Encode(changed, &old);
    size_t frameLengthAt = 4;  // after the first piece's empty chunk
    size_t FrameLength() const {
        // Puts together the low three bytes of the length, lowest first, which is enough for
        // frames below 16 MiB.
        return chunks[frameLengthAt] | chunks[frameLengthAt + 1] << 8 | chunks[frameLengthAt + 2] << 16;
    }
};

TEST(EntryDeltaTest, HostileChunksFailCleanly) {
    const HostileFixture f;
    // The offsets used below assume that the first chunk is four zero bytes and that a frame
    // follows it.
    ASSERT_EQ(f.chunks[0] | f.chunks[1] | f.chunks[2] | f.chunks[3], 0);  // the first piece is unchanged
    ASSERT_GT(f.FrameLength(), 0u);
    const int32_t size = static_cast<int32_t>(f.changed.size());
    struct Case {
        const char* what;
        Bytes chunks;
        int32_t newSize;
        Bytes old;
        DeltaDecodeResult expected;
    };
    // Both helpers work on a copy, so each case starts from intact chunks.
    auto with = [&](size_t at, unsigned char value) {
        Bytes b = f.chunks;
        b[at] = value;
        return b;
    };
    auto length = [&](uint32_t value) {
        Bytes b = f.chunks;
        for (int i = 0; i < 4; ++i) b[f.frameLengthAt + i] = static_cast<unsigned char>(value >> (8 * i));
        return b;
    };
    // The first byte after the length field.
    const size_t frame = f.frameLengthAt + 4;
    const Bytes cut(f.chunks.begin(), f.chunks.begin() + static_cast<std::ptrdiff_t>(frame + 10));
    // A cut input gives kShort, as the bytes run out. The larger new sizes give kDamaged instead:
    // the third piece would have to be a full one, but its frame holds 5000 bytes, and that is
    // noticed before the input ends. In the case of 10 new and 5 old bytes, the empty chunk asks
    // to repeat old bytes that do not exist. The last case passes an old entry of size 0, not a
    // missing one.
    const std::vector<Case> cases = {
        {"a damaged byte in the frame", with(frame + f.FrameLength() / 2, f.chunks[frame + f.FrameLength() / 2] ^ 0xFF),
         size, f.old, DeltaDecodeResult::kDamaged},
        {"a damaged frame header", with(frame, 0), size, f.old, DeltaDecodeResult::kDamaged},
        {"cut inside a frame", cut, size, f.old, DeltaDecodeResult::kShort},
        {"a length past the largest frame", length(0x7FFFFFFF), size, f.old, DeltaDecodeResult::kDamaged},
        {"a length shorter than the frame", length(static_cast<uint32_t>(f.FrameLength() - 3)), size, f.old,
         DeltaDecodeResult::kDamaged},
        {"a length longer than the frame", length(static_cast<uint32_t>(f.FrameLength() + 4)), size, f.old,
         DeltaDecodeResult::kDamaged},
        {"a new size that lies (larger)", f.chunks, size + kDeltaPieceSize, f.old, DeltaDecodeResult::kDamaged},
        {"a new size that lies (more pieces)", f.chunks, size + 2 * kDeltaPieceSize, f.old, DeltaDecodeResult::kDamaged},
        {"a new size that lies (piece shorter)", f.chunks, size - 1, f.old, DeltaDecodeResult::kDamaged},
        {"an old entry of another size", f.chunks, size, Bytes(f.old.begin(), f.old.end() - 4096),
         DeltaDecodeResult::kDamaged},
        {"an empty chunk past the old entry's end", Bytes(4, 0), 10, Bytes(5, 1), DeltaDecodeResult::kDamaged},
        {"no old entry for a delta", f.chunks, size, {}, DeltaDecodeResult::kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded decoded = Decode(c.chunks, c.newSize, &c.old);
        EXPECT_EQ(decoded.result, c.expected);
        // Whatever the damage, no more than the promised size may come out.
        EXPECT_LE(decoded.bytes.size(), static_cast<size_t>(c.newSize));
    }
}

TEST(EntryDeltaTest, FailedReadsAndWritesAreReported) {
    const HostileFixture f;
    const OldCatalogBytes old(&f.old);
    const ByteSource failing = [](int64_t, unsigned char*, int) { return 0; };
    EntryToDecode entry;
    entry.newSize = static_cast<int32_t>(f.changed.size());
    // The catalog's size is the true one, so the failure comes from the read itself and not from a
    // range check.
    entry.catalog = OldCatalog{failing, static_cast<int64_t>(old.bytes.size())};
    entry.base = old.base;
    PieceWindowCoder coder;
    MemoryRecordInput chunks(f.chunks);
    EXPECT_EQ(coder.Decode(entry, chunks, [](const void*, int) { return 1; }), DeltaDecodeResult::kReadOld);
    entry.catalog = old.Catalog();
    // A new input for each attempt, since the first one has already moved on.
    MemoryRecordInput again(f.chunks);
    EXPECT_EQ(coder.Decode(entry, again, [](const void*, int) { return 0; }), DeltaDecodeResult::kWrite);

    EntryToEncode encode;
    encode.readNew = SourceOf(f.changed);
    encode.newSize = entry.newSize;
    encode.catalog = old.Catalog();
    encode.base = old.base;
    MemoryRecordOutput refusing;
    // Here the output fails and the source works. Below it is the other way round, so each failure
    // has a single cause.
    refusing.RefuseWrites();
    EXPECT_EQ(coder.Encode(encode, refusing), 0);
    encode.readNew = failing;
    MemoryRecordOutput out;
    EXPECT_EQ(coder.Encode(encode, out), 0);
}

TEST(EntryDeltaTest, SkipPassesEveryChunkAndChecksTheirLengths) {
    const HostileFixture f;
    PieceWindowCoder coder;
    EntryToDecode entry;  // no old catalog: skipping needs none
    entry.newSize = static_cast<int32_t>(f.changed.size());
    MemoryRecordInput chunks(f.chunks);
    // Nothing is decoded here: the lengths alone lead from chunk to chunk.
    EXPECT_EQ(coder.Skip(entry, chunks), DeltaDecodeResult::kDone);
    EXPECT_EQ(chunks.position, f.chunks.size());
    // The promise grows from three pieces to five, so Skip looks for a fourth length where the
    // input ends and reports kShort. Decode calls the same lie damage, because it sees what the
    // third frame holds.
    entry.newSize += 2 * kDeltaPieceSize;
    MemoryRecordInput again(f.chunks);
    EXPECT_EQ(coder.Skip(entry, again), DeltaDecodeResult::kShort);
}

// One chunk of a piece made by hand, as the encoder is never asked to make a frame with a larger
// window: H = T = 0, then zstd's magic, a header with a window descriptor and a 4-byte content
// size, and one raw block of the content.
Bytes HandMadeChunk(int windowLog, const Bytes& content) {
    // The exponent goes in the upper five bits of the descriptor, less 10, and the lower three
    // stay zero. A windowLog of 22 gives 12 << 3 = 0x60, a window of exactly 2^22 bytes.
    Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x80, static_cast<unsigned char>((windowLog - 10) << 3)};
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<unsigned char>(content.size() >> (8 * i)));
    // For 3000 bytes this is 3000 * 8 + 1 = 24001, stored as C1 5D 00.
    const uint32_t block = (static_cast<uint32_t>(content.size()) << 3) | 1;  // raw, last
    for (int i = 0; i < 3; ++i) frame.push_back(static_cast<unsigned char>(block >> (8 * i)));
    frame.insert(frame.end(), content.begin(), content.end());
    Bytes chunk;
    // The first four bytes are the frame's length, lowest first, and the other eight are the zeros
    // of H and T. With 3000 bytes of content the frame has 6 + 4 + 3 + 3000 = 3013 bytes.
    for (int i = 0; i < 12; ++i) chunk.push_back(i < 4 ? static_cast<unsigned char>(frame.size() >> (8 * i)) : 0);
    for (unsigned char byte : frame) chunk.push_back(byte);
    return chunk;
}

TEST(EntryDeltaTest, AFrameWithALargerWindowThanTheCodersIsRefused) {
    const Bytes content = NoiseBytes(21, 3000);
    // The content is the same 3000 bytes each time, so the declared window alone decides: 4 MiB
    // passes, 8 MiB and 2 GiB do not.
    const struct {
        int windowLog;
        DeltaDecodeResult expected;
    } cases[] = {{22, DeltaDecodeResult::kDone}, {23, DeltaDecodeResult::kDamaged}, {31, DeltaDecodeResult::kDamaged}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowLog);
        // No old entry is given, so the frame is decoded alone.
        const Decoded decoded = Decode(HandMadeChunk(c.windowLog, content), static_cast<int32_t>(content.size()), nullptr);
        EXPECT_EQ(decoded.result, c.expected);
        if (c.expected == DeltaDecodeResult::kDone) {
            EXPECT_TRUE(decoded.bytes == content);
        } else {
            // The refusal comes before any output.
            EXPECT_TRUE(decoded.bytes.empty());
        }
    }
}

}  // namespace
