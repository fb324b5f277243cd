// Every helper of the program that writes into a caller's buffer of a given size, called with a
// size of zero or less: it must write nothing at all. The "buffer" is a run of guard units, so
// any unit written shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/dialog_host.h"
#include "filemanager/file_manager.h"
#include "foundation/directories.h"
#include "foundation/format.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "options/option_ini_file.h"
#include "patch/patch_create.h"
#include "platform/platform.h"
#include "support/test_files.h"
#ifndef _WIN32
#include "platform/posix/native_path.h"
#endif

namespace {

// Guard units a helper might change in place as well as overwrite: a letter (case changes), a
// "/" (separator changes) and a unit no text here holds.
constexpr char16_t kGuards[] = {u'a', u'/', 0xBEEF};
constexpr int kGuardUnits = 9;

char16_t GuardAt(int i) { return kGuards[i % 3]; }

void SetDialogAnswers(const char* value) {
#ifdef _WIN32
    _putenv_s("QUILLMEND_DIALOG_ANSWERS", value ? value : "");
#else
    if (value) setenv("QUILLMEND_DIALOG_ANSWERS", value, 1);
    else unsetenv("QUILLMEND_DIALOG_ANSWERS");
#endif
}

TEST(BufferGuardTest, NoHelperWritesIntoABufferOfSizeZeroOrLess) {
    TempDir dir;
    fmgFileManagerClass manager;
    manager.fmgInit();
    OptionIniFile options;
    options.Open(dir.Join(u"none.ini").c_str(), 0, 1, 256);
    options.SetString(u"S", u"K", u"value");
    options.FirstSection();
    options.FirstKey(u"S");
    // The dialog-answer seam is on (a file that does not exist), so the helper gets to its buffer.
    SetDialogAnswers(Narrow(dir.Join(u"no-answers.txt")).c_str());

    using Writer = std::function<void(char16_t*, int)>;
    const struct {
        const char* name;
        Writer write;
    } helpers[] = {
        {"StrCopy", [](char16_t* b, int n) { StrCopy(b, u"abc", n); }},
        {"StrAppend", [](char16_t* b, int n) { StrAppend(b, u"abc", n); }},
        {"PathGetDirectory", [](char16_t* b, int n) { PathGetDirectory(u"a\\b.txt", b, n); }},
        {"PathGetDirectory bare", [](char16_t* b, int n) { PathGetDirectory(u"b.txt", b, n); }},
        {"PathGetFileName", [](char16_t* b, int n) { PathGetFileName(u"a\\b.txt", b, n); }},
        {"PathGetExt", [](char16_t* b, int n) { PathGetExt(u"a\\b.txt", b, n); }},
        {"PathStripExt", [](char16_t* b, int n) { PathStripExt(u"a\\b.txt", b, n); }},
        {"PathGetTitle", [](char16_t* b, int n) { PathGetTitle(u"a\\b.txt", b, n); }},
        {"PathReplaceExt", [](char16_t* b, int n) { PathReplaceExt(u"a\\b.cat", u"TMP", b, n); }},
        {"PathAppendComponent", [](char16_t* b, int n) { PathAppendComponent(b, n, u"x"); }},
        {"PathAppendExt", [](char16_t* b, int n) { PathAppendExt(b, n, u"TMP"); }},
        {"PathJoin", [](char16_t* b, int n) { PathJoin(u"b", u"a", b, n); }},
        {"PathResolve", [](char16_t* b, int n) { PathResolve(u"C:\\x\\y", u"b", b, n); }},
        {"PathResolve ..", [](char16_t* b, int n) { PathResolve(u"C:\\x\\y", u"..\\z\\b", b, n); }},
        {"PathResolve \\", [](char16_t* b, int n) { PathResolve(u"C:\\x\\y", u"\\z\\b", b, n); }},
        {"PathResolveWithExt", [](char16_t* b, int n) { PathResolveWithExt(u"", u"b", u"INI", b, n); }},
        {"DirGetCurrent", [](char16_t* b, int n) { DirGetCurrent(b, n); }},
        {"CopyFormatted", [](char16_t* b, int n) { CopyFormatted(b, n, u"abc"); }},
        {"FormatText", [](char16_t* b, int n) { FormatText(b, n, u"%d", 5); }},
        {"PlatGetCurrentDir", [](char16_t* b, int n) { PlatGetCurrentDir(b, n); }},
        {"PlatExecutablePath", [](char16_t* b, int n) { PlatExecutablePath(b, n); }},
        {"PlatStandardFolder", [](char16_t* b, int n) { PlatStandardFolder(kPlatFolderAppData, b, n); }},
        {"PlatAnsiToUtf16", [](char16_t* b, int n) { PlatAnsiToUtf16("abc", 3, b, n); }},
        {"fmgGetDataDirectory", [&](char16_t* b, int n) { manager.fmgGetDataDirectory(b, n); }},
        {"fmgGetCacheDirectory", [&](char16_t* b, int n) { manager.fmgGetCacheDirectory(b, n); }},
        {"OptionIniFile::GetString", [&](char16_t* b, int n) { options.GetString(u"S", u"K", u"d", b, n, 1); }},
        {"OptionIniFile::GetString default", [&](char16_t* b, int n) { options.GetString(u"S", u"M", u"d", b, n, 2); }},
        {"OptionIniFile::CurrentSectionName", [&](char16_t* b, int n) { options.CurrentSectionName(b, n); }},
        {"OptionIniFile::CurrentKeyName", [&](char16_t* b, int n) { options.CurrentKeyName(u"S", b, n); }},
        {"FormatReportTime", [](char16_t* b, int n) { FormatReportTime(b, n); }},
        {"AddDefaultExtension", [](char16_t* b, int n) { AddDefaultExtension(b, n, u"PAT"); }},
        {"TakeFileDialogAnswer", [](char16_t* b, int n) { TakeFileDialogAnswer(b, n); }},
#ifndef _WIN32
        {"posix::FromUtf8", [](char16_t* b, int n) { posix::FromUtf8("abc", b, n); }},
        {"posix::ToProgramPath", [](char16_t* b, int n) { posix::ToProgramPath("a/b", b, n); }},
#endif
    };
    for (const auto& helper : helpers) {
        for (int size : {0, -1, -260}) {
            // The guard run ends in a terminator, so a helper that reads the buffer as text
            // before it checks the size still reads inside the array.
            char16_t units[kGuardUnits + 1];
            for (int i = 0; i < kGuardUnits; ++i) units[i] = GuardAt(i);
            units[kGuardUnits] = 0;
            helper.write(units, size);
            for (int i = 0; i <= kGuardUnits; ++i)
                EXPECT_EQ(i < kGuardUnits ? GuardAt(i) : 0, units[i]) << helper.name << " with size " << size << " wrote unit " << i;
        }
    }
    SetDialogAnswers(nullptr);
    options.Close();
    manager.fmgExit();
}

}  // namespace
