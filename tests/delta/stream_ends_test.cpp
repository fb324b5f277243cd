// Where each of the delta layer's streams ends: a number, a packed stream, the record stream and
// a coded entry each take exactly their own bytes, and refuse bytes after their end, an end that
// comes before the size they give, and bytes they leave unused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "delta/coded_numbers.h"
#include "delta/record_stream.h"
#include "delta/stream_pack.h"
#include "delta/suffix_match_coder.h"
#include "match_bytes.h"
#include "memory_records.h"
#include "support/test_files.h"

namespace {

// Reads bytes in order, as a patch file gives a record stream its chunks.
ByteReader ReaderOf(const Bytes& bytes, size_t& position) {
    return [&bytes, &position](void* buffer, int count) {
        if (count < 0 || static_cast<size_t>(count) > bytes.size() - position) return 0;
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(count));
        position += static_cast<size_t>(count);
        return 1;
    };
}

TEST(StreamEnds, ANumberGoingOnPastItsTenthByteIsRefused) {
    Bytes longest(9, 0xFF);
    longest.push_back(0x01);  // the 64th bit, and the end
    Bytes goesOn = longest;
    goesOn.back() = 0x81;  // the same bit, then an eleventh byte
    goesOn.push_back(0x00);
    size_t position = 0;
    uint64_t value = 0;
    EXPECT_EQ(1, GetVarint(longest.data(), longest.size(), position, value));
    EXPECT_EQ(UINT64_MAX, value);
    position = 0;
    EXPECT_EQ(0, GetVarint(goesOn.data(), goesOn.size(), position, value));
    EXPECT_EQ(0u, position);
}

// The dictionary an LZMA stream is coded and decoded with follows from its raw size alone (the
// stream does not carry it): the smallest power of two from 4 KiB that holds it, up to 8 MiB.
TEST(StreamEnds, TheDictionaryOfAStreamFollowsFromItsSize) {
    const struct {
        uint64_t size;
        uint32_t dictionary;
    } cases[] = {{0, 4096},         {4096, 4096},           {4097, 8192},
                 {1 << 20, 1 << 20}, {(1 << 20) + 1, 1 << 21}, {1 << 23, 1 << 23},
                 {(1 << 23) + 1, 1 << 23}};
    for (const auto& c : cases) EXPECT_EQ(c.dictionary, StreamDictionarySize(c.size)) << c.size;
}

// A zstd frame of no bytes: magic, a header with a window and no content size, one empty raw
// block that is the last.
const Bytes kEmptyZstdFrame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x01, 0x00, 0x00};

// size bytes of which one in oneIn (on average) is random and the others are zero: noise for 1.
Bytes Sparse(size_t size, uint32_t oneIn) {
    Bytes bytes(size);
    uint32_t state = 3;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = (state >> 16) % oneIn == 0 ? static_cast<unsigned char>(state >> 24) : 0;
    }
    return bytes;
}

// Every method: its stream decodes to exactly its raw size, and refuses a byte after it, a second
// frame after it (zstd), and a raw size one more or one less than the stream holds.
TEST(StreamEnds, EachMethodTakesExactlyItsStream) {
    const struct {
        StreamMethod method;
        Bytes raw;
    } cases[] = {
        {StreamMethod::kLzma, Sparse(100000, 16)},
        {StreamMethod::kZstd, Sparse(20000, 8)},
        {StreamMethod::kStored, Sparse(3000, 1)},
        {StreamMethod::kZeros, Bytes(5000, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        Bytes packed;
        ASSERT_EQ(1, PackStream(c.raw.data(), c.raw.size(), packed));
        ASSERT_EQ(c.method, static_cast<StreamMethod>(packed[0]));
        size_t position = 1;
        uint64_t rawSize = 0, codedSize = 0;
        ASSERT_EQ(1, GetVarint(packed.data(), packed.size(), position, rawSize));
        ASSERT_EQ(1, GetVarint(packed.data(), packed.size(), position, codedSize));
        const Bytes coded(packed.begin() + static_cast<std::ptrdiff_t>(position), packed.end());
        Bytes back(c.raw.size() + 1);
        EXPECT_EQ(1, UnpackStream(c.method, coded.data(), coded.size(), back.data(), c.raw.size()));
        EXPECT_TRUE(Bytes(back.begin(), back.end() - 1) == c.raw);

        Bytes withByte = coded, withFrame = coded;
        withByte.push_back(0);
        withFrame.insert(withFrame.end(), kEmptyZstdFrame.begin(), kEmptyZstdFrame.end());
        EXPECT_EQ(0, UnpackStream(c.method, withByte.data(), withByte.size(), back.data(), c.raw.size()));
        EXPECT_EQ(0, UnpackStream(c.method, withFrame.data(), withFrame.size(), back.data(), c.raw.size()));
        if (c.method != StreamMethod::kZeros) {  // zeros have no bytes of their own to tell a size by
            EXPECT_EQ(0, UnpackStream(c.method, coded.data(), coded.size(), back.data(), c.raw.size() + 1));
            EXPECT_EQ(0, UnpackStream(c.method, coded.data(), coded.size(), back.data(), c.raw.size() - 1));
        }
    }
}

// A frame made by hand in one chunk, then extra bytes in the same chunk.
Bytes ChunkOfFrameAnd(const Bytes& after) {
    Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x50, 0x21, 0x00, 0x00, 1, 2, 3, 4};  // 4 raw bytes, last block
    frame.insert(frame.end(), after.begin(), after.end());
    Bytes chunk;
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<unsigned char>(frame.size() >> (8 * i)));
    chunk.insert(chunk.end(), frame.begin(), frame.end());
    return chunk;
}

