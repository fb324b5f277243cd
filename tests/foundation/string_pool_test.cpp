/*
 * Exercises a pool that keeps zero-terminated strings back to back in one buffer. Append adds at
 * the end and makes the new string the current one; Rewind, Next and HasCurrent then walk the
 * strings in the order they were stored. A caller may also write straight to End and report the
 * units with Advance. Capacity and Remaining count units, terminators included.
 */
#include "foundation/string_pool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringPool, InitHasNoBuffer) {
    StringPool pool;
    pool.Init();
    EXPECT_EQ(pool.start, nullptr);
    EXPECT_EQ(pool.capacity, 0);
    // Even empty text needs one unit for its terminator, so it fails without a buffer.
    EXPECT_EQ(pool.Append(u""), 0);
    EXPECT_EQ(pool.HasCurrent(), 0);
    EXPECT_EQ(pool.Remaining(), 0);
    EXPECT_EQ(pool.Seek(u"x"), 0);
    pool.Advance(3);
    EXPECT_EQ(pool.End(), nullptr);
}

TEST(StringPool, CapacityIsSizePlusOne) {
    StringPool pool;
    pool.Allocate(5);
    ASSERT_NE(pool.start, nullptr);
    EXPECT_EQ(pool.capacity, 6);
    EXPECT_EQ(pool.Remaining(), 6);
    EXPECT_EQ(pool.Append(u"abcde"), 1);
    EXPECT_EQ(std::u16string(pool.Current()), u"abcde");
    EXPECT_EQ(pool.Current(), pool.start);
    EXPECT_EQ(pool.Remaining(), 0);
    EXPECT_EQ(pool.Append(u"x"), 0);
    EXPECT_EQ(pool.Append(u""), 0);
    EXPECT_EQ(pool.Append(nullptr), 0);
    EXPECT_EQ(pool.Current(), pool.start);  // a failed append changes nothing
}

TEST(StringPool, AppendFitsExactly) {
    StringPool pool;
    pool.Allocate(6);  // capacity 7
    EXPECT_EQ(pool.Append(u"ab"), 1);
    EXPECT_EQ(pool.Append(u"cdef"), 0);  // 3 + 4 + 1 > 7
    // The refused "cdef" used no room, so "cd" still fits: 3 + 2 + 1 = 6 of 7.
    EXPECT_EQ(pool.Append(u"cd"), 1);
    EXPECT_EQ(pool.Append(u""), 1);    // 6 + 0 + 1 = 7
    EXPECT_EQ(pool.Append(u""), 0);
}

TEST(StringPool, WalkAndSeek) {
    StringPool pool;
    pool.Allocate(32);
    ASSERT_EQ(pool.Append(u"one"), 1);
    const char16_t* one = pool.Current();
    ASSERT_EQ(pool.Append(u""), 1);
    ASSERT_EQ(pool.Append(u"three"), 1);
    const char16_t* three = pool.Current();

    pool.Rewind();
    const std::u16string expected[] = {u"one", u"", u"three"};
    int seen = 0;
    for (; pool.HasCurrent(); pool.Next()) {
        ASSERT_LT(seen, 3);
        EXPECT_EQ(std::u16string(pool.Current()), expected[seen++]);
    }
    EXPECT_EQ(seen, 3);

    // Seek accepts only the address where a stored string begins, in either direction from the
    // current one.
    EXPECT_EQ(pool.Seek(three), 1);
    EXPECT_EQ(pool.Current(), three);
    EXPECT_EQ(pool.Seek(one), 1);
    EXPECT_EQ(pool.Seek(one + 1), 0);  // inside a string
    EXPECT_EQ(pool.Seek(three + 2), 0);
    EXPECT_EQ(pool.Seek(pool.End()), 0);
    EXPECT_EQ(pool.Seek(nullptr), 0);
}

TEST(StringPool, FillFreeSpaceDirectly) {
    StringPool pool;
    pool.Allocate(10);
    ASSERT_EQ(pool.Append(u"hd"), 1);
    char16_t* write = pool.End();
    ASSERT_EQ(pool.Remaining(), 8);
    const std::u16string lines(u"ab\0cd", 5);  // what a reader stores: two lines cut apart
    for (size_t i = 0; i < lines.size(); ++i) write[i] = lines[i];
    // The five units include the zero between the lines; the extra one covers the terminator of
    // "cd". The test never writes that unit, so the free space must already hold zero there. Of
    // the 8 units left, 2 remain.
    pool.Advance(static_cast<int>(lines.size()) + 1);
    EXPECT_EQ(pool.Remaining(), 2);
    EXPECT_EQ(pool.End(), write + 6);

    pool.Rewind();
    pool.Next();
    EXPECT_EQ(std::u16string(pool.Current()), u"ab");
    pool.Next();
    EXPECT_EQ(std::u16string(pool.Current()), u"cd");
    pool.Next();
    EXPECT_EQ(pool.HasCurrent(), 0);

    pool.Advance(100);  // never beyond the capacity
    EXPECT_EQ(pool.Remaining(), 0);
    EXPECT_EQ(pool.End(), pool.start + pool.capacity);
    EXPECT_EQ(pool.Append(u""), 0);
}

TEST(StringPool, ResetZeroFillsAndKeepsCapacity) {
    StringPool pool;
    pool.Allocate(4);
    ASSERT_EQ(pool.Append(u"abcd"), 1);
    // The buffer itself stays, so a text of the full four units fits again.
    pool.Reset();
    EXPECT_EQ(pool.capacity, 5);
    EXPECT_EQ(pool.End(), pool.start);
    EXPECT_EQ(pool.HasCurrent(), 0);
    for (int i = 0; i < pool.capacity; ++i) EXPECT_EQ(pool.start[i], 0) << i;
    EXPECT_EQ(pool.Append(u"wxyz"), 1);
}

TEST(StringPool, ReleaseAndReallocate) {
    StringPool pool;
    pool.Allocate(4);
    pool.Allocate(8);  // the old buffer is freed
    EXPECT_EQ(pool.capacity, 9);
    pool.Release();
    EXPECT_EQ(pool.start, nullptr);
    EXPECT_EQ(pool.End(), nullptr);
    EXPECT_EQ(pool.Current(), nullptr);
    EXPECT_EQ(pool.capacity, 0);
    // A negative size leaves the pool without a buffer, as after Release.
    pool.Allocate(-1);
    EXPECT_EQ(pool.start, nullptr);
    EXPECT_EQ(pool.capacity, 0);
}

}  // namespace
