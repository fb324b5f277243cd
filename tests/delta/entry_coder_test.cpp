// The slot: coders are found by their id, and whatever a coder writes, the output of an entry
// stops at the size its record promises.
#include <gtest/gtest.h>

#include <vector>

#include "delta/entry_coder.h"
#include "delta/memory_records.h"

namespace {

TEST(EntryCoderTest, CodersAreFoundByTheirId) {
    const std::unique_ptr<EntryCoder> coder = CreateEntryCoder(kCodecWindowZstd);
    ASSERT_NE(coder, nullptr);
    EXPECT_EQ(coder->CodecId(), kCodecWindowZstd);
    EXPECT_EQ(IsKnownCodec(kCodecWindowZstd), 1);
    // Zero, an unused small number and the largest value: the lookup must answer null and not fall
    // back on some coder.
    for (uint32_t unknown : {0u, 99u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(CreateEntryCoder(unknown), nullptr);
        EXPECT_EQ(IsKnownCodec(unknown), 0);
    }
}

// A coder that writes a given number of bytes in pieces of a given size, and then says kDone.
class CountingCoder final : public EntryCoder {
public:
    CountingCoder(int64_t bytes, int piece) : bytes_(bytes), piece_(piece) {}
    // An id that no coder is found by. It does not matter here, because the tests hand this coder
    // straight to DecodeEntry.
    uint32_t CodecId() const override { return 0; }
    int IsReady() const override { return 1; }
    int Encode(const EntryToEncode&, RecordOutput&) override { return 0; }
    // Ignores the entry's promised size on purpose, so that whatever stops the output is
    // DecodeEntry and not the coder. The last piece is shortened to what is left: 1001 bytes in
    // pieces of 100 make ten full writes and one of a single byte.
    DeltaDecodeResult Decode(const EntryToDecode&, RecordInput&, const ByteSink& out) override {
        const std::vector<unsigned char> piece(static_cast<size_t>(piece_), 0xAB);
        for (int64_t done = 0; done < bytes_; done += piece_) {
            // Counted before the write, so a refused write is counted too.
            ++calls;
            const int n = bytes_ - done < piece_ ? static_cast<int>(bytes_ - done) : piece_;
            // The coder says kWrite for any refusal, as it cannot tell a full entry from a failed
            // output. DecodeEntry has to tell them apart.
            if (!out(piece.data(), n)) return DeltaDecodeResult::kWrite;
        }
        return DeltaDecodeResult::kDone;
    }
    DeltaDecodeResult Skip(const EntryToDecode&, RecordInput&) override { return DeltaDecodeResult::kDone; }

    int calls = 0;

private:
    int64_t bytes_;
    int piece_;
};

TEST(EntryCoderTest, AnEntrysOutputStopsAtItsPromisedSize) {
    // A piece that would pass the promised size is refused whole, not cut. With pieces of 300 and
    // a promise of 500, the first 300 bytes get through and the second piece, which would make
    // 600, does not: 300 reached, 2 calls. The case of 2^40 bytes likewise ends at its second call
    // instead of running through millions.
    const struct {
        const char* what;
        int64_t coded;     // bytes the coder tries to write
        int piece;
        int32_t promised;  // the record's size
        DeltaDecodeResult expected;
        int64_t reached;   // bytes that reach the output
        int calls;         // writes the coder makes before it stops
    } cases[] = {
        {"exactly the size", 1000, 100, 1000, DeltaDecodeResult::kDone, 1000, 10},
        {"nothing for nothing", 0, 100, 0, DeltaDecodeResult::kDone, 0, 0},
        {"one byte more", 1001, 100, 1000, DeltaDecodeResult::kDamaged, 1000, 11},
        {"a piece that crosses the size", 1000, 300, 500, DeltaDecodeResult::kDamaged, 300, 2},
        {"far more: stopped at once", int64_t{1} << 40, 1 << 16, 1 << 16, DeltaDecodeResult::kDamaged, 1 << 16, 2},
        {"fewer bytes than promised", 999, 100, 1000, DeltaDecodeResult::kDamaged, 999, 10},
        {"a negative size", 0, 100, -1, DeltaDecodeResult::kDamaged, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingCoder coder(c.coded, c.piece);
        const Bytes none;
        // The input keeps a reference to its buffer, so none has to be a named object that
        // outlives it.
        MemoryRecordInput in(none);
        EntryToDecode entry;
        entry.newSize = c.promised;
        int64_t reached = 0;
        // This sink never refuses, so a refusal the coder sees comes from the size check.
        EXPECT_EQ(DecodeEntry(coder, entry, in, [&](const void*, int count) {
                      reached += count;
                      return 1;
                  }),
                  c.expected);
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(coder.calls, c.calls);
    }
}

TEST(EntryCoderTest, AFailedWriteIsAFailedWriteNotDamage) {
    CountingCoder coder(1000, 100);
    const Bytes none;
    MemoryRecordInput in(none);
    EntryToDecode entry;
    // The promise matches what the coder writes, which leaves the sink as the one cause of
    // failure.
    entry.newSize = 1000;
    int writes = 0;
    const ByteSink refusing = [&writes](const void*, int) {
        ++writes;
        return 0;
    };
    const DeltaDecodeResult result = DecodeEntry(coder, entry, in, refusing);
    EXPECT_EQ(result, DeltaDecodeResult::kWrite);
    // The first refusal ends the decoding, and nothing is offered to the sink again.
    EXPECT_EQ(writes, 1);
}

}  // namespace
