/*
 * Packs integers into variable-length bytes and reads them back; the signed pair maps to unsigned
 * numbers and shares the unsigned routines.
 */
#include "delta/coded_numbers.h"

void PutVarint(std::vector<unsigned char>& out, uint64_t value) {
    while (value >= 0x80) {
        // The cast keeps the low eight bits: 300 gives 0xAC, then 0x02.
        out.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<unsigned char>(value));
}

void PutSignedVarint(std::vector<unsigned char>& out, int64_t value) {
    const uint64_t bits = static_cast<uint64_t>(value);
    // -3 shifts to -6 in two's complement, and flipping its bits gives 5.
    PutVarint(out, (bits << 1) ^ (value < 0 ? ~uint64_t{0} : 0));
}

int GetVarint(const unsigned char* bytes, size_t size, size_t& position, uint64_t& value) {
    uint64_t result = 0;
    for (int i = 0; i < kMaxVarintBytes && position + i < size; ++i) {
        const uint64_t part = bytes[position + i] & 0x7F;
        // The tenth byte holds the 64th bit alone.
        if (i == kMaxVarintBytes - 1 && part > 1) return 0;
        result |= part << (7 * i);
        if ((bytes[position + i] & 0x80) == 0) {
            position += static_cast<size_t>(i) + 1;
            value = result;
            return 1;
        }
    }
    return 0;
}

int GetSignedVarint(const unsigned char* bytes, size_t size, size_t& position, int64_t& value) {
    uint64_t bits = 0;
    if (!GetVarint(bytes, size, position, bits)) return 0;
    // The second operand is all ones when bits is odd, else zero: 5 gives 2 with its bits flipped,
    // which is -3.
    value = static_cast<int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
    return 1;
}
