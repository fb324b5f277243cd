// Links planted where the temporary file or the lock of an apply goes: neither is ever reached
// through one, and nothing the link leads to is created, written or removed.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Runs a shell script of the host in the current folder and waits for it: wine does not wait for
// a host program, so the script leaves a mark when it is done.
bool RunOnHost(const std::string& script) {
    const std::string marked = script + "; touch host.done";
    std::wstring command = L"Z:\\bin\\sh -c \"" + std::wstring(marked.begin(), marked.end()) + L"\"";
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; waited < 30000; waited += 10) {
        if (DeleteFileW(L"host.done")) return true;
        Sleep(10);
    }
    return false;
}
#endif

// Makes link (a path of the current folder, "/" separators) a symbolic link to target; false
// where no link can be made here.
bool PlantLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
    // Wine makes no links of its own (its CreateSymbolicLinkW makes nothing), but it runs the
    // host's programs: the host's ln plants a link of the host's file system, as a user there could.
    if (UnderWine()) return RunOnHost("ln -s " + target + " " + link);
    std::wstring from(link.begin(), link.end()), to(target.begin(), target.end());
    for (wchar_t* text : {from.data(), to.data()})
        for (; *text; ++text)
            if (*text == L'/') *text = L'\\';
    return CreateSymbolicLinkW(from.c_str(), to.c_str(), 0x2 /* unprivileged where allowed */) != 0;
#else
    return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

// Removes the link (the link itself, never what it leads to); wine does not see a host link that
// leads nowhere, so the host removes it.
void RemoveLink(const std::string& link) {
#ifdef _WIN32
    if (UnderWine()) {
        RunOnHost("rm -f " + link);
        return;
    }
#endif
    PlatDeleteFile(U16(link).c_str());
}

TEST(PlatformLinkTest, TheTemporaryFileAndTheLockAreNeverReachedThroughALink) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(u"outside"));
    ASSERT_EQ(1, PlatCreateDir(u"game"));
    ASSERT_TRUE(WriteBytes(u"outside\\empty", {}));
    struct Case {
        const char* what;
        const char* target;  // from game\, where the link is
    };
    const Case targets[] = {
        {"a link that leads nowhere", "../outside/none"},
        {"a link to an empty file", "../outside/empty"},
    };
    for (const Case& c : targets) {
        for (const bool lock : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (lock ? " at the lock" : " at the temporary file"));
            const char16_t* name = lock ? u"game\\x.LCK" : u"game\\x.TMP";
            const std::string link = lock ? "game/x.LCK" : "game/x.TMP";
            if (!PlantLink(c.target, link))
                GTEST_SKIP() << "no symbolic link can be made here";
            if (lock) {
                PlatClearLastError();
                void* held = PlatLockAcquire(name, 0);
                EXPECT_EQ(nullptr, held);
                EXPECT_EQ(kPlatErrExists, PlatLastError());
                PlatLockRelease(held);
            } else {
                const int fd = PlatFileOpen(name, kPlatWrite | kPlatCreate | kPlatExclusive | kPlatTemporary |
                                                      kPlatRenameWhileOpen, kPlatDenyAll);
                EXPECT_EQ(-1, fd);
                PlatFileClose(fd);
            }
            EXPECT_FALSE(FileExistsForTest(u"outside\\none"));
            EXPECT_TRUE(FileExistsForTest(u"outside\\empty"));
            EXPECT_EQ(Bytes{}, ReadBytes(u"outside\\empty"));
            RemoveLink(link);
            EXPECT_TRUE(FileExistsForTest(u"outside\\empty"));
        }
    }
}

}  // namespace
