// The standard CRC-32 (ISO-HDLC, as in zlib and PNG): reflected polynomial 0xEDB88320, initial
// value and final exclusive-or 0xFFFFFFFF. "123456789" gives 0xCBF43926; no bytes give 0.
#pragma once

#include <cstdint>

uint32_t Crc32(const void* data, uint32_t length);

// Continues a CRC-32 over more bytes: Crc32Update(Crc32(a), b) is the CRC-32 of a followed by b,
// and Crc32Update(0, a) is Crc32(a).
uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length);
