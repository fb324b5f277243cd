/*
 * Runs the application shell against a fake window system, so that the message pump, activation
 * and foreground changes can be checked without a real window. The shell takes messages from the
 * fake's queue and its window calls are recorded in calls, while message callbacks write to
 * g_heard. The main window and the number of monitors are globals that steer the shell, so
 * TearDown resets them for the next test. The last tests run appInit from a temporary directory
 * and check the folders it chooses.
 */
#include "framework/application_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "foundation/directories.h"
#include "foundation/paths.h"
#include "platform/platform.h"
#include "support/debug_capture.h"
#include "support/test_files.h"

namespace {

// A window system the test watches: queued messages, a recorded call log, a cursor counter.
class FakeWindows : public appWindowSystem {
public:
    // One queued message; quit is a flag of its own, handed out beside the id.
    struct Message {
        uint32_t id;
        uintptr_t w, l;
        int quit;
    };
    int TakeMessage(void*, uint32_t* id, uintptr_t* w, uintptr_t* l, int* isQuit) override {
        // An empty queue answers at once instead of waiting, which lets the pump return.
        if (queue.empty()) return 0;
        Message m = queue.front();
        queue.pop_front();
        *id = m.id;
        *w = m.w;
        *l = m.l;
        *isQuit = m.quit;
        return 1;
    }
    void DispatchTaken() override { calls.push_back("dispatch"); }
    void* ForegroundWindow() override { return foreground; }
    void MakeForeground(void*) override { calls.push_back("foreground"); }
    void ShowWindow(void*, int mode) override { calls.push_back("show" + std::to_string(mode)); }
    int GetWindowRect(void*, AppRect* rect) override {
        *rect = {10, 20, 110, 220};
        return 1;
    }
    // Works like the Win32 call: a counter rather than a switch, with the new value returned. The
    // cursor shows while the counter is zero or more, so one call need not change what is seen.
    int ShowCursor(int show) override {
        counter += show ? 1 : -1;
        calls.push_back(show ? "cursor+" : "cursor-");
        return counter;
    }

    std::deque<Message> queue;
    std::vector<std::string> calls;
    void* foreground = nullptr;
    int counter = 0;
};

// The callbacks are plain functions without an object, so they report to this global. It outlives
// each test, hence the clear in SetUp.
std::vector<std::string> g_heard;
// The letter tells which callback ran, and the numbers show that the message's arguments arrived.
void HearA(uintptr_t w, uintptr_t l) { g_heard.push_back("A" + std::to_string(w) + "," + std::to_string(l)); }
void HearB(uintptr_t w, uintptr_t) { g_heard.push_back("B" + std::to_string(w)); }

// Only its address is used, as a window handle that is not null.
int g_window = 0;

class ApplicationShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_heard.clear();
        shell.SetWindowSystem(&windows);
    }
    void TearDown() override {
        g_hWnd = nullptr;
        g_nMonitors = 0;
    }
    // Declared before shell and so destroyed after it: the shell holds the address given in SetUp,
    // which must stay valid as long as the shell exists.
    FakeWindows windows;
    appApplicationShellClass shell;
    DebugCapture log;
};

// An entry is a pair of message id and function. Adding the same pair again is logged and leaves
// one entry; with message 6 the count becomes 2.
TEST_F(ApplicationShellTest, DuplicateCallbackIsReportedAndKeptOnce) {
    shell.appAddMessageCallback(5, HearA);
    shell.appAddMessageCallback(5, HearA);
    EXPECT_TRUE(log.Saw(u"Duplicate message callback! MsgID = 5"));
    shell.appAddMessageCallback(6, HearA);  // same function, other message: a second entry
    ASSERT_NE(nullptr, shell.callbackList());
    EXPECT_EQ(2, shell.callbackList()->count);
}

