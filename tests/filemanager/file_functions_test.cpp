/*
 * Tests the free functions that reach files through the global g_pFileManager, both with the
 * pointer null and with it set to the fixture's fm_. Without a manager, existence, size and
 * directory saving report 0, while DirChange still works through the platform. With one, saved
 * directories go onto fm_.directoryStack. The remaining tests cover wildcard counting and
 * collecting, deleting and moving, on real files in the fixture's directory.
 */
#include "filemanager/file_functions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "file_manager_fixture.h"
#include "foundation/string_pool.h"

namespace {

class FileFunctionsTest : public FileManagerFixture {
protected:
    // The global is cleared before the base teardown, so that nothing there or in a later test
    // reaches this test's fm_ through it.
    void TearDown() override {
        g_pFileManager = nullptr;
        FileManagerFixture::TearDown();
    }

    // Names are sorted because a directory listing has no guaranteed order. Sorting goes by code
    // unit, which puts README before a.txt.
    static std::vector<std::u16string> Collect(const char16_t* pattern, int withoutExtension) {
        StringPool pool;
        pool.Allocate(4 * kMaxPath);
        CollectMatchingFiles(&pool, pattern, withoutExtension);
        std::vector<std::u16string> names;
        for (pool.Rewind(); pool.HasCurrent(); pool.Next()) names.push_back(pool.Current());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileFunctionsTest, WithoutAFileManager) {
    ASSERT_TRUE(WriteBytes(u"a.txt", AsciiBytes("abc")));
    ASSERT_EQ(1, PlatCreateDir(u"inner"));
    g_pFileManager = nullptr;
    EXPECT_EQ(0, PushWorkingDirectory());
    // Must do no harm even though the push before it saved nothing.
    PopWorkingDirectory();
    EXPECT_EQ(0, FileExists(u"a.txt", 0));
    EXPECT_EQ(0, FileGetSize(u"a.txt", 0));
    EXPECT_EQ(0, DirChange(u""));
    EXPECT_EQ(1, DirChange(u"inner"));  // the platform's change of directory
    EXPECT_EQ(dir_.Join(u"inner"), CurrentDir());
    EXPECT_EQ(0, DirChange(u"missing"));
}

TEST_F(FileFunctionsTest, ThroughTheFileManager) {
    ASSERT_TRUE(WriteBytes(u"a.txt", AsciiBytes("abc")));
    ASSERT_EQ(1, PlatCreateDir(u"inner"));
    g_pFileManager = &fm_;
    EXPECT_EQ(1, FileExists(u"A.TXT", 0));
    EXPECT_EQ(0, FileExists(u"", 0));
    // Mode 2 does not find the loose a.txt that mode 0 finds even when the name's case differs.
    EXPECT_EQ(0, FileExists(u"a.txt", 2));
    EXPECT_EQ(3, FileGetSize(u"a.txt", 1));
    EXPECT_EQ(0, FileGetSize(u"missing.txt", 0));

    const std::u16string start = CurrentDir();
    EXPECT_EQ(1, PushWorkingDirectory());
    EXPECT_EQ(1, fm_.directoryStack.count);
    EXPECT_EQ(1, DirChange(u"inner"));
    EXPECT_EQ(0, DirChange(u""));
    PopWorkingDirectory();
    EXPECT_EQ(start, CurrentDir());
    EXPECT_EQ(0, fm_.directoryStack.count);
}

TEST_F(FileFunctionsTest, CountAndCollectPlainFilesOnly) {
    ASSERT_TRUE(WriteBytes(u"a.txt", AsciiBytes("a")));
    ASSERT_TRUE(WriteBytes(u"README", AsciiBytes("r")));
    ASSERT_TRUE(WriteBytes(u"b.lst", AsciiBytes("b")));
    ASSERT_EQ(1, PlatCreateDir(u"sub.dir"));
    // README matches *.* without having a dot, and sub.dir is left out because it is a directory:
    // 3, not 4.
    EXPECT_EQ(3, CountMatchingFiles(u"*.*"));
    EXPECT_EQ(1, CountMatchingFiles(u"*.TXT"));
    EXPECT_EQ(0, CountMatchingFiles(u"*.cat"));
    EXPECT_EQ(0, CountMatchingFiles(u"missing\\*.*"));
    EXPECT_EQ((std::vector<std::u16string>{u"README", u"a.txt", u"b.lst"}), Collect(u"*.*", 0));
    EXPECT_EQ((std::vector<std::u16string>{u"README", u"a", u"b"}), Collect(u"*.*", 1));
    EXPECT_EQ((std::vector<std::u16string>{u"b.lst"}), Collect(u"*.lst", 0));
}

TEST_F(FileFunctionsTest, DeleteAndMove) {
    ASSERT_TRUE(WriteBytes(u"old.cat", AsciiBytes("old")));
    ASSERT_TRUE(WriteBytes(u"new.tmp", AsciiBytes("new")));
    // A move never replaces an existing target, and both files keep their content.
    EXPECT_EQ(0, MoveFileByName(u"old.cat", u"new.tmp"));  // the new name exists
    EXPECT_EQ(AsciiBytes("old"), ReadBytes(u"old.cat"));
    EXPECT_EQ(AsciiBytes("new"), ReadBytes(u"new.tmp"));

    EXPECT_NE(0, DeleteFileByName(u"old.cat"));
    EXPECT_FALSE(FileExistsForTest(u"old.cat"));
    EXPECT_EQ(0, DeleteFileByName(u"old.cat"));
    EXPECT_NE(0, MoveFileByName(u"old.cat", u"new.tmp"));
    EXPECT_EQ(AsciiBytes("new"), ReadBytes(u"old.cat"));
    EXPECT_FALSE(FileExistsForTest(u"new.tmp"));
}

}  // namespace
