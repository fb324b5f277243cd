// The length limit the commands put on the paths they are given, at the size where it shows.
#include "tools/catalog_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_file.h"
#include "catalog/catalog_writer.h"
#include "platform/platform.h"
#include "support/test_files.h"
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

// A path of 260 units does not fit the core's buffers (259 and a terminator): it is refused
// before anything else is looked at. One of 259 goes on to the next check.
TEST_F(CatalogChecksTest, AnOutputPathOfTheBufferSizeIsRefused) {
    const struct {
        size_t length;
        const char* reason;
    } cases[] = {{259, "its folder does not exist"}, {260, "path too long"}};
    for (const auto& c : cases) {
        const std::u16string path = u"nowhere\\" + std::u16string(c.length - 8, u'n');
        g_errors.clear();
        EXPECT_EQ(0, CheckOutputPath(MakeCliPath(path))) << c.length;
        EXPECT_EQ("quillmend-cli: " + Narrow(path) + ": " + c.reason + "\n", Narrow(g_errors)) << c.length;
    }
}

#ifndef _WIN32
// A catalog whose path takes exactly the core's 260 units is refused as too long, where one of
// 259 opens (only POSIX makes both files with plain calls).
TEST_F(CatalogChecksTest, ACatalogPathOfTheBufferSizeIsRefused) {
    CatalogWriter writer;
    writer.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    for (const size_t length : {259u, 260u}) {
        // A folder of 150 units, then a file name that brings the path to length.
        const std::u16string folder = dir.Join(std::u16string(150, u'f') + U16(std::to_string(length)));
        ASSERT_EQ(1, PlatCreateDir(folder.c_str()));
        const std::u16string path = folder + u"\\" + std::u16string(length - folder.size() - 1, u'c');
        ASSERT_EQ(length, path.size());
        ASSERT_EQ(1, writer.Write(path.c_str()));
        g_errors.clear();
        CatalogFile catalog;
        const bool fits = length < 260;
        EXPECT_EQ(fits ? 1 : 0, OpenCatalogOrFail(MakeCliPath(path), catalog)) << length;
        EXPECT_EQ(fits ? "" : "quillmend-cli: " + Narrow(path) + ": path too long\n", Narrow(g_errors)) << length;
    }
}
#endif

}  // namespace
