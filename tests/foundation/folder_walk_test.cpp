/*
 * Tests WalkFolder, which gathers the files below a folder with their relative name, full path and
 * size, and SortByName, which puts them in catalog order. The tests build small trees in a
 * temporary folder, walk them, and sort before comparing, so they do not depend on the order in
 * which the walk finds files. When a walk fails, they check the path and the reason it hands back.
 * The tests of links and special files need POSIX calls and are left out on Windows.
 */
#include "foundation/folder_walk.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/platform.h"
#include "support/test_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace {

TEST(FolderWalkTest, FindsEveryFileWithRelativeNamesInCatalogOrder) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"maps").c_str()));
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"maps\\deep").c_str()));
    // An empty folder adds no entry: the walk below finds four files, whereas the empty file c.map
    // does count.
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"empty").c_str()));
    ASSERT_TRUE(WriteBytes(dir.Join(u"b.txt"), AsciiBytes("bb")));
    ASSERT_TRUE(WriteBytes(dir.Join(u"A.txt"), AsciiBytes("a")));
    ASSERT_TRUE(WriteBytes(dir.Join(u"maps\\deep\\z.map"), AsciiBytes("zzz")));
    ASSERT_TRUE(WriteBytes(dir.Join(u"maps\\c.map"), AsciiBytes("")));

    std::vector<FolderFile> files;
    std::u16string failed, reason;
    ASSERT_EQ(1, WalkFolder(dir.path(), false, files, failed, reason));
    SortByName(files);
    ASSERT_EQ(4u, files.size());
    EXPECT_EQ(u"A.txt", files[0].name);
    EXPECT_EQ(u"b.txt", files[1].name);
    EXPECT_EQ(u"maps\\c.map", files[2].name);
    EXPECT_EQ(u"maps\\deep\\z.map", files[3].name);
    // The name is relative to the walked folder, while the path can be opened as it stands.
    EXPECT_EQ(dir.Join(u"maps\\deep\\z.map"), files[3].path);
    EXPECT_EQ(3, files[3].size);
    EXPECT_EQ(2, files[1].size);
}

TEST(FolderWalkTest, SortIgnoresAsciiCaseAndBreaksTiesBySpelling) {
    // "b" stands before "B" here, so a sort that merely kept the order of equal names would fail
    // the tie check.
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
    std::u16string failed, reason;
    EXPECT_EQ(0, WalkFolder(dir.Join(u"nope"), false, files, failed, reason));
    EXPECT_EQ(dir.Join(u"nope"), failed);
    EXPECT_EQ(u"cannot be listed", reason);
}

#ifndef _WIN32
// The tests write paths with backslashes, but symlink, mkfifo, rename and unlink need forward
// slashes.
std::string Native(const std::u16string& path) {
    std::string out = Narrow(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Links inside the folder are followed; everything else that is not a plain file or folder is
// refused, naming the file: a link out of the folder (unless allowed), a dangling link, a FIFO,
// a name that is not UTF-8.
TEST(FolderWalkTest, LinksSpecialFilesAndBadNamesAreDecided) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"tree").c_str()));
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"tree\\sub").c_str()));
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"outside").c_str()));
    ASSERT_TRUE(WriteBytes(dir.Join(u"tree\\sub\\real.txt"), AsciiBytes("real")));
    ASSERT_TRUE(WriteBytes(dir.Join(u"outside\\secret.txt"), AsciiBytes("secret")));
    // A sibling whose name begins with the folder's own is outside it too.
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"tree2").c_str()));
    ASSERT_TRUE(WriteBytes(dir.Join(u"tree2\\secret.txt"), AsciiBytes("secret")));
    const std::string tree = Native(dir.Join(u"tree"));
    // A link's target is resolved from the folder that holds the link, so both targets here stay
    // inside the tree.
    ASSERT_EQ(0, symlink("sub/real.txt", (tree + "/inner.txt").c_str()));
    ASSERT_EQ(0, symlink("sub", (tree + "/again").c_str()));

    std::vector<FolderFile> files;
    std::u16string failed, reason;
    ASSERT_EQ(1, WalkFolder(dir.Join(u"tree"), false, files, failed, reason)) << Narrow(reason);
    SortByName(files);
    // One real file is found three times: as sub\real.txt, through the folder link "again" and
    // through the file link inner.txt.
    ASSERT_EQ(3u, files.size());
    EXPECT_EQ(u"again\\real.txt", files[0].name);
    EXPECT_EQ(u"inner.txt", files[1].name);
    // The size is that of the file the link leads to, the 4 bytes of "real", not that of the link.
    EXPECT_EQ(4, files[1].size);

    const struct {
        const char* label;
        // A function, so that the entry is made when its turn comes in the loop. Made all at once,
        // the bad entries would hide each other, and several of them use the same name.
        std::function<int()> make;  // 0 when made
        const char16_t* reason;
        bool allowedByOption;
    } cases[] = {
        {"link out of the folder", [&] { return symlink("../outside/secret.txt", (tree + "/leak.txt").c_str()); },
         u"a link that leads out of the folder (--follow-outside-links packs what it leads to)", true},
        {"link to a folder outside", [&] { return symlink("../outside", (tree + "/leak").c_str()); },
         u"a link that leads out of the folder (--follow-outside-links packs what it leads to)", true},
        {"link into a sibling named like the folder", [&] { return symlink("../tree2/secret.txt", (tree + "/leak.txt").c_str()); },
         u"a link that leads out of the folder (--follow-outside-links packs what it leads to)", true},
        {"dangling link", [&] { return symlink("nothing-here", (tree + "/leak").c_str()); },
         u"a link that leads nowhere", false},
        {"FIFO", [&] { return mkfifo((tree + "/leak").c_str(), 0600); },
         u"not a regular file or folder (a FIFO, a device or a socket)", false},
        {"name not UTF-8", [&] { return WriteBytes(dir.Join(u"tree\\bad"), {}) ? rename((tree + "/bad").c_str(), (tree + "/le\xE9k").c_str()) : -1; },
         u"name is not valid UTF-8", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0, c.make()) << c.label;
        // Empties the list so that the count checked further down covers a single walk.
        files.clear();
        EXPECT_EQ(0, WalkFolder(dir.Join(u"tree"), false, files, failed, reason)) << c.label;
        EXPECT_EQ(c.reason, reason) << c.label;
        // Position 0 means that the reported path begins with tree\le, which fits leak.txt, leak
        // and the name with the invalid byte.
        EXPECT_EQ(0u, failed.find(dir.Join(u"tree\\le"))) << c.label << ": " << Narrow(failed);
        files.clear();
        // The same tree is walked again with outside links allowed. That option helps with the
        // links that lead out; a dangling link, a FIFO and a bad name are still refused.
        EXPECT_EQ(c.allowedByOption ? 1 : 0, WalkFolder(dir.Join(u"tree"), true, files, failed, reason)) << c.label;
        if (c.allowedByOption) {
            EXPECT_EQ(4u, files.size()) << c.label;  // the three and what the link leads to
        }
        // Tries each name a case can have used; the ones that are not there simply fail. Without
        // this the next case would meet the old entry. Unlinking a link leaves its target alone.
        for (const char* name : {"/leak.txt", "/leak", "/le\xE9k"}) unlink((tree + name).c_str());
    }
}
#endif

}  // namespace
