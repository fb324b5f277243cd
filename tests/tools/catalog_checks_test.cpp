// The length limit the commands put on the paths they are given and the names they make, at the
// size where it shows.
#include "tools/catalog_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_file.h"
#include "catalog/catalog_writer.h"
#include "platform/platform.h"
#include "support/test_files.h"
#include "tools/cli.h"
#include "tools/cli_files.h"

namespace {

std::u16string g_errors;

void CaptureErrors(int stream, const std::u16string& text) {
    if (stream == kPlatStderr) g_errors += text;
}

class CatalogChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_errors.clear();
        previous_ = SetCliTextSink(CaptureErrors);
    }
    void TearDown() override { SetCliTextSink(previous_); }

    TempDir dir;

private:
    CliTextSink previous_ = nullptr;
};

// A path of 260 units does not fit the core's buffers (259 and a terminator): the output check
// refuses it before anything else is looked at, and one of 259 goes on to the next check. pack
// writes its catalog under a temporary name 16 units longer, so it refuses 244 units and not 243.
TEST_F(CatalogChecksTest, OutputPathsAtTheBufferSizeAreRefused) {
    ASSERT_EQ(1, PlatCreateDir(u"src"));
    const struct {
        bool packed;  // given to pack, or to the output check
        size_t length;
        const char* reason;
    } cases[] = {{false, 259, "its folder does not exist"},
                 {false, 260, "path too long"},
                 {true, 243, "its folder does not exist"},
                 {true, 244, "path too long"}};
    for (const auto& c : cases) {
        const std::u16string path = u"nowhere\\" + std::u16string(c.length - 8, u'n');
        g_errors.clear();
        const bool refused =
            c.packed ? RunCli({u"pack", u"src", path}) == kExitFailure : CheckOutputPath(MakeCliPath(path)) == 0;
        EXPECT_TRUE(refused) << c.packed << " " << c.length;
        EXPECT_EQ("quillmend-cli: " + Narrow(path) + ": " + c.reason + "\n", Narrow(g_errors))
            << c.packed << " " << c.length;
    }
}

// A temporary name beside a stem never takes the core's 260 units: where it would, none is made.
// Its stamp has from one to five digits, so stems of 235 to 259 units meet the limit on the way.
TEST_F(CatalogChecksTest, ATemporaryNameStaysShorterThanTheBuffer) {
    const std::u16string folder = dir.Join(std::u16string(150, u'f'));
    ASSERT_EQ(1, PlatCreateDir(folder.c_str()));
    int made = 0;
    for (size_t length = 235; length < 260; ++length) {
        const std::u16string stem = folder + u"\\" + std::u16string(length - folder.size() - 1, u's');
        const std::u16string path = CreateNewFile(stem, u".tmp");
        EXPECT_LT(path.size(), 260u) << length;
        if (path.empty()) continue;
        ++made;
        EXPECT_TRUE(FileExistsForTest(path)) << length;
        PlatDeleteFile(path.c_str());
    }
    EXPECT_GT(made, 0);
}

#ifndef _WIN32
// A catalog whose path takes exactly the core's 260 units is refused as too long, where one of
// 259 opens (only POSIX makes both files with plain calls).
TEST_F(CatalogChecksTest, ACatalogPathOfTheBufferSizeIsRefused) {
    CatalogWriter writer;
    writer.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    std::u16string longest;
    for (const size_t length : {259u, 260u}) {
        // A folder of 150 units, then a file name that brings the path to length.
        const std::u16string folder = dir.Join(std::u16string(150, u'f') + U16(std::to_string(length)));
        ASSERT_EQ(1, PlatCreateDir(folder.c_str()));
        const std::u16string path = folder + u"\\" + std::u16string(length - folder.size() - 1, u'c');
        ASSERT_EQ(length, path.size());
        ASSERT_EQ(1, writer.Write(path.c_str()));
        longest = path;
        g_errors.clear();
        CatalogFile catalog;
        const bool fits = length < 260;
        EXPECT_EQ(fits ? 1 : 0, OpenCatalogOrFail(MakeCliPath(path), catalog)) << length;
        EXPECT_EQ(fits ? "" : "quillmend-cli: " + Narrow(path) + ": path too long\n", Narrow(g_errors)) << length;
    }
    // Given to apply as a patch, that path is refused before anything is read or written.
    g_errors.clear();
    EXPECT_EQ(kExitFailure, RunCli({u"apply", longest}));
    EXPECT_EQ("quillmend-cli: " + Narrow(longest) + ": path too long\n", Narrow(g_errors));
}
#endif

}  // namespace
