// The sorted suffixes of a block of old bytes (libdivsufsort), and the search for the longest
// prefix of some new bytes that occurs anywhere in them.
//
// The index keeps a pointer to the bytes, not a copy: they must outlive it. It takes four bytes
// of memory per old byte.
#pragma once

#include <cstdint>

constexpr int64_t kSuffixIndexMax = INT32_MAX;  // the most bytes one index can sort

class SuffixIndex {
public:
    SuffixIndex() = default;
    ~SuffixIndex();
    SuffixIndex(const SuffixIndex&) = delete;
    SuffixIndex& operator=(const SuffixIndex&) = delete;

    // Sorts the suffixes of the size bytes at data. 1 on success; 0 when size is negative or
    // above kSuffixIndexMax, or memory runs out (the index is then empty).
    int Build(const unsigned char* data, int64_t size);

    const unsigned char* Data() const { return data_; }
    int64_t Size() const { return size_; }

    // The length of the longest prefix of needle[0, count) that occurs in the data, and where
    // one such occurrence starts (position). Only the first kSearchMax bytes of needle are
    // looked at, which bounds the cost of one search on long runs of repeated bytes; a longer
    // match is found again by the search after it. 0 (position 0) for an empty index.
    int64_t Longest(const unsigned char* needle, int64_t count, int64_t& position) const;

    static constexpr int64_t kSearchMax = 1 << 16;

private:
    const unsigned char* data_ = nullptr;
    int64_t size_ = 0;
    int32_t* suffixes_ = nullptr;
};