// The list exists only while it has entries: removing the last one makes callbackList null, and
// the next add starts a new list. A removal must match both the id and the function.
TEST_F(ApplicationShellTest, RemovingTheOnlyCallbackDeletesTheList) {
    shell.appAddMessageCallback(5, HearA);
    shell.appRemoveMessageCallback(5, HearB);  // no such pair: nothing removed
    ASSERT_NE(nullptr, shell.callbackList());
    shell.appRemoveMessageCallback(5, HearA);
    EXPECT_EQ(nullptr, shell.callbackList());
    shell.appAddMessageCallback(7, HearB);
    ASSERT_NE(nullptr, shell.callbackList());
    EXPECT_EQ(1, shell.callbackList()->count);
    shell.appRemoveAllMessageCallbacks();
    EXPECT_EQ(nullptr, shell.callbackList());
}

TEST_F(ApplicationShellTest, MessagesReachTheirCallbacksInOrderBeforeDispatch) {
    shell.appAddMessageCallback(5, HearA);
    shell.appAddMessageCallback(5, HearB);
    shell.appAddMessageCallback(6, HearB);
    windows.queue = {{5, 1, 2, 0}, {9, 0, 0, 0}, {6, 3, 0, 0}};
    EXPECT_EQ(1, shell.appProcessMessages());
    // Message 5 reaches A and then B, the order in which they were added. Message 9 has no
    // callback and is passed over here, but it still counts among the three dispatched.
    EXPECT_EQ((std::vector<std::string>{"A1,2", "B1", "B3"}), g_heard);
    EXPECT_EQ(3u, windows.calls.size());  // every message dispatched
}

// A result of 0 tells the caller to end the program, 1 to go on.
TEST_F(ApplicationShellTest, QuitMessageStopsThePumpAndEndsTheProgram) {
    windows.queue = {{18, 0, 0, 1}, {5, 0, 0, 0}};
    EXPECT_EQ(0, shell.appProcessMessages());
    EXPECT_EQ(1u, windows.queue.size());  // the message after the quit stays queued
}

// The request is a flag that the pump looks at even when the queue is empty, and reading it does
// not clear it.
TEST_F(ApplicationShellTest, QuitRequestedEndsTheProgramWithNoMessagePending) {
    EXPECT_EQ(1, shell.appProcessMessages());
    shell.appQuit();
    EXPECT_EQ(1, shell.quitRequested());
    EXPECT_EQ(0, shell.appProcessMessages());
    EXPECT_EQ(0, shell.appProcessMessages());  // stays set
}

TEST_F(ApplicationShellTest, DeactivatingFullScreenMinimisesOnlyWithOneMonitor) {
    g_hWnd = &g_window;
    windows.foreground = &g_window;
    struct Case {
        int monitors;
        bool minimised;
    } cases[] = {{1, true}, {2, false}};
    for (const Case& c : cases) {
        g_nMonitors = c.monitors;
        // The shell must be active first, so that the call with 0 is a real change. The calls made
        // by activating are then cleared, leaving only those of deactivating.
        shell.appSetActive(1);
        windows.calls.clear();
        shell.appSetActive(0);
        // Mode 2 is the Win32 value for showing a window minimised. It is expected first, before
        // the cursor is brought back.
        bool minimised = !windows.calls.empty() && windows.calls[0] == "show2";
        EXPECT_EQ(c.minimised, minimised) << c.monitors;
        EXPECT_EQ("cursor+", windows.calls.back()) << c.monitors;
        // At zero or above the cursor is visible again for other programs.
        EXPECT_GE(windows.counter, 0);
        EXPECT_EQ(0, shell.appIsActive());
    }
}

// Without g_hWnd neither call reaches the window system, and the shell stays inactive although it
// was asked to become active.
TEST_F(ApplicationShellTest, WindowOperationsNeedAMainWindow) {
    shell.appSetActive(1);
    shell.appSetForeground(1);
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_EQ(0, shell.appIsActive());
    g_hWnd = &g_window;
    shell.appSetForeground(1);
    EXPECT_TRUE(log.Saw(u"appSetForeground: attempting to bring g_hWnd to the foreground..."));
    EXPECT_TRUE(log.Saw(u"appSetForeground: calling ShowWindow..."));
    EXPECT_EQ((std::vector<std::string>{"foreground", "show1"}), windows.calls);  // full screen: maximised
    // From here on the fake reports the main window as already in front, so the shell logs that
    // instead.
    windows.foreground = &g_window;
    shell.appSetForeground(0);
    EXPECT_TRUE(log.Saw(u"...we're already foreground!"));
}

