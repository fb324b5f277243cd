// Approximate matching of new bytes against indexed old bytes, in the manner of bsdiff: a match
// found by the suffix index is extended forwards and backwards through mismatches as long as
// more than half of the bytes agree, so that a region whose bytes mostly agree (code whose
// addresses moved, say) becomes one long step whose byte differences are mostly zero.
//
// The new bytes are cut into steps, in order. A step is:
//   diffLength bytes, each the old byte at the old position plus a difference (mod 256), the old
//   position moving on by diffLength;
//   extraLength bytes taken as they are;
//   then the old position moved by seek (it stays within [0, old size]).
// The old position starts at startPosition (0 unless the caller says otherwise).
#pragma once

#include <cstdint>
#include <functional>

class SuffixIndex;

struct MatchStep {
    int64_t diffLength = 0;
    int64_t extraLength = 0;
    int64_t seek = 0;
};

// Called for each step with the step and where its bytes start: newOffset in the new bytes
// (its difference bytes, then its extra bytes, follow each other there) and oldOffset in the old
// bytes (where its difference bytes are measured from).
using MatchStepSink = std::function<void(const MatchStep& step, int64_t newOffset, int64_t oldOffset)>;

// Cuts newBytes[0, newSize) into steps against the bytes old indexes, the old position starting
// at startPosition (0 to old's size): the scan first follows that alignment, as it follows the
// last step's. Steps that would carry no bytes are folded into the seek of the step before them.
void ScanMatches(const SuffixIndex& old, const unsigned char* newBytes, int64_t newSize, const MatchStepSink& sink,
                 int64_t startPosition = 0);
