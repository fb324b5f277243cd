/*
 * Checks the timer range, the tick counter and the local clock against bounds rather than exact
 * values, since the results depend on the machine and the moment.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(PlatformTimeTest, TimerCapsAllowMillisecondPeriods) {
    uint32_t minPeriod = 0, maxPeriod = 0;
    ASSERT_EQ(1, PlatTimerCaps(&minPeriod, &maxPeriod));
    EXPECT_GE(minPeriod, 1u);
    EXPECT_LE(minPeriod, 17u);  // fine enough for the clock service
    EXPECT_GE(maxPeriod, minPeriod);
    EXPECT_EQ(1, PlatTimerBeginPeriod(minPeriod));
    // Ends the same period that was begun, as the two calls form a pair.
    EXPECT_EQ(1, PlatTimerEndPeriod(minPeriod));
}

TEST(PlatformTimeTest, TickNeverRunsBackwards) {
    uint32_t previous = PlatTickCount();
    for (int i = 0; i < 1000; ++i) {
        uint32_t now = PlatTickCount();
        // The unsigned difference survives the wrap: from 0xFFFFFFFF to 1 it is 2, while a step
        // back by one gives 0xFFFFFFFF and fails.
        ASSERT_LT(now - previous, 0x80000000u);  // modulo 2^32: not behind the last read
        previous = now;
    }
}

TEST(PlatformTimeTest, LocalTimeIsPlausible) {
    PlatLocalTime t;
    PlatGetLocalTime(&t);
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.dayOfWeek, 6);
}

}  // namespace
