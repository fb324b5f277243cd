/*
 * Checks that catalog text decodes from UTF-16LE or 8-bit bytes into zero-terminated char16_t
 * units, and that the header tag agrees as code units in memory and as encoded bytes.
 */
#include "catalog/catalog_format.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace {

TEST(CatalogFormatTest, RecordTextInBothLayouts) {
    const struct {
        const char* what;
        // Rows with embedded zeros pass an explicit size, since a bare literal would stop at its
        // first zero.
        std::string bytes;
        int length;  // of bytes, or another count to show how it is taken
        int legacy;
        // Excludes the terminator: a limit of 2 turns ABC into two units plus a zero, so text
        // needs maxUnits + 1 slots.
        int maxUnits;
        std::u16string expected;
    } cases[] = {
        {"UTF-16LE to its first zero", std::string("A\0B\0\0\0C\0", 8), 8, 0, 10, u"AB"},
        {"UTF-16LE, an odd last byte ignored", std::string("A\0B\0C", 5), 5, 0, 10, u"AB"},
        {"UTF-16LE cut to maxUnits", std::string("A\0B\0C\0", 6), 6, 0, 2, u"AB"},
        {"UTF-16LE beyond the ASCII range", std::string("\xE9\0\x20\x20", 4), 4, 0, 10, u"\u00E9\u2020"},
        {"8-bit through the code page", "\xE9t\xE9", 3, 1, 10, u"\u00E9t\u00E9"},
        {"8-bit to its first zero", std::string("ab\0cd", 5), 5, 1, 10, u"ab"},
        {"8-bit cut to maxUnits", "abcdef", 6, 1, 3, u"abc"},
        {"8-bit, only length bytes read", "abcdef", 2, 1, 10, u"ab"},
        {"a negative length is no text", "ab", -4, 1, 10, u""},
        {"a negative length is no text (UTF-16LE)", std::string("a\0", 2), -4, 0, 10, u""},
        {"no bytes", "", 0, 0, 10, u""},
    };
    for (const auto& c : cases) {
        char16_t text[16];
        // Without this filler, a zero already in the array could hide a missing terminator.
        for (char16_t& unit : text) unit = u'#';
        const int units = DecodeCatalogText(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.length,
                                            c.legacy, text, c.maxUnits);
        EXPECT_EQ(std::u16string(text), c.expected) << c.what;
        EXPECT_EQ(units, static_cast<int>(c.expected.size())) << c.what;
    }
}

TEST(CatalogFormatTest, TheUnicodeTagAsCodeUnits) {
    CatalogHeader header;
    CopyCatalogMagic(header.magic);
    // The count of 4 keeps the closing zero in the comparison.
    EXPECT_EQ(std::u16string(header.magic, 4), std::u16string(u"CAT\0", 4));
    unsigned char bytes[kCatalogHeaderSize];
    EncodeCatalogHeader(header, bytes);
    // Four 16-bit units take 8 bytes, the only part of the header compared.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8),
              std::string(reinterpret_cast<const char*>(kCatalogMagic), 8));
}

}  // namespace
