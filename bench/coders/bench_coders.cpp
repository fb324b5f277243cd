// The entry coders' benchmark: codec 2 against codec 3 on a catalog of many entries of which a
// few changed by one byte each, at the coder level (no patch file around it).
//
//   bench_coders [ENTRIES [ENTRY_KIB [CHANGED_PERCENT]]]   default 1024 entries of 256 KiB, 10 %
//
// The old catalog is the entries' bytes back to back in memory; every changed entry is a Delta
// record against its old bytes with one byte inverted in its middle. Prints, per codec, the coded
// bytes of all changed entries, and the encode and decode times.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "delta/entry_coder.h"

namespace {

// Keeps the coded bytes rather than just counting them, because the decoder later reads the same
// buffer back; its size is the coded total that gets printed.
class CountingOutput final : public RecordOutput {
public:
    int Write(const void* data, int count) override {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return 1;
    }
    int Finish() override { return 1; }
    std::vector<unsigned char> bytes;
};

// Holds a reference to the bytes, so the vector must outlive this reader and stay unchanged while
// it reads.
class BufferInput final : public RecordInput {
public:
    explicit BufferInput(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    int Read(void* buffer, int count) override {
        // position_ never passes the size, so the subtraction cannot wrap, and comparing with what
        // remains avoids overflowing a sum. A refused read copies nothing and leaves the position
        // where it was.
        if (count < 0 || static_cast<size_t>(count) > bytes_.size() - position_) return Fail();
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
        position_ += static_cast<size_t>(count);
        return 1;
    }
    int Skip(int64_t count) override {
        if (count < 0 || static_cast<uint64_t>(count) > bytes_.size() - position_) return Fail();
        position_ += static_cast<size_t>(count);
        return 1;
    }
    RecordFailure LastFailure() const override { return failure_; }
    int IsAtEnd() override { return position_ == bytes_.size(); }

private:
    // The failure stays recorded: no later successful read clears it.
    int Fail() {
        failure_ = RecordFailure::kShort;
        return 0;
    }
    const std::vector<unsigned char>& bytes_;
    size_t position_ = 0;
    RecordFailure failure_ = RecordFailure::kNone;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int32_t entrySize = (argc > 2 ? std::atoi(argv[2]) : 256) << 10;
    const int percent = argc > 3 ? std::atoi(argv[3]) : 10;
    std::vector<unsigned char> old(static_cast<size_t>(entries) * static_cast<size_t>(entrySize));
    // A fixed nonzero seed gives the same bytes on every run; from zero, these shifts and xors
    // would yield only zeros. The output looks random, so an entry has little to gain except from
    // matching its old bytes.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : old) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<unsigned char>(x);
    }
    const OldCatalog catalog{[&old](int64_t offset, unsigned char* buffer, int count) {
                                 if (offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > old.size())
                                     return 0;
                                 std::memcpy(buffer, old.data() + offset, static_cast<size_t>(count));
                                 return 1;
                             },
                             static_cast<int64_t>(old.size())};
    std::vector<EntryToEncode> plan;
    // Turns the percentage into a stride by whole division: 10 gives every 10th entry, so 1024
    // entries yield 103 changed ones (0 to 1020), while 30 gives a stride of 3, about a third.
    // With 0 the stride passes the end and only entry 0 changes.
    const int step = percent > 0 ? 100 / percent : entries + 1;
    for (int i = 0; i < entries; i += step) {
        const int64_t base = static_cast<int64_t>(i) * entrySize, flip = entrySize / 2;
        EntryToEncode entry;
        entry.newSize = entrySize;
        entry.catalog = catalog;
        entry.base = OldEntry{true, base, entrySize};
        // The new bytes are never stored but derived from the old on each call, so any split into
        // pieces gives the same entry. With 256 KiB entries flip is 131072: a 65536-byte piece at
        // 65536 ends just before it, and the next piece inverts its first byte. base and flip are
        // captured by value because they end with this loop pass.
        entry.readNew = [&old, base, flip](int64_t offset, unsigned char* buffer, int count) {
            std::memcpy(buffer, old.data() + base + offset, static_cast<size_t>(count));
            if (flip >= offset && flip < offset + count) buffer[flip - offset] ^= 0xFF;
            return 1;
        };
        plan.push_back(entry);
    }
    std::printf("%d entries of %d KiB, %zu changed by one byte\n", entries, entrySize >> 10, plan.size());
    for (const uint32_t codec : {kCodecSuffixMatch, kCodecSolidMatch}) {
        const std::unique_ptr<EntryCoder> encoder = CreateEntryCoder(codec);
        CountingOutput out;
        auto start = std::chrono::steady_clock::now();
        // The coder sees the whole plan before the first entry and is finished after the last, and
        // all three stages are timed. A failure skips the remaining calls.
        int ok = encoder->PlanEncoding(plan);
        for (const EntryToEncode& entry : plan) ok = ok && encoder->Encode(entry, out);
        ok = ok && encoder->FinishEncoding(out);
        const double encodeSeconds = Seconds(start);
        // A fresh decoder shares no state with the encoder.
        const std::unique_ptr<EntryCoder> decoder = CreateEntryCoder(codec);
        BufferInput in(out.bytes);
        std::vector<unsigned char> rebuilt(static_cast<size_t>(entrySize));
        start = std::chrono::steady_clock::now();
        // Entries are decoded in the order they were encoded, since their records follow one
        // another in a single stream. One buffer serves them all, refilled from its start for each
        // entry.
        for (const EntryToEncode& entry : plan) {
            size_t at = 0;
            const EntryToDecode toDecode{entry.newSize, catalog, entry.base};
            ok = ok && DecodeEntry(*decoder, toDecode, in, [&](const void* data, int count) {
                          std::memcpy(rebuilt.data() + at, data, static_cast<size_t>(count));
                          at += static_cast<size_t>(count);
                          return 1;
                      }) == DeltaDecodeResult::kDone;
        }
        // Coded bytes left unread count as a failure too.
        ok = ok && decoder->FinishDecoding(in) == DeltaDecodeResult::kDone && in.IsAtEnd();
        const double decodeSeconds = Seconds(start);
        std::printf("codec %u: %s, %zu coded bytes, encode %.3f s, decode %.3f s\n", codec, ok ? "ok" : "FAILED",
                    out.bytes.size(), encodeSeconds, decodeSeconds);
        if (!ok) return 1;
    }
    return 0;
}
