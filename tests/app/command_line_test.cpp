/*
 * Pins down how the text after the program name is obtained: cut out of one string by the Windows
 * rule, joined from separate arguments by the POSIX rule.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

TEST(CommandLineTest, WindowsRuleSkipsTheProgramNameAndFollowingBlanks) {
    // Only the blanks right after the program name go, a tab among them; quotes and trailing
    // blanks of the rest stay.
    struct Case {
        const char16_t* full;
        const char16_t* rest;
    } cases[] = {
        {u"quillmend.exe   C:\\Game\\update.pat", u"C:\\Game\\update.pat"},
        {u"\"C:\\Program Files\\q.exe\" \"C:\\a b\\u.pat\"  ", u"\"C:\\a b\\u.pat\"  "},
        {u"q.exe", u""},
        {u"\"q.exe\"", u""},
        {u"q.exe\tUpdating to 1", u"Updating to 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::u16string(c.rest), TextAfterProgramName(c.full)) << Narrow(c.full);
}

TEST(CommandLineTest, PosixRuleJoinsWithSingleSpaces) {
    // The bytes C3 A9 are UTF-8 for U+00E9, so joining must decode too.
    char a0[] = "quillmend", a1[] = "Updating", a2[] = "to", a3[] = "\xC3\xA9t\xC3\xA9";
    char* argv[] = {a0, a1, a2, a3};
    EXPECT_EQ(u"Updating to \u00E9t\u00E9", JoinArguments(4, argv));
    EXPECT_EQ(u"", JoinArguments(1, argv));
}

}  // namespace
