/*
 * Checks two helpers for file dialogs: one completes a name with a default extension, the other
 * takes answers from a text file instead of a user. An environment variable names that file, and
 * reading keeps its place between calls, so the order of calls in the second test matters.
 */
#include "app/dialog_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/strings.h"
#include "support/test_files.h"

namespace {

// The extension is passed without its dot. Only the part after the last backslash counts: the dot
// in "my.folder" does not stop ".PAT" from being added, and a path ending in a backslash has no
// name to extend.
TEST(DialogHostTest, DefaultExtensionIsAddedOnlyToANameWithoutOne) {
    const struct {
        const char16_t* path;
        const char16_t* extension;
        const char16_t* result;
        int added;
    } cases[] = {
        {u"C:\\out\\update", u"PAT", u"C:\\out\\update.PAT", 1},
        {u"update", u"LST", u"update.LST", 1},
        {u"C:\\out\\update.pat", u"PAT", u"C:\\out\\update.pat", 0},
        {u"C:\\out\\update.txt", u"PAT", u"C:\\out\\update.txt", 0},  // a typed extension is kept
        {u"C:\\my.folder\\update", u"PAT", u"C:\\my.folder\\update.PAT", 1},
        {u"C:\\out\\", u"PAT", u"C:\\out\\", 0},
        {u"C:\\out\\update", u"", u"C:\\out\\update", 0},
    };
    for (const auto& c : cases) {
        char16_t path[kMaxPath];
        StrCopy(path, c.path, kMaxPath);
        EXPECT_EQ(c.added, AddDefaultExtension(path, kMaxPath, c.extension)) << Narrow(c.path);
        EXPECT_EQ(std::u16string(c.result), path) << Narrow(c.path);
    }
    char16_t full[12];
    // With ".PAT" the name would take 14 units plus the terminator, so it must stay whole, not
    // gain a cut extension.
    StrCopy(full, u"C:\\abcdefg", 12);  // 10 units: ".PAT" does not fit in 12
    EXPECT_EQ(0, AddDefaultExtension(full, 12, u"PAT"));
    EXPECT_EQ(std::u16string(u"C:\\abcdefg"), full);
}

void SetAnswers(const std::string& path) {
#ifdef _WIN32
    _putenv_s("QUILLMEND_DIALOG_ANSWERS", path.c_str());
#else
    // An empty path removes the variable, as _putenv_s does for an empty value on Windows.
    if (path.empty()) unsetenv("QUILLMEND_DIALOG_ANSWERS");
    else setenv("QUILLMEND_DIALOG_ANSWERS", path.c_str(), 1);
#endif
}

std::string NativeOf(const std::u16string& path) {
    std::string out = Narrow(path);
#ifndef _WIN32
    for (char& c : out)
        if (c == '\\') c = '/';
#endif
    return out;
}

TEST(DialogHostTest, AnswersAreTakenLineByLineAndAnEmptyLineCancels) {
    TempDir dir;
    char16_t out[kMaxPath];
    SetAnswers("");
    EXPECT_EQ(-1, TakeFileDialogAnswer(out, kMaxPath));  // the seam is off

    // The CR of the first line must not reach the answer; C3 A9 is UTF-8 for U+00E9.
    ASSERT_TRUE(WriteBytes(dir.Join(u"answers.txt"), AsciiBytes("C:\\a.cat\r\n\nC:\\\xC3\xA9t\xC3\xA9.pat\n")));
    SetAnswers(NativeOf(dir.Join(u"answers.txt")));
    EXPECT_EQ(1, TakeFileDialogAnswer(out, kMaxPath));
    EXPECT_EQ(std::u16string(u"C:\\a.cat"), out);
    EXPECT_EQ(0, TakeFileDialogAnswer(out, kMaxPath));  // the empty line
    EXPECT_EQ(1, TakeFileDialogAnswer(out, kMaxPath));
    EXPECT_EQ(std::u16string(u"C:\\\u00E9t\u00E9.pat"), out);
    EXPECT_EQ(0, TakeFileDialogAnswer(out, kMaxPath));  // none left

    // Another file starts at its first line; an answer too long for the buffer is a cancel.
    ASSERT_TRUE(WriteBytes(dir.Join(u"other.txt"), AsciiBytes("C:\\long\\name.cat\nx\n")));
    SetAnswers(NativeOf(dir.Join(u"other.txt")));
    // The 16-unit line is used up although it does not fit, so the next call gets "x".
    EXPECT_EQ(0, TakeFileDialogAnswer(out, 8));
    EXPECT_EQ(1, TakeFileDialogAnswer(out, kMaxPath));
    EXPECT_EQ(std::u16string(u"x"), out);
    SetAnswers("");
}

}  // namespace
