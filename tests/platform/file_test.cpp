#include <gtest/gtest.h>

#include "foundation/strings.h"
#include "platform/platform.h"
#include "support/test_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

TEST(PlatformFileTest, ReadWriteSeekSize) {
    TempDir dir;
    int fd = PlatFileOpen(u"f.bin", kPlatRead | kPlatWrite | kPlatCreate | kPlatTruncate, kPlatDenyWrite);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(6, PlatFileWrite(fd, "abcdef", 6));
    EXPECT_EQ(6, PlatFileSize(fd));
    EXPECT_EQ(2, PlatFileSeek(fd, 2, 0));
    char buf[8] = {};
    EXPECT_EQ(4, PlatFileRead(fd, buf, 8));  // a short read is not an error
    EXPECT_STREQ("cdef", buf);
    EXPECT_EQ(0, PlatFileRead(fd, buf, 8));
    EXPECT_EQ(4, PlatFileSeek(fd, -2, 2));
    EXPECT_EQ(5, PlatFileSeek(fd, 1, 1));
    EXPECT_EQ(1, PlatFileFlush(fd));
    EXPECT_EQ(1, PlatFileClose(fd));
    EXPECT_EQ(0, PlatFileClose(-1));
    EXPECT_EQ(-1, PlatFileRead(-1, buf, 1));
}

TEST(PlatformFileTest, CopyBetweenDescriptors) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"src.bin", AsciiBytes("0123456789")));
    int src = PlatFileOpen(u"src.bin", kPlatRead, kPlatDenyWrite);
    int dst = PlatFileOpen(u"dst.bin", kPlatWrite | kPlatCreate | kPlatTruncate, kPlatDenyAll);
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);
    ASSERT_EQ(1, PlatFileSeek(src, 1, 0));
    ASSERT_EQ(2, PlatFileWrite(dst, "ab", 2));
    int64_t copied = -1;
    EXPECT_EQ(1, PlatFileCopy(src, 3, dst, 4, &copied));
    EXPECT_EQ(4, copied);
    EXPECT_EQ(1, PlatFileSeek(src, 0, 1));  // the source's position is untouched
    EXPECT_EQ(0, PlatFileCopy(src, 8, dst, 5, &copied));  // the source ends after two bytes
    EXPECT_EQ(2, copied);
    EXPECT_EQ(1, PlatFileCopy(src, 0, dst, 0, &copied));
    EXPECT_EQ(-1, PlatFileCopy(-1, 0, dst, 1, &copied));
    EXPECT_EQ(-1, PlatFileCopy(src, 0, -1, 1, nullptr));
    PlatFileClose(src);
    PlatFileClose(dst);
    EXPECT_EQ(AsciiBytes("ab345689"), ReadBytes(u"dst.bin"));
}

TEST(PlatformFileTest, MissingFileAndFolderFail) {
    TempDir dir;
    EXPECT_EQ(-1, PlatFileOpen(u"none.bin", kPlatRead, kPlatShareAll));
    EXPECT_EQ(-1, PlatFileOpen(u"", kPlatRead, kPlatShareAll));
    ASSERT_EQ(1, PlatCreateDir(u"sub"));
    EXPECT_EQ(0, PlatCreateDir(u"sub"));  // exists already
    EXPECT_EQ(-1, PlatFileOpen(u"sub", kPlatRead, kPlatShareAll));
    PlatPathStat info;
    ASSERT_EQ(1, PlatPathInfo(u"sub", &info));
    EXPECT_EQ(1, info.isDirectory);
    EXPECT_EQ(0, PlatPathInfo(u"none.bin", &info));
}

TEST(PlatformFileTest, BackslashPathsAndLetterCase) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(u"Sub"));
    ASSERT_TRUE(WriteBytes(u"Sub\\Data.cat", AsciiBytes("xyz")));
    EXPECT_EQ(AsciiBytes("xyz"), ReadBytes(u".\\sub\\DATA.CAT"));
    int fd = PlatFileOpen(u".\\SUB\\data.CAT", kPlatRead, kPlatShareAll);
    EXPECT_GE(fd, 0);
    PlatFileClose(fd);
    // A new file keeps the name as written, in the folder found regardless of case.
    ASSERT_TRUE(WriteBytes(u"SUB\\New.Txt", AsciiBytes("n")));
    EXPECT_TRUE(FileExistsForTest(dir.Join(u"Sub\\New.Txt")));
}

// kPlatAsWritten: the folders are found regardless of case as usual, the last component is
// taken as written. On Windows the file system itself ignores case, so the existing file opens.
TEST(PlatformFileTest, AsWrittenTakesTheLastComponentAsWritten) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(u"Sub"));
    ASSERT_TRUE(WriteBytes(u"Sub\\Data.cat", AsciiBytes("xyz")));
    const int fd = PlatFileOpen(u"SUB\\DATA.CAT", kPlatWrite | kPlatCreate | kPlatAsWritten, kPlatShareAll);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(1, PlatFileWrite(fd, "n", 1));
    PlatFileClose(fd);
    EXPECT_TRUE(FileExistsForTest(dir.Join(u"Sub\\DATA.CAT")));
