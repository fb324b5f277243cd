// The match coder rebuilds every entry exactly from the old catalog it was coded against, finds
// what moved, was renamed or changed in most of its bytes at once, codes a fixed pair to the same
// bytes on every target, and refuses coded data that lies, with nothing written past the entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "delta/coded_numbers.h"
#include "delta/solid_match_coder.h"
#include "delta/stream_pack.h"
#include "delta/suffix_match_coder.h"
#include "filemanager/checksum64.h"
#include "match_bytes.h"
#include "memory_records.h"
#include "support/test_files.h"
#include "support/test_random.h"

namespace {

using Random = TestRandom;

Bytes Noise(uint32_t seed, size_t size) {
    Random random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<unsigned char>(random.Next());
    return bytes;
}

// Code-like bytes: runs of instructions from a small set, one in eight a call with a 32-bit
// little-endian address; moving the code by shift bytes changes every address, as a relinked
// library does.
Bytes Code(uint32_t seed, size_t size, uint32_t shift) {
    Random random(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        if (random.Below(8) == 0) {
            bytes.push_back(0xE8);
            const uint32_t address = 0x400000u + static_cast<uint32_t>(random.Below(1 << 16)) * 16 + shift;
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(address >> (8 * i)));
        } else {
            const int op = random.Below(16);
            for (int i = 0; i < 2 + op % 4; ++i) bytes.push_back(static_cast<unsigned char>(op * 16 + i));
        }
    }
    bytes.resize(size);
    return bytes;
}

ByteSource SourceOf(const Bytes& bytes) {
    return [&bytes](int64_t offset, unsigned char* buffer, int count) {
        if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > bytes.size()) return 0;
        std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(count));
        return 1;
    };
}

// The two match coders: codec 2 codes each entry alone, codec 3 solidly across entries.
constexpr uint32_t kMatchCodecs[] = {kCodecSuffixMatch, kCodecSolidMatch};

Bytes Encode(const Bytes& old, const Bytes& entry, int threads = 1, uint32_t codec = kCodecSuffixMatch,
             int64_t memoryBytes = EncodeLimits{}.memoryBytes) {
    const std::unique_ptr<EntryCoder> coder = CreateEntryCoder(codec);
    EncodeLimits limits;
    limits.threads = threads;
    limits.memoryBytes = memoryBytes;
    coder->SetEncodeLimits(limits);
    EntryToEncode toEncode;
    toEncode.readNew = SourceOf(entry);
    toEncode.newSize = static_cast<int32_t>(entry.size());
    toEncode.catalog = OldCatalog{SourceOf(old), static_cast<int64_t>(old.size())};
    MemoryRecordOutput out;
    EXPECT_EQ(coder->Encode(toEncode, out), 1);
    return out.bytes;
}

struct Decoded {
    DeltaDecodeResult result = DeltaDecodeResult::kDone;
    Bytes bytes;
    size_t consumed = 0;
};

// Decodes one entry, then the end of the coder's data.
Decoded Decode(const Bytes& coded, const Bytes& old, int32_t newSize, uint32_t codec = kCodecSuffixMatch,
               const OldEntry& base = {}) {
    const std::unique_ptr<EntryCoder> coder = CreateEntryCoder(codec);
    EntryToDecode entry;
    entry.newSize = newSize;
    entry.base = base;
    entry.catalog = OldCatalog{SourceOf(old), static_cast<int64_t>(old.size())};
    MemoryRecordInput in(coded);
    Decoded decoded;
    // The caller's sink refuses every byte past the entry's size.
    decoded.result = coder->Decode(entry, in, [&](const void* data, int count) {
        if (count < 0 || static_cast<size_t>(count) > static_cast<size_t>(newSize) - decoded.bytes.size()) return 0;
        const auto* p = static_cast<const unsigned char*>(data);
        decoded.bytes.insert(decoded.bytes.end(), p, p + count);
        return 1;
    });
    if (decoded.result == DeltaDecodeResult::kDone) decoded.result = coder->FinishDecoding(in);
    decoded.consumed = in.position;
    return decoded;
}

// The bytes Skip moves past.
size_t Skipped(const Bytes& coded, int32_t newSize, DeltaDecodeResult expected = DeltaDecodeResult::kDone,
               uint32_t codec = kCodecSuffixMatch) {
    const std::unique_ptr<EntryCoder> coder = CreateEntryCoder(codec);
    EntryToDecode entry;
    entry.newSize = newSize;
    MemoryRecordInput in(coded);
    EXPECT_EQ(coder->Skip(entry, in), expected);
    return in.position;
}

struct Pair {
    const char* name;
    Bytes old, entry;
    size_t codedMax;  // the coded entry is at most this many bytes
};

Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes WithChanges(Bytes bytes, uint32_t seed, int changes) {
    Random random(seed);
    for (int i = 0; i < changes; ++i) bytes[static_cast<size_t>(random.Below(static_cast<int>(bytes.size())))] ^= 0x5A;
    return bytes;
}

std::vector<Pair> Pairs() {
    const Bytes noise = Noise(1, 300000);
    const Bytes other = Noise(2, 100000);
    std::vector<Pair> pairs;
    pairs.push_back({"empty entry", noise, {}, 0});
    pairs.push_back({"empty old catalog", {}, Noise(3, 5000), 5000 + 64});
    pairs.push_back({"one byte, no old catalog", {}, Bytes{7}, 64});
    pairs.push_back({"identical", noise, noise, 200});
    pairs.push_back({"scattered byte changes", noise, WithChanges(noise, 4, 40), 1200});
    pairs.push_back({"inserted and deleted runs",
                     noise,
                     Concat({Slice(noise, 0, 1000), Noise(5, 300), Slice(noise, 1000, 150000), Slice(noise, 150500, 149500)}),
                     1200});
    // A file moved or renamed inside the catalog: its bytes are found wherever they lie.
    pairs.push_back({"entry found elsewhere in the catalog", Concat({other, noise}), Slice(noise, 123, 200000), 200});
    pairs.push_back({"two old files merged into one", Concat({noise, other}),
                     Concat({Slice(other, 0, 50000), Slice(noise, 0, 50000)}), 300});
    pairs.push_back({"code moved by 32 bytes", Code(6, 400000, 0), Code(6, 400000, 32), 16000});
    pairs.push_back({"unrelated bytes", noise, Noise(7, 70000), 70000 + 128});
    return pairs;
}

TEST(SuffixMatchCoder, RebuildsEveryPairExactlyAndSmall) {
    for (const uint32_t codec : kMatchCodecs)
        for (const Pair& pair : Pairs()) {
            SCOPED_TRACE(pair.name + std::string(", codec ") + std::to_string(codec));
            const Bytes coded = Encode(pair.old, pair.entry, 1, codec);
            EXPECT_LE(coded.size(), pair.codedMax);
            const int32_t size = static_cast<int32_t>(pair.entry.size());
            const Decoded decoded = Decode(coded, pair.old, size, codec);
            EXPECT_EQ(decoded.result, DeltaDecodeResult::kDone);
            EXPECT_TRUE(decoded.bytes == pair.entry);
            EXPECT_EQ(decoded.consumed, coded.size());
            EXPECT_EQ(Skipped(coded, size, DeltaDecodeResult::kDone, codec), coded.size());
        }
}

