/*
 * Computes CRC-32 a byte at a time through a 256-entry table made at compile time; the one-shot
 * form is the running form started from 0.
 */
#include "filemanager/crc32.h"

#include <array>

namespace {

// The byte-at-a-time table, built at compile time.
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Undoes the previous call's final inversion so that its value can continue; 0 becomes the
    // initial 0xFFFFFFFF.
    crc ^= 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Crc32(const void* data, uint32_t length) { return Crc32Update(0, data, length); }
