/*
 * Tests creating, probing and reading directories, with a fresh TempDir as the working directory.
 * Probing must leave the working directory as it was, which the tests check by comparing
 * CurrentDir with the temporary path.
 */
#include "foundation/directories.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/strings.h"
#include "support/test_files.h"

namespace {

std::u16string CurrentDir() {
    char16_t buffer[kMaxPath] = {};
    DirGetCurrent(buffer, kMaxPath);
    return buffer;
}

TEST(Directories, CreateOnceAndExists) {
    TempDir temp;
    const std::u16string sub = temp.Join(u"sub");
    EXPECT_EQ(DirExists(sub.c_str()), 0);
    EXPECT_EQ(DirCreate(sub.c_str()), 1);
    EXPECT_EQ(DirCreate(sub.c_str()), 0);  // exists already
    EXPECT_EQ(DirExists(sub.c_str()), 1);
    EXPECT_EQ(CurrentDir(), temp.path());  // changed back
    EXPECT_EQ(DirCreate(temp.Join(u"a\\b").c_str()), 0);  // no intermediate folders
    EXPECT_EQ(DirCreate(u""), 0);
    EXPECT_EQ(DirCreate(nullptr), 0);
    EXPECT_EQ(DirExists(u""), 0);
}

// The path exists but names a file, so the answer must be 0, and the failed probe must not move
// the working directory either.
TEST(Directories, FileIsNoDirectory) {
    TempDir temp;
    const std::u16string file = temp.Join(u"f.txt");
    ASSERT_TRUE(WriteBytes(file, AsciiBytes("x")));
    EXPECT_EQ(DirExists(file.c_str()), 0);
    EXPECT_EQ(CurrentDir(), temp.path());
}

TEST(Directories, GetCurrentIgnoresNullBuffer) {
    TempDir temp;
    DirGetCurrent(nullptr, kMaxPath);
    EXPECT_EQ(CurrentDir(), temp.path());
}

}  // namespace
