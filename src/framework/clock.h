// The clock ("CLK"): milliseconds from the platform's tick counter, with the time since a base,
// the time since the previous update, both in seconds, and the resulting update rate. At start
// it raises the system timer to its finest period and refuses to run when that is coarser than
// 17 ms.
#pragma once

#include <cstdint>

#include "framework/lock.h"

// Where the clock takes its tick and timer period from. The default is the platform; tests
// drive their own.
class clkTimeSource {
public:
    virtual ~clkTimeSource() = default;
    virtual uint32_t Tick();
    virtual int TimerCaps(uint32_t* minPeriod, uint32_t* maxPeriod);
    virtual int BeginPeriod(uint32_t period);
    virtual int EndPeriod(uint32_t period);
};

// The virtual operations in their fixed slot order; each runs under the clock's lock.
class clkIClockClass {
public:
    virtual void clkReset() = 0;
    virtual void clkSetStep(uint32_t ms) = 0;
    virtual uint32_t clkGetTime() = 0;
    virtual float clkGetSeconds() = 0;
    virtual void clkUpdate() = 0;
    virtual int32_t clkGetDelta() = 0;
    virtual float clkGetDeltaSeconds() = 0;
    virtual float clkGetRate() = 0;
    // Spins, holding the lock, until ms have passed since the last update.
    virtual void clkWait(uint32_t ms) = 0;
    virtual void clkSetFixedStep(int enable, uint32_t ms) = 0;
};

class clkClockClass : public clkIClockClass {
public:
    clkClockClass() = default;
    clkClockClass(const clkClockClass&) = delete;
    clkClockClass& operator=(const clkClockClass&) = delete;

    void clkReset() override;
    void clkSetStep(uint32_t ms) override;
    uint32_t clkGetTime() override;
    float clkGetSeconds() override;
    void clkUpdate() override;
    int32_t clkGetDelta() override;
    float clkGetDeltaSeconds() override;
    float clkGetRate() override;
    void clkWait(uint32_t ms) override;
    void clkSetFixedStep(int enable, uint32_t ms) override;

    // Raises the timer period and takes the base; reports and leaves the clock unstarted when
    // the timer cannot be asked or is too coarse.
    void clkInit();
    // Gives the period back to the system timer.
    void clkExit();

    // Replaces the time source (null restores the platform's); returns the one used before.
    clkTimeSource* SetTimeSource(clkTimeSource* source);

    // Internal state, for inspection.
    uint32_t period() const { return period_; }
    uint32_t base() const { return base_; }
    int32_t step() const { return step_; }

private:
    uint32_t TimeSinceBase();
    void Update();

    clkTimeSource* source_ = &platformSource_;
    clkTimeSource platformSource_;

    uint32_t period_ = 0;
    uint32_t base_ = 0;
    uint32_t previous_ = 0;
    int32_t step_ = 0;
    uint32_t elapsed_ = 0;
    int32_t delta_ = 0;
    float seconds_ = 0.0f;
    float deltaSeconds_ = 0.0f;
    float rate_ = 0.0f;
    int fixed_ = 0;
    uint32_t fixedStep_ = 0;
    float fixedReciprocal_ = 0.0f;
    RecursiveLock lock_;
};
