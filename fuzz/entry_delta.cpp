// Fuzz target: the delta coders. The input's first byte splits the rest into an old entry and a
// new one: the new one coded against the old one must decode to itself exactly, with nothing of
// the coded data left over; and the bytes after the split, read as the coded data of an entry of
// the size the next two bytes give, must decode to exactly that many bytes or be refused, never
// to more, and what decodes whole can also be skipped whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "delta/entry_coder.h"
#include "fuzz_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The old entry is the whole old catalog, and the base of a Delta record when it has bytes.
EntryToDecode Decoding(const Bytes& oldEntry, int32_t newSize) {
    EntryToDecode entry;
    entry.newSize = newSize;
    entry.catalog = {SourceOf(oldEntry), static_cast<int64_t>(oldEntry.size())};
    entry.base = {!oldEntry.empty(), 0, static_cast<int32_t>(oldEntry.size())};
    return entry;
}

void CheckRoundTrip(const Bytes& oldEntry, const Bytes& newEntry) {
    const auto encoder = CreateEntryCoder(kCodecWindowZstd);
    const auto decoder = CreateEntryCoder(kCodecWindowZstd);
    if (!encoder || !decoder || !encoder->IsReady() || !decoder->IsReady()) return;
    const EntryToDecode decoding = Decoding(oldEntry, static_cast<int32_t>(newEntry.size()));
    EntryToEncode encoding;
    encoding.readNew = SourceOf(newEntry);
    encoding.newSize = decoding.newSize;
    encoding.catalog = decoding.catalog;
    encoding.base = decoding.base;
    MemoryRecords coded;
    if (!encoder->Encode(encoding, coded) || !encoder->FinishEncoding(coded)) std::abort();
    MemoryRecords in(coded.Bytes());
    Bytes decoded;
    const ByteSink out = [&decoded](const void* data, int count) {
        decoded.insert(decoded.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + count);
        return 1;
    };
    if (DecodeEntry(*decoder, decoding, in, out) != DeltaDecodeResult::kDone || decoded != newEntry ||
        decoder->FinishDecoding(in) != DeltaDecodeResult::kDone || !in.IsAtEnd())
        std::abort();
}

void CheckHostileData(const Bytes& oldEntry, const Bytes& data, int32_t newSize) {
    const auto decoder = CreateEntryCoder(kCodecWindowZstd);
    const auto skipper = CreateEntryCoder(kCodecWindowZstd);
    if (!decoder || !skipper || !decoder->IsReady() || !skipper->IsReady()) return;
    const EntryToDecode decoding = Decoding(oldEntry, newSize);
    int64_t written = 0;
    const ByteSink count = [&written](const void*, int n) {
        written += n;
        return 1;
    };
    MemoryRecords in(data);
    const DeltaDecodeResult result = DecodeEntry(*decoder, decoding, in, count);
    if (written > newSize || (result == DeltaDecodeResult::kDone && written != newSize)) std::abort();
    MemoryRecords again(data);
    if (result == DeltaDecodeResult::kDone && skipper->Skip(decoding, again) != DeltaDecodeResult::kDone) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536) return 0;
    const size_t split = 3 + (size - 3) * data[0] / 255;
    const Bytes oldEntry(data + 3, data + split), rest(data + split, data + size);
    CheckRoundTrip(oldEntry, rest);
    CheckHostileData(oldEntry, rest, static_cast<int32_t>(data[1] | (data[2] << 8)));
    return 0;
}
