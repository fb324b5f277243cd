/*
 * Tests the directory side of the file manager: the stack of saved working directories and the
 * data directory that loose names are joined onto. The fixture runs fmgInit before a test body
 * starts, and the working directory begins at its temporary folder, so folders made here by
 * relative name land there. The working directory belongs to the whole process, so the stack tests
 * compare CurrentDir before and after the calls.
 */
#include "filemanager/file_manager.h"

#include <gtest/gtest.h>

#include "file_manager_fixture.h"

namespace {

class FileManagerDirectoriesTest : public FileManagerFixture {};

TEST_F(FileManagerDirectoriesTest, PushChangePopReturnsToTheStart) {
    const std::u16string start = CurrentDir();
    ASSERT_EQ(1, PlatCreateDir(u"inner"));
    ASSERT_EQ(1, fm_.PushDirectory());
    ASSERT_EQ(1, fm_.fmgChangeDirectory(u"inner"));
    EXPECT_NE(start, CurrentDir());
    // Saves "inner" on top of the start folder. The ".." below already leads back to the start, so
    // the first pop has to move visibly into "inner" again.
    ASSERT_EQ(1, fm_.PushDirectory());
    ASSERT_EQ(1, fm_.fmgChangeDirectory(u".."));
    fm_.PopDirectory();
    EXPECT_EQ(dir_.Join(u"inner"), CurrentDir());
    fm_.PopDirectory();
    EXPECT_EQ(start, CurrentDir());
    fm_.PopDirectory();  // empty stack: nothing happens
    EXPECT_EQ(start, CurrentDir());
    EXPECT_EQ(0, fm_.fmgChangeDirectory(u""));
    EXPECT_EQ(0, fm_.fmgChangeDirectory(u"missing"));
    EXPECT_EQ(start, CurrentDir());
}

TEST_F(FileManagerDirectoriesTest, DirectoryExistsLeavesDirectoryAndStackAsTheyWere) {
    ASSERT_EQ(1, PlatCreateDir(u"inner"));
    ASSERT_EQ(1, fm_.PushDirectory());  // one entry saved before
    const std::u16string start = CurrentDir();
    EXPECT_EQ(1, fm_.fmgDirectoryExists(u"inner"));
    EXPECT_EQ(start, CurrentDir());
    // Still 1: whatever the probe may save, it leaves only the entry pushed above.
    EXPECT_EQ(1, fm_.directoryStack.count);
    EXPECT_EQ(0, fm_.fmgDirectoryExists(u"missing"));
    EXPECT_EQ(start, CurrentDir());
    EXPECT_EQ(1, fm_.directoryStack.count);
    EXPECT_EQ(0, fm_.fmgDirectoryExists(u""));
}

TEST_F(FileManagerDirectoriesTest, PushBeyond16384Fails) {
    const std::u16string start = CurrentDir();
    for (int i = 0; i < 16384; ++i) ASSERT_EQ(1, fm_.PushDirectory()) << i;
    EXPECT_TRUE(debug_.texts().empty());
    EXPECT_EQ(0, fm_.PushDirectory());
    EXPECT_EQ(std::vector<std::u16string>{u"Error PushDirectory - unable to push directory " + start},
              debug_.texts());
    EXPECT_EQ(16384, fm_.directoryStack.count);

    // A full stack still answers fmgDirectoryExists and keeps the working directory.
    ASSERT_EQ(1, PlatCreateDir(u"inner"));
    EXPECT_EQ(1, fm_.fmgDirectoryExists(u"inner"));
    EXPECT_EQ(start, CurrentDir());
    EXPECT_EQ(16384, fm_.directoryStack.count);
}

TEST_F(FileManagerDirectoriesTest, DataDirectorySetAndGet) {
    char16_t buffer[kMaxPath];
    fm_.fmgGetDataDirectory(buffer, kMaxPath);
    EXPECT_EQ(std::u16string(u".\\"), buffer);  // after fmgInit
    fm_.fmgSetDataDirectory(u"C:\\DATA");
    fm_.fmgGetDataDirectory(buffer, kMaxPath);
    EXPECT_EQ(std::u16string(u"C:\\DATA"), buffer);
    // The size counts the terminator, so 3 leaves room for "C:" and the closing null.
    fm_.fmgGetDataDirectory(buffer, 3);
    EXPECT_EQ(std::u16string(u"C:"), buffer);
    // An empty name brings back the default that fmgInit set.
    fm_.fmgSetDataDirectory(u"");
    fm_.fmgGetDataDirectory(buffer, kMaxPath);
    EXPECT_EQ(std::u16string(u".\\"), buffer);
    fm_.fmgSetDataDirectory(std::u16string(300, u'd').c_str());
    fm_.fmgGetDataDirectory(buffer, kMaxPath);
    EXPECT_EQ(std::u16string(259, u'd'), buffer);
}

TEST_F(FileManagerDirectoriesTest, LooseNamesAreJoinedOntoTheDataDirectory) {
    ASSERT_EQ(1, PlatCreateDir(u"data"));
    ASSERT_EQ(1, PlatCreateDir(u"data\\maps"));
    ASSERT_TRUE(WriteBytes(u"data\\maps\\a.map", AsciiBytes("in data")));
    ASSERT_TRUE(WriteBytes(u"here.txt", AsciiBytes("here")));
    // The data directory is still ".\", so the name is looked for beside "data", not inside it.
    EXPECT_EQ(0, fm_.fmgExists(u"maps\\a.map", 1));
    fm_.fmgSetDataDirectory(dir_.Join(u"data").c_str());
    EXPECT_EQ("in data", Contents(u"maps\\a.map", 1));
    EXPECT_EQ(0, fm_.fmgExists(u"here.txt", 1));
    // The name is joined as it stands, so ".." climbs from "data" to the folder that holds
    // here.txt.
    EXPECT_EQ(1, fm_.fmgExists(u"..\\here.txt", 1));
}

}  // namespace
