// Fuzz target: the delta coders, each known codec in turn. The input's first byte splits the rest
// into an old entry and a new one: the new one, coded as two entries (its halves) against the old
// one through the record stream a patch carries (told to the coder first when the first byte is
// odd), must decode to itself exactly, and skip, with nothing of the stream left over; and the
// bytes after the split, read as the coded records of an entry of the size the next two bytes
// give, must decode to exactly that many bytes or be refused, never to more, and what decodes
// whole can also be skipped whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "delta/entry_coder.h"
#include "delta/record_stream.h"
#include "fuzz_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Codec ids up to this one are tried; those no coder answers to are skipped.
constexpr uint32_t kLastCodecTried = 8;

// The old entry is the whole old catalog, and the base of a Delta record when it has bytes.
EntryToDecode Decoding(const Bytes& oldEntry, int32_t newSize) {
    EntryToDecode entry;
    entry.newSize = newSize;
    entry.catalog = {SourceOf(oldEntry), static_cast<int64_t>(oldEntry.size())};
    entry.base = {!oldEntry.empty(), 0, static_cast<int32_t>(oldEntry.size())};
    return entry;
}

ByteSink Appender(Bytes& bytes) {
    return [&bytes](const void* data, int count) {
        bytes.insert(bytes.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + count);
        return 1;
    };
}

// Reads the stream's bytes in order; 0 once fewer than asked are left.
ByteReader ReaderOf(const Bytes& bytes) {
    return [&bytes, at = size_t{0}](void* buffer, int count) mutable {
        if (count < 0 || bytes.size() - at < static_cast<size_t>(count)) return 0;
        if (count > 0) std::memcpy(buffer, bytes.data() + at, static_cast<size_t>(count));
        at += static_cast<size_t>(count);
        return 1;
    };
}

// Codes newEntry as two entries (its halves, each against the whole old entry), told to the
// encoder first when plan is set, and decodes and skips them back in record order.
void CheckRoundTrip(uint32_t codec, const Bytes& oldEntry, const Bytes& newEntry, bool plan) {
    const auto encoder = CreateEntryCoder(codec);
    const auto decoder = CreateEntryCoder(codec);
    if (!encoder->IsReady() || !decoder->IsReady()) return;
    const size_t half = newEntry.size() / 2;
    const Bytes parts[2] = {Bytes(newEntry.begin(), newEntry.begin() + static_cast<std::ptrdiff_t>(half)),
                            Bytes(newEntry.begin() + static_cast<std::ptrdiff_t>(half), newEntry.end())};
    std::vector<EntryToEncode> encodings;
    for (const Bytes& part : parts) {
        const EntryToDecode decoding = Decoding(oldEntry, static_cast<int32_t>(part.size()));
        EntryToEncode encoding;
        encoding.readNew = SourceOf(part);
        encoding.newSize = decoding.newSize;
        encoding.catalog = decoding.catalog;
        encoding.base = decoding.base;
        encodings.push_back(encoding);
    }
    if (plan && !encoder->PlanEncoding(encodings)) std::abort();
    Bytes stream;
    {
        RecordStreamWriter coded(Appender(stream));
        if (!coded.IsReady()) return;
        for (const EntryToEncode& encoding : encodings)
            if (!encoder->Encode(encoding, coded)) std::abort();
        if (!encoder->FinishEncoding(coded) || !coded.Finish()) std::abort();
    }
    RecordStreamReader in(ReaderOf(stream));
    if (!in.IsReady()) return;
    for (const Bytes& part : parts) {
        Bytes decoded;
        if (DecodeEntry(*decoder, Decoding(oldEntry, static_cast<int32_t>(part.size())), in, Appender(decoded)) !=
                DeltaDecodeResult::kDone ||
            decoded != part)
            std::abort();
    }
    if (decoder->FinishDecoding(in) != DeltaDecodeResult::kDone || !in.IsAtEnd()) std::abort();
    // Checking skips what it does not rebuild: the same stream, skipped, ends where it does.
    const auto skipper = CreateEntryCoder(codec);
    RecordStreamReader again(ReaderOf(stream));
    if (!skipper->IsReady() || !again.IsReady()) return;
    for (const Bytes& part : parts)
        if (skipper->Skip(Decoding(oldEntry, static_cast<int32_t>(part.size())), again) != DeltaDecodeResult::kDone)
            std::abort();
    if (skipper->FinishDecoding(again) != DeltaDecodeResult::kDone || !again.IsAtEnd()) std::abort();
}

void CheckHostileData(uint32_t codec, const Bytes& oldEntry, const Bytes& data, int32_t newSize) {
    const auto decoder = CreateEntryCoder(codec);
    const auto skipper = CreateEntryCoder(codec);
    if (!decoder->IsReady() || !skipper->IsReady()) return;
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
    for (uint32_t codec = 0; codec <= kLastCodecTried; ++codec) {
        const bool known = IsKnownCodec(codec);
        if (known != (CreateEntryCoder(codec) != nullptr)) std::abort();  // the two lists disagree
        if (!known) continue;
        CheckRoundTrip(codec, oldEntry, rest, (data[0] & 1) != 0);
        CheckHostileData(codec, oldEntry, rest, static_cast<int32_t>(data[1] | (data[2] << 8)));
    }
    return 0;
}
