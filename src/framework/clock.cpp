/*
 * Counts milliseconds from base_ using the ticks of source_, and at each update derives the delta,
 * the seconds and the rate. The getters return these stored values, which stand still until the
 * next update. clkInit comes first, raising the timer period and setting the base, and clkExit
 * ends that period. The clk methods take lock_ and leave the arithmetic to TimeSinceBase and
 * Update, which rely on the caller holding it.
 */
#include "framework/clock.h"

#include "foundation/debug_print.h"
#include "platform/platform.h"

uint32_t clkTimeSource::Tick() { return PlatTickCount(); }
int clkTimeSource::TimerCaps(uint32_t* minPeriod, uint32_t* maxPeriod) { return PlatTimerCaps(minPeriod, maxPeriod); }
int clkTimeSource::BeginPeriod(uint32_t period) { return PlatTimerBeginPeriod(period); }
int clkTimeSource::EndPeriod(uint32_t period) { return PlatTimerEndPeriod(period); }

// base_ and previous_ still belong to the old source's ticks; clkReset or clkInit takes them
// afresh. The caller keeps ownership of the source.
clkTimeSource* clkClockClass::SetTimeSource(clkTimeSource* source) {
    LockHold hold(lock_);
    clkTimeSource* before = source_;
    source_ = source ? source : &platformSource_;
    return before;
}

// A wrapped counter (tick below base) gives one less than the plain difference.
uint32_t clkClockClass::TimeSinceBase() {
    const uint32_t tick = source_->Tick();
    return tick >= base_ ? tick - base_ : tick - base_ - 1u;
}

void clkClockClass::Update() {
    delta_ = 0;
    if (fixed_) {
        step_ = static_cast<int32_t>(fixedStep_);
        const uint32_t t = TimeSinceBase() - previous_;
        if (t > fixedStep_) {
            // Stored through volatile so that the product is rounded to a float on every target
            // (the x87 unit of 32-bit builds would otherwise keep extra precision).
            volatile float product = fixedReciprocal_ * static_cast<float>(t);
            const float steps = product;
            // Rounds up to whole steps: with a step of 20, t = 50 gives 2.5, then 3, so step_ is
            // 60. For t = 40 the product must round to exactly 2.0; any excess would make it 3.
            int32_t whole = static_cast<int32_t>(steps);
            if (steps > 0.0f && static_cast<float>(whole) != steps) ++whole;
            step_ = static_cast<int32_t>(fixedStep_ * static_cast<uint32_t>(whole));
        }
    }
    // The tick is read afresh, so delta_ is the measured time even in fixed-step mode; only step_
    // is rounded.
    const uint32_t now = TimeSinceBase();
    elapsed_ = now;
    delta_ = static_cast<int32_t>(now - previous_);
    previous_ = now;
    seconds_ = static_cast<float>(static_cast<double>(now) * 0.001);
    deltaSeconds_ = static_cast<float>(static_cast<double>(static_cast<uint32_t>(delta_)) * 0.001);
    // Two updates within one tick give a delta of 0, reported as -1 instead of dividing by zero.
    rate_ = deltaSeconds_ > 0.0f ? 1.0f / deltaSeconds_ : -1.0f;
}

void clkClockClass::clkReset() {
    LockHold hold(lock_);
    base_ = source_->Tick();
    // Time restarts at the new base, so an old previous_ would make the next unsigned difference
    // wrap.
    previous_ = 0;
    delta_ = 0;
    Update();
}

void clkClockClass::clkSetStep(uint32_t ms) {
    LockHold hold(lock_);
    step_ = static_cast<int32_t>(ms);
}

uint32_t clkClockClass::clkGetTime() {
    LockHold hold(lock_);
    return elapsed_;
}

float clkClockClass::clkGetSeconds() {
    LockHold hold(lock_);
    return seconds_;
}

void clkClockClass::clkUpdate() {
    LockHold hold(lock_);
    Update();
}

int32_t clkClockClass::clkGetDelta() {
    LockHold hold(lock_);
    return delta_;
}

float clkClockClass::clkGetDeltaSeconds() {
    LockHold hold(lock_);
    return deltaSeconds_;
}

float clkClockClass::clkGetRate() {
    LockHold hold(lock_);
    return rate_;
}

void clkClockClass::clkWait(uint32_t ms) {
    LockHold hold(lock_);
    // Time already gone since the last update counts: 5 ms after it, a wait of 20 spins for 15.
    // previous_ stays, so the next delta includes the wait.
    while (TimeSinceBase() - previous_ < ms) {
    }
}

void clkClockClass::clkSetFixedStep(int enable, uint32_t ms) {
    LockHold hold(lock_);
    // A step of 0 turns the mode off, which also keeps the reciprocal from dividing by zero.
    if (enable && ms) {
        fixed_ = 1;
        fixedStep_ = ms;
        fixedReciprocal_ = 1.0f / static_cast<float>(ms);
    } else {
        fixedReciprocal_ = 0.0f;
        fixed_ = 0;
        fixedStep_ = 0;
    }
}

void clkClockClass::clkInit() {
    LockHold hold(lock_);
    uint32_t minPeriod = 0, maxPeriod = 0;
    if (!source_->TimerCaps(&minPeriod, &maxPeriod)) {
        DebugPrint(u"Unable to get TimeCaps!");
        return;
    }
    if (minPeriod > 17) {
        DebugPrint(u"Not enough timer resolution (%d,%d)!", static_cast<int>(minPeriod), static_cast<int>(maxPeriod));
        return;
    }
    fixedReciprocal_ = 0.0f;
    fixed_ = 0;
    fixedStep_ = 0;
    // Kept because clkExit must end the same period that is begun here.
    period_ = minPeriod;
    source_->BeginPeriod(period_);
    step_ = static_cast<int32_t>(period_);
    base_ = source_->Tick();
    previous_ = 0;
    delta_ = 0;
    Update();
}

void clkClockClass::clkExit() {
    LockHold hold(lock_);
    source_->EndPeriod(period_);
}
