/*
 * Tests a doubly linked list that stores plain item pointers and carries its own cursor.
 * Appending, walking, searching and removing all move this cursor, so the tests check the current
 * item together with its index. The items belong to the caller: here they are members of the
 * fixture and outlive the list's use of them. Searches by name read the name from the start of an
 * item, or through a pointer that stands there.
 */
#include "foundation/linked_list.h"

#include <gtest/gtest.h>

namespace {

// An item that begins with its name, as the catalog's list of directory names holds them.
struct Named {
    // Must stay the first member, because FindByName takes the start of an item as its name.
    char16_t name[16];
    int value;
};

class LinkedListTest : public ::testing::Test {
protected:
    Named alpha{u"Alpha", 1};
    Named beta{u"Beta", 2};
    Named gamma{u"Gamma", 3};
    LinkedList list;

    // Leaves the cursor on gamma, at index 2, so tests that need another start call First and
    // Next.
    void AppendThree() {
        ASSERT_EQ(list.Append(&alpha), 1);
        ASSERT_EQ(list.Append(&beta), 1);
        ASSERT_EQ(list.Append(&gamma), 1);
    }
    void ExpectCursor(const Named* item, int index) {
        EXPECT_EQ(list.CurrentItem(), item);
        EXPECT_EQ(list.cursorIndex, index);
    }
};

TEST_F(LinkedListTest, FreshListIsEmpty) {
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.cursorIndex, -1);
    EXPECT_EQ(list.First(), -1);
    // Without a cursor Next must not count up, or the index would drift away from -1.
    list.Next();  // no cursor: no effect
    EXPECT_EQ(list.cursorIndex, -1);
}

TEST_F(LinkedListTest, AppendPutsCursorOnNewTail) {
    AppendThree();
    EXPECT_EQ(list.count, 3);
    ExpectCursor(&gamma, 2);
    EXPECT_EQ(list.head->item, &alpha);
    EXPECT_EQ(list.tail->item, &gamma);
    EXPECT_EQ(list.tail->previous->item, &beta);
    EXPECT_EQ(list.head->previous, nullptr);
    EXPECT_EQ(list.tail->next, nullptr);
}

