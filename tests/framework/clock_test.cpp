/*
 * Drives clkClockClass with a counter that is moved by hand, so elapsed times are exact to the
 * millisecond. The fixture hands the counter to the clock and captures debug messages. The usual
 * path is clkInit, which takes the base from the counter, then a move of the tick, then clkUpdate,
 * after which delta, time, rate or step are read. Where clkInit refuses the timer, the tests check
 * instead that nothing was begun.
 */
#include "framework/clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/debug_capture.h"

namespace {

// A tick counter the test moves by hand; optionally it advances by itself on every read.
class DrivenTime : public clkTimeSource {
public:
    uint32_t Tick() override {
        ++reads;
        // The old tick is returned and the advance comes after it: with tick 1000 and autoAdvance
        // 1, a read gives 1000 and leaves 1001.
        uint32_t t = tick;
        tick += autoAdvance;
        return t;
    }
    int TimerCaps(uint32_t* minPeriod, uint32_t* maxPeriod) override {
        *minPeriod = minimum;
        *maxPeriod = maximum;
        // Both limits are written even when capsWork is 0, so the clock has to go by the return
        // value.
        return capsWork;
    }
    int BeginPeriod(uint32_t period) override {
        begun.push_back(period);
        return 1;
    }
    int EndPeriod(uint32_t period) override {
        ended.push_back(period);
        return 1;
    }

