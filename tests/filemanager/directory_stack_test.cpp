/*
 * Checks how DirectoryStack grows, refuses, pops and releases heap strings made with StrClone. A
 * successful Push hands the string to the stack, and Pop hands it back to the caller, who frees
 * it.
 */
#include "filemanager/directory_stack.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/strings.h"

namespace {

TEST(DirectoryStackTest, GrowsFromEightByDoublingUpTo16384) {
    DirectoryStack stack;
    EXPECT_EQ(0, stack.capacity);
    ASSERT_EQ(1, stack.Push(StrClone(u"first")));
    EXPECT_EQ(8, stack.capacity);
    // With "first" already stored, seven more strings fill the 8 slots exactly, so the ninth push
    // is the one that doubles the capacity.
    for (int i = 1; i < 8; ++i) ASSERT_EQ(1, stack.Push(StrClone(u"x")));
    EXPECT_EQ(8, stack.capacity);
    ASSERT_EQ(1, stack.Push(StrClone(u"ninth")));
    EXPECT_EQ(16, stack.capacity);
    while (stack.count < 16384) ASSERT_EQ(1, stack.Push(StrClone(u"x")));
    EXPECT_EQ(16384, stack.capacity);
    EXPECT_EQ(0, stack.fixedSize);

    char16_t* extra = StrClone(u"refused");
    // A refused string stays with the caller, so the test has to free it itself.
    EXPECT_EQ(0, stack.Push(extra));  // doubling would reach 32767 or more
    EXPECT_EQ(16384, stack.count);
    StrFree(&extra);
    stack.Release();
    EXPECT_EQ(0, stack.count);
    EXPECT_EQ(0, stack.capacity);
    EXPECT_EQ(nullptr, stack.items);
}

TEST(DirectoryStackTest, PopsMostRecentFirstAndKeepsItsSlots) {
    DirectoryStack stack;
    EXPECT_EQ(nullptr, stack.Pop());
    stack.Push(StrClone(u"a"));
    stack.Push(StrClone(u"b"));
    char16_t* top = stack.Pop();
    EXPECT_EQ(std::u16string(u"b"), top);
    StrFree(&top);
    top = stack.Pop();
    EXPECT_EQ(std::u16string(u"a"), top);
    StrFree(&top);
    EXPECT_EQ(nullptr, stack.Pop());
    EXPECT_EQ(8, stack.capacity);  // storage stays until Release
}

}  // namespace
