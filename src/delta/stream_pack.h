// One stream of the match coder, compressed by whichever method measures smallest on it.
//
// A packed stream is: u8 method, LEB128 raw size, LEB128 coded size, then the coded bytes.
//   method 0, stored: the coded bytes are the raw bytes (coded size = raw size).
//   method 1, LZMA2: one raw LZMA2 stream (liblzma's LZMA_FILTER_LZMA2, no container, no check)
//     whose dictionary is StreamDictionarySize(raw size).
//   method 2, zstd: one zstd frame (RFC 8878) of the raw bytes, with a window of at most
//     kStreamWindowMax bytes.
//   method 3, zeros: no coded bytes (coded size 0); the raw bytes are all zero.
// A coded method is used only when it is smaller than the raw bytes, so coded size <= raw size
// always holds; a stream of zeros alone is method 3, otherwise the smallest wins, and of two
// equal sizes the lower method.
//
// Compressing is deterministic: the same raw bytes give the same packed bytes on every target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class StreamMethod : unsigned char { kStored = 0, kLzma = 1, kZstd = 2, kZeros = 3 };
constexpr int kStreamMethodCount = 4;
constexpr uint32_t kStreamWindowMax = 1u << 23;  // the largest LZMA dictionary and zstd window

// The LZMA dictionary for a stream of size raw bytes: the smallest power of two from 4 KiB that
// holds it, at most kStreamWindowMax.
uint32_t StreamDictionarySize(uint64_t size);

// The most memory the compressors take while PackStream packs a stream of up to
// kStreamWindowMax bytes.
uint64_t PackStreamPeakMemory();

// Appends the packed form of raw[0, size) to out. 0 when a compressor fails or memory runs out.
int PackStream(const unsigned char* raw, size_t size, std::vector<unsigned char>& out);

// Decodes coded[0, codedSize) by method into exactly rawSize bytes at raw. 1 when the coded
// bytes are exactly one stream of the method and decode to exactly rawSize bytes; 0 for any
// other bytes.
int UnpackStream(StreamMethod method, const unsigned char* coded, size_t codedSize, unsigned char* raw,
                 size_t rawSize);
