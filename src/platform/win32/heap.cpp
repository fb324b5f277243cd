// A private heap on Windows.
#include <windows.h>

#include "platform/platform.h"

// Wrappers over a growable heap whose calls the system serializes; null heaps and blocks are
// passed over, and destroying the heap frees its remaining blocks.
void* PlatHeapCreate() { return HeapCreate(0, 0, 0); }

void* PlatHeapAlloc(void* heap, size_t size) { return heap ? HeapAlloc(heap, 0, size) : nullptr; }

void PlatHeapFree(void* heap, void* block) {
    if (heap && block) HeapFree(heap, 0, block);
}

size_t PlatHeapCompact(void* heap) { return heap ? HeapCompact(heap, 0) : 0; }

void PlatHeapDestroy(void* heap) {
    if (heap) HeapDestroy(heap);
}
