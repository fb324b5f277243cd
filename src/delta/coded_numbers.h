// Numbers as the match coder's streams hold them: unsigned LEB128 (seven bits a byte, low bits
// first, the top bit set on every byte but the last), and signed numbers in zigzag form (0, -1,
// 1, -2, ... as 0, 1, 2, 3, ...) so that small magnitudes of either sign take one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kMaxVarintBytes = 10;  // the longest form of a 64-bit number

void PutVarint(std::vector<unsigned char>& out, uint64_t value);
void PutSignedVarint(std::vector<unsigned char>& out, int64_t value);

// Reads one number from bytes[position, size) and moves position past it. 0, with position
// unchanged, when the bytes end inside the number, it runs past kMaxVarintBytes, or it does not
// fit in 64 bits.
int GetVarint(const unsigned char* bytes, size_t size, size_t& position, uint64_t& value);
int GetSignedVarint(const unsigned char* bytes, size_t size, size_t& position, int64_t& value);
