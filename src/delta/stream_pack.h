// One stream of the match coder, compressed by whichever method measures smallest on it.
//
// A packed stream is: u8 method, LEB128 raw size, LEB128 coded size, then the coded bytes.
//   method 0, stored: the coded bytes are the raw bytes (coded size = raw size).
//   method 1, LZMA2: one raw LZMA2 stream (liblzma's LZMA_FILTER_LZMA2, no container, no check)
//     whose dictionary is StreamDictionarySize(raw size).
//   method 2, zstd: one zstd frame (RFC 8878) of the raw bytes, with a window of at most
//     kStreamWindowMax bytes.
//   method 3, zeros: no coded bytes (coded size 0); the raw bytes are all zero.
//   method 5, zstd against old bytes (extra streams only, PackExtraStream): the coded bytes are
//     LEB128 n (1 to kPrefixRangesMax), n ranges of the old catalog, each LEB128 start and
//     LEB128 size (at least 1), their sizes adding up to at most kPrefixMax, then one zstd frame
//     as method 2's, but with a window of the smallest power of two from 1 KiB that holds the
//     ranges' bytes plus the raw size (at most kStreamWindowMax), made with the ranges' old
//     bytes, joined in order, as its prefix (zstd's refPrefix: a content dictionary that the
//     frame may copy from as if it came just before its first byte).
//   method 4, sparse (difference streams only, PackDifferenceStream): the coded bytes are one
//     packed stream, method 0, 1 or 2, of at most raw size bytes, of the raw bytes' runs: pairs
//     of LEB128 zeros and LEB128 literals followed by that many literal bytes, meaning zeros zero
//     bytes then the literal bytes; no pair is (0, 0), and the pairs add up to the raw size.
// A coded method is used only when it is smaller than the raw bytes, so coded size <= raw size
// always holds; a stream of zeros alone is method 3, otherwise the smallest of the candidates
// tried wins, and of two equal sizes the lower method. LZMA is always tried; zstd (and LZMA with
// a second literal setting, still method 1) only on streams of at most kPackSmallStream bytes,
// where they can win: on larger ones LZMA measured smaller on every stream tried.
//
// Compressing is deterministic: the same raw bytes give the same packed bytes on every target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class StreamMethod : unsigned char { kStored = 0, kLzma = 1, kZstd = 2, kZeros = 3, kSparse = 4, kPrefixZstd = 5 };
constexpr int kStreamMethodCount = 4;      // the methods of PackStream
constexpr int kDifferenceMethodCount = 5;  // the methods of PackDifferenceStream
constexpr int kExtraMethodCount = 6;       // those below, less 4: the methods of PackExtraStream
constexpr uint32_t kPrefixMax = 1u << 22;  // the most old bytes a method 5 stream is made against
constexpr uint32_t kPrefixRangesMax = 4096;  // the most ranges they come from

// A range of the old catalog.
struct OldRange {
    uint64_t start = 0, size = 0;
};
constexpr uint32_t kStreamWindowMax = 1u << 23;  // the largest LZMA dictionary and zstd window
constexpr size_t kPackSmallStream = size_t{128} << 10;  // the largest stream zstd is tried on

// The LZMA dictionary for a stream of size raw bytes: the smallest power of two from 4 KiB that
// holds it, at most kStreamWindowMax.
uint32_t StreamDictionarySize(uint64_t size);

// The most memory the compressors' tables take while a stream is packed whose raw bytes, with
// the old bytes it is coded against, come to windowBytes, as liblzma and zstd count them for the
// parameters used on it (at kStreamWindowMax bytes about 93 MiB, LZMA's; zstd's are smaller). The
// candidates of a stream of at most kPackSmallStream bytes, and of such an extra stream the frame
// against old bytes beside them, run at once on threads of their own: their tables are added.
uint64_t PackStreamMemory(uint64_t windowBytes);

// PackStreamMemory of the largest stream, kStreamWindowMax bytes.
uint64_t PackStreamPeakMemory();

// Appends the packed form of raw[0, size) to out. 0 when a compressor fails or memory runs out.
int PackStream(const unsigned char* raw, size_t size, std::vector<unsigned char>& out);

// Decodes coded[0, codedSize) by method into exactly rawSize bytes at raw. 1 when the coded
// bytes are exactly one stream of the method and decode to exactly rawSize bytes; 0 for any
// other bytes; always 0 for method 4, whose runs UnpackSparseRuns decodes.
int UnpackStream(StreamMethod method, const unsigned char* coded, size_t codedSize, unsigned char* raw,
                 size_t rawSize);

// As PackStream, with method 4 (sparse) a candidate too: for bytes that are mostly zeros, whose
// few others the compressors then see without the runs of zeros between them. Of equal sizes the
// lower method; where the runs take at most a 64th of the raw bytes, method 4 without trying the
// others.
int PackDifferenceStream(const unsigned char* raw, size_t size, std::vector<unsigned char>& out);

// As PackStream, with method 5 a candidate too when there are ranges (at most
// kPrefixRangesMax, of at most kPrefixMax bytes in all): against prefix, their old bytes joined,
// for extra bytes that short matches in them would shorten.
int PackExtraStream(const unsigned char* raw, size_t size, const std::vector<unsigned char>& prefix,
                    const std::vector<OldRange>& ranges, std::vector<unsigned char>& out);

// The old ranges a method 5 stream's coded bytes name, checked as above and to lie within an old
// catalog of oldSize bytes: 1 with them and the bytes their numbers take; 0 for any other bytes.
int ReadPrefixRanges(const unsigned char* coded, size_t codedSize, uint64_t oldSize, std::vector<OldRange>& ranges,
                     size_t& used);

// Decodes the zstd frame of a method 5 stream, coded[0, codedSize) (after its two numbers),
// against prefix[0, prefixSize) into exactly rawSize bytes at raw; 0 for any other bytes.
int UnpackPrefixStream(const unsigned char* coded, size_t codedSize, const unsigned char* prefix, size_t prefixSize,
                       unsigned char* raw, size_t rawSize);

// Decodes the coded bytes of a sparse stream of rawSize raw bytes into its runs at runs (at
// most rawSize bytes; their count in runsSize), and checks that they are runs of exactly rawSize
// bytes. 0 for any other bytes.
int UnpackSparseRuns(const unsigned char* coded, size_t codedSize, uint64_t rawSize, unsigned char* runs,
                     size_t& runsSize);

// Reads difference bytes in order, from the raw bytes of a stream or from the runs of a sparse
// one (checked by UnpackSparseRuns), without expanding the runs.
class DifferenceReader {
public:
    void StartRaw(const unsigned char* raw);
    // A stream of zeros alone (method 3): nothing is added, and no raw bytes are needed.
    void StartZeros();
    void StartRuns(const unsigned char* runs, size_t size);
    // Adds the next count difference bytes to bytes[0, count), mod 256; the stream must hold them.
    void AddNext(unsigned char* bytes, size_t count);

private:
    const unsigned char* bytes_ = nullptr;
    bool sparse_ = false, zerosOnly_ = false;
    size_t size_ = 0, position_ = 0;
    uint64_t zeros_ = 0, literals_ = 0;
};
