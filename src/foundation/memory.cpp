/*
 * Passes allocation and release straight to malloc and free.
 */
#include "foundation/memory.h"

#include <cstdlib>

void* AllocMemory(size_t count) { return std::malloc(count); }

void FreeMemory(void* block) { std::free(block); }
