#include "delta/suffix_match_coder.h"

#include <cstring>
#include <new>
#include <thread>

#include "delta/coded_numbers.h"
#include "delta/match_scan.h"
#include "delta/stream_pack.h"
#include "filemanager/checksum64.h"
#include "foundation/memory.h"

namespace {

constexpr int kReadPiece = 1 << 20;   // bytes per read of an old catalog or a new entry
constexpr int kOldPiece = 1 << 16;    // old bytes per read while rebuilding a step

void StoreLe64(unsigned char* p, uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t LoadLe64(const unsigned char* p) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
    return value;
}

int64_t BlockCount(int64_t size) { return (size + kMatchBlockSize - 1) / kMatchBlockSize; }

int32_t BlockSize(int64_t index, int64_t size) {
    const int64_t left = size - index * kMatchBlockSize;
    return static_cast<int32_t>(left < kMatchBlockSize ? left : kMatchBlockSize);
}

// Reads size bytes at offset 0 of source into buffer, a piece at a time.
int ReadWhole(const ByteSource& source, unsigned char* buffer, int64_t size) {
    for (int64_t offset = 0; offset < size; offset += kReadPiece) {
        const int count = static_cast<int>(size - offset < kReadPiece ? size - offset : kReadPiece);
        if (!source(offset, buffer + offset, count)) return 0;
    }
    return 1;
}

// The three streams of a block, before packing.
struct BlockStreams {
    std::vector<unsigned char> control, diff, extra;
};

void CollectSteps(const SuffixIndex& old, const unsigned char* block, int64_t size, BlockStreams& streams) {
    const unsigned char* oldBytes = old.Data();
    streams.diff.reserve(static_cast<size_t>(size));
    ScanMatches(old, block, size, [&](const MatchStep& step, int64_t newOffset, int64_t oldOffset) {
        PutVarint(streams.control, static_cast<uint64_t>(step.diffLength));
        PutVarint(streams.control, static_cast<uint64_t>(step.extraLength));
        PutSignedVarint(streams.control, step.seek);
        for (int64_t i = 0; i < step.diffLength; ++i)
            streams.diff.push_back(static_cast<unsigned char>(block[newOffset + i] - oldBytes[oldOffset + i]));
        const unsigned char* extra = block + newOffset + step.diffLength;
        streams.extra.insert(streams.extra.end(), extra, extra + step.extraLength);
    });
    // Steps too many to hold in one block's control buffer when applying: the block's bytes as
    // they are instead.
    if (streams.control.size() > static_cast<size_t>(kMatchBlockSize)) {
        streams = BlockStreams{};
        PutVarint(streams.control, 0);
        PutVarint(streams.control, static_cast<uint64_t>(size));
        PutSignedVarint(streams.control, 0);
        streams.extra.assign(block, block + size);
    }
}

// Codes the blocks [first, first + count) of an entry, each into its own buffer, on up to
// threads threads at once; 1 when every block was coded.
int EncodeBlocks(const SuffixIndex& old, const unsigned char* entry, int64_t entrySize, int64_t first,
                 int64_t count, std::vector<std::vector<unsigned char>>& coded) {
    coded.assign(static_cast<size_t>(count), {});
    std::vector<int> ok(static_cast<size_t>(count), 0);
    auto codeOne = [&](int64_t i) {
        const int64_t index = first + i;
        ok[static_cast<size_t>(i)] =
            EncodeMatchBlock(old, entry + index * kMatchBlockSize, BlockSize(index, entrySize), coded[static_cast<size_t>(i)]);
    };
    std::vector<std::thread> workers;
    try {
        for (int64_t i = 1; i < count; ++i) workers.emplace_back(codeOne, i);
    } catch (const std::exception&) {
        // Fewer threads than asked for: the blocks that got none are coded on this one.
    }
    for (int64_t i = static_cast<int64_t>(workers.size()) + 1; i < count; ++i) codeOne(i);
    codeOne(0);
    for (std::thread& worker : workers) worker.join();
    for (const int result : ok)
        if (!result) return 0;
    return 1;
}

DeltaDecodeResult FailureOf(const RecordInput& in) {
    return in.LastFailure() == RecordFailure::kShort ? DeltaDecodeResult::kShort : DeltaDecodeResult::kDamaged;
}

// Reads one LEB128 number from in.
DeltaDecodeResult ReadVarint(RecordInput& in, uint64_t& value) {
    unsigned char bytes[kMaxVarintBytes];
    for (int i = 0; i < kMaxVarintBytes; ++i) {
        if (!in.Read(bytes + i, 1)) return FailureOf(in);
        if ((bytes[i] & 0x80) == 0) {
            size_t position = 0;
            return GetVarint(bytes, static_cast<size_t>(i) + 1, position, value) ? DeltaDecodeResult::kDone
                                                                                 : DeltaDecodeResult::kDamaged;
        }
    }
    return DeltaDecodeResult::kDamaged;
}

struct StreamHeader {
    StreamMethod method = StreamMethod::kStored;
    uint64_t rawSize = 0;
    uint64_t codedSize = 0;
};

// Reads a packed stream's header and checks it against the most raw bytes the stream may hold.
DeltaDecodeResult ReadStreamHeader(RecordInput& in, uint64_t rawMax, StreamHeader& header) {
    unsigned char method = 0;
    if (!in.Read(&method, 1)) return FailureOf(in);
    if (method >= kStreamMethodCount) return DeltaDecodeResult::kDamaged;
    header.method = static_cast<StreamMethod>(method);
    if (const DeltaDecodeResult r = ReadVarint(in, header.rawSize); r != DeltaDecodeResult::kDone) return r;
    if (const DeltaDecodeResult r = ReadVarint(in, header.codedSize); r != DeltaDecodeResult::kDone) return r;
    if (header.rawSize > rawMax || header.codedSize > header.rawSize) return DeltaDecodeResult::kDamaged;
    return DeltaDecodeResult::kDone;
}

// Reads a packed stream of at most rawMax raw bytes and decodes it into raw.
DeltaDecodeResult ReadStream(RecordInput& in, uint64_t rawMax, unsigned char* coded, unsigned char* raw,
                             StreamHeader& header) {
    if (const DeltaDecodeResult r = ReadStreamHeader(in, rawMax, header); r != DeltaDecodeResult::kDone) return r;
    if (header.codedSize > 0 && !in.Read(coded, static_cast<int>(header.codedSize))) return FailureOf(in);
    return UnpackStream(header.method, coded, static_cast<size_t>(header.codedSize), raw,
                        static_cast<size_t>(header.rawSize))
               ? DeltaDecodeResult::kDone
               : DeltaDecodeResult::kDamaged;
}

// Moves past a packed stream of at most rawMax raw bytes; its raw size in rawSize.
DeltaDecodeResult SkipStream(RecordInput& in, uint64_t rawMax, uint64_t& rawSize) {
    StreamHeader header;
    if (const DeltaDecodeResult r = ReadStreamHeader(in, rawMax, header); r != DeltaDecodeResult::kDone) return r;
    if (!in.Skip(static_cast<int64_t>(header.codedSize))) return FailureOf(in);
    rawSize = header.rawSize;
    return DeltaDecodeResult::kDone;
}

// Writes the old bytes [oldPosition, + count) of the old catalog, each plus its difference.
DeltaDecodeResult WriteDifferences(const OldCatalog& catalog, int64_t oldPosition, unsigned char* diff, int64_t count,
                                   unsigned char* scratch, const ByteSink& out) {
    for (int64_t done = 0; done < count; done += kOldPiece) {
        const int piece = static_cast<int>(count - done < kOldPiece ? count - done : kOldPiece);
        if (!catalog.read(oldPosition + done, scratch, piece)) return DeltaDecodeResult::kReadOld;
        unsigned char* bytes = diff + done;
        for (int i = 0; i < piece; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] + scratch[i]);
        if (!out(bytes, piece)) return DeltaDecodeResult::kWrite;
    }
    return DeltaDecodeResult::kDone;
}

}  // namespace

