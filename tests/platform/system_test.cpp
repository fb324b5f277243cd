/*
 * Checks what the platform layer reports about the machine, the program, the monitors and the
 * standard folders. On Windows the real folders must exist; elsewhere ScopedEnv points HOME and
 * the XDG variables at chosen values and puts the old ones back when a test ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/test_files.h"

namespace {

TEST(PlatformSystemTest, MemoryAndVersionFacts) {
    EXPECT_GT(PlatPhysicalMemory(), 16u * 1024 * 1024);
    const int page = PlatPageSize();
    EXPECT_GE(page, 4096);
    // A power of two has a single bit set, so this is 0: 4096 & 4095 is 0, while 6144 & 6143
    // leaves 4096.
    EXPECT_EQ(0, page & (page - 1));
    EXPECT_GT(PlatOsMajorVersion(), 0);
}

TEST(PlatformSystemTest, ExecutablePathNamesThisProgram) {
    char16_t path[260];
    ASSERT_EQ(1, PlatExecutablePath(path, 260));
    std::u16string text = path;
    EXPECT_NE(std::u16string::npos, text.find(u"test_platform"));
    // Paths are handed out with backslashes on every platform, so a slash would be a host path
    // left unconverted.
    EXPECT_EQ(std::u16string::npos, text.find(u'/'));
    char16_t tiny[4];
    // With a capacity of 0 not even the terminator fits, so the call has to fail.
    EXPECT_EQ(0, PlatExecutablePath(tiny, 0));
}

TEST(PlatformSystemTest, UnknownFolderIsRefused) {
    // Starts non-empty, so that the check below proves the failed call cleared it.
    char16_t buffer[260] = u"x";
    EXPECT_EQ(0, PlatStandardFolder(99, buffer, 260));
    EXPECT_EQ(u'\0', buffer[0]);
}

int TwoMonitors() { return 2; }

TEST(PlatformSystemTest, MonitorCountComesFromTheGuiHost) {
    PlatMonitorCounter before = PlatSetMonitorCounter(TwoMonitors);
    EXPECT_EQ(2, PlatMonitorCount());
    // The setter returns the counter it replaces, so this line both restores the old one and
    // confirms which was installed.
    EXPECT_EQ(TwoMonitors, PlatSetMonitorCounter(before));
#ifndef _WIN32
    EXPECT_EQ(0, PlatMonitorCount());  // no GUI host, no display
#endif
}

#ifdef _WIN32
TEST(PlatformSystemTest, StandardFoldersExist) {
    for (int folder : {kPlatFolderAppData, kPlatFolderDocuments, kPlatFolderProfile, kPlatFolderCommonAppData,
                       kPlatFolderLocalAppData}) {
        char16_t buffer[260];
        ASSERT_EQ(1, PlatStandardFolder(folder, buffer, 260)) << folder;
        PlatPathStat info;
        EXPECT_EQ(1, PlatPathInfo(buffer, &info)) << folder;
        EXPECT_EQ(1, info.isDirectory) << folder;
    }
}
#else
// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // A null value removes the variable for the life of the object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        // Copied before the change below, since setenv and unsetenv may invalidate the pointer
        // from getenv.
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    // Tells an unset variable from one set to empty text, which are restored differently.
    bool had_;
    std::string old_;
};

std::string Native(const std::u16string& path) {
    std::string s = Narrow(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// The XDG base directories: the variable when set to an absolute path, else under HOME; the
// profile (where "Saved Games" goes) is the data home, never the home folder itself.
TEST(PlatformSystemTest, XdgFoldersAreMadeWhenMissing) {
    TempDir dir;
    const std::string home = Native(dir.path());
    struct Case {
        int folder;
        // Null leaves XDG_DATA_HOME unset, "ABS" stands for a path under the temporary home, and
        // other text is used as it is.
        const char* dataHome;
        std::u16string expected;
    } cases[] = {
        {kPlatFolderProfile, nullptr, dir.path() + u"\\.local\\share"},
        {kPlatFolderLocalAppData, nullptr, dir.path() + u"\\.local\\share"},
        {kPlatFolderProfile, "relative/ignored", dir.path() + u"\\.local\\share"},
        {kPlatFolderProfile, "ABS", dir.path() + u"\\x\\y"},
        {kPlatFolderAppData, nullptr, dir.path() + u"\\.config"},
        {kPlatFolderDocuments, nullptr, dir.path() + u"\\Documents"},
    };
    ScopedEnv homeEnv("HOME", home.c_str());
    // Cleared so that the settings of whoever runs the tests cannot decide the result.
    ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
    ScopedEnv documentsEnv("XDG_DOCUMENTS_DIR", nullptr);
    for (const Case& c : cases) {
        // The absolute path is known only at run time: with a home of /tmp/t, "ABS" becomes
        // /tmp/t/x/y. Otherwise this stays empty and the next line passes c.dataHome on, null
        // included.
        std::string dataHome = c.dataHome && std::string(c.dataHome) == "ABS" ? home + "/x/y" : "";
        ScopedEnv dataEnv("XDG_DATA_HOME", dataHome.empty() ? c.dataHome : dataHome.c_str());
        char16_t buffer[260];
        ASSERT_EQ(1, PlatStandardFolder(c.folder, buffer, 260)) << c.folder;
        EXPECT_EQ(c.expected, buffer) << c.folder;
        PlatPathStat info;
        // The TempDir starts without these folders, so one found here was made by
        // PlatStandardFolder, in this case or an earlier one.
        EXPECT_EQ(1, PlatPathInfo(buffer, &info));
        EXPECT_EQ(1, info.isDirectory);
    }
}

TEST(PlatformSystemTest, NoHomeMeansNoFolder) {
    ScopedEnv homeEnv("HOME", nullptr);
    ScopedEnv dataEnv("XDG_DATA_HOME", nullptr);
    char16_t buffer[260] = u"x";
    EXPECT_EQ(0, PlatStandardFolder(kPlatFolderProfile, buffer, 260));
    EXPECT_EQ(u'\0', buffer[0]);
}
#endif

}  // namespace
