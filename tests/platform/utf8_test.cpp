/*
 * Decodes UTF-8 from a table in both modes for invalid bytes, then checks terminated and
 * length-limited input, and last the way back from UTF-16. Invalid input is judged byte by byte,
 * so each bad byte gives one unit of output. The encoding test reuses the valid rows of the table,
 * so a new row can be tested in both directions.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The bytes are a std::string so that a row can hold a NUL. A bad sequence gives as many units as
// it has bytes: E2 82 at the end becomes two U+FFFD in replaced, and U+00E2 U+0082 in kept.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string replaced;  // with Utf8Invalid::kReplace
    std::u16string kept;      // with Utf8Invalid::kKeepByte
};

const std::u16string kR = u"\uFFFD";

const Utf8Case kCases[] = {
    {"Ascii", "plain", u"plain", u"plain"},
    {"TwoThreeAndFourBytes", "K\xc3\xa4se\xe2\x82\xac\xf0\x9f\x98\x80", u"K\u00e4se\u20ac\U0001F600",
     u"K\u00e4se\u20ac\U0001F600"},
    {"LargestCodePoint", "\xf4\x8f\xbf\xbf", u"\U0010FFFF", u"\U0010FFFF"},
    {"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
    {"OverlongTwoBytes", "\xc0\xaf", kR + kR, u"\u00c0\u00af"},
    {"OverlongThreeBytes", "\xe0\x80\x80", kR + kR + kR, u"\u00e0\u0080\u0080"},
    {"OverlongFourBytes", "\xf0\x8f\xbf\xbf", kR + kR + kR + kR, u"\u00f0\u008f\u00bf\u00bf"},
    {"LoneContinuation", "a\x80z", u"a" + kR + u"z", u"a\u0080z"},
    {"TruncatedAtEnd", "a\xe2\x82", u"a" + kR + kR, u"a\u00e2\u0082"},
    {"TruncatedBeforeAscii", "\xc3(", kR + u"(", u"\u00c3("},
    {"HighSurrogateCodePoint", "\xed\xa0\x80", kR + kR + kR, u"\u00ed\u00a0\u0080"},
    {"LowSurrogateCodePoint", "\xed\xbf\xbf", kR + kR + kR, u"\u00ed\u00bf\u00bf"},
    {"PastLargestCodePoint", "\xf4\x90\x80\x80", kR + kR + kR + kR, u"\u00f4\u0090\u0080\u0080"},
    {"BytesThatNeverStartASequence", "\xff\xfe\xf5", kR + kR + kR, u"\u00ff\u00fe\u00f5"},
    {"ValidAfterInvalid", "\xff\xc3\xa4", kR + u"\u00e4", u"\u00ff\u00e4"},
};

TEST(Utf8ToUtf16, Table) {
    for (const Utf8Case& c : kCases) {
        // The length is passed on, so the EmbeddedNul row is read past its NUL.
        EXPECT_EQ(Utf8ToUtf16(c.bytes.data(), c.bytes.size(), Utf8Invalid::kReplace), c.replaced) << c.name;
        EXPECT_EQ(Utf8ToUtf16(c.bytes.data(), c.bytes.size(), Utf8Invalid::kKeepByte), c.kept) << c.name;
    }
}

TEST(Utf8ToUtf16, TerminatedTextEndsAtItsNul) {
    EXPECT_EQ(Utf8ToUtf16("a\xc3\xa4\0b", Utf8Invalid::kReplace), u"a\u00e4");
    EXPECT_EQ(Utf8ToUtf16("\xe2\x82", Utf8Invalid::kReplace), kR + kR);  // cut short by the terminator
    EXPECT_EQ(Utf8ToUtf16(nullptr, Utf8Invalid::kReplace), u"");
}

// A sequence the length cuts is invalid, though the bytes after the length would complete it.
TEST(Utf8ToUtf16, ASequenceCutByTheLengthIsInvalid) {
    // A length of 2 covers "a" and C3 but not A4, so C3 counts as a lone bad byte.
    EXPECT_EQ(Utf8ToUtf16("a\xc3\xa4z", 2, Utf8Invalid::kReplace), u"a" + kR);
    EXPECT_EQ(Utf8ToUtf16("\xe2\x82\xac", 2, Utf8Invalid::kReplace), kR + kR);
    EXPECT_EQ(Utf8ToUtf16("\xf0\x9f\x98\x80", 3, Utf8Invalid::kKeepByte), u"\u00f0\u009f\u0098");
}

TEST(Utf16ToUtf8, EncodesAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(Utf16ToUtf8(u"K\u00e4se\u20ac\U0001F600"), "K\xc3\xa4se\xe2\x82\xac\xf0\x9f\x98\x80");
    // Two halves that do not pair up: a high surrogate followed by "b", and a low surrogate with
    // no high one before it.
    const char16_t lone[] = {u'a', 0xD83D, u'b', 0xDE00, 0};
    // Each half becomes U+FFFD, which is EF BF BD. The literal is split because "b" would
    // otherwise be read as one more hex digit of \xbd.
    EXPECT_EQ(Utf16ToUtf8(lone), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
    EXPECT_EQ(Utf16ToUtf8(nullptr), "");
    // Every valid text comes back as it went in.
    for (const Utf8Case& c : kCases)
        if (c.replaced.find(u'\uFFFD') == std::u16string::npos && c.replaced.find(u'\0') == std::u16string::npos) {
            // Rows with U+FFFD are left out because their original bytes are lost, and rows with a
            // NUL because the encoder takes only a pointer and would stop there.
            EXPECT_EQ(Utf16ToUtf8(c.replaced.c_str()), c.bytes) << c.name;
        }
}

}  // namespace
