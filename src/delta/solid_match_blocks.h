// What the three files of the solid match coder share (creating, coding ahead, rebuilding): the
// block size, where an entry's old position starts, and a block as creating prepares it.
#pragma once

#include <cstdint>
#include <vector>

#include "delta/entry_coder.h"
#include "delta/match_block.h"
#include "delta/solid_match_coder.h"
#include "delta/stream_pack.h"

namespace solid_match {

constexpr int64_t kBlock = kMatchBlockSize;

// The old position where an entry's bytes start at offset within it.
inline int64_t StartPosition(const OldEntry& base, int64_t offset, int64_t oldSize) {
    const int64_t position = (base.present ? base.offset : 0) + offset;
    return position < 0 ? 0 : position > oldSize ? oldSize : position;
}

}  // namespace solid_match

// A block ready to be coded: its size, its pieces, and for each whether it is near its base's
// bytes (with their differences) or is to be matched against the index from windowStart.
struct SolidMatchCoder::PreparedBlock {
    int32_t size = 0;
    std::vector<Piece> pieces;
    std::vector<BaseFit> fits;
    std::vector<std::vector<unsigned char>> diffs;
    bool needsIndex = false;
    int64_t windowStart = 0;
    std::vector<unsigned char> prefix;  // the ranges' old bytes, joined, for the extra stream
    std::vector<OldRange> ranges;
};
