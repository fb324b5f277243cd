/*
 * Keeps pointers in a slot block that is either sized once by Reserve or started by Append and
 * doubled as needed. Both searches go through IndexOfString, which reads items as UTF-16 strings,
 * so they suit just arrays that hold such strings. Append and FindString move the cursor, and the
 * next FindString starts from it.
 */
#include "catalog/pointer_array.h"

#include <cstring>

#include "catalog/catalog_format.h"
#include "foundation/memory.h"
#include "foundation/strings.h"

namespace {

constexpr int kFirstCapacity = 8;

void** AllocSlots(int n) {
    void** slots = static_cast<void**>(AllocMemory(static_cast<size_t>(n) * sizeof(void*)));
    if (slots) std::memset(slots, 0, static_cast<size_t>(n) * sizeof(void*));
    return slots;
}

}  // namespace

void PointerArray::Reserve(int n) {
    Release();
    fixedSize = 1;
    if (n <= 0 || n >= kCatalogListLimit) return;
    items = AllocSlots(n);
    if (items) capacity = n;
}

int PointerArray::Append(void* item) {
    if (!items) {
        items = AllocSlots(kFirstCapacity);
        if (!items) return 0;
        capacity = kFirstCapacity;
        count = 0;
        fixedSize = 0;
    } else if (count >= capacity) {
        // From 8 slots growth runs 16, 32 and so on to 32768; the next doubling, 65536, is past
        // the limit and is refused.
        const int doubled = capacity * 2;
        if (fixedSize || doubled >= kCatalogListLimit) return 0;
        void** grown = AllocSlots(doubled);
        if (!grown) return 0;
        std::memcpy(grown, items, static_cast<size_t>(count) * sizeof(void*));
        FreeMemory(items);
        items = grown;
        capacity = doubled;
    }
    items[count] = item;
    cursor = count;
    ++count;
    return 1;
}

int PointerArray::FindString(const char16_t* key) {
    cursor = IndexOfString(key, cursor >= 0 && cursor < count ? cursor : 0);
    return cursor >= 0 ? 1 : 0;
}

int PointerArray::IndexOfString(const char16_t* key, int start) const {
    if (StrIsEmpty(key) || count <= 0) return -1;
    for (int k = 0; k < count; ++k) {
        // With start 3 and count 5 the order is 3, 4, 0, 1, 2.
        const int i = (start + k) % count;
        if (StrEquals(static_cast<const char16_t*>(items[i]), key, 0)) return i;
    }
    return -1;
}

void PointerArray::Release() {
    FreeMemory(items);
    items = nullptr;
    cursor = -1;
    count = 0;
    capacity = 0;
}
