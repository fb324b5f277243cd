/*
 * Builds small folder trees in a temporary folder, walks them and checks the list that comes back.
 * WalkFolder fills the list with relative names, full paths and sizes, and SortByName then puts it
 * in order, so a test sorts before it looks at positions. A walk that fails returns 0 and names
 * the folder.
 */
#include "tools/folder_walk.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_files.h"

namespace {

TEST(FolderWalkTest, FindsEveryFileWithRelativeNamesInCatalogOrder) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"maps").c_str()));
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"maps\\deep").c_str()));
    // A folder without files adds nothing to the list, so four entries are expected below.
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"empty").c_str()));
    ASSERT_TRUE(WriteBytes(dir.Join(u"b.txt"), AsciiBytes("bb")));
    ASSERT_TRUE(WriteBytes(dir.Join(u"A.txt"), AsciiBytes("a")));
    ASSERT_TRUE(WriteBytes(dir.Join(u"maps\\deep\\z.map"), AsciiBytes("zzz")));
    ASSERT_TRUE(WriteBytes(dir.Join(u"maps\\c.map"), AsciiBytes("")));

    std::vector<FolderFile> files;
    std::u16string failed;
    ASSERT_EQ(1, WalkFolder(dir.path(), files, failed));
    // The walk's own order is not checked; sorting makes the indexes below dependable.
    SortByName(files);
    ASSERT_EQ(4u, files.size());
    EXPECT_EQ(u"A.txt", files[0].name);
    EXPECT_EQ(u"b.txt", files[1].name);
    EXPECT_EQ(u"maps\\c.map", files[2].name);
    EXPECT_EQ(u"maps\\deep\\z.map", files[3].name);
    EXPECT_EQ(dir.Join(u"maps\\deep\\z.map"), files[3].path);
    EXPECT_EQ(3, files[3].size);
    EXPECT_EQ(2, files[1].size);
}

TEST(FolderWalkTest, SortIgnoresAsciiCaseAndBreaksTiesBySpelling) {
    std::vector<FolderFile> files = {{u"b", u"", 0}, {u"B", u"", 0}, {u"a\\x", u"", 0}, {u"A_", u"", 0}};
    SortByName(files);
    // Upper-cased: "A\X" < "A_" ('\' 0x5C < '_' 0x5F) < "B" = "B"; then "B" before "b".
    EXPECT_EQ(u"a\\x", files[0].name);
    EXPECT_EQ(u"A_", files[1].name);
    EXPECT_EQ(u"B", files[2].name);
    EXPECT_EQ(u"b", files[3].name);
}

TEST(FolderWalkTest, AMissingFolderIsReported) {
    TempDir dir;
    std::vector<FolderFile> files;
    std::u16string failed;
    // The failing path comes back in full, not relative to the root.
    EXPECT_EQ(0, WalkFolder(dir.Join(u"nope"), files, failed));
    EXPECT_EQ(dir.Join(u"nope"), failed);
}

}  // namespace
