// The fault-injection seam and the last error: each kind of call fails when armed, with the
// chosen error and its text, and a real failure of the system is mapped the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

TEST(FaultSeamTest, TheNthWriteFailsAndTheErrorIsKept) {
    TempDir dir;
    const int fd = PlatFileOpen(u"f.bin", kPlatWrite | kPlatCreate, kPlatShareAll);
    ASSERT_GE(fd, 0);
    {
        // The second argument counts writes from the moment of arming: with 2, "abc" passes and
        // "def" is refused. The final false makes it a single fault, so "ghi" passes again.
        InjectedFault fault(kPlatCallWrite, 2, kPlatErrNoSpace, false);
        PlatClearLastError();
        EXPECT_EQ(3, PlatFileWrite(fd, "abc", 3));
        EXPECT_EQ(kPlatErrNone, PlatLastError());
        EXPECT_EQ(-1, PlatFileWrite(fd, "def", 3));
        EXPECT_EQ(kPlatErrNoSpace, PlatLastError());
        EXPECT_EQ(std::u16string(u"no space left on the device"), PlatErrorText(PlatLastError()));
        EXPECT_EQ(3, PlatFileWrite(fd, "ghi", 3));  // one fault only
        // The refused write is counted too: "abc", "def" and "ghi" make 3.
        EXPECT_EQ(3, PlatCallCount(kPlatCallWrite));
    }
    {
        // Counting starts anew with each armed fault, so 1 means the write of "x", although three
        // writes came before it on this descriptor.
        InjectedFault fault(kPlatCallWrite, 1, kPlatErrIo, true);
        EXPECT_EQ(-1, PlatFileWrite(fd, "x", 1));
        EXPECT_EQ(-1, PlatFileWrite(fd, "y", 1));  // a persistent fault stays
        EXPECT_EQ(kPlatErrIo, PlatLastError());
    }
    EXPECT_EQ(1, PlatFileClose(fd));
    // A refused write leaves no bytes and does not move the position, so "ghi" lands directly
    // behind "abc".
    EXPECT_EQ(AsciiBytes("abcghi"), ReadBytes(u"f.bin"));
}

TEST(FaultSeamTest, EveryKindOfCallCanBeMadeToFail) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"a.bin", AsciiBytes("0123456789")));
    ASSERT_TRUE(WriteBytes(u"b.bin", AsciiBytes("old")));
    const int src = PlatFileOpen(u"a.bin", kPlatRead, kPlatShareAll);
    const int dst = PlatFileOpen(u"c.bin", kPlatWrite | kPlatCreate, kPlatShareAll);
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);
    char buffer[4];
    // A kind of call appears twice where different operations depend on it: a copy can fail at its
    // read or its write, a replace at its sync or its rename. Failure is -1 for some functions and
    // 0 for others, so each lambda reduces it to a bool.
    struct Case {
        int call;
        std::function<bool()> fails;  // true when the operation reported the failure
    } cases[] = {
        {kPlatCallOpen, [] { return PlatFileOpen(u"a.bin", kPlatRead, kPlatShareAll) == -1; }},
        {kPlatCallRead, [&] { return PlatFileRead(src, buffer, 4) == -1; }},
        {kPlatCallRead, [&] { return PlatFileCopy(src, 0, dst, 4, nullptr) == -1; }},
        {kPlatCallWrite, [&] { return PlatFileWrite(dst, "ab", 2) == -1; }},
        {kPlatCallWrite, [&] { return PlatFileCopy(src, 0, dst, 4, nullptr) == -1; }},
        {kPlatCallFlush, [&] { return PlatFileFlush(dst) == 0; }},
        {kPlatCallSync, [] { return PlatReplaceFile(u"a.bin", u"b.bin") == 0; }},
        {kPlatCallRename, [] { return PlatReplaceFile(u"a.bin", u"b.bin") == 0; }},
        {kPlatCallRename, [] { return PlatMoveFile(u"a.bin", u"d.bin") == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CallName(c.call));
        InjectedFault fault(c.call, 1, kPlatErrIo, false);
        // Each case injects the same error, so without this a value left by the case before would
        // satisfy the check below.
        PlatClearLastError();
        EXPECT_TRUE(c.fails());
        EXPECT_EQ(kPlatErrIo, PlatLastError());
        // Exactly one call means the operation gave up at the failure. A copy refused with this
        // error does not try again by another way.
        EXPECT_EQ(1, PlatCallCount(c.call));
    }
    {
        // Close comes after the table because the cases there still write to dst.
        InjectedFault fault(kPlatCallClose, 1, kPlatErrIo, false);
        EXPECT_EQ(0, PlatFileClose(dst));
    }
    PlatFileClose(src);
    // Nothing was moved or replaced by the refused calls.
    EXPECT_EQ(AsciiBytes("old"), ReadBytes(u"b.bin"));
    EXPECT_FALSE(FileExistsForTest(u"d.bin"));
    EXPECT_EQ(AsciiBytes("0123456789"), ReadBytes(u"a.bin"));
}

