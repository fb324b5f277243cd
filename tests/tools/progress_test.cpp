#include "tools/progress.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_files.h"

namespace {

TEST(ProgressTest, LineFollowsBytesOrEntries) {
    EXPECT_EQ(u"[##########----------] 5/10 entries, 512 bytes of 1023 bytes", Progress::Line(5, 10, 512, 1023));
    EXPECT_EQ(u"[--------------------] 0/3 entries, 0 bytes of 3.0 MiB", Progress::Line(0, 3, 0, 3 << 20));
    EXPECT_EQ(u"[####################] 3/3 entries, 1.5 KiB of 1.5 KiB", Progress::Line(3, 3, 1536, 1536));
    // Without bytes to count the bar follows the entries.
    EXPECT_EQ(u"[#####---------------] 1/4 entries, 0 bytes of 0 bytes", Progress::Line(1, 4, 0, 0));
    // An empty job is complete; counts past the total do not overflow the bar.
    EXPECT_EQ(u"[####################] 0/0 entries, 0 bytes of 0 bytes", Progress::Line(0, 0, 0, 0));
    EXPECT_EQ(u"[####################] 9/4 entries, 0 bytes of 0 bytes", Progress::Line(9, 4, 0, 0));
}

TEST(ProgressTest, DrawsNothingWhenStderrIsNotATerminal) {
    if (PlatIsTerminal(kPlatStderr)) GTEST_SKIP() << "stderr is a terminal here";
    testing::internal::CaptureStderr();
    {
        Progress progress(2, 100);
        progress.Advance(1, 50);
        progress.Advance(1, 50);
    }
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
