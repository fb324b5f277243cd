#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/test_files.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::u16string Numbered(int n) { return u"file" + std::u16string(1, static_cast<char16_t>(u'a' + n)) + u".tmp"; }

// The table holds kPlatInterruptPaths paths; a path registered again (in any spelling that names
// the same full path) takes no second place, and a forgotten one makes room.
TEST(PlatformInterruptTest, TheTableHoldsEachPathOnce) {
    TempDir dir;
    for (int n = 0; n < kPlatInterruptPaths; ++n) EXPECT_EQ(1, PlatRemoveOnInterrupt(Numbered(n).c_str())) << n;
    EXPECT_EQ(1, PlatRemoveOnInterrupt(Numbered(3).c_str()));
    EXPECT_EQ(1, PlatRemoveOnInterrupt(dir.Join(Numbered(4)).c_str(), -1));
    EXPECT_EQ(0, PlatRemoveOnInterrupt(u"one.more"));
    EXPECT_EQ(0, PlatRemoveOnInterrupt(u""));

    PlatForgetOnInterrupt(dir.Join(Numbered(7)).c_str());
    EXPECT_EQ(1, PlatRemoveOnInterrupt(u"one.more"));
    EXPECT_EQ(0, PlatRemoveOnInterrupt(u"and.another"));
    PlatForgetOnInterrupt(u"not.registered");
    EXPECT_EQ(0, PlatRemoveOnInterrupt(u"and.another"));

    PlatForgetOnInterrupt(u"one.more");
    for (int n = 0; n < kPlatInterruptPaths; ++n) PlatForgetOnInterrupt(Numbered(n).c_str());
    EXPECT_EQ(1, PlatRemoveOnInterrupt(u"and.another"));
    PlatForgetOnInterrupt(u"and.another");
}

#ifndef _WIN32
// In a child process: the files registered when the signal comes are removed, a file forgotten
// and a file never registered stay, the message goes to stderr and the status is 128 + the
// signal. A signal held back is handled at the release, after the file made meanwhile is
// registered.
TEST(PlatformInterruptTest, ASignalRemovesTheRegisteredFilesAndEndsTheProcess) {
    TempDir dir;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        for (const char16_t* name : {u"kept.txt", u"forgotten.tmp", u"removed.tmp", u"held.tmp"})
            ASSERT_TRUE(WriteBytes(name, AsciiBytes("x")));
        int errors[2];
        ASSERT_EQ(0, pipe(errors));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(errors[1], STDERR_FILENO);
            PlatHandleInterrupts(u"interrupted\n");
            PlatRemoveOnInterrupt(u"removed.tmp");
            PlatRemoveOnInterrupt(u"forgotten.tmp");
            PlatForgetOnInterrupt(u"forgotten.tmp");
            PlatHoldInterrupts();
            raise(signal);
            PlatRemoveOnInterrupt(u"held.tmp");
            PlatReleaseInterrupts();
            _exit(0);  // not reached: the handler ends the process
        }
        close(errors[1]);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        char text[64] = {};
        const ssize_t n = read(errors[0], text, sizeof text - 1);
        close(errors[0]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(128 + signal, WEXITSTATUS(status));
        EXPECT_EQ("interrupted\n", std::string(text, n > 0 ? static_cast<size_t>(n) : 0));
        EXPECT_TRUE(FileExistsForTest(u"kept.txt"));
        EXPECT_TRUE(FileExistsForTest(u"forgotten.tmp"));
        EXPECT_FALSE(FileExistsForTest(u"removed.tmp"));
        EXPECT_FALSE(FileExistsForTest(u"held.tmp"));
    }

    // With nothing registered (before the work or after it) the message is not said.
    int errors[2];
    ASSERT_EQ(0, pipe(errors));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(errors[1], STDERR_FILENO);
        PlatHandleInterrupts(u"interrupted\n");
        PlatRemoveOnInterrupt(u"kept.txt");
        PlatForgetOnInterrupt(u"kept.txt");
        raise(SIGINT);
        _exit(0);
    }
    close(errors[1]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    char text[64] = {};
    EXPECT_EQ(0, read(errors[0], text, sizeof text - 1));
    close(errors[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(130, WEXITSTATUS(status));
    EXPECT_TRUE(FileExistsForTest(u"kept.txt"));
}
#endif

}  // namespace
