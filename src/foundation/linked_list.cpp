/*
 * Keeps the links of a doubly linked list, its count and its cursor in step as nodes come and go.
 * Name searches wrap a comparison in a small match function and hand it to Find, which leaves the
 * cursor on the hit. A caller can therefore search first and then call RemoveAtCursor on the node
 * found.
 */
#include "foundation/linked_list.h"

#include <new>

#include "foundation/strings.h"

int LinkedList::Append(void* item) {
    auto* node = new (std::nothrow) LinkedListNode;
    if (!node) return 0;
    node->item = item;
    node->previous = tail;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    ++count;
    cursor = node;
    cursorIndex = count - 1;
    return 1;
}

int LinkedList::First() {
    cursor = head;
    cursorIndex = head ? 0 : -1;
    return cursorIndex;
}

void LinkedList::Next() {
    if (!cursor) return;
    cursor = cursor->next;
    // Stepping off the tail leaves cursorIndex equal to count with a null cursor; the next Find
    // then restarts at the head with index 0.
    ++cursorIndex;
}

bool LinkedList::IsNamed(const void* item, const char16_t* name) {
    return StrEquals(static_cast<const char16_t*>(item), name, 0) == 1;
}

int LinkedList::FindByName(const char16_t* name) {
    if (count <= 0 || StrIsEmpty(name)) return 0;
    return Find([name](void* item) { return IsNamed(item, name); });
}

int LinkedList::HoldsName(const char16_t* name) const {
    if (StrIsEmpty(name)) return 0;
    for (const LinkedListNode* node = head; node; node = node->next)
        if (node->item && IsNamed(node->item, name)) return 1;
    return 0;
}

int LinkedList::FindByNamePointer(const char16_t* name) {
    if (count <= 0 || StrIsEmpty(name)) return 0;
    return Find([name](void* item) {
        const char16_t* itemName = *static_cast<const char16_t* const*>(item);
        return itemName && StrEquals(itemName, name, 0) == 1;
    });
}

void LinkedList::RemoveAtCursor() {
    LinkedListNode* node = cursor;
    if (!node) return;
    if (node->previous)
        node->previous->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        tail = node->previous;
    // With three nodes, removing index 1 keeps cursorIndex at 1, while removing the tail at index
    // 2 gives 1. Removing the last remaining node gives a null cursor and -1.
    if (node->next) {
        cursor = node->next;  // the follower takes the removed node's position
    } else {
        cursor = node->previous;
        --cursorIndex;
    }
    --count;
    delete node;
}

void LinkedList::Clear() {
    LinkedListNode* node = head;
    while (node) {
        // The link is read before the node that holds it is freed.
        LinkedListNode* following = node->next;
        delete node;
        node = following;
    }
    head = tail = cursor = nullptr;
    count = 0;
    cursorIndex = -1;
}
