/*
 * Checks that memAlloc delivers memory only between memInit and memExit and gives null for a size
 * of 0, and that compacting leaves held blocks and later allocations working.
 */
#include "framework/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MemoryManagerTest, AllocatesFromItsHeapBetweenInitAndExit) {
    memMemoryManagerClass memory;
    EXPECT_EQ(nullptr, memory.memAlloc(16, 0, 0, 0));  // no heap yet
    memory.memInit();
    ASSERT_NE(nullptr, memory.heap());
    EXPECT_EQ(nullptr, memory.memAlloc(0, 0, 0, 0));
    auto* block = static_cast<unsigned char*>(memory.memAlloc(7, 1, 2, 3));
    ASSERT_NE(nullptr, block);
    std::memset(block, 0xAB, 7);
    // Index 6 is the last of the 7 bytes asked for.
    EXPECT_EQ(0xAB, block[6]);
    memory.memFree(block);
    memory.memFree(nullptr);
    // Blocks still held at exit go with the heap.
    EXPECT_NE(nullptr, memory.memAlloc(100, 0, 0, 0));
    memory.memExit();
    EXPECT_EQ(nullptr, memory.heap());
    EXPECT_EQ(nullptr, memory.memAlloc(16, 0, 0, 0));
}

TEST(MemoryManagerTest, CompactLeavesTheHeapUsable) {
    memMemoryManagerClass memory;
    memory.memInit();
    void* kept = memory.memAlloc(64, 0, 0, 0);
    ASSERT_NE(nullptr, kept);
    std::memset(kept, 1, 64);
    // The caller gets no new address from this, so kept must stay where it is with its contents,
    // down to byte 63.
    memory.memCompact();
    EXPECT_EQ(1, static_cast<unsigned char*>(kept)[63]);
    void* after = memory.memAlloc(1 << 20, 0, 0, 0);
    EXPECT_NE(nullptr, after);
    memory.memFree(after);
    memory.memFree(kept);
    memory.memExit();
}

}  // namespace
