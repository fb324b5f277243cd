// The log-header mode, end to end: the real program in a fresh folder.
#include <gtest/gtest.h>

#include <regex>

#include "app/log_header.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace {

// The log as text, the mark and the CR LF line ends checked on the way.
std::u16string DecodeLog(const Bytes& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

TEST(LogHeaderModeTest, TwoRunsAppendTwoHeadersWithOneMark) {
    TempDir dir;
    const std::u16string program = BuiltProgram(u"quillmend");
    ASSERT_EQ(0, RunProgram(program, {u"Updating", u"to", u"2.0", u"%s", u"%d"}, dir.path()).exitCode);
    ASSERT_EQ(0, RunProgram(program, {u"updating", u"TO", u"x"}, dir.path()).exitCode);
    Bytes bytes = ReadBytes(u"Update.log");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_EQ(0xFE, bytes[1]);
    std::u16string text = DecodeLog(Bytes(bytes.begin() + 2, bytes.end()));
    EXPECT_EQ(std::u16string::npos, text.find(u'\xFEFF'));  // one mark only
    const std::u16string eq(70, u'='), dash(70, u'-');
    std::u16string first = eq + u"\r\nUpdating to 2.0 %s %d\r\nDate and Time: ";
    ASSERT_EQ(0u, text.find(first));
    // The date line: month/day/year hour:minute.
    std::string narrow = Narrow(text);
    std::regex header("=+\r\n[^\r\n]*\r\nDate and Time: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d\r\n-{70}\r\n");
    auto begin = std::sregex_iterator(narrow.begin(), narrow.end(), header);
    EXPECT_EQ(2, std::distance(begin, std::sregex_iterator()));
    EXPECT_NE(std::u16string::npos, text.find(eq + u"\r\nupdating TO x\r\n"));
    EXPECT_EQ(text.size(), text.rfind(dash + u"\r\n") + 72);
    // No bare LF anywhere.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            ASSERT_EQ(u'\r', text[i - 1]);
        }
    }
}

TEST(LogHeaderModeTest, UpdatingAloneIsNotTheLogHeaderMode) {
    TempDir dir;
    // "Updating" is taken as the option file Updating.INI; this one sends the run to a patch that
    // does not exist (rather than to the dialog), logging elsewhere.
    ASSERT_TRUE(WriteBytes(u"Updating.INI", AsciiBytes("[Quillmend]\r\nApplyPatch=none.pat\r\nLogFile=other.log\r\n")));
    EXPECT_EQ(1, RunProgram(BuiltProgram(u"quillmend"), {u"Updating"}, dir.path()).exitCode);
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"Update.log")));
    std::u16string log = DecodeLog(ReadBytes(u"other.log"));
    EXPECT_NE(std::u16string::npos, log.find(u"Applying patch none.pat\r\nError! unable to open patch none.pat!\r\nPatch Failed!\r\n"));
}

// The date line at a fixed time: month before day, each with two digits, the year in four.
TEST(LogHeaderModeTest, TheDateLineHoldsMonthDayYearHourMinute) {
    TempDir dir;
    const PlatLocalTime fixed{2026, 3, 7, 9, 5, 59, 0, 6};
    PlatSetFixedLocalTime(&fixed);
    const int written = WriteLogHeader(u"Updating to 2.0");
    PlatSetFixedLocalTime(nullptr);
    ASSERT_EQ(1, written);
    const Bytes bytes = ReadBytes(u"Update.log");
    ASSERT_GE(bytes.size(), 2u);
    const std::u16string eq(70, u'='), dash(70, u'-');
    EXPECT_EQ(Narrow(u"\xFEFF" + eq + u"\r\nUpdating to 2.0\r\nDate and Time: 03/07/2026 09:05\r\n" + dash + u"\r\n"),
              Narrow(DecodeLog(bytes)));
}

}  // namespace
