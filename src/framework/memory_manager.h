// The memory manager ("MEM"): a private heap offered through the interface manager. The
// program's own buffers come from AllocMemory / FreeMemory (foundation/memory.h), never from here.
#pragma once

#include <cstdint>

#include "framework/lock.h"

// The virtual operations in their fixed slot order.
class memIMemoryManagerClass {
public:
    // A block of size bytes (odd sizes rounded up by one), not zero-filled; null for 0 or when
    // the heap cannot supply it. The three further arguments are ignored.
    virtual void* memAlloc(uint32_t size, uintptr_t, uintptr_t, uintptr_t) = 0;
    // Returns a block to the heap; null is ignored.
    virtual void memFree(void* block) = 0;
    virtual void memReserved2(uintptr_t) = 0;
    // Coalesces the heap, then writes once per page into the largest block it can get (at most
    // 64 MiB) and frees it again.
    virtual void memCompact() = 0;
    virtual void memReserved4(uintptr_t) = 0;
};

class memMemoryManagerClass : public memIMemoryManagerClass {
public:
    memMemoryManagerClass() = default;
    memMemoryManagerClass(const memMemoryManagerClass&) = delete;
    memMemoryManagerClass& operator=(const memMemoryManagerClass&) = delete;
    ~memMemoryManagerClass();

    void* memAlloc(uint32_t size, uintptr_t, uintptr_t, uintptr_t) override;
    void memFree(void* block) override;
    void memReserved2(uintptr_t) override {}
    void memCompact() override;
    void memReserved4(uintptr_t) override {}

    // Creates the private heap.
    void memInit();
    // Destroys the private heap with every block still in it.
    void memExit();

    void* heap() const { return heap_; }

private:
    void* heap_ = nullptr;
    RecursiveLock lock_;
};
