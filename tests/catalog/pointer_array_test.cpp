/*
 * Checks a growable array of pointers it does not own, with a cursor that Append and FindString
 * move. Reserve with a positive count fixes the size, and appends beyond it fail. Without a
 * reservation the array grows by doubling. FindString begins at the cursor and leaves it on the
 * hit or at -1, while HoldsString answers the same question without touching it.
 */
#include "catalog/pointer_array.h"

#include <gtest/gtest.h>

namespace {

// Globals, so the strings outlive the arrays that point at them.
char16_t g_alpha[] = u"ALPHA";
char16_t g_beta[] = u"BETA";
char16_t g_gamma[] = u"GAMMA";

TEST(PointerArray, ReserveAllocatesExactlyAndRefusesBeyond) {
    PointerArray array;
    array.Reserve(2);
    EXPECT_EQ(array.capacity, 2);
    EXPECT_EQ(array.fixedSize, 1);
    EXPECT_EQ(array.items[0], nullptr);
    EXPECT_EQ(array.items[1], nullptr);
    EXPECT_EQ(array.Append(g_alpha), 1);
    EXPECT_EQ(array.Append(g_beta), 1);
    EXPECT_EQ(array.cursor, 1);
    // A reserved array does not grow: the third append is refused and the count stays at 2.
    EXPECT_EQ(array.Append(g_gamma), 0);
    EXPECT_EQ(array.count, 2);
    EXPECT_EQ(array.At(1), g_beta);
    EXPECT_EQ(array.At(2), nullptr);
    EXPECT_EQ(array.At(-1), nullptr);
}

TEST(PointerArray, AppendWithoutSlotsStartsAtEightAndDoubles) {
    PointerArray array;
    array.Reserve(0);
    EXPECT_EQ(array.items, nullptr);
    // Left uninitialised on purpose, since the addresses alone are stored and compared.
    int items[20];
    for (int i = 0; i < 8; ++i) ASSERT_EQ(array.Append(&items[i]), 1);
    EXPECT_EQ(array.capacity, 8);
    EXPECT_EQ(array.fixedSize, 0);
    // The ninth pointer doubles the slots from 8 to 16, and the earlier ones must survive the
    // move.
    ASSERT_EQ(array.Append(&items[8]), 1);
    EXPECT_EQ(array.capacity, 16);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(array.At(i), &items[i]);
    EXPECT_EQ(array.cursor, 8);
}

TEST(PointerArray, ReservationOfTheLimitFailsAndGrowthStopsAt32768) {
    PointerArray array;
    array.Reserve(65535);
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(array.capacity, 0);
    int item = 0;
    // Storing the same address again and again is accepted. Doubling from 8 reaches 32768 exactly,
    // and the next step, 65536, would pass the limit.
    for (int i = 0; i < 32768; ++i) ASSERT_EQ(array.Append(&item), 1) << i;
    EXPECT_EQ(array.capacity, 32768);
    EXPECT_EQ(array.Append(&item), 0);
    EXPECT_EQ(array.count, 32768);

    PointerArray largest;
    // One below the refused 65535, and so the largest reservation that works.
    largest.Reserve(65534);
    EXPECT_EQ(largest.capacity, 65534);
}

TEST(PointerArray, FindStringStartsAtCursorAndWraps) {
    PointerArray array;
    array.Append(g_alpha);
    array.Append(g_beta);
    array.Append(g_gamma);
    // The last append left the cursor at 2.
    EXPECT_EQ(array.FindString(u"alpha"), 1);  // from cursor 2, wrapping to 0
    EXPECT_EQ(array.cursor, 0);
    EXPECT_EQ(array.FindString(u"GAMMA"), 1);
    EXPECT_EQ(array.cursor, 2);
    EXPECT_EQ(array.FindString(u"DELTA"), 0);
    EXPECT_EQ(array.cursor, -1);
    // The miss above left the cursor at -1.
    EXPECT_EQ(array.FindString(u"BETA"), 1);  // from 0 after a miss
    EXPECT_EQ(array.cursor, 1);
    EXPECT_EQ(array.FindString(u""), 0);
    EXPECT_EQ(array.cursor, -1);

    PointerArray empty;
    EXPECT_EQ(empty.FindString(u"ALPHA"), 0);
}

TEST(PointerArray, HoldsStringFindsAsFindStringWithoutTheCursor) {
    PointerArray array;
    array.Append(g_alpha);
    array.Append(g_beta);
    array.Append(g_gamma);
    // Placed in the middle so that hits lie on both sides of it, then checked to be unchanged.
    array.cursor = 1;
    EXPECT_EQ(array.HoldsString(u"alpha"), 1);  // before the cursor
    EXPECT_EQ(array.HoldsString(u"Gamma"), 1);
    EXPECT_EQ(array.HoldsString(u"DELTA"), 0);
    EXPECT_EQ(array.HoldsString(u""), 0);
    EXPECT_EQ(array.HoldsString(nullptr), 0);
    EXPECT_EQ(array.cursor, 1);
    PointerArray empty;
    EXPECT_EQ(empty.HoldsString(u"ALPHA"), 0);
}

TEST(PointerArray, ReleaseKeepsPointeesAndResets) {
    PointerArray array;
    array.Append(g_alpha);
    array.Release();
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.capacity, 0);
    EXPECT_EQ(array.cursor, -1);
    // The string is still readable because Release frees the slots and not what they point at.
    EXPECT_EQ(g_alpha[0], u'A');
}

}  // namespace
