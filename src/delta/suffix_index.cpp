/*
 * Sorts the suffixes of a block of bytes with libdivsufsort and finds the longest prefix of a
 * needle in it by binary search. Build fills the array of suffix starts, and Longest then only
 * reads it, comparing bytes through CommonPrefix. An empty or failed Build leaves size_ at 0,
 * which Longest answers with no match.
 */
#include "delta/suffix_index.h"

#include <divsufsort.h>

#include <cstring>
#include <initializer_list>

#include "foundation/memory.h"

namespace {

// The length of the run of equal bytes at the start of a and b (count bytes each).
int64_t CommonPrefix(const unsigned char* a, const unsigned char* b, int64_t count) {
    // Steps of eight bytes stop at the first unequal group; the byte loop then finds the exact
    // place in it.
    int64_t n = 0;
    while (n + 8 <= count && std::memcmp(a + n, b + n, 8) == 0) n += 8;
    while (n < count && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

SuffixIndex::~SuffixIndex() { FreeMemory(suffixes_); }

int SuffixIndex::Build(const unsigned char* data, int64_t size) {
    FreeMemory(suffixes_);
    suffixes_ = nullptr;
    data_ = nullptr;
    size_ = 0;
    if (size < 0 || size > kSuffixIndexMax) return 0;
    if (size > 0) {
        suffixes_ = static_cast<int32_t*>(AllocMemory(static_cast<size_t>(size) * sizeof(int32_t)));
        if (!suffixes_) return 0;
        if (divsufsort(data, suffixes_, static_cast<saidx_t>(size)) != 0) {
            FreeMemory(suffixes_);
            suffixes_ = nullptr;
            return 0;
        }
    }
    data_ = data;
    size_ = size;
    return 1;
}

int64_t SuffixIndex::Longest(const unsigned char* needle, int64_t count, int64_t& position) const {
    position = 0;
    if (size_ == 0 || count <= 0) return 0;
    if (count > kSearchMax) count = kSearchMax;
    // Binary search for the two neighbouring suffixes between which needle sorts; the longest
    // match is a prefix of one of them.
    int64_t low = 0, high = size_ - 1;
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        const int64_t start = suffixes_[middle];
        const int64_t length = size_ - start < count ? size_ - start : count;
        const int64_t common = CommonPrefix(data_ + start, needle, length);
        // When all length bytes agree, a suffix cut short by the end of the data sorts before the
        // longer needle: for data "ab" and needle "abc", length is 2 and count 3, so it is below.
        // A suffix that holds the whole needle moves high instead.
        const bool below = common < length ? data_[start + common] < needle[common] : length < count;
        if (below)
            low = middle;
        else
            high = middle;
    }
    int64_t best = 0;
    for (const int64_t index : {low, high}) {
        const int64_t start = suffixes_[index];
        const int64_t length = size_ - start < count ? size_ - start : count;
        const int64_t common = CommonPrefix(data_ + start, needle, length);
        if (common > best) {
            best = common;
            position = start;
        }
    }
    return best;
}