    uint32_t tick = 1000;
    uint32_t autoAdvance = 0;
    int reads = 0;
    uint32_t minimum = 1, maximum = 1000000;
    int capsWork = 1;
    std::vector<uint32_t> begun, ended;
};

class ClockTest : public ::testing::Test {
protected:
    ClockTest() { clock.SetTimeSource(&time); }
    // Declared before clock, which is given its address, so it is built first and destroyed after
    // it.
    DrivenTime time;
    clkClockClass clock;
    DebugCapture log;
};

TEST_F(ClockTest, InitRaisesThePeriodAndTakesTheBase) {
    time.minimum = 2;
    clock.clkInit();
    EXPECT_EQ(std::vector<uint32_t>{2}, time.begun);
    EXPECT_EQ(2u, clock.period());
    EXPECT_EQ(2, clock.step());
    EXPECT_EQ(1000u, clock.base());
    EXPECT_EQ(0u, clock.clkGetTime());
    clock.clkExit();
    EXPECT_EQ(std::vector<uint32_t>{2}, time.ended);
}

TEST_F(ClockTest, UpdatesSixteenMillisecondsApart) {
    clock.clkInit();
    time.tick += 16;
    clock.clkUpdate();
    EXPECT_EQ(16, clock.clkGetDelta());
    EXPECT_EQ(16u, clock.clkGetTime());
    EXPECT_FLOAT_EQ(0.016f, clock.clkGetDeltaSeconds());
    EXPECT_FLOAT_EQ(0.016f, clock.clkGetSeconds());
    // The rate is the reciprocal of the delta: 1000 / 16 = 62.5, and below 1000 / 500 = 2.
    EXPECT_FLOAT_EQ(62.5f, clock.clkGetRate());
    time.tick += 500;
    clock.clkUpdate();
    EXPECT_EQ(500, clock.clkGetDelta());
    EXPECT_EQ(516u, clock.clkGetTime());
    EXPECT_FLOAT_EQ(2.0f, clock.clkGetRate());
}

TEST_F(ClockTest, UpdatesWithinOneMillisecondGiveRateMinusOne) {
    clock.clkInit();
    time.tick += 5;
    clock.clkUpdate();
    // The tick stands still between the two updates, so the delta is 0 and has no reciprocal; the
    // rate is then -1.
    clock.clkUpdate();
    EXPECT_EQ(0, clock.clkGetDelta());
    EXPECT_EQ(0.0f, clock.clkGetDeltaSeconds());
    EXPECT_EQ(-1.0f, clock.clkGetRate());
}

TEST_F(ClockTest, AWrappedCounterCountsOneLess) {
    time.tick = 0xFFFFFFF0u;  // base 2^32 - 16
    clock.clkInit();
    time.tick = 16;
    clock.clkUpdate();
    // 15 ticks lead from the base to 0xFFFFFFFF and the new tick adds 16, which makes 31.
    EXPECT_EQ(31u, clock.clkGetTime());
}

TEST_F(ClockTest, FixedStepRoundsUpToWholeSteps) {
    clock.clkInit();
    clock.clkSetFixedStep(1, 10);
    struct Case {
        uint32_t elapsed;
        int32_t step;
    } cases[] = {{25, 30}, {10, 10}, {3, 10}, {20, 20}, {21, 30}};
    for (const Case& c : cases) {
        time.tick += c.elapsed;
        clock.clkUpdate();
        // The surplus of a round is not carried on: 25, 10 and 3 ms give steps of 30, 10 and 10,
        // so 50 for 38 ms.
        EXPECT_EQ(c.step, clock.step()) << c.elapsed;
        EXPECT_EQ(static_cast<int32_t>(c.elapsed), clock.clkGetDelta());  // the real tick still rules
    }
    clock.clkSetFixedStep(0, 10);
    clock.clkSetStep(7);
    time.tick += 25;
    clock.clkUpdate();
    // With the fixed step off, clkUpdate leaves the step from clkSetStep alone, although 25 ms
    // went by.
    EXPECT_EQ(7, clock.step());
}

TEST_F(ClockTest, TooCoarseATimerIsRefused) {
    // 18 is the smallest minimum that is refused; the next test covers 17 on the other side of the
    // limit.
    time.minimum = 18;
    time.maximum = 1000;
    clock.clkInit();
    EXPECT_TRUE(log.Saw(u"Not enough timer resolution (18,1000)!"));
    EXPECT_TRUE(time.begun.empty());
    EXPECT_EQ(0u, clock.period());
    EXPECT_EQ(0u, clock.base());
    time.tick += 50;
    EXPECT_EQ(0u, clock.clkGetTime());
    clock.clkExit();
    EXPECT_EQ(std::vector<uint32_t>{0}, time.ended);  // the period given back is 0
}

TEST_F(ClockTest, SeventeenMillisecondsIsStillAccepted) {
    time.minimum = 17;
    clock.clkInit();
    EXPECT_EQ(17u, clock.period());
}

TEST_F(ClockTest, MissingTimerCapsAreReported) {
    time.capsWork = 0;
    clock.clkInit();
    EXPECT_TRUE(log.Saw(u"Unable to get TimeCaps!"));
    EXPECT_TRUE(time.begun.empty());
}

TEST_F(ClockTest, ResetTakesANewBase) {
    clock.clkInit();
    time.tick += 40;
    clock.clkUpdate();
    time.tick += 10;
    clock.clkReset();
    // The 10 ms since the last update go into the base as well: 1000 + 40 + 10.
    EXPECT_EQ(1050u, clock.base());
    EXPECT_EQ(0u, clock.clkGetTime());
    time.tick += 3;
    clock.clkUpdate();
    EXPECT_EQ(3u, clock.clkGetTime());
}

TEST_F(ClockTest, WaitSpinsUntilTheTimeHasPassed) {
    clock.clkInit();
    // Without this the tick would stand still and the wait for 5 ms could not end.
    time.autoAdvance = 1;
    const int before = time.reads;
    clock.clkWait(0);
    EXPECT_EQ(before + 1, time.reads);  // one look, then back
    clock.clkWait(5);
    // clkWait(0) left the tick at 1001, so the reads here see 1001 to 1005; the wait does not
    // count from its own call.
    EXPECT_EQ(1006u, time.tick);  // the last look saw 1005, 5 ms after the base
}

}  // namespace
