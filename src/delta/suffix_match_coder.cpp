/*
 * Codes a new entry in blocks as steps against an old catalog, and rebuilds or skips such a
 * record. Encode reads a wave of blocks, compares each with its base, codes them in parallel and
 * writes them in block order, then a checksum of the new bytes. Each block is three packed
 * streams: control, differences, extra bytes. Decode unpacks them block by block, and DecodeBlock
 * replays the steps, each of which adds differences to old bytes, copies extra bytes, then moves
 * the old position. The encoding and decoding sides must agree on block sizes, stream order and
 * the checksum.
 */
#include "delta/suffix_match_coder.h"

#include <cstring>
#include <new>

#include "catalog/catalog_format.h"
#include "delta/coded_numbers.h"
#include "delta/stream_pack.h"
#include "filemanager/checksum64.h"
#include "foundation/memory.h"

namespace {

// DecodeBlock passes coded_ as the scratch buffer for these reads, so a piece must not be larger
// than kMatchBlockSize.
constexpr int kOldPiece = 1 << 16;    // old bytes per read while rebuilding a step

// Rounds up, so kMatchBlockSize + 1 bytes make two blocks and 0 bytes make none.
int64_t BlockCount(int64_t size) { return (size + kMatchBlockSize - 1) / kMatchBlockSize; }

int32_t BlockSize(int64_t index, int64_t size) {
    const int64_t left = size - index * kMatchBlockSize;
    return static_cast<int32_t>(left < kMatchBlockSize ? left : kMatchBlockSize);
}

// The steps of a block matched against old, whose first byte is oldOffset in the old catalog.
void CollectSteps(const SuffixIndex& old, int64_t oldOffset, const unsigned char* block, int64_t size,
                  BlockStreams& streams) {
    streams.diff.reserve(static_cast<size_t>(size));
    // The decoder starts each block at old position 0, so a step without bytes first seeks to
    // where this index's data begins.
    if (oldOffset > 0) PutStep(streams, 0, 0, oldOffset);
    AppendMatchSteps(old, block, size, streams);
    // Steps too many to hold in one block's control buffer when applying: the block's bytes as
    // they are instead.
    if (streams.control.size() > static_cast<size_t>(kMatchBlockSize)) {
        // DecodeBlock reads the control stream with kMatchBlockSize as its limit. The replacement
        // also drops the opening seek, as its single step takes no old bytes.
        streams = BlockStreams{};
        PutStep(streams, 0, static_cast<uint64_t>(size), 0);
        streams.extra.assign(block, block + size);
    }
}

// DecodeBlock and Skip read the streams in this same order: control, differences, extra.
int PackBlock(const BlockStreams& streams, std::vector<unsigned char>& out) {
    return PackStream(streams.control.data(), streams.control.size(), out) &&
           PackStream(streams.diff.data(), streams.diff.size(), out) &&
           PackStream(streams.extra.data(), streams.extra.size(), out);
}

// A block whose bytes differ from its base's at the same offset in at most size / kNearShare
// bytes (none, or some): one step of those differences.
int EncodeNearBlock(int64_t oldOffset, const std::vector<unsigned char>& diff, std::vector<unsigned char>& out) {
    try {
        BlockStreams streams;
        // One step seeks to oldOffset and the next adds all the differences there. The empty extra
        // stream is still packed, because a block always has three; diff must therefore hold one
        // byte for each byte of the block.
        PutStep(streams, 0, 0, oldOffset);
        PutStep(streams, diff.size(), 0, 0);
        return PackStream(streams.control.data(), streams.control.size(), out) &&
               PackStream(diff.data(), diff.size(), out) && PackStream(nullptr, 0, out);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Writes the old bytes [oldPosition, + count) of the old catalog, each plus its difference.
DeltaDecodeResult WriteDifferences(const OldCatalog& catalog, int64_t oldPosition, unsigned char* diff, int64_t count,
                                   unsigned char* scratch, const ByteSink& out) {
    for (int64_t done = 0; done < count; done += kOldPiece) {
        const int piece = static_cast<int>(count - done < kOldPiece ? count - done : kOldPiece);
        if (!catalog.read(oldPosition + done, scratch, piece)) return DeltaDecodeResult::kReadOld;
        unsigned char* bytes = diff + done;
        // The sum wraps mod 256 and replaces the difference in place: difference 250 plus old byte
        // 10 gives 4.
        for (int i = 0; i < piece; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] + scratch[i]);
        if (!out(bytes, piece)) return DeltaDecodeResult::kWrite;
    }
    return DeltaDecodeResult::kDone;
}

}  // namespace

int EncodeMatchBlock(const SuffixIndex& old, int64_t oldOffset, const unsigned char* block, int64_t size,
                     std::vector<unsigned char>& out) {
    // Running out of memory becomes a 0 result here, so that it does not leave the parallel job
    // Encode runs this in.
    try {
        BlockStreams streams;
        CollectSteps(old, oldOffset, block, size, streams);
        return PackBlock(streams, out);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

SuffixMatchCoder::SuffixMatchCoder() = default;

SuffixMatchCoder::~SuffixMatchCoder() {
    FreeMemory(coded_);
    FreeMemory(control_);
    FreeMemory(bytes_);
}

void SuffixMatchCoder::SetEncodeLimits(const EncodeLimits& limits) { index_.SetLimits(limits); }

int SuffixMatchCoder::Encode(const EntryToEncode& entry, RecordOutput& out) {
    const OldCatalog catalog = entry.catalog.read ? entry.catalog : OldCatalog{};
    if (entry.newSize < 0 || !index_.Plan(catalog.size)) return 0;
    // An empty entry has no blocks and no checksum either; Decode and Skip likewise read nothing
    // for it.
    if (entry.newSize == 0) return 1;
    const int64_t blocks = BlockCount(entry.newSize);
    const int64_t waveMax = blocks < index_.Threads() ? blocks : index_.Threads();
    unsigned char* wave = static_cast<unsigned char*>(AllocMemory(static_cast<size_t>(waveMax * kMatchBlockSize)));
    const int64_t window = index_.Window();
    const bool windowed = window < catalog.size;
    const int64_t origin = entry.base.present ? entry.base.offset : 0;
    Checksum64 checksum;
    int ok = wave != nullptr;
    try {
        std::vector<std::vector<unsigned char>> coded;
        for (int64_t first = 0; ok && first < blocks;) {
            // A wave of blocks coded at once, all against one window of the old catalog.
            const int64_t start = windowed ? WindowStart(origin, first * kMatchBlockSize, BlockSize(first, entry.newSize),
                                                         window, catalog.size)
                                           : 0;
            // The wave grows only while its blocks share one window start, since index_ is loaded
            // once per wave. Without windows, 10 blocks on 4 threads go in waves of 4, 4 and 2.
            int64_t count = 1;
            while (count < waveMax && first + count < blocks &&
                   (!windowed || WindowStart(origin, (first + count) * kMatchBlockSize, BlockSize(first + count, entry.newSize),
                                             window, catalog.size) == start))
                ++count;
            const int64_t offset = first * kMatchBlockSize;
            // The wave with the last block ends at newSize, which need not be a multiple of the
            // block size.
            const int64_t bytes = (first + count == blocks ? entry.newSize : (first + count) * kMatchBlockSize) - offset;
            const ByteSource from = [&entry, offset](int64_t at, unsigned char* buffer, int n) {
                return entry.readNew(offset + at, buffer, n);
            };
            ok = ReadWhole(from, wave, bytes);
            if (!ok) break;
            // The checksum covers the new bytes in entry order, so it is updated here, before the
            // parallel part. Decode computes the same sum over the bytes it rebuilds.
            checksum.Update(wave, static_cast<size_t>(bytes));
            // A block that differs from its base's bytes at the same offset in few bytes is coded
            // against them alone; only the others need the index, which is made when the first
            // of them comes.
            std::vector<BaseFit> fits(static_cast<size_t>(count), BaseFit::kFar);
            std::vector<std::vector<unsigned char>> diffs(static_cast<size_t>(count));
            bool needIndex = false;
            for (int64_t i = 0; ok && i < count; ++i) {
                const size_t k = static_cast<size_t>(i);
                const int32_t size = BlockSize(first + i, entry.newSize);
                fits[k] = CompareWithBase(catalog, entry.base, (first + i) * kMatchBlockSize, wave + i * kMatchBlockSize,
                                          size, diffs[k]);
                if (fits[k] == BaseFit::kFar) needIndex = true;
            }
            // Loading has to be finished before the jobs start, as they all search this one index.
            if (ok && needIndex && !index_.Load(catalog, start)) ok = 0;
            if (!ok) break;
            coded.assign(static_cast<size_t>(count), {});
            std::vector<int> results(static_cast<size_t>(count), 0);
            // Each job writes only its own slot of coded and results, so no lock is needed. An int
            // per result, rather than a vector of bool, keeps two jobs from sharing a byte.
            RunInParallel(count, [&](int64_t i) {
                const size_t k = static_cast<size_t>(i);
                const int32_t size = BlockSize(first + i, entry.newSize);
                const int64_t atBase = entry.base.offset + (first + i) * kMatchBlockSize;
                results[k] = fits[k] == BaseFit::kNear
                                 ? EncodeNearBlock(atBase, diffs[k], coded[k])
                                 : EncodeMatchBlock(index_.Index(), start, wave + i * kMatchBlockSize, size, coded[k]);
            });
            // Writing waits until the whole wave is coded, so the record is in block order
            // whichever job ends first. The first failed block stops it.
            for (size_t i = 0; ok && i < coded.size(); ++i)
                ok = results[i] && out.Write(coded[i].data(), static_cast<int>(coded[i].size()));
            first += count;
        }
    } catch (const std::exception&) {
        ok = 0;
    }
    // wave is a plain buffer without an owner, so failures and exceptions above set ok to 0 and
    // come through here instead of returning.
    FreeMemory(wave);
    unsigned char sum[8];
    WriteLeField(sum, checksum.Digest(), 8);
    return ok && out.Write(sum, 8);
}

// The buffers stay allocated between calls. After a partial failure the next call asks only for
// those still absent.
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
    // Bytes are summed as they pass to out, so a checksum mismatch is known only after the whole
    // entry has been handed on. A caller must discard that output when the result is not kDone.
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
    return ReadLeField(expected, 8) == checksum.Digest() ? DeltaDecodeResult::kDone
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
    // bytes_ holds the differences with the extra bytes right behind them, together exactly one
    // block. For a block of 1000 bytes with 900 differences, the extra stream must have 100. The
    // size limit given for the differences keeps this subtraction from wrapping.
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
        // Lengths are compared with what is left rather than added to what is used, because a sum
        // with a damaged 64-bit length could wrap and pass. oldPosition stays within 0 to oldSize,
        // so the cast is of a number that is not negative.
        if (diffLength > diff.rawSize - diffUsed || extraLength > extra.rawSize - extraUsed ||
            diffLength > static_cast<uint64_t>(oldSize - oldPosition))
            return DeltaDecodeResult::kDamaged;
        // All three streams are unpacked by now, so coded_ is free to take the old bytes.
        if (const DeltaDecodeResult r = WriteDifferences(catalog, oldPosition, bytes_ + diffUsed,
                                                         static_cast<int64_t>(diffLength), coded_, out);
            r != DeltaDecodeResult::kDone)
            return r;
        diffUsed += diffLength;
        oldPosition += static_cast<int64_t>(diffLength);
        if (extraLength > 0 && !out(bytes_ + diff.rawSize + extraUsed, static_cast<int>(extraLength)))
            return DeltaDecodeResult::kWrite;
        extraUsed += extraLength;
        // Keeps the old position within the catalog, its end included: with oldSize 100 and
        // oldPosition 30, seeks from -30 to 70 pass.
        if (seek < -oldPosition || seek > oldSize - oldPosition) return DeltaDecodeResult::kDamaged;
        oldPosition += seek;
    }
    // Steps that end early would leave the block short, so both byte streams must be used up.
    return diffUsed == diff.rawSize && extraUsed == extra.rawSize ? DeltaDecodeResult::kDone
                                                                   : DeltaDecodeResult::kDamaged;
}

// Moves past a record by its stream sizes, checking that differences and extra bytes fill each
// block. Nothing is decoded and the old catalog is not needed, so damage within the coded bytes or
// a wrong checksum goes unnoticed here.
DeltaDecodeResult SuffixMatchCoder::Skip(const EntryToDecode& entry, RecordInput& in) {
    if (entry.newSize < 0) return DeltaDecodeResult::kDamaged;
    for (int64_t block = 0; block < BlockCount(entry.newSize); ++block) {
        const uint64_t size = static_cast<uint64_t>(BlockSize(block, entry.newSize));
        uint64_t controlSize = 0, diffSize = 0, extraSize = 0;
        if (const DeltaDecodeResult r = SkipStream(in, kMatchBlockSize, kStreamMethodCount, controlSize); r != DeltaDecodeResult::kDone)
            return r;
        if (const DeltaDecodeResult r = SkipStream(in, size, kStreamMethodCount, diffSize); r != DeltaDecodeResult::kDone) return r;
        if (const DeltaDecodeResult r = SkipStream(in, size - diffSize, kStreamMethodCount, extraSize); r != DeltaDecodeResult::kDone)
            return r;
        if (diffSize + extraSize != size) return DeltaDecodeResult::kDamaged;
    }
    if (entry.newSize > 0 && !in.Skip(8)) return FailureOf(in);
    return DeltaDecodeResult::kDone;
}
