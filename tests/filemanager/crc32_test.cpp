/*
 * Pins Crc32 to fixed CRC-32 results for short texts, a run of zero bytes and the full byte range.
 */
#include "filemanager/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Crc32Test, StandardCheckValues) {
    struct Case {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"", 0u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.crc, Crc32(c.text.data(), static_cast<uint32_t>(c.text.size()))) << c.text;
    // A null pointer is accepted with length 0 and gives the same result as empty text.
    EXPECT_EQ(0u, Crc32(nullptr, 0));
}

TEST(Crc32Test, EveryByteValueCounts) {
    unsigned char all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(0x29058C73u, Crc32(all, 256));
}

}  // namespace
