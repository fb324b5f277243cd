// The allocator of every raw buffer and heap string. Memory from AllocMemory is released only
// with FreeMemory, by the code that took it.
#pragma once

#include <cstddef>

// Returns a block of count bytes (not zero-filled), or null when memory runs out.
void* AllocMemory(size_t count);

// Releases a block from AllocMemory; null is allowed.
void FreeMemory(void* block);
