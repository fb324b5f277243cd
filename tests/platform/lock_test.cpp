// The lock between the runs of two users (POSIX; the suite runs as root and acts as "nobody" in
// a child, or the test skips itself): a lock file another user left and nobody holds is taken,
// one that is held is waited for, and the owner of what stands at a name is told by name.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/other_user.h"
#include "support/test_files.h"

namespace {

// What the other user's attempt gave: 1 the lock, 2 busy, 3 anything else.
int TryTheLock() {
    void* lock = PlatLockAcquire(u"x.LCK", 100);
    const int error = PlatLastError();
    PlatLockRelease(lock);
    return lock ? 1 : error == kPlatErrBusy ? 2 : 3;
}

// A descriptor of the stale lock file, opened by root before the other user's run: the other run
// that could open it.
int g_staleLock = -1;

// Locks the stale file when a file is about to be put in its place: that other run taking the
// lock after the first look at the stale file and before its replacement.
void LockTheStaleFileAtTheReplace(int call) {
    if (call == kPlatCallRename) flock(g_staleLock, LOCK_EX | LOCK_NB);
}

// The names in the current folder.
std::vector<std::string> FolderNames() {
    std::vector<std::string> names;
    if (DIR* folder = opendir(".")) {
        while (const dirent* entry = readdir(folder))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        closedir(folder);
    }
    return names;
}

TEST(PlatformLockTest, AnotherUsersStaleLockIsTakenAndAHeldOneWaitedFor) {
    OtherUser other;
    const std::string why = WhyNoOtherUser(&other);
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(0, chmod(".", 0777));

    // Held by root: the other user neither takes it nor removes it.
    void* held = PlatLockAcquire(u"x.LCK", 0);
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(2, RunAsOtherUser(other, TryTheLock));
    EXPECT_TRUE(FileExistsForTest(u"x.LCK"));
    PlatLockRelease(held);

    // Left by root (0600), held by nobody: taken, and gone once released.
    ASSERT_TRUE(WriteBytes(u"x.LCK", {}));
    ASSERT_EQ(0, chmod("x.LCK", 0600));
    EXPECT_EQ(1, RunAsOtherUser(other, TryTheLock));
    EXPECT_TRUE(FolderNames().empty());

    // Not a lock file (it holds data): left alone.
    ASSERT_TRUE(WriteBytes(u"x.LCK", AsciiBytes("data")));
    ASSERT_EQ(0, chmod("x.LCK", 0600));
    EXPECT_EQ(3, RunAsOtherUser(other, TryTheLock));
    EXPECT_EQ(AsciiBytes("data"), ReadBytes(u"x.LCK"));
}

// A stale lock file that another run locks between the first look and the replacement stays in
// place, held, and is waited for; nothing else is left in the folder.
TEST(PlatformLockTest, AStaleLockTakenDuringItsReplacementStaysHeld) {
    OtherUser other;
    const std::string why = WhyNoOtherUser(&other);
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(0, chmod(".", 0777));
    ASSERT_TRUE(WriteBytes(u"x.LCK", {}));
    ASSERT_EQ(0, chmod("x.LCK", 0600));
    struct stat before, after;
    ASSERT_EQ(0, stat("x.LCK", &before));
    g_staleLock = open("x.LCK", O_RDWR);
    ASSERT_GE(g_staleLock, 0);
    const int result = RunAsOtherUser(other, [] {
        PlatSetCallObserver(LockTheStaleFileAtTheReplace);
        return TryTheLock();
    });
    close(g_staleLock);
    EXPECT_EQ(2, result);
    ASSERT_EQ(0, stat("x.LCK", &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(std::vector<std::string>{"x.LCK"}, FolderNames());
}

TEST(PlatformLockTest, TheOwnerOfAFileIsToldByName) {
    OtherUser other;
    const std::string why = WhyNoOtherUser(&other);
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"mine", {}));
    ASSERT_TRUE(WriteBytes(u"theirs", {}));
    ASSERT_EQ(0, chown("theirs", other.uid, other.gid));
    char16_t owner[260];
    ASSERT_EQ(1, PlatFileOwner(u"mine", owner, 260));
    EXPECT_EQ(u"root", std::u16string(owner));
    ASSERT_EQ(1, PlatFileOwner(u"theirs", owner, 260));
    EXPECT_EQ(u"nobody", std::u16string(owner));
    EXPECT_EQ(0, PlatFileOwner(u"missing", owner, 260));
    EXPECT_EQ(u"", std::u16string(owner));
}

}  // namespace
#endif
