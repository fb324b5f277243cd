/*
 * Tests the printf-like formatting into a string (FormatString) and into a fixed buffer
 * (FormatText), including arguments that are missing or of the wrong type.
 */
#include "foundation/format.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

TEST(FormatTest, ConversionsTheMessagesUse) {
    struct Case {
        std::u16string got, want;
    } cases[] = {
        {FormatString(u"Applying patch %s\n", u"C:\\x.pat"), u"Applying patch C:\\x.pat\n"},
        {FormatString(u"%d|%6d|%-4d|%02d|%4d", -5, 42, 7, 3, 2026), u"-5|    42|7   |03|2026"},
        {FormatString(u"%02d", -3), u"-3"},
        {FormatString(u"0x%08lx", 0x1Fu), u"0x0000001f"},
        {FormatString(u"0x%08lx", 0xCBF43926u), u"0xcbf43926"},
        {FormatString(u"%f|%.2f", 1.5, 2.0), u"1.500000|2.00"},
        {FormatString(u"100%% %c", static_cast<int>(u'x')), u"100% x"},
        {FormatString(u"%u", 4000000000u), u"4000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, c.got) << Narrow(c.want);
}

TEST(FormatTest, PercentInsideAnArgumentIsNeverInterpreted) {
    EXPECT_EQ(u"a %s %d b", FormatString(u"a %s b", u"%s %d"));
}

TEST(FormatTest, MissingAndMismatchedArgumentsAreHarmless) {
    // Missing arguments yield nothing, so just the three spaces of the pattern remain.
    EXPECT_EQ(u"x   y", FormatString(u"x %s %d y"));
    // An argument of the wrong kind is still used up and shows as "?".
    EXPECT_EQ(u"? ?", FormatString(u"%d %s", u"text", 5));
    EXPECT_EQ(u"", FormatString(nullptr));
    EXPECT_EQ(u" ok", FormatString(u"%s ok", static_cast<const char16_t*>(nullptr)));
    EXPECT_EQ(u"trail", FormatString(u"trail%"));
}

TEST(FormatTest, FormatTextCutsToTheBuffer) {
    char16_t buffer[5];
    // Five units hold four characters and the terminator. The result counts what was written, 4,
    // not the 6 digits wanted.
    EXPECT_EQ(4, FormatText(buffer, 5, u"%d", 123456));
    EXPECT_EQ(std::u16string(u"1234"), buffer);
    EXPECT_EQ(0, FormatText(buffer, 0, u"x"));
}

}  // namespace
