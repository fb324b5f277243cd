/*
 * Pins down how option text becomes numbers: where parsing stops, what unusable text gives and how
 * results outside the range are clamped. The parsing tests walk a table of text and expected
 * value, and the last test covers the conversions between number types.
 */
#include "options/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct IntCase {
    const char16_t* text;
    int32_t value;
};

TEST(NumberTextTest, DecimalInt) {
    // Parsing stops at the first character that does not fit, so 1.9 gives 1 and 0x10 gives 0. A
    // sign must touch its digits: "- 5" gives 0.
    const IntCase cases[] = {{u"800", 800},           {u" \t-42x", -42},          {u"+7", 7},
                             {u"", 0},                {u"abc", 0},                {u"- 5", 0},
                             {u"2147483647", INT32_MAX}, {u"2147483648", INT32_MAX}, {u"-2147483648", INT32_MIN},
                             {u"-99999999999999999999", INT32_MIN}, {u"1.9", 1}, {u"0x10", 0}};
    for (const auto& c : cases) EXPECT_EQ(c.value, ParseDecimalInt(c.text)) << c.value;
    EXPECT_EQ(0, ParseDecimalInt(nullptr));
}

struct FloatCase {
    const char16_t* text;
    double value;
};

TEST(NumberTextTest, DecimalFloatIgnoresTheLocale) {
    // An exponent without digits is ignored, so 1e and 1e+ give 1. A comma ends the number, and
    // the words and hex forms strtod would accept give 0.
    const FloatCase cases[] = {{u"1.5", 1.5},     {u" -2.25kg", -2.25}, {u".5", 0.5},     {u"3.", 3.0},
                               {u"1e3", 1000.0},  {u"2E-2x", 0.02},     {u"1e", 1.0},     {u"1e+", 1.0},
                               {u".", 0.0},       {u"-", 0.0},          {u"1,5", 1.0},    {u"inf", 0.0},
                               {u"0x1p3", 0.0},   {u"1e-400", 0.0},     {u"000.00125", 0.00125}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.value, ParseDecimalFloat(c.text)) << c.value;
    EXPECT_EQ(std::numeric_limits<double>::infinity(), ParseDecimalFloat(u"1e400"));
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), ParseDecimalFloat(u"-1e99999999"));
    EXPECT_EQ(0.0, ParseDecimalFloat(nullptr));
}

struct HexCase {
    const char16_t* text;
    uint32_t value;
};

TEST(NumberTextTest, UnsignedWithBasePrefix) {
    // A leading 0 selects octal: 010 is 8, and 019 stops at the 9 and gives 1. Too large a value
    // is clamped, while -1 wraps round to the same 0xFFFFFFFF.
    const HexCase cases[] = {{u"0x1F", 31},          {u"0X1f", 31},          {u"010", 8},         {u"019", 1},
                             {u"99", 99},            {u"0xG", 0},            {u"", 0},            {u"  12z", 12},
                             {u"0xFFFFFFFF", 0xFFFFFFFFu}, {u"0x100000000", 0xFFFFFFFFu}, {u"-1", 0xFFFFFFFFu},
                             {u"0x000000ff", 255}};
    for (const auto& c : cases) EXPECT_EQ(c.value, ParseUnsignedAuto(c.text)) << c.value;
}

TEST(NumberTextTest, NarrowingAndTruncation) {
    EXPECT_EQ(1.5f, NarrowToFloat(1.5));
    EXPECT_EQ(std::numeric_limits<float>::infinity(), NarrowToFloat(1e300));
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), NarrowToFloat(-1e39));
    // This double lies slightly above the largest float but rounds to it, so a plain comparison
    // with the maximum would wrongly give infinity.
    EXPECT_EQ(std::numeric_limits<float>::max(), NarrowToFloat(3.4028235e38));
    EXPECT_EQ(-2, TruncateToInt(-2.75f));
    EXPECT_EQ(INT32_MAX, TruncateToInt(1e20f));
    // 2^31, the first float past the range, and the largest below it (2^31 - 128).
    EXPECT_EQ(INT32_MAX, TruncateToInt(2147483648.0f));
    EXPECT_EQ(2147483520, TruncateToInt(2147483520.0f));
    EXPECT_EQ(INT32_MIN, TruncateToInt(-2147483648.0f));
    EXPECT_EQ(INT32_MIN, TruncateToInt(-1e20f));
    // NaN fails both range comparisons and needs its own answer.
    EXPECT_EQ(0, TruncateToInt(std::nanf("")));
}

}  // namespace