TEST(FaultSeamTest, TheReplaceSyncsTheNewFileBeforeTheRename) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"new.bin", AsciiBytes("new")));
    ASSERT_TRUE(WriteBytes(u"old.bin", AsciiBytes("old")));
    std::vector<int> calls;
    {
        // The trace starts after the two files are written, so their calls are not in it, and the
        // list is taken out before the trace ends.
        CallTrace trace;
        ASSERT_EQ(1, PlatReplaceFile(u"new.bin", u"old.bin"));
        calls = trace.calls();
    }
    const auto sync = std::find(calls.begin(), calls.end(), kPlatCallSync);
    const auto rename = std::find(calls.begin(), calls.end(), kPlatCallRename);
    ASSERT_NE(calls.end(), sync);
    ASSERT_NE(calls.end(), rename);
    // These are the positions of the first sync and the first rename. A missing rename would yield
    // calls.size(), which is above every real position, so the asserts must come first. Were the
    // rename to reach the disk before the data, a crash could leave the target's name on
    // incomplete contents.
    EXPECT_LT(sync - calls.begin(), rename - calls.begin());
    EXPECT_EQ(AsciiBytes("new"), ReadBytes(u"old.bin"));
}

TEST(FaultSeamTest, RealFailuresOfTheSystemAreMappedToo) {
    TempDir dir;
    PlatClearLastError();
    EXPECT_EQ(-1, PlatFileOpen(u"missing.bin", kPlatRead, kPlatShareAll));
    EXPECT_EQ(kPlatErrNotFound, PlatLastError());
    EXPECT_EQ(std::u16string(u"no such file or folder"), PlatErrorText(PlatLastError()));
    ASSERT_TRUE(WriteBytes(u"held.bin", AsciiBytes("x")));
    // The denial holds within the same process too: the second open fails although it would itself
    // share everything.
    const int held = PlatFileOpen(u"held.bin", kPlatRead, kPlatDenyAll);
    ASSERT_GE(held, 0);
    EXPECT_EQ(-1, PlatFileOpen(u"held.bin", kPlatRead, kPlatShareAll));
    EXPECT_EQ(kPlatErrBusy, PlatLastError());
    PlatFileClose(held);
#ifndef _WIN32
    // A device that is always full.
    const int full = PlatFileOpen(u"\\dev\\full", kPlatWrite, kPlatShareAll);
    // Where the device cannot be opened, this part is passed over.
    if (full >= 0) {
        EXPECT_EQ(-1, PlatFileWrite(full, "x", 1));
        EXPECT_EQ(kPlatErrNoSpace, PlatLastError());
        PlatFileClose(full);
    }
#endif
    PlatClearLastError();
    EXPECT_EQ(kPlatErrNone, PlatLastError());
}

}  // namespace
