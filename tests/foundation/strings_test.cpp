/*
 * Checks the helpers for zero-terminated strings: comparing, copying, appending, splitting,
 * changing case and trimming. Sizes count units and include the terminator, so a size of n holds
 * at most n - 1 of text. Letter case is handled for ASCII only. Splitting, case changes and
 * trimming are given writable arrays because they may alter the text they receive.
 */
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace {

struct EqualsCase {
    const char16_t* a;
    const char16_t* b;
    int caseSensitive;
    int expected;
};

// Null equals empty text in both modes. "[" and "{", like "@" and "`", differ by 0x20 just as "A"
// and "a" do, but they are not letters: folding must stop at A to Z or these pairs would compare
// equal.
TEST(StrEquals, Table) {
    const EqualsCase cases[] = {
        {nullptr, u"", 0, 1},       {u"", nullptr, 1, 1},      {nullptr, nullptr, 1, 1},
        {u"a", nullptr, 0, 0},      {nullptr, u"a", 1, 0},     {u"", u"a", 0, 0},
        {u"ABC", u"abc", 0, 1},     {u"ABC", u"abc", 1, 0},    {u"abc", u"abc", 1, 1},
        {u"abc", u"abcd", 0, 0},    {u"abcd", u"abc", 0, 0},   {u"\u00e9", u"\u00c9", 0, 0},
        {u"\u00e9", u"\u00e9", 0, 1}, {u"[", u"{", 0, 0},      {u"@", u"`", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrEquals(c.a, c.b, c.caseSensitive), c.expected)
            << Narrow(c.a ? c.a : u"(null)") << " / " << Narrow(c.b ? c.b : u"(null)") << " cs=" << c.caseSensitive;
}

struct EqualsNCase {
    const char16_t* a;
    const char16_t* b;
    int count;
    int caseSensitive;
    int expected;
};

// A count of zero or less gives 0, even for equal texts. "updating to" has 11 units, so a count of
// 11 matches; at 12 its terminator meets the space in the longer text.
TEST(StrEqualsN, Table) {
    const EqualsNCase cases[] = {
        {u"Updating to 1.2", u"updating to", 11, 0, 1},
        {u"Updating to 1.2", u"updating to", 11, 1, 0},
        {u"Updating to 1.2", u"updating to", 12, 0, 0},  // the shorter one ends first
        {u"", u"", 0, 0, 0},
        {nullptr, nullptr, 0, 1, 0},
        {u"abc", u"abc", -1, 0, 0},
        {nullptr, u"", 3, 0, 1},
        {u"a", nullptr, 3, 0, 0},
        {u"abc", u"abd", 2, 1, 1},
        {u"abc", u"abd", 3, 1, 0},
        {u"ab", u"AB", 10, 0, 1},  // equal up to both terminators
        {u"\u00e9x", u"\u00c9x", 2, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrEqualsN(c.a, c.b, c.count, c.caseSensitive), c.expected)
            << Narrow(c.a ? c.a : u"(null)") << " / " << Narrow(c.b ? c.b : u"(null)") << " n=" << c.count;
}

TEST(StrCopy, CutsAtSizeMinusOne) {
    const std::u16string longText(300, u'x');
    // The four units beyond the size keep their '#' unless the copy runs over.
    char16_t dst[kMaxPath + 4];
    std::fill(std::begin(dst), std::end(dst), u'#');
    EXPECT_EQ(StrCopy(dst, longText.c_str(), kMaxPath), dst);
    EXPECT_EQ(StrLength(dst), kMaxPath - 1);
    EXPECT_EQ(dst[kMaxPath - 1], 0);
    EXPECT_EQ(dst[kMaxPath], u'#');  // nothing written past the size

    StrCopy(dst, nullptr, kMaxPath);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(StrCopy(nullptr, u"abc", 10), nullptr);
}

TEST(StrAppend, FillsUpToSize) {
    char16_t dst[8] = u"ab";
    // The size is that of the whole buffer, not of the room left: 6 allows "ab", three more units
    // and the terminator.
    StrAppend(dst, u"cdefghijk", 6);
    EXPECT_EQ(std::u16string(dst), u"abcde");
    StrAppend(dst, u"zz", 6);  // already full
    EXPECT_EQ(std::u16string(dst), u"abcde");
    StrAppend(dst, nullptr, 8);
    EXPECT_EQ(std::u16string(dst), u"abcde");
    StrAppend(dst, u"f", 8);
    EXPECT_EQ(std::u16string(dst), u"abcdef");
}

TEST(StrClone, CopiesAndFrees) {
    char16_t* copy = StrClone(u"key");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"key");
    // StrFree takes the address of the pointer so that it can set it to null, which makes a second
    // call harmless.
    StrFree(&copy);
    EXPECT_EQ(copy, nullptr);
    StrFree(&copy);  // a null pointer is left alone

    // Empty text still gets a buffer of its own, which must be freed; only null gives null.
    char16_t* empty = StrClone(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    StrFree(&empty);
    EXPECT_EQ(StrClone(nullptr), nullptr);
}

TEST(StrSplitAt, CutsAndReturnsRest) {
    char16_t line[] = u"key=value";
    // The argument points at the '=' itself, which becomes the terminator of "key"; the rest
    // begins one unit later.
    char16_t* rest = StrSplitAt(line + 3);
    EXPECT_EQ(std::u16string(line), u"key");
    EXPECT_EQ(std::u16string(rest), u"value");
    EXPECT_EQ(StrSplitAt(nullptr), nullptr);
}

// The accented pair passes through both functions unchanged, in either case.
TEST(StrUpperLower, AsciiOnly) {
    char16_t text[] = u"abZ\u00e9\u00c9-9";
    EXPECT_EQ(std::u16string(StrUpper(text)), u"ABZ\u00e9\u00c9-9");
    EXPECT_EQ(std::u16string(StrLower(text)), u"abz\u00e9\u00c9-9");
    EXPECT_EQ(StrUpper(nullptr), nullptr);
}

struct TrimCase {
    const char16_t* text;
    const char16_t* left;
    const char16_t* right;
    const char16_t* both;
};

// White space goes beyond ASCII: the no-break space, U+2003, U+2028 and U+3000 are trimmed too.
// Only the ends are touched, so "a b" keeps its inner space, and a text of nothing but spaces
// becomes empty.
TEST(StrTrim, Table) {
    const TrimCase cases[] = {
        {u"\n  key = v \t", u"key = v \t", u"\n  key = v", u"key = v"},
        {u"   ", u"", u"", u""},
        {u"", u"", u"", u""},
        {u"\u00a0x\u00a0", u"x\u00a0", u"\u00a0x", u"x"},
        {u"\u3000\u2003a b\u2028", u"a b\u2028", u"\u3000\u2003a b", u"a b"},
        {u"\r\v\fx", u"x", u"\r\v\fx", u"x"},
        {u"\u00e9", u"\u00e9", u"\u00e9", u"\u00e9"},  // not white space
    };
    for (const auto& c : cases) {
        // Each function gets its own copy, so what one writes into the text cannot affect the
        // next.
        std::u16string left(c.text), right(c.text), both(c.text);
        EXPECT_EQ(std::u16string(StrTrimLeft(left.data())), c.left) << Narrow(c.text);
        EXPECT_EQ(std::u16string(StrTrimRight(right.data())), c.right) << Narrow(c.text);
        EXPECT_EQ(std::u16string(StrTrimSpace(both.data())), c.both) << Narrow(c.text);
    }
    EXPECT_EQ(StrTrimSpace(nullptr), nullptr);
}

TEST(StrBasics, EmptyLengthClear) {
    EXPECT_EQ(StrIsEmpty(nullptr), 1);
    EXPECT_EQ(StrIsEmpty(u""), 1);
    EXPECT_EQ(StrIsEmpty(u" "), 0);
    EXPECT_EQ(StrLength(nullptr), 0);
    EXPECT_EQ(StrLength(u"abc"), 3);
    char16_t buffer[] = u"abc";
    EXPECT_EQ(StrClear(buffer), buffer);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(StrClear(nullptr), nullptr);
}

}  // namespace
