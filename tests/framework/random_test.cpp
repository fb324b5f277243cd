/*
 * Pins the random generator to exact values. Seeding fills a table of fractions below 1 and starts
 * again at its first entry; each draw takes the next entry and scales it, going round after 4096.
 */
#include "framework/random.h"

#include <gtest/gtest.h>

namespace {

TEST(RandomTest, SeedOneGivesTheRuntimeSequence) {
    rndRandomClass random;
    random.rndInit();
    EXPECT_EQ(1, random.rndGetSeed());
    // Dividing by 32768, a power of two, is exact in a float, so the comparison needs no
    // tolerance.
    const int r[] = {41, 18467, 6334, 26500, 19169};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i] / 32768.0f, random.entry(i)) << i;
    EXPECT_EQ(0.001251220703125f, random.entry(0));
    EXPECT_EQ(0.563568115234375f, random.entry(1));
}

TEST(RandomTest, DrawsAfterSeedOne) {
    // Draws are cut toward zero: 41 / 32768 * 32767 is 40.99 and gives 40; 18467 / 32768 * 100 is
    // 56.36 and gives 56, or -56 for -100.
    struct Case {
        const char* what;
        int expected[5];
        int (*draw)(rndRandomClass&);
    } cases[] = {
        {"rndRandom", {40, 18466, 6333, 26499, 19168}, [](rndRandomClass& r) { return r.rndRandom(); }},
        {"rndRandomRange(100)", {0, 56, 19, 80, 58}, [](rndRandomClass& r) { return r.rndRandomRange(100); }},
        {"rndRandomRange(-100)", {0, -56, -19, -80, -58}, [](rndRandomClass& r) { return r.rndRandomRange(-100); }},
    };
    for (const Case& c : cases) {
        rndRandomClass random;
        random.rndSeed(1);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(c.expected[i], c.draw(random)) << c.what << " draw " << i;
    }
}

TEST(RandomTest, TableRepeatsAfter4096DrawsAndReseedingRestarts) {
    rndRandomClass random;
    random.rndSeed(1);
    const float first = random.rndRandomFloat(1.0f);
    // One draw is already made, so these 4095 use up the table.
    for (int i = 1; i < 4096; ++i) random.rndRandomFloat(1.0f);
    EXPECT_EQ(first, random.rndRandomFloat(1.0f));
    random.rndSeed(7);
    EXPECT_EQ(7, random.rndGetSeed());
    random.rndSeed(1);
    EXPECT_EQ(40, random.rndRandom());
    EXPECT_EQ(0.563568115234375f * 2.0f, random.rndRandomFloat(2.0f));
}

TEST(RandomTest, EveryValueStaysBelowOne) {
    rndRandomClass random;
    random.rndSeed(12345);
    for (int i = 0; i < rndRandomClass::kTableSize; ++i) {
        ASSERT_GE(random.entry(i), 0.0f);
        ASSERT_LT(random.entry(i), 1.0f);
        // The largest possible entry, 32767 / 32768, gives 32766.
        ASSERT_LT(random.rndRandom(), 32767);
    }
}

}  // namespace
