/*
 * Opens a file twice with different access and share flags and checks whether the second open is
 * let through. A table covers pairs inside one process, further tests use another spelling of the
 * path and two unrelated files, and outside Windows a forked child makes the second open. The
 * tests work in a TempDir and close what they opened, so no restriction carries over from one step
 * to the next.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "support/test_files.h"

namespace {

constexpr unsigned kR = kPlatRead, kW = kPlatWrite, kRW = kPlatRead | kPlatWrite;

// One pair of opens of the same file; secondOpens is the result expected while the first is still
// open. For example, kR with kPlatDenyWrite and then kW with kPlatShareAll gives false: the writer
// asks for what the first open denies.
struct ShareCase {
    const char* what;
    unsigned firstFlags;
    int firstShare;
    unsigned secondFlags;
    int secondShare;
    bool secondOpens;
};

// The Windows rule: a second open fails when the first does not share what it asks for, or
// when it does not share what the first already has.
const ShareCase kCases[] = {
    {"two readers sharing all", kR, kPlatShareAll, kR, kPlatShareAll, true},
    {"writer after deny-write reader", kR, kPlatDenyWrite, kW, kPlatShareAll, false},
    {"reader after deny-write reader", kR, kPlatDenyWrite, kR, kPlatShareAll, true},
    {"two deny-write readers", kR, kPlatDenyWrite, kR, kPlatDenyWrite, true},
    {"deny-write reader after writer", kW, kPlatShareAll, kR, kPlatDenyWrite, false},
    {"reader after deny-write writer", kW, kPlatDenyWrite, kR, kPlatShareAll, true},
    {"writer after deny-write writer", kW, kPlatDenyWrite, kRW, kPlatShareAll, false},
    {"reader after exclusive reader", kR, kPlatDenyAll, kR, kPlatShareAll, false},
    {"exclusive reader after reader", kR, kPlatShareAll, kR, kPlatDenyAll, false},
    {"writer after exclusive writer", kW, kPlatDenyAll, kW, kPlatShareAll, false},
    {"two writers sharing all", kRW, kPlatShareAll, kW, kPlatShareAll, true},
};

TEST(PlatformShareTest, SecondOpenFollowsWindowsSharingRules) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"f.bin", AsciiBytes("data")));
    for (const ShareCase& c : kCases) {
        int first = PlatFileOpen(u"f.bin", c.firstFlags, c.firstShare);
        ASSERT_GE(first, 0) << c.what;
        int second = PlatFileOpen(u"f.bin", c.secondFlags, c.secondShare);
        EXPECT_EQ(c.secondOpens, second >= 0) << c.what;
        // Closed as well, so that the reopen below meets no other open of the file.
        if (second >= 0) PlatFileClose(second);
        PlatFileClose(first);
        // Closing the first open lifts its restrictions.
        second = PlatFileOpen(u"f.bin", c.secondFlags, c.secondShare);
        // The same flags now succeed, which shows that a refusal above came from the first open
        // and not from the flags themselves.
        EXPECT_GE(second, 0) << c.what;
        PlatFileClose(second);
    }
}

TEST(PlatformShareTest, SameFileByAnotherSpellingConflicts) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(u"Sub"));
    ASSERT_TRUE(WriteBytes(u"Sub\\Report.out", AsciiBytes("r")));
    int reader = PlatFileOpen(u"Sub\\Report.out", kR, kPlatDenyWrite);
    ASSERT_GE(reader, 0);
    // The absolute path in other case still means the same file. kPlatTruncate makes a wrong order
    // visible: truncating before the share check would leave the file empty.
    EXPECT_EQ(-1, PlatFileOpen(dir.Join(u"SUB\\REPORT.OUT").c_str(), kW | kPlatTruncate, kPlatDenyAll));
    PlatFileClose(reader);
    EXPECT_EQ(AsciiBytes("r"), ReadBytes(u"Sub\\Report.out"));  // the refused open truncated nothing
}

TEST(PlatformShareTest, OtherFilesAreIndependent) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"a.bin", AsciiBytes("a")));
    ASSERT_TRUE(WriteBytes(u"b.bin", AsciiBytes("b")));
    int a = PlatFileOpen(u"a.bin", kR, kPlatDenyAll);
    ASSERT_GE(a, 0);
    // Both opens deny everything, so success here shows that a denial belongs to one file only.
    int b = PlatFileOpen(u"b.bin", kRW, kPlatDenyAll);
    EXPECT_GE(b, 0);
    PlatFileClose(b);
    PlatFileClose(a);
}

#ifndef _WIN32
// What an open of path by a child process gives: 1 opened, 0 refused.
int OpenInChild(const char16_t* path, unsigned flags, int shareMode) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = PlatFileOpen(path, flags, shareMode);
        // _exit ends the child at once: it neither returns into the test nor runs the exit
        // handlers copied from the parent.
        _exit(fd >= 0 ? 1 : 0);
    }
    int status = 0;
    // A failed fork or wait, or a child ended by a signal, gives -1, which matches neither
    // expected value and so fails the caller's check.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(PlatformShareTest, AnotherProcessIsRefusedToo) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"f.bin", AsciiBytes("data")));
    int reader = PlatFileOpen(u"f.bin", kR, kPlatDenyWrite);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(0, OpenInChild(u"f.bin", kW, kPlatShareAll));
    EXPECT_EQ(1, OpenInChild(u"f.bin", kR, kPlatShareAll));
    PlatFileClose(reader);
    EXPECT_EQ(1, OpenInChild(u"f.bin", kW, kPlatShareAll));

    int writer = PlatFileOpen(u"f.bin", kW, kPlatShareAll);
    ASSERT_GE(writer, 0);
    // The other half of the rule: the child's own share mode denies the write access that the
    // parent already has.
    EXPECT_EQ(0, OpenInChild(u"f.bin", kR, kPlatDenyWrite));
    EXPECT_EQ(1, OpenInChild(u"f.bin", kR, kPlatShareAll));
    PlatFileClose(writer);
}
#endif

}  // namespace
