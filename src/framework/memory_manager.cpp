/*
 * Wraps a private platform heap: memInit must create it before blocks are requested, and memExit
 * destroys it.
 */
#include "framework/memory_manager.h"

#include <algorithm>

#include "platform/platform.h"

memMemoryManagerClass::~memMemoryManagerClass() { memExit(); }

void memMemoryManagerClass::memInit() {
    LockHold hold(lock_);
    heap_ = PlatHeapCreate();
}

void memMemoryManagerClass::memExit() {
    LockHold hold(lock_);
    PlatHeapDestroy(heap_);
    heap_ = nullptr;
}

void* memMemoryManagerClass::memAlloc(uint32_t size, uintptr_t, uintptr_t, uintptr_t) {
    if (size == 0) return nullptr;
    // Size 7 becomes 8, while 8 stays 8.
    uint64_t even = size + static_cast<uint64_t>(size & 1u);
    return PlatHeapAlloc(heap_, static_cast<size_t>(even));
}

void memMemoryManagerClass::memFree(void* block) {
    if (block) PlatHeapFree(heap_, block);
}

void memMemoryManagerClass::memCompact() {
    LockHold hold(lock_);
    PlatHeapCompact(heap_);
    const uint64_t physical = PlatPhysicalMemory();
    const uint64_t page = static_cast<uint64_t>(std::max(PlatPageSize(), 1));
    // Halved before the first try, so 134217728 starts at 67108864 bytes; each failed allocation
    // halves again, and reaching 0 gives up.
    uint64_t size = std::min<uint64_t>(physical, 134217728u);
    for (;;) {
        size >>= 1;
        if (size == 0) return;
        auto* block = static_cast<unsigned char*>(PlatHeapAlloc(heap_, static_cast<size_t>(size)));
        if (!block) continue;
        // The page size is at least 1, so the offset advances. A one-byte block is not written.
        for (uint64_t offset = 0; offset < size - 1; offset += page) ++block[offset];
        PlatHeapFree(heap_, block);
        return;
    }
}
