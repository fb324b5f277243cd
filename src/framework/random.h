// The random-number service ("RND"): draws from a table of 4096 values in [0, 1), refilled on
// every seed by the recurrence of the Microsoft C runtime's srand and rand, so that a seed gives
// the same sequence on every machine and with every C library.
#pragma once

#include <cstdint>

// The virtual operations in their fixed slot order. Every draw reads entry (counter mod 4096)
// and then counts up.
class rndIRandomClass {
public:
    virtual void rndSeed(int seed) = 0;
    virtual int rndGetSeed() = 0;
    // The drawn value times scale.
    virtual float rndRandomFloat(float scale) = 0;
    // The drawn value times n, truncated toward zero.
    virtual int rndRandomRange(int n) = 0;
    // The drawn value times 32767, truncated: 0 to 32766.
    virtual int rndRandom() = 0;
};

class rndRandomClass : public rndIRandomClass {
public:
    static constexpr int kTableSize = 4096;

    void rndSeed(int seed) override;
    int rndGetSeed() override { return seed_; }
    float rndRandomFloat(float scale) override;
    int rndRandomRange(int n) override;
    int rndRandom() override;

    // Seeds with 1.
    void rndInit() { rndSeed(1); }

    // Table entry i, for inspection.
    float entry(int i) const { return table_[i & (kTableSize - 1)]; }

private:
    float Draw() { return table_[counter_++ % kTableSize]; }

    float table_[kTableSize] = {};
    uint32_t counter_ = 0;
    int seed_ = 0;
};
