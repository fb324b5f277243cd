#include "catalog/folder_catalog.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

TEST(FolderCatalogTest, IdenticalFilesShareWithTheEarliestCopy) {
    TempDir dir;
    // Same size and different bytes, several copies, empty files, a unique size.
    const char* contents[] = {"abc", "abd", "abc", "", "", "abc", "abd", "zz"};
    std::vector<FolderFile> files;
    for (int i = 0; i < 8; ++i) {
        const std::u16string name = U16("f" + std::to_string(i));
        ASSERT_TRUE(WriteBytes(dir.Join(name), AsciiBytes(contents[i])));
        files.push_back(FolderFile{name, dir.Join(name), static_cast<int64_t>(std::string(contents[i]).size())});
    }
    std::vector<int> sharesWith;
    ASSERT_EQ(FindIdenticalFiles(files, sharesWith), 1);
    EXPECT_EQ(sharesWith, (std::vector<int>{-1, -1, 0, -1, -1, 0, 1, -1}));

    // A listed file that is gone cannot be compared: the search fails rather than guess.
    files.push_back(FolderFile{u"gone", dir.Join(u"gone"), 2});
    EXPECT_EQ(FindIdenticalFiles(files, sharesWith), 0);
}

TEST(FolderCatalogTest, AFileSourceReadsExactlyAndTellsEachRead) {
    TempDir dir;
    const std::u16string path = dir.Join(u"data.bin");
    ASSERT_TRUE(WriteBytes(path, AsciiBytes("0123456789")));
    std::vector<std::pair<int, int>> told;
    const CatalogByteSource source =
        FileByteSource(path, 10, [&told](int fileDone, int bytes) { told.emplace_back(fileDone, bytes); });
    unsigned char buffer[10] = {};
    ASSERT_EQ(source(0, buffer, 4), 1);
    ASSERT_EQ(source(4, buffer + 4, 6), 1);
    EXPECT_EQ(Bytes(buffer, buffer + 10), AsciiBytes("0123456789"));
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 4}, {1, 6}}));
    // Closed after its last byte, and opened again when asked once more.
    ASSERT_EQ(source(2, buffer, 3), 1);
    EXPECT_EQ(Bytes(buffer, buffer + 3), AsciiBytes("234"));

    // The file shrank since it was listed: the read past its end fails.
    const CatalogByteSource shrunk = FileByteSource(path, 12, nullptr);
    EXPECT_EQ(shrunk(0, buffer, 8), 1);
    EXPECT_EQ(shrunk(8, buffer, 4), 0);
    EXPECT_EQ(FileByteSource(dir.Join(u"missing.bin"), 1, nullptr)(0, buffer, 1), 0);
}

}  // namespace
