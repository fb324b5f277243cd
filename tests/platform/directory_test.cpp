#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/other_user.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct Listed {
    std::u16string name;
    int isDirectory;
    int64_t size;
    bool operator<(const Listed& o) const { return name < o.name; }
};

// Every entry of a listing except "." and "..", sorted by name; *ok tells whether the listing
// could be started.
std::vector<Listed> List(const char16_t* pattern, bool* ok = nullptr) {
    std::vector<Listed> out;
    void* listing = PlatDirOpen(pattern);
    if (ok) *ok = listing != nullptr;
    if (!listing) return out;
    PlatDirEntry entry;
    while (PlatDirNext(listing, &entry)) {
        std::u16string name = entry.name;
        if (name == u"." || name == u"..") continue;
        out.push_back({name, entry.isDirectory, entry.size});
    }
    PlatDirClose(listing);
    std::sort(out.begin(), out.end());
    return out;
}

std::string Names(const std::vector<Listed>& entries) {
    std::string out;
    for (const Listed& e : entries) out += Narrow(e.name) + (e.isDirectory ? "/ " : " ");
    return out;
}

class PlatformDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteBytes(u"README", AsciiBytes("12345")));
        ASSERT_TRUE(WriteBytes(u"a.txt", AsciiBytes("a")));
        ASSERT_TRUE(WriteBytes(u"B.TXT", AsciiBytes("bb")));
        ASSERT_TRUE(WriteBytes(u"c.txt.bak", AsciiBytes("c")));
        ASSERT_EQ(1, PlatCreateDir(u"sub"));
        ASSERT_TRUE(WriteBytes(u"sub\\x.bin", AsciiBytes("x")));
    }
    TempDir dir_;
};

TEST_F(PlatformDirectoryTest, ListingFollowsWindowsWildcards) {
    struct Case {
        const char16_t* pattern;
        const char* names;
    } cases[] = {
        {u"*.*", "B.TXT README a.txt c.txt.bak sub/ "},
        {u"*", "B.TXT README a.txt c.txt.bak sub/ "},
        {u"*.txt", "B.TXT a.txt "},
        {u"?.TXT", "B.TXT a.txt "},
        {u"readme", "README "},
        {u"sub\\*.*", "x.bin "},
        {u"SUB\\X.BIN", "x.bin "},
        {u"*.cat", ""},
    };
    for (const Case& c : cases) {
        bool ok = false;
        std::vector<Listed> entries = List(c.pattern, &ok);
        EXPECT_TRUE(ok) << Narrow(c.pattern);
        EXPECT_EQ(c.names, Names(entries)) << Narrow(c.pattern);
    }
}

TEST_F(PlatformDirectoryTest, ListingGivesSizesAndFullPatternsWork) {
    std::vector<Listed> entries = List(dir_.Join(u"*.*").c_str());
    ASSERT_EQ(5u, entries.size());
    EXPECT_EQ(2, entries[0].size);  // B.TXT
    EXPECT_EQ(5, entries[1].size);  // README
    EXPECT_EQ(1, entries[4].isDirectory);
    EXPECT_EQ(0, entries[1].isDirectory);
}

