// A doubly linked list of untyped item pointers with a built-in cursor. The list allocates and
// frees its nodes, never its items: whoever appends an item frees it before its node goes.
// Searches start at the cursor, run to the tail, wrap to the head once, and leave the cursor on
// the hit (null and cursorIndex -1 on a miss).
#pragma once

struct LinkedListNode {
    LinkedListNode* next = nullptr;
    LinkedListNode* previous = nullptr;
    void* item = nullptr;
};

class LinkedList {
public:
    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;
    ~LinkedList() { Clear(); }

    // Adds item at the tail and puts the cursor on it; 1, or 0 when no node can be allocated.
    int Append(void* item);

    // Puts the cursor on the head; returns the new cursorIndex (0, or -1 when empty).
    int First();

    // Moves the cursor to the next node (null past the tail); nothing without a cursor.
    void Next();

    // Searches for an item that is, or begins with, a NUL-terminated string equal to name by
    // the ASCII case rule. An empty name or an empty list returns 0 with the cursor untouched.
    int FindByName(const char16_t* name);

    // 1 when the list holds an item FindByName would find; the cursor is neither used nor moved.
    int HoldsName(const char16_t* name) const;

    // The same search for items whose first field points to their name (a standard-layout
    // struct whose first member is a const char16_t*), as option sections and keys are: the
    // name is read through that pointer, and an item whose pointer is null matches nothing.
    // FindByName would read the pointer's own bytes as text there.
    int FindByNamePointer(const char16_t* name);

    // Searches with match(item) for non-null items; an empty list returns 0, cursor untouched.
    template <class Match>
    int Find(Match match) {
        if (count <= 0) return 0;
        if (!cursor) {
            cursor = head;
            cursorIndex = 0;
        }
        const int start = cursorIndex;
        for (LinkedListNode* n = cursor; n; n = n->next, ++cursorIndex)
            if (n->item && match(n->item)) return Hit(n);
        cursorIndex = 0;
        for (LinkedListNode* n = head; n && cursorIndex < start; n = n->next, ++cursorIndex)
            if (n->item && match(n->item)) return Hit(n);
        cursor = nullptr;
        cursorIndex = -1;
        return 0;
    }

    // Unlinks and frees the cursor node (not its item). The cursor moves to the following node,
    // or to the one before when the tail was removed. Requires a cursor.
    void RemoveAtCursor();

    // Frees every node (not the items); the list is empty afterwards.
    void Clear();

    // The item at the cursor, or null.
    void* CurrentItem() const { return cursor ? cursor->item : nullptr; }

    LinkedListNode* cursor = nullptr;
    LinkedListNode* head = nullptr;
    LinkedListNode* tail = nullptr;
    int count = 0;
    int cursorIndex = -1;

private:
    // The rule of FindByName: item is, or begins with, a string equal to name (ASCII case rule).
    static bool IsNamed(const void* item, const char16_t* name);
    int Hit(LinkedListNode* node) {
        cursor = node;
        return 1;
    }
};
