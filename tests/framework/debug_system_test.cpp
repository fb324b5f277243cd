/*
 * Checks that dbgInit sets the level back to 4 and leaves no file open although it is given a
 * name, and that the reserved slots take arbitrary arguments.
 */
#include "framework/debug_system.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

TEST(DebugSystemTest, InitResetsTheStateAndKeepsNoFile) {
    TempDir dir;
    dbgDebugClass debug;
    debug.dbgSetLevel(9);
    EXPECT_EQ(9, debug.level());
    debug.dbgInit(u"debug.out");
    EXPECT_EQ(4, debug.level());
    EXPECT_EQ(0, debug.isOpen());
    EXPECT_TRUE(StrIsEmpty(debug.fileName()));
    debug.dbgExit();
    EXPECT_EQ(0, debug.isOpen());
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"debug.out")));
}

TEST(DebugSystemTest, SlotsThatDoNothingAcceptAnything) {
    dbgDebugClass debug;
    // The calls go through the interface, while the level is read from the object behind it.
    dbgIDebugClass& service = debug;
    service.dbgReserved0();
    service.dbgReserved1(1, 2, 3, 4);
    service.dbgReserved2(0, 0, 0);
    service.dbgReserved4(~uintptr_t(0));
    service.dbgSetLevel(2);
    EXPECT_EQ(2, debug.level());
}

}  // namespace
