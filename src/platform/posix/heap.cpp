// A private heap on POSIX: blocks from malloc, linked so that destroying the heap frees them all.
#include <cstdlib>
#include <mutex>

#include "platform/platform.h"

namespace {

// The header sits in the same malloc block as the caller's bytes, which start at data and run on
// past its declared single element. The alignment of data keeps them on a 16-byte boundary.
struct Block {
    Block* next;
    Block* prev;
    size_t size;
    alignas(16) unsigned char data[1];
};

struct Heap {
    std::mutex lock;
    Block* head = nullptr;
};

// Valid only for a pointer that PlatHeapAlloc returned, since it steps back by the fixed distance
// from data to the header.
Block* BlockOf(void* data) {
    return reinterpret_cast<Block*>(static_cast<unsigned char*>(data) - offsetof(Block, data));
}

}  // namespace

void* PlatHeapCreate() { return new (std::nothrow) Heap; }

void* PlatHeapAlloc(void* handle, size_t size) {
    auto* heap = static_cast<Heap*>(handle);
    // Without this bound a huge size would wrap the sum below and yield a block that is too small.
    if (!heap || size > SIZE_MAX - sizeof(Block)) return nullptr;
    auto* block = static_cast<Block*>(malloc(sizeof(Block) + size));
    if (!block) return nullptr;
    block->size = size;
    std::lock_guard<std::mutex> guard(heap->lock);
    block->prev = nullptr;
    block->next = heap->head;
    if (heap->head) heap->head->prev = block;
    heap->head = block;
    return block->data;
}

void PlatHeapFree(void* handle, void* data) {
    auto* heap = static_cast<Heap*>(handle);
    if (!heap || !data) return;
    Block* block = BlockOf(data);
    {
        // The lock covers just the unlinking; the block is out of the list before it is freed.
        std::lock_guard<std::mutex> guard(heap->lock);
        if (block->prev) block->prev->next = block->next;
        else heap->head = block->next;
        if (block->next) block->next->prev = block->prev;
    }
    free(block);
}

// malloc coalesces on its own; nothing to report.
size_t PlatHeapCompact(void*) { return 0; }

// Takes no lock, so no other thread may still be using the heap. Blocks not yet freed go with it,
// and their pointers die.
void PlatHeapDestroy(void* handle) {
    auto* heap = static_cast<Heap*>(handle);
    if (!heap) return;
    for (Block* b = heap->head; b;) {
        Block* next = b->next;
        free(b);
        b = next;
    }
    delete heap;
}