// An entry of several blocks, coded on one thread and on three, and on three cores with memory for
// one block: the same bytes, rebuilt exactly.
TEST(SuffixMatchCoder, EntryOfSeveralBlocksCodesAlikeOnAnyThreadCount) {
    const Bytes old = Noise(8, 1 << 16);
    Bytes entry;
    for (uint32_t copy = 0; entry.size() < 2 * static_cast<size_t>(kMatchBlockSize) + 1000; ++copy)
        entry = Concat({entry, WithChanges(old, copy, 2)});
    for (const uint32_t codec : kMatchCodecs) {
        SCOPED_TRACE(codec);
        const Bytes one = Encode(old, entry, 1, codec), three = Encode(old, entry, 3, codec);
        EXPECT_TRUE(one == three);
        // A limit that leaves memory for one block at a time: the same bytes again.
        EXPECT_TRUE(Encode(old, entry, 3, codec, BlockPeakMemory() + 5 * int64_t{1 << 16}) == one);
        EXPECT_LT(one.size(), 40000u);
        const Decoded decoded = Decode(one, old, static_cast<int32_t>(entry.size()), codec);
        EXPECT_EQ(decoded.result, DeltaDecodeResult::kDone);
        EXPECT_TRUE(decoded.bytes == entry);
        EXPECT_EQ(Skipped(one, static_cast<int32_t>(entry.size()), DeltaDecodeResult::kDone, codec), one.size());
    }
}

// The same pair gives the same bytes on every target and every run.
TEST(SuffixMatchCoder, FixedPairCodesToFixedBytes) {
    const Bytes old = Concat({Noise(9, 20000), Code(10, 60000, 0)});
    const Bytes entry = Concat({Code(10, 60000, 8), Slice(old, 500, 9000), Noise(11, 700)});
    const Bytes coded = Encode(old, entry);
    EXPECT_EQ(coded.size(), 2851u);
    EXPECT_EQ(Checksum64Of(coded.data(), coded.size()), 7417205008033028285u);
    const Bytes solid = Encode(old, entry, 1, kCodecSolidMatch);
    EXPECT_EQ(solid.size(), 2744u);
    EXPECT_EQ(Checksum64Of(solid.data(), solid.size()), 14770988863769315900u);
}

// The old catalog decoded against differs from the one coded against: refused by the checksum.
TEST(SuffixMatchCoder, AnotherOldCatalogIsRefused) {
    const Bytes old = Noise(12, 50000);
    const Bytes entry = WithChanges(old, 13, 10);
    for (const uint32_t codec : kMatchCodecs) {
        SCOPED_TRACE(codec);
        const Bytes coded = Encode(old, entry, 1, codec);
        EXPECT_EQ(Decode(coded, WithChanges(old, 14, 1), static_cast<int32_t>(entry.size()), codec).result,
                  DeltaDecodeResult::kDamaged);
    }
}

// ---------------------------------------------------------------------------------------------
// Hostile data, built stream by stream.

using match_bytes::Block;
using match_bytes::ControlOf;