int EncodeMatchBlock(const SuffixIndex& old, const unsigned char* block, int64_t size, std::vector<unsigned char>& out) {
    try {
        BlockStreams streams;
        CollectSteps(old, block, size, streams);
        return PackStream(streams.control.data(), streams.control.size(), out) &&
               PackStream(streams.diff.data(), streams.diff.size(), out) &&
               PackStream(streams.extra.data(), streams.extra.size(), out);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

SuffixMatchCoder::SuffixMatchCoder() = default;

SuffixMatchCoder::~SuffixMatchCoder() {
    FreeMemory(old_);
    FreeMemory(coded_);
    FreeMemory(control_);
    FreeMemory(bytes_);
}

int SuffixMatchCoder::LoadOld(const OldCatalog& catalog) {
    if (oldLoaded_) return 1;
    const int64_t size = catalog.read ? catalog.size : 0;
    if (size < 0 || size > kSuffixIndexMax) return 0;
    if (size > 0) {
        old_ = static_cast<unsigned char*>(AllocMemory(static_cast<size_t>(size)));
        if (!old_ || !ReadWhole(catalog.read, old_, size)) return 0;
    }
    if (!index_.Build(old_, size)) return 0;
    oldLoaded_ = true;
    return 1;
}

int SuffixMatchCoder::Encode(const EntryToEncode& entry, RecordOutput& out) {
    if (entry.newSize < 0 || !LoadOld(entry.catalog)) return 0;
    if (entry.newSize == 0) return 1;
    unsigned char* bytes = static_cast<unsigned char*>(AllocMemory(static_cast<size_t>(entry.newSize)));
    int ok = bytes && ReadWhole(entry.readNew, bytes, entry.newSize);
    try {
        const int64_t blocks = BlockCount(entry.newSize);
        std::vector<std::vector<unsigned char>> coded;
        for (int64_t first = 0; ok && first < blocks; first += threads_) {
            const int64_t count = blocks - first < threads_ ? blocks - first : threads_;
            ok = EncodeBlocks(index_, bytes, entry.newSize, first, count, coded);
            for (size_t i = 0; ok && i < coded.size(); ++i)
                ok = out.Write(coded[i].data(), static_cast<int>(coded[i].size()));
        }
    } catch (const std::bad_alloc&) {
        ok = 0;
    }
    unsigned char checksum[8];
    if (ok) StoreLe64(checksum, Checksum64Of(bytes, static_cast<size_t>(entry.newSize)));
    FreeMemory(bytes);
    return ok && out.Write(checksum, 8);
}

int SuffixMatchCoder::AllocateBlockBuffers() {
    if (!coded_) coded_ = static_cast<unsigned char*>(AllocMemory(kMatchBlockSize));
    if (!control_) control_ = static_cast<unsigned char*>(AllocMemory(kMatchBlockSize));
    if (!bytes_) bytes_ = static_cast<unsigned char*>(AllocMemory(kMatchBlockSize));
    return coded_ && control_ && bytes_;
}

DeltaDecodeResult SuffixMatchCoder::Decode(const EntryToDecode& entry, RecordInput& in, const ByteSink& out) {
    if (entry.newSize < 0) return DeltaDecodeResult::kDamaged;
    if (entry.newSize == 0) return DeltaDecodeResult::kDone;
    if (!AllocateBlockBuffers()) return DeltaDecodeResult::kNoMemory;
    Checksum64 checksum;
    const ByteSink summed = [&](const void* data, int count) {
        checksum.Update(data, static_cast<size_t>(count));
        return out(data, count);
    };
    const OldCatalog catalog = entry.catalog.read ? entry.catalog : OldCatalog{};
    for (int64_t block = 0; block < BlockCount(entry.newSize); ++block)
        if (const DeltaDecodeResult r = DecodeBlock(BlockSize(block, entry.newSize), catalog, in, summed);
            r != DeltaDecodeResult::kDone)
            return r;
    unsigned char expected[8];
    if (!in.Read(expected, 8)) return FailureOf(in);
    return LoadLe64(expected) == checksum.Digest() ? DeltaDecodeResult::kDone
                                                                          : DeltaDecodeResult::kDamaged;
}

DeltaDecodeResult SuffixMatchCoder::DecodeBlock(int32_t size, const OldCatalog& catalog, RecordInput& in,
                                                const ByteSink& out) {
    StreamHeader control, diff, extra;
    if (const DeltaDecodeResult r = ReadStream(in, kMatchBlockSize, coded_, control_, control); r != DeltaDecodeResult::kDone)
        return r;
    if (const DeltaDecodeResult r = ReadStream(in, static_cast<uint64_t>(size), coded_, bytes_, diff);
        r != DeltaDecodeResult::kDone)
        return r;
    const uint64_t extraMax = static_cast<uint64_t>(size) - diff.rawSize;
    if (const DeltaDecodeResult r = ReadStream(in, extraMax, coded_, bytes_ + diff.rawSize, extra);
        r != DeltaDecodeResult::kDone)
        return r;
    if (extra.rawSize != extraMax) return DeltaDecodeResult::kDamaged;

    // The steps, each checked against what is left of both byte streams and of the old catalog.
    const int64_t oldSize = catalog.size;
    int64_t oldPosition = 0;
    uint64_t diffUsed = 0, extraUsed = 0;
    size_t position = 0;
    while (position < control.rawSize) {
        uint64_t diffLength = 0, extraLength = 0;
        int64_t seek = 0;
        if (!GetVarint(control_, control.rawSize, position, diffLength) ||
            !GetVarint(control_, control.rawSize, position, extraLength) ||
            !GetSignedVarint(control_, control.rawSize, position, seek))
            return DeltaDecodeResult::kDamaged;
        if (diffLength > diff.rawSize - diffUsed || extraLength > extra.rawSize - extraUsed ||
            diffLength > static_cast<uint64_t>(oldSize - oldPosition))
            return DeltaDecodeResult::kDamaged;
        if (const DeltaDecodeResult r = WriteDifferences(catalog, oldPosition, bytes_ + diffUsed,
                                                         static_cast<int64_t>(diffLength), coded_, out);
            r != DeltaDecodeResult::kDone)
            return r;
        diffUsed += diffLength;
        oldPosition += static_cast<int64_t>(diffLength);
        if (extraLength > 0 && !out(bytes_ + diff.rawSize + extraUsed, static_cast<int>(extraLength)))
            return DeltaDecodeResult::kWrite;
        extraUsed += extraLength;
        if (seek < -oldPosition || seek > oldSize - oldPosition) return DeltaDecodeResult::kDamaged;
        oldPosition += seek;
    }
    return diffUsed == diff.rawSize && extraUsed == extra.rawSize ? DeltaDecodeResult::kDone
                                                                   : DeltaDecodeResult::kDamaged;
}

DeltaDecodeResult SuffixMatchCoder::Skip(const EntryToDecode& entry, RecordInput& in) {
    if (entry.newSize < 0) return DeltaDecodeResult::kDamaged;
    for (int64_t block = 0; block < BlockCount(entry.newSize); ++block) {
        const uint64_t size = static_cast<uint64_t>(BlockSize(block, entry.newSize));
        uint64_t controlSize = 0, diffSize = 0, extraSize = 0;
        if (const DeltaDecodeResult r = SkipStream(in, kMatchBlockSize, controlSize); r != DeltaDecodeResult::kDone)
            return r;
        if (const DeltaDecodeResult r = SkipStream(in, size, diffSize); r != DeltaDecodeResult::kDone) return r;
        if (const DeltaDecodeResult r = SkipStream(in, size - diffSize, extraSize); r != DeltaDecodeResult::kDone)
            return r;
        if (diffSize + extraSize != size) return DeltaDecodeResult::kDamaged;
    }
    if (entry.newSize > 0 && !in.Skip(8)) return FailureOf(in);
    return DeltaDecodeResult::kDone;
}