TEST_F(PlatformDirectoryTest, ListingOfMissingFolderFails) {
    bool ok = true;
    List(u"nowhere\\*.*", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(nullptr, PlatDirOpen(u""));
    PlatDirClose(nullptr);
}

// A real path fits a buffer of its length and the terminator; one unit less gives nothing.
TEST_F(PlatformDirectoryTest, ARealPathNeedsRoomForItsTerminator) {
    char16_t full[1024];
    ASSERT_EQ(1, PlatRealPath(u"sub", full, 1024));
    const std::u16string real = full;
    ASSERT_FALSE(real.empty());
    std::vector<char16_t> buffer(real.size() + 1, u'x');
    const int length = static_cast<int>(real.size());
    EXPECT_EQ(1, PlatRealPath(u"sub", buffer.data(), length + 1));
    EXPECT_EQ(real, buffer.data());
    EXPECT_EQ(0, PlatRealPath(u"sub", buffer.data(), length));
    EXPECT_EQ(u"", std::u16string(buffer.data()));
}

TEST_F(PlatformDirectoryTest, DeleteRemovesFilesOnly) {
    EXPECT_EQ(1, PlatDeleteFile(u"A.TXT"));  // found regardless of letter case
    EXPECT_FALSE(FileExistsForTest(u"a.txt"));
    EXPECT_EQ(0, PlatDeleteFile(u"a.txt"));
    EXPECT_EQ(0, PlatDeleteFile(u"sub"));
    EXPECT_EQ(1, PlatDeleteFile(u"sub\\x.bin"));
    EXPECT_EQ(1, PlatRemoveDir(u"sub"));
}

TEST_F(PlatformDirectoryTest, MoveRefusesAnExistingName) {
    EXPECT_EQ(0, PlatMoveFile(u"a.txt", u"README"));
    EXPECT_EQ(0, PlatMoveFile(u"a.txt", u"b.txt"));  // B.TXT exists in other letter case
    EXPECT_EQ(AsciiBytes("a"), ReadBytes(u"a.txt"));
    EXPECT_EQ(AsciiBytes("12345"), ReadBytes(u"README"));
    EXPECT_EQ(AsciiBytes("bb"), ReadBytes(u"B.TXT"));

    EXPECT_EQ(1, PlatMoveFile(u"a.txt", u"sub\\moved.txt"));
    EXPECT_FALSE(FileExistsForTest(u"a.txt"));
    EXPECT_EQ(AsciiBytes("a"), ReadBytes(u"sub\\moved.txt"));
    EXPECT_EQ(0, PlatMoveFile(u"missing", u"other"));
    EXPECT_FALSE(FileExistsForTest(u"other"));
}

TEST_F(PlatformDirectoryTest, ReplacePutsTheNewFileInPlace) {
    ASSERT_TRUE(WriteBytes(u"target.cat", AsciiBytes("old")));
    ASSERT_TRUE(WriteBytes(u"new.tmp", AsciiBytes("brand new")));
    EXPECT_EQ(1, PlatReplaceFile(u"new.tmp", u"TARGET.CAT"));
    EXPECT_EQ(AsciiBytes("brand new"), ReadBytes(u"target.cat"));
    EXPECT_FALSE(FileExistsForTest(u"new.tmp"));
    EXPECT_EQ(1, List(u"target.*").size());  // replaced, not created beside in other case

    // A replace onto a name that does not exist yet just gives the file that name.
    ASSERT_TRUE(WriteBytes(u"second.tmp", AsciiBytes("2")));
    EXPECT_EQ(1, PlatReplaceFile(u"second.tmp", u"fresh.cat"));
    EXPECT_EQ(AsciiBytes("2"), ReadBytes(u"fresh.cat"));
}

#ifndef _WIN32
TEST_F(PlatformDirectoryTest, ReplaceKeepsTheTargetsPermissions) {
    ASSERT_TRUE(WriteBytes(u"shared.cat", AsciiBytes("old")));
    ASSERT_EQ(0, chmod("shared.cat", 0644));
    int fd = PlatFileOpen(u"shared.tmp", kPlatWrite | kPlatCreate | kPlatTruncate | kPlatTemporary, kPlatDenyAll);
    ASSERT_GE(fd, 0);
    PlatFileClose(fd);
    struct stat st;
    ASSERT_EQ(0, stat("shared.tmp", &st));
    EXPECT_EQ(0u, st.st_mode & 077);  // a new temporary file is the owner's alone
    ASSERT_EQ(1, PlatReplaceFile(u"shared.tmp", u"shared.cat"));
    ASSERT_EQ(0, stat("shared.cat", &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
}

// Who owns the target and who replaces it: the target's owner, group and set-id bits pass to the
// new file only where the one who replaces may give it that owner and group (root may).
TEST_F(PlatformDirectoryTest, ReplaceKeepsTheOwnerOrDropsTheSetIdBits) {
    OtherUser other;
    const std::string why = WhyNoOtherUser(&other);
    if (!why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* what;
        bool targetIsOthers;    // else root's
        bool replacedByOther;   // else by root
        mode_t mode;
        int result;
        bool ownerIsOthers;     // of the file in place afterwards
        mode_t modeAfter;
    };
    const Case cases[] = {
        {"root, another's set-user-id file", true, false, 04755, kPlatReplaced, true, 04755},
        {"root, another's set-group-id file", true, false, 02750, kPlatReplaced, true, 02750},
        {"another, root's set-id file", false, true, 06755, kPlatReplacedOwnerLost, true, 0755},
        {"another, root's plain file", false, true, 0644, kPlatReplacedOwnerLost, true, 0644},
        {"another, its own set-user-id file", true, true, 04750, kPlatReplaced, true, 04750},
        {"root, its own set-user-id file", false, false, 04755, kPlatReplaced, false, 04755},
    };
    ASSERT_EQ(0, chmod(".", 0777));  // the other user may create and rename here
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(u"target.cat", AsciiBytes("old")));
        ASSERT_EQ(0, chown("target.cat", c.targetIsOthers ? other.uid : 0, c.targetIsOthers ? other.gid : 0));
        ASSERT_EQ(0, chmod("target.cat", c.mode));
        const auto replace = [] {
            const int fd = PlatFileOpen(u"new.tmp", kPlatWrite | kPlatCreate | kPlatExclusive | kPlatTemporary, kPlatDenyAll);
            if (fd < 0 || PlatFileWrite(fd, "new", 3) != 3) return 100;
            return PlatReplaceFileHeld(fd, u"new.tmp", u"target.cat");
        };
        EXPECT_EQ(c.result, c.replacedByOther ? RunAsOtherUser(other, replace) : replace());
        struct stat st;
        ASSERT_EQ(0, stat("target.cat", &st));
        EXPECT_EQ(AsciiBytes("new"), ReadBytes(u"target.cat"));
        EXPECT_EQ(c.ownerIsOthers ? other.uid : 0u, st.st_uid);
        EXPECT_EQ(c.ownerIsOthers ? other.gid : 0u, st.st_gid);
        EXPECT_EQ(c.modeAfter, st.st_mode & 07777);
        ASSERT_EQ(0, unlink("target.cat"));
    }
}

TEST_F(PlatformDirectoryTest, ReplaceWithoutTargetGivesTheUsualMode) {
    const mode_t saved = umask(027);
    int fd = PlatFileOpen(u"new.tmp", kPlatWrite | kPlatCreate | kPlatExclusive | kPlatTemporary, kPlatDenyAll);
    ASSERT_GE(fd, 0);
    PlatFileClose(fd);
    ASSERT_EQ(1, PlatReplaceFile(u"new.tmp", u"new.cat"));
    struct stat st;
    ASSERT_EQ(0, stat("new.cat", &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);  // 0666 less the umask, not the temporary's 0600
    EXPECT_EQ(027u, umask(saved));        // the umask is as it was
}
#endif

#ifdef _WIN32
// Windows' permission bits: a read-only, hidden target is replaced, and the new file keeps both.
TEST_F(PlatformDirectoryTest, ReplaceKeepsTheTargetsAttributes) {
    ASSERT_TRUE(WriteBytes(u"target.cat", AsciiBytes("old")));
    ASSERT_TRUE(SetFileAttributesW(L"target.cat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "by name");
        const int fd = PlatFileOpen(u"new.tmp", kPlatWrite | kPlatCreate | kPlatExclusive | kPlatRenameWhileOpen, kPlatDenyAll);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(3, PlatFileWrite(fd, "new", 3));
        if (held) {
            EXPECT_EQ(1, PlatReplaceFileHeld(fd, u"new.tmp", u"target.cat"));
        } else {
            PlatFileClose(fd);
            EXPECT_EQ(1, PlatReplaceFile(u"new.tmp", u"target.cat"));
        }
        EXPECT_EQ(AsciiBytes("new"), ReadBytes(u"target.cat"));
        EXPECT_FALSE(FileExistsForTest(u"new.tmp"));
        const DWORD attributes = GetFileAttributesW(L"target.cat");
        EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                  attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    }
    SetFileAttributesW(L"target.cat", FILE_ATTRIBUTE_NORMAL);
}
#endif

TEST_F(PlatformDirectoryTest, FailedReplaceLeavesBothFiles) {
    ASSERT_TRUE(WriteBytes(u"target.cat", AsciiBytes("old")));
    EXPECT_EQ(0, PlatReplaceFile(u"missing.tmp", u"target.cat"));
    EXPECT_EQ(AsciiBytes("old"), ReadBytes(u"target.cat"));

    // A folder in the way of the target cannot be replaced by a file.
    ASSERT_TRUE(WriteBytes(u"new.tmp", AsciiBytes("new")));
    EXPECT_EQ(0, PlatReplaceFile(u"new.tmp", u"sub"));
    EXPECT_EQ(AsciiBytes("new"), ReadBytes(u"new.tmp"));
    EXPECT_EQ(AsciiBytes("x"), ReadBytes(u"sub\\x.bin"));
    EXPECT_EQ(0, PlatReplaceFile(u"", u"target.cat"));
}

// While one thread replaces the target again and again, another keeps reading it by name: every
// read sees the whole old or the whole new content, never a mixture, an empty or a missing file.
TEST_F(PlatformDirectoryTest, ReplaceIsAtomicForReaders) {
    const Bytes contents[2] = {Bytes(4096, 'o'), Bytes(8192, 'n')};
    ASSERT_TRUE(WriteBytes(u"target.cat", contents[0]));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        while (!done) {
            int fd = PlatFileOpen(u"target.cat", kPlatRead, kPlatShareAll);
            if (fd < 0) {
#ifndef _WIN32
                ++torn;  // on POSIX the name is never missing
#endif
                std::this_thread::yield();
                continue;
            }
            Bytes got;
            unsigned char chunk[1024];
            int n;
            while ((n = PlatFileRead(fd, chunk, sizeof chunk)) > 0) got.insert(got.end(), chunk, chunk + n);
            PlatFileClose(fd);
            if (got != contents[0] && got != contents[1]) ++torn;
            ++reads;
            std::this_thread::yield();
        }
    });
#ifdef _WIN32
    const int rounds = 8;  // every replace that meets an open reader waits for a retry
#else
    const int rounds = 40;
#endif
    int last = 0;
    for (int i = 1; i <= rounds; ++i) {
        ASSERT_TRUE(WriteBytes(u"new.tmp", contents[i % 2]));
        if (PlatReplaceFile(u"new.tmp", u"target.cat")) {
            last = i % 2;
        } else {
            EXPECT_TRUE(FileExistsForTest(u"new.tmp"));  // a failed replace keeps the new file
            PlatDeleteFile(u"new.tmp");
        }
    }
    while (reads == 0) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(0, torn.load());
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(contents[last], ReadBytes(u"target.cat"));
}

}  // namespace
