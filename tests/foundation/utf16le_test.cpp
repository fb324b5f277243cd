/*
 * Feeds byte pairs, low byte first, to DecodeUtf16Le and compares the units that come out, in both
 * its forms: one fills a buffer up to a limit, the other returns a string. Surrogates are not
 * checked, so a lone half comes through as it is.
 */
#include "foundation/utf16le.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace {

struct Utf16LeCase {
    const char* name;
    Bytes bytes;
    // The terminator is not counted, so the destination needs maxUnits + 1 units.
    int maxUnits;
    // For the units 'a', 0, 'b', kEndsText gives "a" and kIsText gives all three.
    Utf16LeZero zero;
    std::u16string expected;
};

const Utf16LeCase kCases[] = {
    {"Plain", {'C', 0, 'A', 0, 'T', 0}, 10, Utf16LeZero::kEndsText, u"CAT"},
    {"HighByteIsTheHighHalf", {0xE9, 0x00, 0xAC, 0x20, 0x34, 0x12}, 10, Utf16LeZero::kEndsText, u"\u00e9\u20ac\u1234"},
    {"PairedSurrogatesPassThrough", {0x3D, 0xD8, 0x00, 0xDE}, 10, Utf16LeZero::kEndsText, u"\U0001F600"},
    {"LoneHighSurrogateKept", {0x3D, 0xD8, 'x', 0}, 10, Utf16LeZero::kEndsText, std::u16string{0xD83D, u'x'}},
    {"LoneLowSurrogateKept", {0x00, 0xDE}, 10, Utf16LeZero::kEndsText, std::u16string(1, char16_t{0xDE00})},
    {"OddLastByteIgnored", {'a', 0, 'b'}, 10, Utf16LeZero::kEndsText, u"a"},
    {"SingleByteIsNothing", {'a'}, 10, Utf16LeZero::kEndsText, u""},
    {"ZeroEndsText", {'a', 0, 0, 0, 'b', 0}, 10, Utf16LeZero::kEndsText, u"a"},
    {"ZeroIsText", {'a', 0, 0, 0, 'b', 0}, 10, Utf16LeZero::kIsText, std::u16string(u"a\0b", 3)},
    {"HighByteZeroIsNoZeroUnit", {0, 1}, 10, Utf16LeZero::kEndsText, std::u16string(1, char16_t{0x0100})},
    {"CutAtMaxUnits", {'a', 0, 'b', 0, 'c', 0}, 2, Utf16LeZero::kEndsText, u"ab"},
    {"NoRoomAtAll", {'a', 0}, 0, Utf16LeZero::kEndsText, u""},
};

TEST(DecodeUtf16Le, Table) {
    for (const Utf16LeCase& c : kCases) {
        // Sixteen units hold the largest limit, 10, the terminator and the '#' checked at index
        // 11.
        char16_t dst[16];
        std::fill(std::begin(dst), std::end(dst), u'#');
        const int n = DecodeUtf16Le(c.bytes.data(), static_cast<int>(c.bytes.size()), dst, c.maxUnits, c.zero);
        EXPECT_EQ(std::u16string(dst, static_cast<size_t>(n)), c.expected) << c.name;
        EXPECT_EQ(dst[n], 0) << c.name;
        EXPECT_EQ(dst[c.maxUnits + 1], u'#') << c.name << ": wrote past maxUnits + 1";
        // The string form agrees wherever the limit does not cut.
        if (static_cast<int>(c.bytes.size()) / 2 <= c.maxUnits) {
            EXPECT_EQ(DecodeUtf16Le(c.bytes.data(), c.bytes.size(), c.zero), c.expected) << c.name;
        }
    }
}

TEST(DecodeUtf16Le, NegativeCountIsEmpty) {
    const unsigned char bytes[] = {'a', 0};
    char16_t dst[4] = {u'#', u'#', u'#', u'#'};
    // A negative byte count decodes nothing but still writes the terminator.
    EXPECT_EQ(DecodeUtf16Le(bytes, -2, dst, 3, Utf16LeZero::kIsText), 0);
    EXPECT_EQ(dst[0], 0);
}

TEST(DecodeUtf16Le, DecodesInPlaceAfterAMark) {
    // The buffer holds FF FE and the text; the units land at its start.
    alignas(char16_t) unsigned char buffer[8] = {0xFF, 0xFE, 'h', 0, 0xE9, 0, 0x3D, 0xD8};
    char16_t* text = reinterpret_cast<char16_t*>(buffer);
    // Each unit is written two bytes before the place it is read from, so decoding must run from
    // front to back. Three units and the terminator fill the 8 bytes exactly; the terminator lands
    // on the source of the last unit, which has been read by then.
    const int n = DecodeUtf16Le(buffer + 2, 6, text, 3, Utf16LeZero::kIsText);
    EXPECT_EQ(std::u16string(text, static_cast<size_t>(n)), std::u16string({u'h', u'\u00e9', char16_t{0xD83D}}));
}

}  // namespace