TEST(StreamEnds, TheRecordStreamEndsWithItsFrame) {
    const struct {
        const char* what;
        Bytes after;
        int atEnd;
    } cases[] = {
        {"the frame alone", {}, 1},
        {"a byte after the frame", {0}, 0},
        {"a second frame", kEmptyZstdFrame, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = ChunkOfFrameAnd(c.after);
        size_t position = 0;
        RecordStreamReader reader(ReaderOf(bytes, position));
        unsigned char four[4] = {};
        ASSERT_EQ(1, reader.Read(four, 4));
        EXPECT_EQ(4, four[3]);
        EXPECT_EQ(c.atEnd, reader.IsAtEnd());
    }
}

// Noise of sizes around the chunk's: the end of the stream comes out whole whatever is left in
// the compressor when it is ended, however full the chunk then is.
TEST(StreamEnds, TheRecordStreamsLastBytesComeOutWhole) {
    for (const int size : {1, kRecordChunkMax - 1, kRecordChunkMax + 1, 2 * kRecordChunkMax + kRecordChunkMax / 2,
                           3 * kRecordChunkMax - 7}) {
        SCOPED_TRACE(size);
        Bytes data(static_cast<size_t>(size));
        uint32_t state = static_cast<uint32_t>(size);
        for (unsigned char& b : data) b = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 23);
        Bytes file;
        {
            RecordStreamWriter writer([&](const void* bytes, int count) {
                const auto* p = static_cast<const unsigned char*>(bytes);
                file.insert(file.end(), p, p + count);
                return 1;
            });
            ASSERT_EQ(1, writer.Write(data.data(), size));
            ASSERT_EQ(1, writer.Finish());
        }
        size_t position = 0;
        RecordStreamReader reader(ReaderOf(file, position));
        Bytes back(data.size());
        ASSERT_EQ(1, reader.Read(back.data(), size));
        EXPECT_TRUE(back == data);
        EXPECT_EQ(1, reader.IsAtEnd());
        EXPECT_EQ(file.size(), position);
    }
}

using match_bytes::Block;
using match_bytes::ControlOf;

// A coded entry whose steps leave difference bytes unused, or whose streams hold fewer bytes
// than the entry, with a checksum of what the steps give: refused by decoding and by skipping.
TEST(StreamEnds, ACodedEntryUsesItsStreamsExactly) {
    const Bytes old = AsciiBytes("0123456789");
    const struct {
        const char* what;
        Bytes coded;
    } cases[] = {
        {"difference bytes left unused", Block(ControlOf({{1, 2, 0}}), Bytes(2, 0), AsciiBytes("ab"), AsciiBytes("0ab"))},
        {"extra bytes left unused", Block(ControlOf({{2, 1, 0}}), Bytes(2, 0), AsciiBytes("ab"), AsciiBytes("01a"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SuffixMatchCoder coder;
        EntryToDecode entry;
        entry.newSize = 4;
        entry.catalog = OldCatalog{[&](int64_t offset, unsigned char* buffer, int count) {
                                       if (offset < 0 || offset + count > static_cast<int64_t>(old.size())) return 0;
                                       std::memcpy(buffer, old.data() + offset, static_cast<size_t>(count));
                                       return 1;
                                   },
                                   static_cast<int64_t>(old.size())};
        MemoryRecordInput in(c.coded);
        Bytes written;
        EXPECT_EQ(DeltaDecodeResult::kDamaged, coder.Decode(entry, in, [&](const void* data, int count) {
            const auto* p = static_cast<const unsigned char*>(data);
            written.insert(written.end(), p, p + count);
            return 1;
        }));
        EXPECT_LE(written.size(), 4u);
    }
    // Streams of 3 bytes for an entry of 4: their headers show it.
    const Bytes shorter = Block(ControlOf({{0, 3, 0}}), {}, AsciiBytes("abc"), AsciiBytes("abc"));
    SuffixMatchCoder coder;
    EntryToDecode entry;
    entry.newSize = 4;
    MemoryRecordInput in(shorter);
    EXPECT_EQ(DeltaDecodeResult::kDamaged, coder.Skip(entry, in));
}

}  // namespace