TEST(SuffixMatchCoder, HostileDataFailsCleanly) {
    const Bytes old = AsciiBytes("0123456789");
    const Bytes zeros4(4, 0), abcd = AsciiBytes("abcd");
    // A good block: a seek to 2, 4 old bytes from there ("2345"), "ab", a seek past "67", 2 old bytes.
    const Bytes good =
        Block(ControlOf({{0, 0, 2}, {4, 2, 2}, {2, 0, 0}}), Bytes(6, 0), AsciiBytes("ab"), AsciiBytes("2345ab89"));
    struct Case {
        const char* name;
        Bytes coded;
        int32_t newSize;
        DeltaDecodeResult expected;
    };
    Bytes badMethod = good;
    badMethod[0] = 3;
    Bytes codedOverRaw;
    codedOverRaw.push_back(0);
    PutVarint(codedOverRaw, 1);
    PutVarint(codedOverRaw, 2);
    Bytes hugeControl;
    hugeControl.push_back(1);
    PutVarint(hugeControl, uint64_t{kMatchBlockSize} + 1);
    PutVarint(hugeControl, 5);
    Bytes badLzma;
    badLzma.push_back(1);
    PutVarint(badLzma, 12);
    PutVarint(badLzma, 4);
    badLzma.insert(badLzma.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    const Bytes seekToStart = ControlOf({{0, 0, -2}});
    Bytes zerosWithBytes;
    zerosWithBytes.push_back(3);
    PutVarint(zerosWithBytes, 3);
    PutVarint(zerosWithBytes, 1);
    zerosWithBytes.push_back(0);
    const std::vector<Case> cases = {
        {"good, for reference", good, 8, DeltaDecodeResult::kDone},
        {"unknown stream method", badMethod, 8, DeltaDecodeResult::kDamaged},
        {"coded size above raw size", codedOverRaw, 8, DeltaDecodeResult::kDamaged},
        {"control stream above the limit", hugeControl, 8, DeltaDecodeResult::kDamaged},
        {"LZMA stream that is not one", badLzma, 8, DeltaDecodeResult::kDamaged},
        {"stream of zeros with coded bytes", zerosWithBytes, 8, DeltaDecodeResult::kDamaged},
        {"difference length past the difference stream",
         Block(ControlOf({{5, 0, 0}}), zeros4, {}, AsciiBytes("0123")), 4, DeltaDecodeResult::kDamaged},
        {"extra length past the extra stream",
         Block(ControlOf({{0, 5, 0}}), {}, abcd, abcd), 4, DeltaDecodeResult::kDamaged},
        {"extra stream longer than the block",
         Block(ControlOf({{0, 4, 0}}), {}, AsciiBytes("abcde"), abcd), 4, DeltaDecodeResult::kDamaged},
        {"streams shorter than the block",
         Block(ControlOf({{0, 3, 0}}), {}, AsciiBytes("abc"), AsciiBytes("abc")), 4, DeltaDecodeResult::kDamaged},
        {"extra bytes left unused",
         Block(ControlOf({{2, 1, 0}}), Bytes(2, 0), AsciiBytes("ab"), AsciiBytes("01a")), 4, DeltaDecodeResult::kDamaged},
        {"difference past the old catalog's end",
         Block(ControlOf({{0, 0, 8}, {4, 0, 0}}), zeros4, {}, AsciiBytes("89")), 4, DeltaDecodeResult::kDamaged},
        {"seek past the old catalog's end",
         Block(ControlOf({{0, 1, 11}, {3, 0, 0}}), Bytes(3, 0), AsciiBytes("a"), AsciiBytes("a")), 4,
         DeltaDecodeResult::kDamaged},
        {"seek before its start", Block(seekToStart, {}, {}, {}), 0 + 4, DeltaDecodeResult::kDamaged},
        {"control number cut inside", Block(Bytes{0x80}, {}, abcd, abcd), 4, DeltaDecodeResult::kDamaged},
        {"control number longer than ten bytes",
         Block(Bytes(11, 0x80), {}, abcd, abcd), 4, DeltaDecodeResult::kDamaged},
        {"wrong checksum", Block(ControlOf({{0, 4, 0}}), {}, abcd, AsciiBytes("abce")), 4, DeltaDecodeResult::kDamaged},
        {"ends inside a stream", Slice(good, 0, 8), 8, DeltaDecodeResult::kShort},
        {"ends before the checksum", Slice(good, 0, good.size() - 3), 8, DeltaDecodeResult::kShort},
        // Streams that hold more bytes than the entry's size: refused before any is written.
        {"more bytes than the entry", good, 6, DeltaDecodeResult::kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(c.coded, old, c.newSize);
        EXPECT_EQ(decoded.result, c.expected);
        EXPECT_LE(decoded.bytes.size(), static_cast<size_t>(c.newSize));
        if (c.expected == DeltaDecodeResult::kDone) {
            EXPECT_TRUE(decoded.bytes == AsciiBytes("2345ab89"));
        }
    }
}

// Skip reads the stream headers alone, so it refuses what they show; what lies inside a stream
// only decoding finds.
TEST(SuffixMatchCoder, SkipRefusesWhatTheHeadersShow) {
    EXPECT_EQ(Skipped(Block(ControlOf({{0, 4, 0}}), {}, AsciiBytes("abcde"), {}), 4, DeltaDecodeResult::kDamaged), 12u);
    EXPECT_EQ(Skipped(Block(ControlOf({{0, 3, 0}}), {}, AsciiBytes("abc"), {}), 3), 23u);
    EXPECT_EQ(Skipped(Bytes{0, 3}, 3, DeltaDecodeResult::kShort), 2u);
}

TEST(CodedNumbers, RoundTripAndRefuseOverlongForms) {
    for (const int64_t value : {int64_t{0}, int64_t{-1}, int64_t{1}, int64_t{-64}, int64_t{64}, INT64_MIN, INT64_MAX}) {
        Bytes bytes;
        PutSignedVarint(bytes, value);
        size_t position = 0;
        int64_t back = 0;
        EXPECT_EQ(GetSignedVarint(bytes.data(), bytes.size(), position, back), 1);
        EXPECT_EQ(back, value);
        EXPECT_EQ(position, bytes.size());
    }
    Bytes eleven(10, 0xFF);
    eleven.push_back(0);
    Bytes over64(9, 0xFF);
    over64.push_back(0x02);
    for (const Bytes& bad : {eleven, over64, Bytes{0x80}}) {
        size_t position = 0;
        uint64_t value = 0;
        EXPECT_EQ(GetVarint(bad.data(), bad.size(), position, value), 0);
        EXPECT_EQ(position, 0u);
    }
}

// Each stream takes the method that measures smallest on it (zeros alone need no coded bytes),
// and decodes back. LZMA's literal setting is carried in its stream: numbers take the setting
// that suits them where it measures smaller. Above the small-stream size LZMA alone is tried,
// even where zstd measures smaller.
TEST(StreamPack, TakesTheSmallestMethodAndDecodesBack) {
    Bytes numbers;  // LEB128 numbers of random magnitudes, as lengths in a control stream
    Random random(18);
    while (numbers.size() < 20000) PutVarint(numbers, random.Next() % (uint32_t{1} << random.Below(20)));
    struct Case {
        const char* name;
        Bytes raw;
        StreamMethod method;
        int properties = -1;  // LZMA's (pb * 5 + lp) * 9 + lc, after the first chunk's 5 bytes
    };
    const std::vector<Case> cases = {
        {"empty", {}, StreamMethod::kStored},
        {"noise", Noise(15, 4000), StreamMethod::kStored},
        {"zeros", Bytes(300000, 0), StreamMethod::kZeros},
        {"zeros with a few bytes", WithChanges(Bytes(100000, 0), 16, 30), StreamMethod::kZstd},
        {"zeros with a few bytes, small", WithChanges(Bytes(kPackSmallStream, 0), 16, 30), StreamMethod::kZstd},
        {"zeros with a few bytes, larger", WithChanges(Bytes(kPackSmallStream + 1, 0), 16, 30), StreamMethod::kLzma,
         93},
        {"code", Code(17, 100000, 0), StreamMethod::kLzma, 93},
        {"numbers", numbers, StreamMethod::kLzma, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed;
        ASSERT_EQ(PackStream(c.raw.data(), c.raw.size(), packed), 1);
        EXPECT_EQ(static_cast<StreamMethod>(packed[0]), c.method);
        size_t position = 1;
        uint64_t rawSize = 0, codedSize = 0;
        ASSERT_EQ(GetVarint(packed.data(), packed.size(), position, rawSize), 1);
        ASSERT_EQ(GetVarint(packed.data(), packed.size(), position, codedSize), 1);
        EXPECT_EQ(rawSize, c.raw.size());
        EXPECT_EQ(position + codedSize, packed.size());
        if (c.properties >= 0) {
            ASSERT_GT(codedSize, 5u);
            EXPECT_EQ(packed[position + 5], c.properties);
        }
        Bytes back(c.raw.size());
        EXPECT_EQ(UnpackStream(static_cast<StreamMethod>(packed[0]), packed.data() + position,
                               static_cast<size_t>(codedSize), back.data(), back.size()),
                  1);
        EXPECT_TRUE(back == c.raw);
        if (codedSize > 1) {  // one byte less is not a stream of the method
            EXPECT_EQ(UnpackStream(static_cast<StreamMethod>(packed[0]), packed.data() + position,
                                   static_cast<size_t>(codedSize) - 1, back.data(), back.size()),
                      0);
        }
    }
}

// Extra bytes made of short pieces of old bytes between noise: coded against those old bytes
// (method 5), smaller than any other method, and decoded back only against the same bytes.
TEST(StreamPack, ExtraBytesCodeAgainstTheOldBytesTheyCopy) {
    const Bytes prefix = Noise(40, 20000);
    Bytes raw;
    for (size_t at = 0; at + 40 <= prefix.size(); at += 400)
        raw = Concat({raw, Slice(prefix, at, 40), Noise(static_cast<uint32_t>(41 + at), 3)});
    const std::vector<OldRange> ranges = {{7, 15000}, {30000, 5000}};
    Bytes plain, packed;
    ASSERT_EQ(PackStream(raw.data(), raw.size(), plain), 1);
    ASSERT_EQ(PackExtraStream(raw.data(), raw.size(), prefix, ranges, packed), 1);
    ASSERT_EQ(static_cast<StreamMethod>(packed[0]), StreamMethod::kPrefixZstd);
    EXPECT_LT(packed.size() * 2, plain.size());
    size_t position = 1;
    uint64_t rawSize = 0, codedSize = 0;
    ASSERT_EQ(GetVarint(packed.data(), packed.size(), position, rawSize), 1);
    ASSERT_EQ(GetVarint(packed.data(), packed.size(), position, codedSize), 1);
    ASSERT_EQ(position + codedSize, packed.size());
    std::vector<OldRange> read;
    size_t used = 0;
    ASSERT_EQ(ReadPrefixRanges(packed.data() + position, static_cast<size_t>(codedSize), 35000, read, used), 1);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].start, 30000u);
    EXPECT_EQ(read[1].size, 5000u);
    // An old catalog one byte too small for the second range.
    EXPECT_EQ(ReadPrefixRanges(packed.data() + position, static_cast<size_t>(codedSize), 34999, read, used), 0);
    const unsigned char* frame = packed.data() + position + used;
    const size_t frameSize = static_cast<size_t>(codedSize) - used;
    Bytes back(raw.size());
    EXPECT_EQ(UnpackPrefixStream(frame, frameSize, prefix.data(), prefix.size(), back.data(), back.size()), 1);
    EXPECT_TRUE(back == raw);
    Bytes other = prefix;
    other[405] ^= 1;
    EXPECT_TRUE(UnpackPrefixStream(frame, frameSize, other.data(), other.size(), back.data(), back.size()) == 0 ||
                back != raw);
    // Without ranges the others alone.
    Bytes alone;
    ASSERT_EQ(PackExtraStream(raw.data(), raw.size(), {}, {}, alone), 1);
    EXPECT_TRUE(alone == plain);
}

}  // namespace

