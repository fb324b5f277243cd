/*
 * Keeps owned strings in a slot array that doubles when full; popping hands a string over and
 * clears its slot, and releasing pops and frees the rest before the slots.
 */
#include "filemanager/directory_stack.h"

#include "foundation/memory.h"
#include "foundation/strings.h"

int DirectoryStack::Push(char16_t* directory) {
    if (count >= capacity) {
        int grown = capacity == 0 ? kInitialCapacity : capacity * 2;
        if (fixedSize || grown >= kCapacityLimit) return 0;
        // The old array stays in place until the new one is filled, so a failed allocation leaves
        // the stack as it was.
        auto* slots = static_cast<char16_t**>(AllocMemory(sizeof(char16_t*) * static_cast<size_t>(grown)));
        if (!slots) return 0;
        for (int i = 0; i < count; ++i) slots[i] = items[i];
        FreeMemory(items);
        items = slots;
        capacity = grown;
    }
    items[count++] = directory;
    return 1;
}

char16_t* DirectoryStack::Pop() {
    if (count <= 0) return nullptr;
    char16_t* top = items[--count];
    items[count] = nullptr;
    return top;
}

void DirectoryStack::Release() {
    while (count > 0) {
        char16_t* top = Pop();
        StrFree(&top);
    }
    FreeMemory(items);
    items = nullptr;
    capacity = 0;
}
