// The entry coder of codec 2: approximate matches against the whole old catalog, found on its
// suffix array, coded as three streams each compressed by the method that measures smallest.
//
// An entry of N bytes is cut into blocks of kMatchBlockSize bytes (the last one shorter); an
// entry of 0 bytes has no data at all. Each block is three packed streams (delta/stream_pack.h),
// in this order:
//   control:    the block's steps (delta/match_scan.h), each three LEB128 numbers: diffLength,
//               extraLength, and seek in zigzag form; at most kMatchBlockSize raw bytes
//   difference: for every step, its diffLength bytes less the old bytes they are measured
//               from (mod 256), in step order
//   extra:      for every step, its extraLength bytes, in step order
// The raw sizes of the difference and the extra stream add up to the block's size. Each block
// starts with the old position at 0 and rebuilds its bytes step by step: diffLength bytes of the
// old catalog at the old position, each plus its difference, then extraLength extra bytes, then
// the old position moved by seek. Every read lies within the old catalog, the old position stays
// within [0, its size], and the steps use up both byte streams exactly.
// After the last block: u64 checksum (filemanager/checksum64.h) of the entry's N bytes, so that a
// wrong old catalog is found whichever of its bytes the entry was rebuilt from.
//
// Creating holds the old catalog and its suffix array in memory (five bytes per old byte), the
// new entry, and for each block coded at once its streams and the compressors' tables. Blocks are
// coded in parallel, their bytes the same whatever the count of threads. Applying holds one block
// (three buffers of kMatchBlockSize) and one stream's decompressor: under 40 MiB.
#pragma once

#include <cstdint>
#include <vector>

#include "delta/entry_coder.h"
#include "delta/match_block.h"
#include "delta/suffix_index.h"

// Codes one block of new bytes against the bytes old indexes, which start at oldOffset in the
// old catalog: the three packed streams, appended to out. 0 when memory runs out or a compressor
// fails.
int EncodeMatchBlock(const SuffixIndex& old, int64_t oldOffset, const unsigned char* block, int64_t size,
                     std::vector<unsigned char>& out);

class SuffixMatchCoder : public EntryCoder {
public:
    SuffixMatchCoder();
    ~SuffixMatchCoder() override;

    uint32_t CodecId() const override { return kCodecSuffixMatch; }
    int IsReady() const override { return 1; }

    // The memory limit decides, before the first entry, whether the whole old catalog is indexed
    // or, where its index would not fit, windows of it, each as large as fits (at least
    // kMinWindow). A block then finds only what lies in its window: the part of the catalog
    // around its own offset from the start of its base (or of the catalog, for an entry without
    // one). Either way a block equal or nearly equal to its base's bytes at the same offset is
    // coded as their differences without an index, which is built only when a block needs it.
    // Threads are as many as the limit leaves memory for.
    void SetEncodeLimits(const EncodeLimits& limits) override;

    int Encode(const EntryToEncode& entry, RecordOutput& out) override;
    DeltaDecodeResult Decode(const EntryToDecode& entry, RecordInput& in, const ByteSink& out) override;
    DeltaDecodeResult Skip(const EntryToDecode& entry, RecordInput& in) override;

private:
    int AllocateBlockBuffers();
    DeltaDecodeResult DecodeBlock(int32_t size, const OldCatalog& catalog, RecordInput& in, const ByteSink& out);

    // Creating: the old catalog as indexed.
    MatchIndex index_;
    // Applying: one block's coded bytes, control stream and difference and extra bytes.
    unsigned char* coded_ = nullptr;
    unsigned char* control_ = nullptr;
    unsigned char* bytes_ = nullptr;
};