namespace {

// A memory limit too small for the whole old catalog: blocks are matched in windows of it, and a
// block equal to its base's bytes at the same offset is coded without one.
TEST(SuffixMatchCoder, CatalogAboveTheMemoryLimitIsMatchedInWindows) {
    const int64_t oldSize = kMinWindow + 16 * (int64_t{1} << 20);
    const Bytes old = Noise(20, static_cast<size_t>(oldSize));
    const OldEntry base{true, oldSize - kMatchBlockSize - 8192, kMatchBlockSize + 8192};
    // The first block unchanged, the second one moved by a byte inserted at its start, which only
    // the window's index finds.
    Bytes entry = Slice(old, static_cast<size_t>(base.offset), static_cast<size_t>(base.size));
    entry.insert(entry.begin() + kMatchBlockSize, 0x42);
    entry.pop_back();
    for (const uint32_t codec : kMatchCodecs) {
        SCOPED_TRACE(codec);
        const std::unique_ptr<EntryCoder> coder = CreateEntryCoder(codec);
        EncodeLimits limits;
        limits.memoryBytes = 1;
        coder->SetEncodeLimits(limits);
        EntryToEncode toEncode;
        toEncode.readNew = SourceOf(entry);
        toEncode.newSize = static_cast<int32_t>(entry.size());
        toEncode.catalog = OldCatalog{SourceOf(old), oldSize};
        toEncode.base = base;
        MemoryRecordOutput out;
        ASSERT_EQ(coder->Encode(toEncode, out), 1);
        EXPECT_LT(out.bytes.size(), 2000u);
        const Decoded decoded = Decode(out.bytes, old, static_cast<int32_t>(entry.size()), codec, base);
        EXPECT_EQ(decoded.result, DeltaDecodeResult::kDone);
        EXPECT_TRUE(decoded.bytes == entry);
    }
}

// Blocks coded at once: as many as the limit holds beside the index, at most the cores, at least
// one; a larger limit never gives fewer.
TEST(MatchIndex, PlansThreadsFromTheMemoryLeft) {
    constexpr int64_t MiB = int64_t{1} << 20;
    const int64_t block = BlockPeakMemory();
    EXPECT_GT(block, 100 * MiB);  // LZMA's tables for an 8 MiB dictionary alone take about 93 MiB
    EXPECT_LT(block, 150 * MiB);
    // A small stream's tables are sized to it: far below the largest stream's.
    EXPECT_LT(PackStreamMemory(MiB) * 4, PackStreamPeakMemory());
    EXPECT_LE(PackStreamMemory(64 << 10), PackStreamMemory(MiB));
    const struct {
        int64_t memory, oldSize;
        int cores;
        int threads;
        int64_t window;
    } cases[] = {
        {1024 * MiB, 115 * MiB, 16, static_cast<int>((1024 * MiB - 575 * MiB) / block), 115 * MiB},
        {1024 * MiB, 0, 16, static_cast<int>(1024 * MiB / block), 0},
        {1024 * MiB, 0, 2, 2, 0},
        {8192 * MiB, 115 * MiB, 16, 16, 115 * MiB},
        // Windows of the old catalog: the index takes what the fixed reserve leaves, one thread.
        {256 * MiB, 115 * MiB, 16, 1, kMinWindow},
        {1024 * MiB, 1024 * MiB, 16, 1, (1024 - 152) * MiB / 5},
        {1, 115 * MiB, 16, 1, kMinWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.memory) + " bytes, old " + std::to_string(c.oldSize));
        MatchIndex index;
        index.SetLimits(EncodeLimits{c.cores, c.memory});
        ASSERT_EQ(index.Plan(c.oldSize), 1);
        EXPECT_EQ(index.Threads(), c.threads);
        EXPECT_EQ(index.Window(), c.window);
    }
    EXPECT_GE(cases[0].threads, 3);
    for (const int64_t oldSize : {int64_t{0}, 115 * MiB, 700 * MiB, 3000 * MiB}) {
        int last = 1;
        for (int64_t memory = MiB; memory <= 8192 * MiB; memory += 32 * MiB) {
            MatchIndex index;
            index.SetLimits(EncodeLimits{64, memory});
            ASSERT_EQ(index.Plan(oldSize), 1);
            EXPECT_GE(index.Threads(), last) << memory << " " << oldSize;
            last = index.Threads();
            if (index.Threads() > 1) {
                EXPECT_LE(5 * index.Window() + index.Threads() * block, memory);
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Codec 3: streams solid across the entries of a patch.

namespace {

using match_bytes::PutStored;
using match_bytes::SolidBlock;

struct SolidEntry {
    Bytes bytes;
    OldEntry base;
};

struct SolidCoding {
    Bytes coded;
    std::vector<size_t> ends;  // the coded bytes written once each entry was encoded
};

SolidCoding EncodeSolid(const Bytes& old, const std::vector<SolidEntry>& entries, int threads,
                        int64_t memoryBytes = EncodeLimits{}.memoryBytes, int64_t* peak = nullptr) {
    SolidMatchCoder coder;
    EncodeLimits limits;
    limits.threads = threads;
    limits.memoryBytes = memoryBytes;
    coder.SetEncodeLimits(limits);
    std::vector<EntryToEncode> plan;
    for (const SolidEntry& entry : entries)
        plan.push_back({SourceOf(entry.bytes), static_cast<int32_t>(entry.bytes.size()),
                        OldCatalog{SourceOf(old), static_cast<int64_t>(old.size())}, entry.base});
    EXPECT_EQ(coder.PlanEncoding(plan), 1);
    MemoryRecordOutput out;
    SolidCoding coding;
    for (const EntryToEncode& entry : plan) {
        EXPECT_EQ(coder.Encode(entry, out), 1);
        coding.ends.push_back(out.bytes.size());
    }
    EXPECT_EQ(coder.FinishEncoding(out), 1);
    coding.coded = out.bytes;
    if (peak) *peak = coder.PeakBlockMemory();
    return coding;
}

enum class Way { kDecode, kSkipWithOld, kSkipAlone };

struct SolidDecoded {
    std::vector<Bytes> bytes;          // for each entry decoded
    DeltaDecodeResult result = DeltaDecodeResult::kDone;  // the first that is not kDone, or the end's
    size_t consumed = 0;
};

// Walks the entries in order, each as ways says, then the end of the coder's data.
SolidDecoded DecodeSolid(const Bytes& coded, const Bytes& old, const std::vector<SolidEntry>& entries,
                         const std::vector<Way>& ways) {
    SolidMatchCoder coder;
    MemoryRecordInput in(coded);
    SolidDecoded decoded;
    decoded.bytes.resize(entries.size());
    for (size_t i = 0; i < entries.size() && decoded.result == DeltaDecodeResult::kDone; ++i) {
        EntryToDecode entry;
        entry.newSize = static_cast<int32_t>(entries[i].bytes.size());
        entry.base = entries[i].base;
        if (ways[i] != Way::kSkipAlone) entry.catalog = OldCatalog{SourceOf(old), static_cast<int64_t>(old.size())};
        Bytes& bytes = decoded.bytes[i];
        decoded.result = ways[i] == Way::kDecode ? DecodeEntry(coder, entry, in,
                                                               [&bytes](const void* data, int count) {
                                                                   const auto* p = static_cast<const unsigned char*>(data);
                                                                   bytes.insert(bytes.end(), p, p + count);
                                                                   return 1;
                                                               })
                                                 : coder.Skip(entry, in);
    }
    if (decoded.result == DeltaDecodeResult::kDone) decoded.result = coder.FinishDecoding(in);
    decoded.consumed = in.position;
    return decoded;
}

// Changed entries of one catalog, sharing one block: an edited file, an empty one, a file moved
// from elsewhere without a base, relinked code, new bytes and another edited file.
std::vector<SolidEntry> SmallEntries(const Bytes& a, const Bytes& b, const Bytes& c) {
    const int32_t aSize = static_cast<int32_t>(a.size()), bSize = static_cast<int32_t>(b.size());
    return {
        {WithChanges(a, 30, 3), {true, 0, aSize}},
        {{}, {}},
        {Slice(b, 1000, 40000), {}},
        {Code(31, 200000, 16), {true, aSize + bSize, static_cast<int32_t>(c.size())}},
        {Noise(32, 5000), {}},
        {WithChanges(b, 33, 5), {true, aSize, bSize}},
    };
}

TEST(SolidMatchCoder, EntriesShareBlocksAndRebuildInAnyMixOfDecodeAndSkip) {
    const Bytes a = Noise(34, 300000), b = Noise(35, 100000), c = Code(31, 200000, 0);
    const Bytes old = Concat({a, b, c});
    const std::vector<SolidEntry> entries = SmallEntries(a, b, c);
    const SolidCoding coding = EncodeSolid(old, entries, 2);
    // One block, written with the first entry.
    EXPECT_EQ(coding.ends.front(), coding.coded.size());

    using W = Way;
    const struct {
        const char* name;
        std::vector<Way> ways;
        DeltaDecodeResult expected;
    } mixes[] = {
        {"every entry decoded", {W::kDecode, W::kDecode, W::kDecode, W::kDecode, W::kDecode, W::kDecode},
         DeltaDecodeResult::kDone},
        {"every entry skipped without the old catalog",
         {W::kSkipAlone, W::kSkipAlone, W::kSkipAlone, W::kSkipAlone, W::kSkipAlone, W::kSkipAlone},
         DeltaDecodeResult::kDone},
        {"skipped with the old catalog between decoded ones",
         {W::kSkipWithOld, W::kDecode, W::kSkipWithOld, W::kDecode, W::kSkipWithOld, W::kDecode},
         DeltaDecodeResult::kDone},
        // Passing an entry by its sizes alone leaves the rest of its block without its streams.
        {"decoded after a skip without the old catalog in the same block",
         {W::kSkipAlone, W::kDecode, W::kDecode, W::kDecode, W::kDecode, W::kDecode}, DeltaDecodeResult::kDamaged},
    };
    for (const auto& mix : mixes) {
        SCOPED_TRACE(mix.name);
        const SolidDecoded decoded = DecodeSolid(coding.coded, old, entries, mix.ways);
        EXPECT_EQ(decoded.result, mix.expected);
        if (mix.expected != DeltaDecodeResult::kDone) continue;
        EXPECT_EQ(decoded.consumed, coding.coded.size());
        for (size_t i = 0; i < entries.size(); ++i)
            if (mix.ways[i] == Way::kDecode) {
                EXPECT_TRUE(decoded.bytes[i] == entries[i].bytes) << i;
            }
    }
    // A wrong old catalog is found by the block's checksum.
    EXPECT_EQ(DecodeSolid(coding.coded, WithChanges(old, 36, 1), entries, mixes[0].ways).result,
              DeltaDecodeResult::kDamaged);
}

// Many small files edited in a byte each share one set of streams: a few bytes each, far less
// than each entry coded alone.
TEST(SolidMatchCoder, SmallEditedEntriesCostAFewBytesEach) {
    const Bytes old = Noise(38, 80000);
    std::vector<SolidEntry> entries;
    size_t alone = 0;
    for (int32_t i = 0; i < 40; ++i) {
        const OldEntry base{true, i * 2000, 2000};
        entries.push_back({WithChanges(Slice(old, static_cast<size_t>(base.offset), 2000), 50 + static_cast<uint32_t>(i), 1), base});
        alone += EncodeSolid(old, {entries.back()}, 1).coded.size();
    }
    const SolidCoding coding = EncodeSolid(old, entries, 2);
    EXPECT_LT(coding.coded.size(), 40u * 8);
    EXPECT_LT(coding.coded.size() * 4, alone);
    const SolidDecoded decoded = DecodeSolid(coding.coded, old, entries, std::vector<Way>(entries.size(), Way::kDecode));
    EXPECT_EQ(decoded.result, DeltaDecodeResult::kDone);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(decoded.bytes[i] == entries[i].bytes) << i;
}

// Entries of 3 MiB, 10 MiB, 100 bytes and 2 MiB: the first block is written with the first
// entry, the second starts inside the second entry and is written with it, the last two hold
// none; the bytes are the same on any count of threads.
TEST(SolidMatchCoder, BlocksStartInsideEntriesAndSpanThem) {
    const Bytes old = Noise(37, 1 << 20);
    const auto copies = [&old](uint32_t seed, size_t size) {
        Bytes bytes;
        for (uint32_t copy = 0; bytes.size() < size; ++copy) bytes = Concat({bytes, WithChanges(old, seed + copy, 2)});
        bytes.resize(size);
        return bytes;
    };
    const std::vector<SolidEntry> entries = {
        {copies(100, 3 << 20), {true, 0, 1 << 20}},
        {copies(200, 10 << 20), {}},
        {Slice(old, 5000, 100), {}},
        {copies(300, 2 << 20), {true, 0, 1 << 20}},
    };
    const SolidCoding one = EncodeSolid(old, entries, 1), three = EncodeSolid(old, entries, 3);
    EXPECT_TRUE(one.coded == three.coded);
    EXPECT_LT(one.coded.size(), 60000u);
    ASSERT_EQ(one.ends.size(), 4u);
    EXPECT_GT(one.ends[0], 0u);
    EXPECT_GT(one.ends[1], one.ends[0]);
    EXPECT_EQ(one.ends[2], one.ends[1]);
    EXPECT_EQ(one.ends[3], one.coded.size());
    EXPECT_EQ(one.ends[3], one.ends[1]);
    for (const std::vector<Way>& ways :
         {std::vector<Way>{Way::kDecode, Way::kDecode, Way::kDecode, Way::kDecode},
          std::vector<Way>{Way::kSkipWithOld, Way::kDecode, Way::kSkipWithOld, Way::kDecode},
          std::vector<Way>{Way::kSkipAlone, Way::kSkipAlone, Way::kSkipAlone, Way::kSkipAlone}}) {
        const SolidDecoded decoded = DecodeSolid(one.coded, old, entries, ways);
        EXPECT_EQ(decoded.result, DeltaDecodeResult::kDone);
        EXPECT_EQ(decoded.consumed, one.coded.size());
        for (size_t i = 0; i < entries.size(); ++i)
            if (ways[i] == Way::kDecode) {
                EXPECT_TRUE(decoded.bytes[i] == entries[i].bytes) << i;
            }
    }
}

// Blocks are coded ahead on the workers, and each entry's written in order: many small entries
// around a large one give the same bytes on one thread or eight, whatever the memory limit lets
// run at once, and the blocks never hold more than the limit leaves beside the index (a limit
// too small for one block codes one step at a time).
TEST(SolidMatchCoder, BlocksCodedAheadGiveTheSameBytesWithinTheMemoryLimit) {
    constexpr int64_t MiB = int64_t{1} << 20;
    const Bytes old = Noise(60, 1 << 20);
    std::vector<SolidEntry> entries;
    for (uint32_t i = 0; i < 120; ++i) {
        const OldEntry base{true, static_cast<int64_t>(i) * 4000, 3000};
        entries.push_back({WithChanges(Slice(old, static_cast<size_t>(base.offset), 3000), 61 + i, 1), base});
        if (i == 60) {
            Bytes large;
            for (uint32_t copy = 0; large.size() < size_t{12} << 20; ++copy)
                large = Concat({large, WithChanges(old, 400 + copy, 3)});
            entries.push_back({large, {true, 0, 1 << 20}});
            entries.push_back({Code(62, 300000, 0), {}});
        }
    }
    const int64_t index = 5 * static_cast<int64_t>(old.size());
    const SolidCoding one = EncodeSolid(old, entries, 1);
    const struct {
        int threads;
        int64_t memory;
    } cases[] = {{8, EncodeLimits{}.memoryBytes}, {8, index + 200 * MiB}, {8, 1}, {3, index + 300 * MiB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.memory) + " bytes");
        int64_t peak = 0;
        const SolidCoding coding = EncodeSolid(old, entries, c.threads, c.memory, &peak);
        EXPECT_TRUE(coding.coded == one.coded);
        EXPECT_TRUE(coding.ends == one.ends);
        EXPECT_GT(peak, 0);
        EXPECT_LE(peak, c.memory > index ? c.memory - index : 2 * BlockPeakMemory());
    }
    const SolidDecoded decoded = DecodeSolid(one.coded, old, entries, std::vector<Way>(entries.size(), Way::kDecode));
    EXPECT_EQ(decoded.result, DeltaDecodeResult::kDone);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(decoded.bytes[i] == entries[i].bytes) << i;
}

// A read that fails on a worker fails the entry whose blocks it was coding, or one before it, and
// nothing after: the coder stops its workers and ends cleanly, wherever the failing entry lies.
TEST(SolidMatchCoder, AReadFailingOnAWorkerFailsEncoding) {
    const Bytes old = Noise(63, 1 << 20);
    Bytes large;
    for (uint32_t copy = 0; large.size() < size_t{9} << 20; ++copy) large = Concat({large, WithChanges(old, 500 + copy, 3)});
    const Bytes small = WithChanges(Slice(old, 0, 5000), 64, 2);
    const ByteSource failing = [](int64_t, unsigned char*, int) { return 0; };
    for (const size_t bad : {size_t{0}, size_t{2}, size_t{3}}) {
        for (const int threads : {1, 8}) {
            SCOPED_TRACE(std::to_string(bad) + ", " + std::to_string(threads) + " threads");
            const std::vector<const Bytes*> bytes = {&small, &large, &large, &small};
            std::vector<EntryToEncode> plan;
            for (size_t i = 0; i < bytes.size(); ++i)
                plan.push_back({i == bad ? failing : SourceOf(*bytes[i]), static_cast<int32_t>(bytes[i]->size()),
                                OldCatalog{SourceOf(old), static_cast<int64_t>(old.size())},
                                OldEntry{true, 0, 1 << 20}});
            SolidMatchCoder coder;
            EncodeLimits limits;
            limits.threads = threads;
            coder.SetEncodeLimits(limits);
            ASSERT_EQ(coder.PlanEncoding(plan), 1);
            MemoryRecordOutput out;
            size_t failed = plan.size();
            for (size_t i = 0; i < plan.size() && failed == plan.size(); ++i)
                if (!coder.Encode(plan[i], out)) failed = i;
            // The entry whose data holds the block that reads the failing entry's bytes.
            const int64_t start = bad == 0 ? 0 : static_cast<int64_t>(small.size() + (bad - 1) * large.size());
            size_t holder = 0;
            for (int64_t at = 0; holder < plan.size(); ++holder) {
                const int64_t end = at + plan[holder].newSize;
                if ((start / kMatchBlockSize) * kMatchBlockSize < end) break;
                at = end;
            }
            EXPECT_LE(failed, holder);
        }
    }
}

// The same entries give the same bytes on every target and every run.
TEST(SolidMatchCoder, FixedEntriesCodeToFixedBytes) {
    const Bytes a = Noise(34, 300000), b = Noise(35, 100000), c = Code(31, 200000, 0);
    const SolidCoding coding = EncodeSolid(Concat({a, b, c}), SmallEntries(a, b, c), 1);
    EXPECT_EQ(coding.coded.size(), 12242u);
    EXPECT_EQ(Checksum64Of(coding.coded.data(), coding.coded.size()), 12686161334106609084u);
}

// A sparse difference stream (method 4): a packed stream of runs.
Bytes Sparse(uint64_t rawSize, const Bytes& runs, unsigned char innerMethod = 0) {
    Bytes inner;
    PutStored(inner, runs);
    inner[0] = innerMethod;
    Bytes out{4};
    PutVarint(out, rawSize);
    PutVarint(out, inner.size());
    return Concat({out, inner});
}

Bytes SolidOf(uint64_t size, const Bytes& control, const Bytes& diffStream, const Bytes& extra, const Bytes& result) {
    Bytes out;
    PutVarint(out, size);
    PutStored(out, control);
    out = Concat({out, diffStream});
    PutStored(out, extra);
    const uint64_t sum = Checksum64Of(result.data(), result.size());
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(sum >> (8 * i)));
    return out;
}

TEST(SolidMatchCoder, HostileDataFailsCleanly) {
    const Bytes old = AsciiBytes("0123456789");
    const Bytes abcd = AsciiBytes("abcd"), zeros4(4, 0);
    // A seek to 2, 4 old bytes from there ("2345"), "ab", a seek past "67", 2 old bytes.
    const Bytes control = ControlOf({{0, 0, 2}, {4, 2, 2}, {2, 0, 0}});
    const Bytes good = SolidBlock(8, control, Bytes(6, 0), AsciiBytes("ab"), AsciiBytes("2345ab89"));
    Bytes hugeBlock;
    PutVarint(hugeBlock, uint64_t{kMatchBlockSize} + 1);
    Bytes sparseControl = good;
    sparseControl[1] = 4;
    // Differences for the whole old catalog: eight zeros, then the literals 1 and 1.
    Bytes runs;
    PutVarint(runs, 8);
    PutVarint(runs, 2);
    runs.insert(runs.end(), {1, 1});
    const Bytes whole = ControlOf({{10, 0, 0}});
    const Bytes wholeRebuilt = AsciiBytes("012345679:");
    Bytes shortRuns;  // the pairs add up to 2 of 10 bytes
    PutVarint(shortRuns, 1);
    PutVarint(shortRuns, 1);
    shortRuns.push_back(1);
    Bytes emptyPair = runs;
    emptyPair.insert(emptyPair.begin(), {0, 0});
    Bytes diffStored;
    PutStored(diffStored, zeros4);
    const auto oneStep = ControlOf({{0, 0, 2}, {4, 0, 0}});
    // A block of 16 extra bytes whose stream is of method 5, its old ranges named by numbers, its
    // frame 3 zero bytes.
    const Bytes sixteen = AsciiBytes("abcdefghijklmnop");
    const auto prefixed = [&sixteen](std::initializer_list<uint64_t> numbers) {
        Bytes coded;
        for (const uint64_t n : numbers) PutVarint(coded, n);
        coded.insert(coded.end(), 3, 0);
        Bytes out;
        PutVarint(out, 16);
        PutStored(out, ControlOf({{0, 16, 0}}));
        PutStored(out, {});
        out.push_back(5);
        PutVarint(out, 16);
        PutVarint(out, coded.size());
        out = Concat({out, coded});
        const uint64_t sum = Checksum64Of(sixteen.data(), sixteen.size());
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(sum >> (8 * i)));
        return out;
    };
    Bytes sparseExtra = SolidBlock(4, ControlOf({{0, 4, 0}}), {}, abcd, abcd);
    sparseExtra[sparseExtra.size() - 8 - 6 - 1] = 4;
    struct Case {
        const char* name;
        Bytes coded;
        int32_t newSize;
        DeltaDecodeResult expected;
        Bytes rebuilt;  // for kDone
    };
    const std::vector<Case> cases = {
        {"good, for reference", good, 8, DeltaDecodeResult::kDone, AsciiBytes("2345ab89")},
        {"sparse differences", SolidOf(10, whole, Sparse(10, runs), {}, wholeRebuilt), 10, DeltaDecodeResult::kDone,
         wholeRebuilt},
        {"block of 0 bytes", SolidBlock(0, {}, {}, {}, {}), 4, DeltaDecodeResult::kDamaged, {}},
        {"block size past the limit", hugeBlock, 4, DeltaDecodeResult::kDamaged, {}},
        {"control stream of the sparse method", sparseControl, 8, DeltaDecodeResult::kDamaged, {}},
        {"sparse runs short of the stream", SolidOf(10, whole, Sparse(10, shortRuns), {}, wholeRebuilt), 10,
         DeltaDecodeResult::kDamaged, {}},
        {"sparse runs with an empty pair", SolidOf(10, whole, Sparse(10, emptyPair), {}, wholeRebuilt), 10,
         DeltaDecodeResult::kDamaged, {}},
        {"sparse runs inside a stream of zeros", SolidOf(10, whole, Sparse(10, runs, 3), {}, wholeRebuilt), 10,
         DeltaDecodeResult::kDamaged, {}},
        {"sparse stream coded larger than its raw bytes", SolidOf(4, oneStep, Sparse(4, runs), {}, AsciiBytes("2345")),
         4, DeltaDecodeResult::kDamaged, {}},
        {"difference length past the difference stream",
         SolidBlock(4, ControlOf({{5, 0, 0}}), zeros4, {}, AsciiBytes("0123")), 4, DeltaDecodeResult::kDamaged, {}},
        {"extra length past the extra stream", SolidBlock(4, ControlOf({{0, 5, 0}}), {}, abcd, abcd), 4,
         DeltaDecodeResult::kDamaged, {}},
        {"extra stream longer than promised", SolidBlock(4, ControlOf({{0, 4, 0}}), {}, AsciiBytes("abcde"), abcd), 4,
         DeltaDecodeResult::kDamaged, {}},
        {"difference past the old catalog's end",
         SolidBlock(4, ControlOf({{0, 0, 8}, {4, 0, 0}}), zeros4, {}, AsciiBytes("89")), 4,
         DeltaDecodeResult::kDamaged, {}},
        {"seek past the old catalog's end", SolidBlock(4, ControlOf({{0, 1, 11}, {3, 0, 0}}), Bytes(3, 0),
                                                       AsciiBytes("a"), AsciiBytes("a")),
         4, DeltaDecodeResult::kDamaged, {}},
        {"seek before its start", SolidBlock(4, ControlOf({{0, 4, -1}}), {}, abcd, abcd), 4,
         DeltaDecodeResult::kDamaged, {}},
        {"a step past the entry's end", SolidBlock(8, ControlOf({{0, 8, 0}}), {}, AsciiBytes("abcdefgh"),
                                                   AsciiBytes("abcdefgh")),
         4, DeltaDecodeResult::kDamaged, {}},
        {"a block with bytes after the last entry",
         SolidBlock(8, ControlOf({{0, 4, 0}, {0, 4, 0}}), {}, AsciiBytes("abcdefgh"), AsciiBytes("abcdefgh")), 4,
         DeltaDecodeResult::kDamaged, {}},
        {"steps left after the block's last byte", SolidBlock(4, ControlOf({{0, 4, 0}, {0, 0, 1}}), {}, abcd, abcd), 4,
         DeltaDecodeResult::kDamaged, {}},
        {"extra stream of the sparse method", sparseExtra, 4, DeltaDecodeResult::kDamaged, {}},
        {"extra stream against no old ranges", prefixed({0}),16, DeltaDecodeResult::kDamaged, {}},
        {"extra stream against too many old ranges", prefixed({kPrefixRangesMax + 1, 0, 1}),16,
         DeltaDecodeResult::kDamaged, {}},
        {"an old range of 0 bytes", prefixed({1, 2, 0}),16, DeltaDecodeResult::kDamaged, {}},
        {"an old range past the old catalog's end", prefixed({1, 5, 6}), 16, DeltaDecodeResult::kDamaged, {}},
        {"old ranges past the prefix limit", prefixed({2, 0, kPrefixMax, 0, 1}),16, DeltaDecodeResult::kDamaged, {}},
        {"a frame that is not one against the old range", prefixed({1, 2, 4}),16, DeltaDecodeResult::kDamaged, {}},
        {"wrong checksum", SolidBlock(4, ControlOf({{0, 4, 0}}), {}, abcd, AsciiBytes("abce")), 4,
         DeltaDecodeResult::kDamaged, {}},
        {"ends inside the difference stream", Slice(good, 0, 18), 8, DeltaDecodeResult::kShort, {}},
        {"ends before the checksum", Slice(good, 0, good.size() - 3), 8, DeltaDecodeResult::kShort, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(c.coded, old, c.newSize, kCodecSolidMatch);
        EXPECT_EQ(decoded.result, c.expected);
        EXPECT_LE(decoded.bytes.size(), static_cast<size_t>(c.newSize));
        if (c.expected == DeltaDecodeResult::kDone) {
            EXPECT_TRUE(decoded.bytes == c.rebuilt);
        }
    }
    // Passing by sizes alone checks what the headers show.
    EXPECT_EQ(Skipped(good, 8, DeltaDecodeResult::kDone, kCodecSolidMatch), good.size());
    EXPECT_EQ(Skipped(hugeBlock, 4, DeltaDecodeResult::kDamaged, kCodecSolidMatch), hugeBlock.size());
    EXPECT_EQ(Skipped(sparseControl, 8, DeltaDecodeResult::kDamaged, kCodecSolidMatch), 2u);
    EXPECT_EQ(Skipped(Slice(good, 0, 18), 8, DeltaDecodeResult::kShort, kCodecSolidMatch), 16u);
    EXPECT_EQ(Skipped(sparseExtra, 4, DeltaDecodeResult::kDamaged, kCodecSolidMatch), sparseExtra.size() - 12);
    EXPECT_EQ(Skipped(prefixed({1, 5, 6}), 16, DeltaDecodeResult::kDone, kCodecSolidMatch), prefixed({1, 5, 6}).size());
}

// A block of codec 3 of extra bytes alone.
Bytes ExtraBlock(const Bytes& bytes) {
    const uint64_t n = bytes.size();
    return SolidBlock(n, ControlOf({{0, n, 0}}), {}, bytes, bytes);
}

// The blocks of one entry after the first are read ahead and unpacked on worker threads: a
// damaged one is met where it would be if each block began an entry of its own (read when it is
// needed), after every byte of the blocks before it, and nothing of the blocks after it goes out.
TEST(SolidMatchCoder, ABlockReadAheadFailsWhereItWouldWhenReadLast) {
    const Bytes old = AsciiBytes("0123456789");
    const std::vector<Bytes> parts = {AsciiBytes("abcd"), AsciiBytes("efgh"), AsciiBytes("ijkl"), AsciiBytes("mnop")};
    Bytes lzmaGarbage = ExtraBlock(parts[2]);
    // The extra stream as LZMA of three bytes that are none.
    lzmaGarbage.resize(lzmaGarbage.size() - 8 - 7);
    lzmaGarbage.insert(lzmaGarbage.end(), {1, 4, 3, 0xFF, 0xFF, 0xFF});
    const uint64_t sum = Checksum64Of(parts[2].data(), parts[2].size());
    for (int i = 0; i < 8; ++i) lzmaGarbage.push_back(static_cast<unsigned char>(sum >> (8 * i)));
    Bytes badMethod = ExtraBlock(parts[2]);
    badMethod[badMethod.size() - 8 - 7] = 9;
    Bytes badSum = ExtraBlock(parts[2]);
    badSum.back() ^= 1;
    const struct {
        const char* name;
        size_t at;  // the block replaced
        Bytes block;
        DeltaDecodeResult expected;
    } cases[] = {
        {"every block good", 2, ExtraBlock(parts[2]), DeltaDecodeResult::kDone},
        {"a wrong checksum two blocks ahead", 2, badSum, DeltaDecodeResult::kDamaged},
        {"an unknown method two blocks ahead", 2, badMethod, DeltaDecodeResult::kDamaged},
        {"an extra stream that does not unpack two blocks ahead", 2, lzmaGarbage, DeltaDecodeResult::kDamaged},
        {"an unknown method in the next block", 1, badMethod, DeltaDecodeResult::kDamaged},
        {"a block of 0 bytes three blocks ahead", 3, SolidBlock(0, {}, {}, {}, {}), DeltaDecodeResult::kDamaged},
        {"the patch ending inside the last block", 3, Slice(ExtraBlock(parts[3]), 0, 9), DeltaDecodeResult::kShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> blocks;
        for (const Bytes& part : parts) blocks.push_back(ExtraBlock(part));
        blocks[c.at] = c.block;
        const Bytes coded = Concat(blocks);
        // One entry of every block, read ahead; and an entry for each block, read one at a time.
        const Decoded whole = Decode(coded, old, 16, kCodecSolidMatch);
        std::vector<SolidEntry> entries;
        for (const Bytes& part : parts) entries.push_back({part, {}});
        const SolidDecoded apart = DecodeSolid(coded, old, entries, std::vector<Way>(4, Way::kDecode));
        EXPECT_EQ(whole.result, c.expected);
        EXPECT_EQ(apart.result, c.expected);
        EXPECT_TRUE(whole.bytes == Concat(apart.bytes));
        const size_t good = c.expected == DeltaDecodeResult::kDone ? 4 : c.at;
        ASSERT_GE(whole.bytes.size(), 4 * good);
        for (size_t i = 0; i < good; ++i) EXPECT_TRUE(Slice(whole.bytes, 4 * i, 4) == parts[i]) << i;
        // The bytes of the damaged block go out before its checksum is found wrong, as they always did.
        EXPECT_LE(whole.bytes.size(), 4 * good + (c.at == 2 && c.block == badSum ? 4 : 0));
    }
}

// Blocks read ahead take at most SolidMatchCoder::kFlightMemoryMax between them, and more than
// one is held while an entry of many blocks is rebuilt.
TEST(SolidMatchCoder, BlocksReadAheadStayWithinTheirMemory) {
    const Bytes old = AsciiBytes("0123456789");
    std::vector<Bytes> parts, blocks;
    for (uint32_t i = 0; i < 8; ++i) {
        parts.push_back(Noise(60 + i, 6 << 20));
        blocks.push_back(ExtraBlock(parts.back()));
    }
    const Bytes coded = Concat(blocks);
    SolidMatchCoder coder;
    EntryToDecode entry;
    entry.newSize = 48 << 20;
    entry.catalog = OldCatalog{SourceOf(old), static_cast<int64_t>(old.size())};
    MemoryRecordInput in(coded);
    Bytes bytes;
    EXPECT_EQ(DecodeEntry(coder, entry, in,
                          [&bytes](const void* data, int count) {
                              const auto* p = static_cast<const unsigned char*>(data);
                              bytes.insert(bytes.end(), p, p + count);
                              return 1;
                          }),
              DeltaDecodeResult::kDone);
    EXPECT_EQ(coder.FinishDecoding(in), DeltaDecodeResult::kDone);
    EXPECT_TRUE(bytes == Concat(parts));
    EXPECT_GE(coder.Held().blocks, 3u);
    EXPECT_LE(coder.Held().bytes, SolidMatchCoder::kFlightMemoryMax);
}

// Differences that are mostly zeros: the sparse method, smaller than any other, read back
// through its runs without expanding them.
TEST(StreamPack, SparseDifferencesCostTheirFewBytes) {
    const struct {
        const char* name;
        Bytes raw;
        StreamMethod method;
        size_t packedMax;
    } cases[] = {
        {"zeros with a few bytes", WithChanges(Bytes(1 << 21, 0), 40, 50), StreamMethod::kSparse, 220},
        {"zeros", Bytes(300000, 0), StreamMethod::kZeros, 8},
        {"noise", Noise(41, 4000), StreamMethod::kStored, 4010},
        {"ends in a literal", Concat({Bytes(5000, 0), Bytes{1, 0, 2}}), StreamMethod::kSparse, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed, flat;
        ASSERT_EQ(PackDifferenceStream(c.raw.data(), c.raw.size(), packed), 1);
        ASSERT_EQ(PackStream(c.raw.data(), c.raw.size(), flat), 1);
        EXPECT_EQ(static_cast<StreamMethod>(packed[0]), c.method);
        EXPECT_LE(packed.size(), c.packedMax);
        EXPECT_LE(packed.size(), flat.size());
        if (c.method != StreamMethod::kSparse) continue;
        size_t position = 1;
        uint64_t rawSize = 0, codedSize = 0;
        ASSERT_EQ(GetVarint(packed.data(), packed.size(), position, rawSize), 1);
        ASSERT_EQ(GetVarint(packed.data(), packed.size(), position, codedSize), 1);
        ASSERT_EQ(position + codedSize, packed.size());
        Bytes runs(c.raw.size());
        size_t runsSize = 0;
        ASSERT_EQ(UnpackSparseRuns(packed.data() + position, static_cast<size_t>(codedSize), rawSize, runs.data(),
                                   runsSize),
                  1);
        EXPECT_EQ(UnpackSparseRuns(packed.data() + position, static_cast<size_t>(codedSize), rawSize + 1, runs.data(),
                                   runsSize),
                  0);
        // Read back in uneven pieces onto bytes of 1: every byte is 1 plus its difference.
        DifferenceReader reader;
        reader.StartRuns(runs.data(), runsSize);
        Bytes back(c.raw.size(), 1);
        for (size_t done = 0, piece = 1; done < back.size(); done += piece, piece = piece * 3 + 1) {
            if (piece > back.size() - done) piece = back.size() - done;
            reader.AddNext(back.data() + done, piece);
        }
        for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], static_cast<unsigned char>(c.raw[i] + 1)) << i;
    }
}

}  // namespace

// Raw differences are added a word at a time: every byte wraps mod 256 on its own, whatever the
// alignment and the length of each piece; a stream of zeros alone adds nothing.
TEST(StreamPack, RawDifferencesAddEachByteModulo256) {
    Bytes diff = Noise(7, 4099);
    for (size_t i = 16; i < 40; ++i) diff[i] = 0;  // whole words of zeros among the others
    for (size_t i = 100; i < 108; ++i) diff[i] = 0x80;
    Bytes bytes = Noise(8, diff.size());
    for (size_t i = 100; i < 104; ++i) bytes[i] = 0x80;  // top bits that carry out of the byte
    for (size_t i = 104; i < 108; ++i) bytes[i] = 0xff;
    DifferenceReader reader;
    reader.StartRaw(diff.data());
    Bytes back = bytes;
    for (size_t done = 0, piece = 1; done < back.size(); done += piece, piece = piece * 2 + 3) {
        if (piece > back.size() - done) piece = back.size() - done;
        reader.AddNext(back.data() + done, piece);
    }
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], static_cast<unsigned char>(bytes[i] + diff[i])) << i;

    reader.StartZeros();
    back = bytes;
    reader.AddNext(back.data(), back.size());
    EXPECT_TRUE(back == bytes);
}
