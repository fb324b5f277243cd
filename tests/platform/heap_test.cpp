/*
 * Exercises the private heap: blocks keep their contents while others are freed, destroying the
 * heap takes what is left, and null or oversized requests are handled without a crash.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace {

TEST(PlatformHeapTest, BlocksAreUsableAndDestroyTakesTheRest) {
    void* heap = PlatHeapCreate();
    ASSERT_NE(nullptr, heap);
    unsigned char* blocks[32];
    for (int i = 0; i < 32; ++i) {
        blocks[i] = static_cast<unsigned char*>(PlatHeapAlloc(heap, 100 + i));
        ASSERT_NE(nullptr, blocks[i]);
        std::memset(blocks[i], i, 100 + i);
    }
    for (int i = 0; i < 32; i += 2) PlatHeapFree(heap, blocks[i]);  // out of order, from the middle
    // Block i holds 100 + i bytes of value i, so index 99 + i is its last byte: 130 for block 31.
    for (int i = 1; i < 32; i += 2) EXPECT_EQ(i, blocks[i][99 + i]) << i;
    PlatHeapFree(heap, blocks[31]);
    PlatHeapFree(heap, nullptr);
    PlatHeapCompact(heap);
    EXPECT_NE(nullptr, PlatHeapAlloc(heap, 0));
    PlatHeapDestroy(heap);  // the odd blocks still held go with it
    PlatHeapDestroy(nullptr);
}

TEST(PlatformHeapTest, NullHeapAndHugeRequests) {
    EXPECT_EQ(nullptr, PlatHeapAlloc(nullptr, 16));
    void* heap = PlatHeapCreate();
    // So close to SIZE_MAX, adding more than 8 bytes of bookkeeping would wrap to a tiny size.
    EXPECT_EQ(nullptr, PlatHeapAlloc(heap, SIZE_MAX - 8));
    PlatHeapDestroy(heap);
}

}  // namespace