#ifdef _WIN32
    EXPECT_EQ(AsciiBytes("nyz"), ReadBytes(u"Sub\\Data.cat"));
#else
    EXPECT_EQ(AsciiBytes("xyz"), ReadBytes(u"Sub\\Data.cat"));  // a second file beside it
    EXPECT_EQ(AsciiBytes("n"), ReadBytes(u"Sub\\DATA.CAT"));
#endif
}

// What stands at a name, the name itself described: kind, a second name, a link.
TEST(PlatformFileTest, EntryInfoTellsWhatStandsAtAName) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"one.bin", AsciiBytes("abc")));
    ASSERT_EQ(1, PlatCreateDir(u"sub"));
    PlatPathStat info{};
    ASSERT_EQ(1, PlatEntryInfo(u"one.bin", &info));
    EXPECT_EQ(kPlatEntryFile, info.kind);
    EXPECT_EQ(3, info.size);
    EXPECT_EQ(1, info.linkCount);
    EXPECT_EQ(0, info.isLink);
    ASSERT_EQ(1, PlatEntryInfo(u"sub", &info));
    EXPECT_EQ(kPlatEntryFolder, info.kind);
    EXPECT_EQ(0, PlatEntryInfo(u"none.bin", &info));
#ifndef _WIN32
    ASSERT_EQ(0, link("one.bin", "two.bin"));
    ASSERT_EQ(0, symlink("one.bin", "to-one"));
    ASSERT_EQ(0, symlink("nothing", "to-nothing"));
    ASSERT_EQ(1, PlatEntryInfo(u"two.bin", &info));
    EXPECT_EQ(2, info.linkCount);
    ASSERT_EQ(1, PlatEntryInfo(u"to-one", &info));
    EXPECT_EQ(1, info.isLink);
    EXPECT_EQ(kPlatEntryFile, info.kind);
    ASSERT_EQ(1, PlatEntryInfo(u"to-nothing", &info));
    EXPECT_EQ(kPlatEntryBroken, info.kind);
#endif
}

// A lock has one holder at a time; its file goes when it is released; anything but an empty
// plain file at its name is neither taken nor removed.
TEST(PlatformFileTest, LocksHaveOneHolderAndLeaveNoFile) {
    TempDir dir;
    void* held = PlatLockAcquire(u"x.LCK", 0);
    ASSERT_NE(nullptr, held);
    PlatClearLastError();
    EXPECT_EQ(nullptr, PlatLockAcquire(u"x.LCK", 50));
    EXPECT_EQ(kPlatErrBusy, PlatLastError());
    PlatLockRelease(held);
    EXPECT_FALSE(FileExistsForTest(u"x.LCK"));
    void* again = PlatLockAcquire(u"x.LCK", 0);
    EXPECT_NE(nullptr, again);
    PlatLockRelease(again);

    ASSERT_TRUE(WriteBytes(u"x.LCK", AsciiBytes("data")));
    PlatClearLastError();
    EXPECT_EQ(nullptr, PlatLockAcquire(u"x.LCK", 0));
    EXPECT_EQ(kPlatErrExists, PlatLastError());
    EXPECT_EQ(AsciiBytes("data"), ReadBytes(u"x.LCK"));
    ASSERT_EQ(1, PlatDeleteFile(u"x.LCK"));
    ASSERT_EQ(1, PlatCreateDir(u"x.LCK"));
    EXPECT_EQ(nullptr, PlatLockAcquire(u"x.LCK", 0));
    EXPECT_EQ(1, PlatRemoveDir(u"x.LCK"));
}

// A temporary file held open, no other open allowed, takes its target's place while still held.
TEST(PlatformFileTest, AHeldFileReplacesItsTargetWhileHeld) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"target.bin", AsciiBytes("old")));
    const int fd = PlatFileOpen(u"new.tmp", kPlatWrite | kPlatCreate | kPlatExclusive | kPlatRenameWhileOpen, kPlatDenyAll);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, PlatFileWrite(fd, "new", 3));
    EXPECT_EQ(-1, PlatFileOpen(u"new.tmp", kPlatRead, kPlatShareAll));  // held
    PlatResetCalls();
    EXPECT_EQ(1, PlatReplaceFileHeld(fd, u"new.tmp", u"target.bin"));
#ifdef _WIN32
    EXPECT_EQ(0, PlatCallCount(kPlatCallOpen));  // renamed through the open that held it
