// Fuzz target: the delta coders. The input's first byte splits the rest into an old entry and a
// new one: the new one coded against the old one must decode to itself exactly; and the bytes
// after the split, read as the chunks of an entry of the size the next two bytes give, must
// decode to exactly that many bytes or be refused, never to more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "patch/entry_delta.h"

namespace {

using Bytes = std::vector<unsigned char>;

CatalogByteSource SourceOf(const Bytes& bytes) {
    return [&bytes](int64_t offset, unsigned char* buffer, int count) {
        if (offset < 0 || offset + count > static_cast<int64_t>(bytes.size())) return 0;
        if (count > 0) std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(count));
        return 1;
    };
}

ByteReader ReaderOf(const Bytes& bytes, size_t& at) {
    return [&bytes, &at](void* buffer, int count) {
        if (count < 0 || at + static_cast<size_t>(count) > bytes.size()) return 0;
        if (count > 0) std::memcpy(buffer, bytes.data() + at, static_cast<size_t>(count));
        at += static_cast<size_t>(count);
        return 1;
    };
}

EntryEncoder& Encoder() {
    static EntryEncoder encoder;
    return encoder;
}

EntryDecoder& Decoder() {
    static EntryDecoder decoder;
    return decoder;
}

// The new entry coded against the old one comes back byte for byte.
void CheckRoundTrip(const Bytes& oldEntry, const Bytes& newEntry) {
    Bytes chunks;
    const ByteSink toChunks = [&chunks](const void* data, int count) {
        chunks.insert(chunks.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + count);
        return 1;
    };
    const int32_t newSize = static_cast<int32_t>(newEntry.size()), oldSize = static_cast<int32_t>(oldEntry.size());
    if (!Encoder().Encode(SourceOf(newEntry), newSize, SourceOf(oldEntry), oldSize, toChunks)) std::abort();
    Bytes decoded;
    const ByteSink toDecoded = [&decoded](const void* data, int count) {
        decoded.insert(decoded.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + count);
        return 1;
    };
    size_t at = 0;
    if (Decoder().Decode(newSize, SourceOf(oldEntry), oldSize, ReaderOf(chunks, at), toDecoded) != DeltaDecodeResult::kDone ||
        decoded != newEntry || at != chunks.size())
        std::abort();
}

// Hostile chunks: never more bytes than the entry's size, and all of them when the decode is done.
void CheckHostileChunks(const Bytes& oldEntry, const Bytes& chunks, int32_t newSize) {
    int64_t written = 0;
    const ByteSink count = [&written](const void*, int n) {
        written += n;
        return 1;
    };
    size_t at = 0;
    const DeltaDecodeResult result =
        Decoder().Decode(newSize, SourceOf(oldEntry), static_cast<int32_t>(oldEntry.size()), ReaderOf(chunks, at), count);
    if (written > newSize || (result == DeltaDecodeResult::kDone && written != newSize)) std::abort();
    size_t skipped = 0;
    const auto skip = [&](int64_t n) {
        if (n < 0 || skipped + static_cast<size_t>(n) > chunks.size()) return 0;
        skipped += static_cast<size_t>(n);
        return 1;
    };
    const ByteReader lengths = ReaderOf(chunks, skipped);
    // What decodes completely can also be skipped completely.
    if (EntryDecoder::Skip(newSize, lengths, skip) != DeltaDecodeResult::kDone && result == DeltaDecodeResult::kDone)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536 || !Encoder().IsReady() || !Decoder().IsReady()) return 0;
    const size_t split = 3 + (size - 3) * data[0] / 255;
    const Bytes oldEntry(data + 3, data + split), rest(data + split, data + size);
    CheckRoundTrip(oldEntry, rest);
    CheckHostileChunks(oldEntry, rest, static_cast<int32_t>(data[1] | (data[2] << 8)));
    return 0;
}
