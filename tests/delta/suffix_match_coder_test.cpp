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

class BytesOutput : public RecordOutput {
public:
    int Write(const void* data, int count) override {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return 1;
    }
    int Finish() override { return 1; }
    Bytes bytes;
};

class BytesInput : public RecordInput {
public:
    explicit BytesInput(const Bytes& bytes) : bytes_(bytes) {}
    int Read(void* buffer, int count) override {
        if (failure_ != RecordFailure::kNone) return 0;
        if (count < 0 || static_cast<size_t>(count) > bytes_.size() - position_) {
            failure_ = RecordFailure::kShort;
            return 0;
        }
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
        position_ += static_cast<size_t>(count);
        return 1;
    }
    int Skip(int64_t count) override {
        if (failure_ != RecordFailure::kNone) return 0;
        if (count < 0 || static_cast<uint64_t>(count) > bytes_.size() - position_) {
            failure_ = RecordFailure::kShort;
            return 0;
        }
        position_ += static_cast<size_t>(count);
        return 1;
    }
    RecordFailure LastFailure() const override { return failure_; }
    int IsAtEnd() override { return position_ == bytes_.size(); }
    size_t position() const { return position_; }

private:
    const Bytes& bytes_;
    size_t position_ = 0;
    RecordFailure failure_ = RecordFailure::kNone;
};

// The two match coders: codec 2 codes each entry alone, codec 3 solidly across entries.
constexpr uint32_t kMatchCodecs[] = {kCodecSuffixMatch, kCodecSolidMatch};

Bytes Encode(const Bytes& old, const Bytes& entry, int threads = 1, uint32_t codec = kCodecSuffixMatch) {
    const std::unique_ptr<EntryCoder> coder = CreateEntryCoder(codec);
    EncodeLimits limits;
    limits.threads = threads;
    coder->SetEncodeLimits(limits);
    EntryToEncode toEncode;
    toEncode.readNew = SourceOf(entry);
    toEncode.newSize = static_cast<int32_t>(entry.size());
    toEncode.catalog = OldCatalog{SourceOf(old), static_cast<int64_t>(old.size())};
    BytesOutput out;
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
    BytesInput in(coded);
    Decoded decoded;
    // The caller's sink refuses every byte past the entry's size.
    decoded.result = coder->Decode(entry, in, [&](const void* data, int count) {
        if (count < 0 || static_cast<size_t>(count) > static_cast<size_t>(newSize) - decoded.bytes.size()) return 0;
        const auto* p = static_cast<const unsigned char*>(data);
        decoded.bytes.insert(decoded.bytes.end(), p, p + count);
        return 1;
    });
    if (decoded.result == DeltaDecodeResult::kDone) decoded.result = coder->FinishDecoding(in);
    decoded.consumed = in.position();
    return decoded;
}

// The bytes Skip moves past.
size_t Skipped(const Bytes& coded, int32_t newSize, DeltaDecodeResult expected = DeltaDecodeResult::kDone,
               uint32_t codec = kCodecSuffixMatch) {
    const std::unique_ptr<EntryCoder> coder = CreateEntryCoder(codec);
    EntryToDecode entry;
    entry.newSize = newSize;
    BytesInput in(coded);
    EXPECT_EQ(coder->Skip(entry, in), expected);
    return in.position();
}

struct Pair {
    const char* name;
    Bytes old, entry;
    size_t codedMax;  // the coded entry is at most this many bytes
};

Bytes Concat(std::initializer_list<Bytes> parts) {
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

// An entry of several blocks, coded on one thread and on three: the same bytes, rebuilt exactly.
TEST(SuffixMatchCoder, EntryOfSeveralBlocksCodesAlikeOnAnyThreadCount) {
    const Bytes old = Noise(8, 1 << 16);
    Bytes entry;
    for (uint32_t copy = 0; entry.size() < 2 * static_cast<size_t>(kMatchBlockSize) + 1000; ++copy)
        entry = Concat({entry, WithChanges(old, copy, 2)});
    for (const uint32_t codec : kMatchCodecs) {
        SCOPED_TRACE(codec);
        const Bytes one = Encode(old, entry, 1, codec), three = Encode(old, entry, 3, codec);
        EXPECT_TRUE(one == three);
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
    EXPECT_EQ(coded.size(), 2890u);
    EXPECT_EQ(Checksum64Of(coded.data(), coded.size()), 80427029849887355u);
    const Bytes solid = Encode(old, entry, 1, kCodecSolidMatch);
    EXPECT_EQ(solid.size(), 2893u);
    EXPECT_EQ(Checksum64Of(solid.data(), solid.size()), 15680725015938155251u);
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
// and decodes back.
TEST(StreamPack, TakesTheSmallestMethodAndDecodesBack) {
    struct Case {
        const char* name;
        Bytes raw;
        StreamMethod method;
    };
    const std::vector<Case> cases = {
        {"empty", {}, StreamMethod::kStored},
        {"noise", Noise(15, 4000), StreamMethod::kStored},
        {"zeros", Bytes(300000, 0), StreamMethod::kZeros},
        {"zeros with a few bytes", WithChanges(Bytes(200000, 0), 16, 30), StreamMethod::kZstd},
        {"code", Code(17, 100000, 0), StreamMethod::kLzma},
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
        BytesOutput out;
        ASSERT_EQ(coder->Encode(toEncode, out), 1);
        EXPECT_LT(out.bytes.size(), 2000u);
        const Decoded decoded = Decode(out.bytes, old, static_cast<int32_t>(entry.size()), codec, base);
        EXPECT_EQ(decoded.result, DeltaDecodeResult::kDone);
        EXPECT_TRUE(decoded.bytes == entry);
    }
}

}  // namespace