#endif
    PlatResetCalls();
    EXPECT_EQ(AsciiBytes("new"), ReadBytes(u"target.bin"));
    EXPECT_FALSE(FileExistsForTest(u"new.tmp"));
}

TEST(PlatformFileTest, CurrentDirectoryRoundTrip) {
    TempDir dir;
    char16_t here[260];
    ASSERT_EQ(1, PlatGetCurrentDir(here, 260));
    ASSERT_EQ(1, PlatCreateDir(u"inner"));
    ASSERT_EQ(1, PlatSetCurrentDir(u"INNER"));
    char16_t inner[260];
    ASSERT_EQ(1, PlatGetCurrentDir(inner, 260));
    // Windows keeps the letter case the folder was entered with.
    EXPECT_EQ(1, StrEquals((std::u16string(here) + u"\\inner").c_str(), inner, 0)) << Narrow(inner);
    EXPECT_EQ(0, PlatSetCurrentDir(u"nowhere"));
    ASSERT_EQ(1, PlatSetCurrentDir(u".."));
    char16_t back[260];
    PlatGetCurrentDir(back, 260);
    EXPECT_EQ(std::u16string(here), std::u16string(back));
}

TEST(PlatformFileTest, LocalTimeAndExecutablePath) {
    PlatLocalTime t;
    PlatGetLocalTime(&t);
    EXPECT_GE(t.year, 2000);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.day >= 1 && t.day <= 31);
    char16_t exe[260];
    ASSERT_EQ(1, PlatExecutablePath(exe, 260));
    EXPECT_NE(std::u16string::npos, std::u16string(exe).find(u"test_platform"));
}

TEST(PlatformTextTest, AnsiCodePageIsWindows1252) {
    const char text[] = "A\x80\xE9\x9F";
    char16_t out[4];
    ASSERT_EQ(4, PlatAnsiToUtf16(text, 4, out, 4));
    EXPECT_EQ(u'A', out[0]);
    EXPECT_EQ(char16_t(0x20AC), out[1]);
    EXPECT_EQ(char16_t(0x00E9), out[2]);
    EXPECT_EQ(char16_t(0x0178), out[3]);
    EXPECT_EQ(2, PlatAnsiToUtf16(text, 4, out, 2));
}

TEST(PlatformWildcardTest, WindowsRules) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        int match;
    } cases[] = {
        {u"*.*", u"README", 1},   {u"*.*", u"a.txt", 1},     {u"*", u"x", 1},
        {u"*.TXT", u"a.txt", 1},  {u"*.txt", u"a.txt.bak", 0}, {u"?.cat", u"a.cat", 1},
        {u"?.cat", u"ab.cat", 0}, {u"a*b", u"axxb", 1},      {u"a*b", u"axxc", 0},
        {u"DATA.*", u"data", 1},  {u"*.lst", u"x.lst", 1},   {u"", u"x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.match, PlatWildcardMatch(c.pattern, c.name)) << Narrow(c.pattern) << " " << Narrow(c.name);
}

#ifndef _WIN32
// The mode a file has after PlatFileOpen: a new file gets 0666 less the umask, a temporary one
// 0600; an existing file keeps its mode unless it is opened as a temporary one.
TEST(PlatformFileTest, ModesOfNewAndTemporaryFiles) {
    struct Case {
        unsigned flags;
        mode_t umask;
        int existing;  // the mode of the file before the open, or -1 when there is none
        mode_t expected;
    };
    const unsigned create = kPlatWrite | kPlatCreate | kPlatTruncate;
    const Case cases[] = {
        {create, 022, -1, 0644},
        {create, 027, -1, 0640},
        {create, 0, -1, 0666},
        {create | kPlatAppend, 077, -1, 0600},
        {create, 022, 0640, 0640},
        {create | kPlatTemporary, 0, -1, 0600},
        {create | kPlatTemporary | kPlatExclusive, 022, -1, 0600},
        {create | kPlatTemporary, 022, 0644, 0600},
        {kPlatWrite | kPlatTemporary, 022, 0600, 0600},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " umask 0" << std::oct << c.umask);
        PlatDeleteFile(u"f.bin");
        if (c.existing >= 0) {
            ASSERT_TRUE(WriteBytes(u"f.bin", AsciiBytes("x")));
            ASSERT_EQ(0, chmod("f.bin", static_cast<mode_t>(c.existing)));
        }
        const mode_t saved = umask(c.umask);
        const int fd = PlatFileOpen(u"f.bin", c.flags, kPlatDenyAll);
        umask(saved);
        ASSERT_GE(fd, 0);
        PlatFileClose(fd);
        struct stat st;
        ASSERT_EQ(0, stat("f.bin", &st));
        EXPECT_EQ(c.expected, st.st_mode & 07777);
    }
}
#endif

}  // namespace