TEST_F(ApplicationShellTest, AttachRecordsTheWindowRectangle) {
    AppHandlesRecord handles = {};
    g_hWnd = &g_window;
    shell.AttachWindow(&g_window, &handles, &handles);
    EXPECT_EQ(&g_window, shell.appGetWindow());
    EXPECT_EQ(&handles, shell.appGetHandles());
    // 220 is the bottom edge that FakeWindows reports, so the shell must have asked for the
    // rectangle while attaching.
    EXPECT_EQ(220, shell.savedRect().bottom);
    shell.ClearHandles();
    EXPECT_EQ(nullptr, shell.appGetWindow());
    EXPECT_EQ(nullptr, shell.appGetInstance());
}

// A path that is too long is not cut but refused whole, and the path set before is lost too. The
// limit is 259 units, or 260 with the terminator.
TEST_F(ApplicationShellTest, SettersRefuseTextsThatDoNotFit) {
    shell.appSetUserDataPath(u"C:\\Data");
    EXPECT_EQ(std::u16string(u"C:\\Data"), shell.appGetUserDataPath());
    std::u16string tooLong(260, u'a');
    shell.appSetUserDataPath(tooLong.c_str());
    EXPECT_TRUE(StrIsEmpty(shell.appGetUserDataPath()));
    shell.appSetSavedGamesPath(tooLong.substr(0, 259).c_str());
    EXPECT_EQ(259, StrLength(shell.appGetSavedGamesPath()));
    EXPECT_EQ(0, shell.appHasText());
    // This text is not held to the path limit: 1024 units still leave appHasText at 1.
    shell.appSetText(std::u16string(1024, u'x').c_str());
    EXPECT_EQ(1, shell.appHasText());
}

#ifndef _WIN32
// The XDG rule: saved data goes under the data home, never directly into the home folder.
TEST_F(ApplicationShellTest, InitTakesTheFoldersAndMakesSavedGames) {
    TempDir dir;
    const std::string native = Narrow(dir.path());
    // Paths in the program use backslashes, but the environment variable is read by the system's
    // rules and needs slashes.
    std::string posix = native;
    for (char& c : posix)
        if (c == '\\') c = '/';
    const char* oldData = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    std::string saved = oldData ? oldData : "";
    setenv("XDG_DATA_HOME", (posix + "/data").c_str(), 1);
    // Set on purpose, so that the check below shows appInit clearing an earlier request.
    shell.appQuit();
    shell.appInit();
    // The environment belongs to the whole process, so it is restored before the checks; a
    // variable that was not set is removed rather than left empty.
    if (oldData) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(0, shell.quitRequested());
    EXPECT_EQ(dir.path(), shell.appGetStartDirectory());
    EXPECT_EQ(std::u16string(u"test_framework"), shell.appGetModuleName());
    if (PlatOsMajorVersion() >= 6) {
        EXPECT_EQ(dir.path() + u"\\data\\Saved Games", shell.appGetSavedGamesPath());
        EXPECT_TRUE(DirExists(shell.appGetSavedGamesPath()));
        EXPECT_EQ(dir.path() + u"\\data", shell.appGetUserDataPath());
    }
}
#else
TEST_F(ApplicationShellTest, InitTakesTheFoldersAndMakesSavedGames) {
    TempDir dir;
    shell.appInit();
    EXPECT_EQ(dir.path(), shell.appGetStartDirectory());
    EXPECT_EQ(std::u16string(u"test_framework"), shell.appGetModuleName());
    ASSERT_GE(PlatOsMajorVersion(), 6);
    const std::u16string savedGames = shell.appGetSavedGamesPath();
    // The suffix has 12 units, and without this check a shorter path would make size() - 12 wrap
    // around.
    ASSERT_GT(savedGames.size(), 12u);
    // Only the ending is compared, because the folder above it depends on the user's account.
    EXPECT_EQ(u"\\Saved Games", savedGames.substr(savedGames.size() - 12));
    EXPECT_TRUE(DirExists(savedGames.c_str()));
    EXPECT_FALSE(StrIsEmpty(shell.appGetUserDataPath()));
    EXPECT_FALSE(StrIsEmpty(shell.appGetCommonDataPath()));
}
#endif

}  // namespace
