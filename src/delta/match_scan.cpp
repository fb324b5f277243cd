#include "delta/match_scan.h"

#include "delta/suffix_index.h"

namespace {

// The scan's position and the last step's end, in new and old bytes.
struct ScanState {
    int64_t scan = 0, length = 0, position = 0;
    int64_t lastScan = 0, lastPosition = 0, lastOffset = 0;
};

// Advances state.scan to the next place where a match is worth a step: one longer than what the
// last step's alignment would give there by more than 8 bytes, or one that the last alignment
// gives exactly. Sets state.length and state.position to that match; returns the count of bytes
// that the last alignment matches within it.
int64_t FindNextMatch(const SuffixIndex& old, const unsigned char* newBytes, int64_t newSize, ScanState& s) {
    const unsigned char* oldBytes = old.Data();
    const int64_t oldSize = old.Size();
    int64_t oldScore = 0;
    int64_t counted = s.scan += s.length;
    for (; s.scan < newSize; ++s.scan) {
        s.length = old.Longest(newBytes + s.scan, newSize - s.scan, s.position);
        for (; counted < s.scan + s.length; ++counted)
            if (counted + s.lastOffset < oldSize && newBytes[counted] == oldBytes[counted + s.lastOffset]) ++oldScore;
        if ((s.length == oldScore && s.length != 0) || s.length > oldScore + 8) break;
        if (s.scan + s.lastOffset < oldSize && newBytes[s.scan] == oldBytes[s.scan + s.lastOffset]) --oldScore;
    }
    return oldScore;
}

// How far the last step's match runs forwards from its end while more bytes agree than not.
int64_t ExtendForwards(const unsigned char* oldBytes, int64_t oldSize, const unsigned char* newBytes,
                       const ScanState& s) {
    int64_t agree = 0, best = 0, length = 0;
    for (int64_t i = 0; s.lastScan + i < s.scan && s.lastPosition + i < oldSize;) {
        if (oldBytes[s.lastPosition + i] == newBytes[s.lastScan + i]) ++agree;
        ++i;
        if (agree * 2 - i > best * 2 - length) {
            best = agree;
            length = i;
        }
    }
    return length;
}

// How far the new match runs backwards from its start in the same way.
int64_t ExtendBackwards(const unsigned char* oldBytes, const unsigned char* newBytes, int64_t newSize,
                        const ScanState& s) {
    if (s.scan >= newSize) return 0;
    int64_t agree = 0, best = 0, length = 0;
    for (int64_t i = 1; s.scan >= s.lastScan + i && s.position >= i; ++i) {
        if (oldBytes[s.position - i] == newBytes[s.scan - i]) ++agree;
        if (agree * 2 - i > best * 2 - length) {
            best = agree;
            length = i;
        }
    }
    return length;
}

// Where the two extensions overlap, splits the overlap where the bytes agree best with each.
void SplitOverlap(const unsigned char* oldBytes, const unsigned char* newBytes, const ScanState& s,
                  int64_t& forwards, int64_t& backwards) {
    if (s.lastScan + forwards <= s.scan - backwards) return;
    const int64_t overlap = (s.lastScan + forwards) - (s.scan - backwards);
    int64_t score = 0, best = 0, split = 0;
    for (int64_t i = 0; i < overlap; ++i) {
        if (newBytes[s.lastScan + forwards - overlap + i] == oldBytes[s.lastPosition + forwards - overlap + i]) ++score;
        if (newBytes[s.scan - backwards + i] == oldBytes[s.position - backwards + i]) --score;
        if (score > best) {
            best = score;
            split = i + 1;
        }
    }
    forwards += split - overlap;
    backwards -= split;
}

}  // namespace

void ScanMatches(const SuffixIndex& old, const unsigned char* newBytes, int64_t newSize, const MatchStepSink& sink,
                 int64_t startPosition) {
    const unsigned char* oldBytes = old.Data();
    const int64_t oldSize = old.Size();
    ScanState s;
    s.lastPosition = s.lastOffset = startPosition;
    // A step is held back until the next one is known, so that an empty one can be folded in.
    MatchStep held;
    int64_t heldNew = 0, heldOld = 0;
    bool holding = false;
    while (s.scan < newSize) {
        const int64_t oldScore = FindNextMatch(old, newBytes, newSize, s);
        if (s.length == oldScore && s.scan != newSize) continue;
        int64_t forwards = ExtendForwards(oldBytes, oldSize, newBytes, s);
        int64_t backwards = ExtendBackwards(oldBytes, newBytes, newSize, s);
        SplitOverlap(oldBytes, newBytes, s, forwards, backwards);

        MatchStep step;
        step.diffLength = forwards;
        step.extraLength = (s.scan - backwards) - (s.lastScan + forwards);
        step.seek = (s.position - backwards) - (s.lastPosition + forwards);
        if (holding && step.diffLength == 0 && step.extraLength == 0) {
            held.seek += step.seek;
        } else {
            if (holding) sink(held, heldNew, heldOld);
            held = step;
            heldNew = s.lastScan;
            heldOld = s.lastPosition;
            holding = true;
        }
        s.lastScan = s.scan - backwards;
        s.lastPosition = s.position - backwards;
        s.lastOffset = s.position - s.scan;
    }
    if (holding) sink(held, heldNew, heldOld);
}