TEST_F(LinkedListTest, WalkVisitsInOrderAndEndsPastTail) {
    AppendThree();
    const Named* expected[] = {&alpha, &beta, &gamma};
    int seen = 0;
    for (list.First(); list.cursor; list.Next()) {
        ASSERT_LT(seen, 3);
        EXPECT_EQ(list.CurrentItem(), expected[seen]);
        EXPECT_EQ(list.cursorIndex, seen);
        ++seen;
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(list.cursorIndex, 3);  // equals count after walking off the tail
}

// From beta, alpha can only be reached by running past the tail and on from the head. Each hit
// moves the cursor and becomes the start of the next search.
TEST_F(LinkedListTest, FindByNameWrapsAroundFromTheCursor) {
    AppendThree();
    list.First();
    list.Next();
    ExpectCursor(&beta, 1);
    EXPECT_EQ(list.FindByName(u"alpha"), 1);  // ASCII case rule
    ExpectCursor(&alpha, 0);
    EXPECT_EQ(list.FindByName(u"GAMMA"), 1);
    ExpectCursor(&gamma, 2);
    EXPECT_EQ(list.FindByName(u"Beta"), 1);
    ExpectCursor(&beta, 1);
}

// Items whose first field points to their name, as option sections and keys are: the name is
// read through the pointer, with the same walk, case rule and refusals as FindByName.
TEST_F(LinkedListTest, FindByNamePointerReadsTheNameItsFirstFieldPointsTo) {
    struct Pointing {
        const char16_t* name;
        int value;
    };
    // The item without a name sits in the middle, where the cursor is placed, so the search has to
    // step over a null name pointer.
    Pointing first{u"Main", 1}, unnamed{nullptr, 2}, last{u"Other", 3};
    for (Pointing* p : {&first, &unnamed, &last}) ASSERT_EQ(list.Append(p), 1);
    list.First();
    list.Next();
    EXPECT_EQ(list.FindByNamePointer(u"MAIN"), 1);  // from the middle, to the tail, wrapping
    EXPECT_EQ(list.CurrentItem(), &first);
    EXPECT_EQ(list.cursorIndex, 0);
    EXPECT_EQ(list.FindByNamePointer(u"other"), 1);
    EXPECT_EQ(list.CurrentItem(), &last);
    // An empty name is refused before any search, unlike the failed search below, which clears the
    // cursor.
    EXPECT_EQ(list.FindByNamePointer(u""), 0);  // the cursor stays
    EXPECT_EQ(list.CurrentItem(), &last);
    EXPECT_EQ(list.FindByNamePointer(u"Mai"), 0);  // no prefix, and the unnamed item matches nothing
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(list.cursorIndex, -1);
}

TEST_F(LinkedListTest, FindFromNoCursorStartsAtHead) {
    AppendThree();
    list.First();
    // Three steps from the head of three items lead past the tail and leave no cursor.
    for (int i = 0; i < 3; ++i) list.Next();
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(list.FindByName(u"Beta"), 1);
    ExpectCursor(&beta, 1);
}

TEST_F(LinkedListTest, FailedSearchClearsCursor) {
    AppendThree();
    EXPECT_EQ(list.FindByName(u"Delta"), 0);
    ExpectCursor(nullptr, -1);
    EXPECT_EQ(list.cursor, nullptr);
    // The cursor is already cleared here, so this search covers the list from the head and still
    // refuses the shorter name.
    EXPECT_EQ(list.FindByName(u"Alph"), 0);  // a prefix is not a match
}

// A search that is refused, for an empty or null name, keeps the cursor; a search that runs and
// finds nothing clears it.
TEST_F(LinkedListTest, EmptyListOrEmptyNameLeavesCursor) {
    EXPECT_EQ(list.FindByName(u"Alpha"), 0);
    EXPECT_EQ(list.cursorIndex, -1);

    AppendThree();
    list.First();
    list.Next();
    EXPECT_EQ(list.FindByName(u""), 0);
    ExpectCursor(&beta, 1);
    EXPECT_EQ(list.FindByName(nullptr), 0);
    ExpectCursor(&beta, 1);
}

// A null item may be stored and takes up an index, but a search must pass it without reading a
// name from it.
TEST_F(LinkedListTest, SearchSkipsNullItems) {
    ASSERT_EQ(list.Append(nullptr), 1);
    ASSERT_EQ(list.Append(&beta), 1);
    list.First();
    EXPECT_EQ(list.FindByName(u"beta"), 1);
    ExpectCursor(&beta, 1);
}

TEST_F(LinkedListTest, HoldsNameFindsAsFindByNameWithoutTheCursor) {
    ASSERT_EQ(list.Append(nullptr), 1);
    AppendThree();
    list.First();
    list.Next();
    list.Next();
    // The null item holds index 0, so beta is at 2 here rather than 1.
    ExpectCursor(&beta, 2);
    // Finding a name before the cursor shows that the whole list is covered, and the cursor check
    // further down shows that it does not move.
    EXPECT_EQ(list.HoldsName(u"alpha"), 1);  // before the cursor
    EXPECT_EQ(list.HoldsName(u"GAMMA"), 1);
    EXPECT_EQ(list.HoldsName(u"Delta"), 0);
    EXPECT_EQ(list.HoldsName(u"Alph"), 0);  // a prefix is not a match
    EXPECT_EQ(list.HoldsName(u""), 0);
    EXPECT_EQ(list.HoldsName(nullptr), 0);
    ExpectCursor(&beta, 2);
    LinkedList empty;
    EXPECT_EQ(empty.HoldsName(u"Alpha"), 0);
}

TEST_F(LinkedListTest, FindWithOtherMatch) {
    AppendThree();
    // Find hands the bare item pointer to the caller's test, which casts it back and may compare
    // something other than the name.
    EXPECT_EQ(list.Find([](void* item) { return static_cast<Named*>(item)->value == 2; }), 1);
    ExpectCursor(&beta, 1);
    EXPECT_EQ(list.Find([](void* item) { return static_cast<Named*>(item)->value == 9; }), 0);
    ExpectCursor(nullptr, -1);
}

TEST_F(LinkedListTest, RemoveAtCursorOnTailMovesBack) {
    ASSERT_EQ(list.Append(&alpha), 1);
    ASSERT_EQ(list.Append(&beta), 1);
    // The cursor is on beta, the tail. With nothing after it, the cursor falls back to alpha and
    // the index drops from 1 to 0.
    list.RemoveAtCursor();
    EXPECT_EQ(list.count, 1);
    ExpectCursor(&alpha, 0);
    EXPECT_EQ(list.head, list.tail);
    EXPECT_EQ(list.head->next, nullptr);
}

TEST_F(LinkedListTest, RemoveAtCursorOnOnlyItemEmptiesList) {
    ASSERT_EQ(list.Append(&alpha), 1);
    list.RemoveAtCursor();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    ExpectCursor(nullptr, -1);
    list.RemoveAtCursor();  // no cursor: nothing happens
    EXPECT_EQ(list.count, 0);
}

TEST_F(LinkedListTest, RemoveAtCursorInMiddleMovesForward) {
    AppendThree();
    list.First();
    list.Next();
    // Gamma moves up into the place of beta, so the index stays 1 while the item changes.
    list.RemoveAtCursor();
    EXPECT_EQ(list.count, 2);
    ExpectCursor(&gamma, 1);
    EXPECT_EQ(list.head->next, list.tail);
    EXPECT_EQ(list.tail->previous, list.head);

    list.First();
    list.RemoveAtCursor();  // the head
    // With the head gone, gamma is the sole item, and its index goes from 1 to 0.
    ExpectCursor(&gamma, 0);
    EXPECT_EQ(list.head, list.tail);
    EXPECT_EQ(list.head->previous, nullptr);
}

TEST_F(LinkedListTest, ClearEmptiesButKeepsItems) {
    AppendThree();
    list.Clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    ExpectCursor(nullptr, -1);
    EXPECT_EQ(alpha.value, 1);  // items are the caller's
    // A cleared list can be used again, and indexes start over at 0.
    ASSERT_EQ(list.Append(&beta), 1);
    ExpectCursor(&beta, 0);
}

}  // namespace
