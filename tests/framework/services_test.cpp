/*
 * Runs the complete start-up and shut-down of the services. InitServices fills the global pointers
 * and registers eight services by name; ExitServices unregisters them and leaves the interface
 * manager in place but empty. The captured messages are compared as whole lists, so the order of
 * the steps is fixed too. Since the services are reached through globals, each test pairs
 * InitServices with ExitServices.
 */
#include "framework/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "foundation/paths.h"
#include "platform/platform.h"
#include "plugin/test_plugin.h"
#include "support/debug_capture.h"
#include "support/test_files.h"

namespace {

// Shut-down goes through these names backwards, from "APP" to "DBG".
const char16_t* const kNames[] = {u"DBG", u"MEM", u"DLL", u"FMG", u"RND", u"CLK", u"OPT", u"APP"};

// Replaces the real monitor count, so the result is the same on every machine.
int TwoMonitors() { return 2; }

#ifdef _WIN32
const char16_t kPlugin[] = u"qmplugin";
#else
const char16_t kPlugin[] = u"qmplugin.so";
#endif

TEST(ServicesTest, StartUpRegistersEveryServiceAndShutDownRemovesThem) {
    TempDir dir;
    DebugCapture log;
    PlatMonitorCounter before = PlatSetMonitorCounter(TwoMonitors);
    // InitServices adds to this value, so it has to start at 0 for the 2 expected below.
    g_nMonitors = 0;
    ASSERT_EQ(1, InitServices());
    PlatSetMonitorCounter(before);

    EXPECT_EQ((std::vector<std::u16string>{
                  u"Debug System initialized...",
                  u"Interface Manager initialized...",
                  u"Debug System interface registered...",
                  u"Memory Manager interface registered...",
                  u"DLL Library Manager initialized...",
                  u"FileManager initialized...",
              }),
              log.texts());
    ASSERT_NE(nullptr, g_pInterfaceManager);
    ASSERT_NE(nullptr, g_pFileManager);
    ASSERT_NE(nullptr, g_pLibraryManager);
    ASSERT_NE(nullptr, g_pRandom);
    EXPECT_EQ(2, g_nMonitors);
    EXPECT_EQ(1, g_pRandom->rndGetSeed());
    EXPECT_EQ(std::u16string(u".\\"), g_pLibraryManager->dllGetPath());

    // Every service is there under its name, as its interface.
    auto* manager = static_cast<intInterfaceManagerClass*>(g_pInterfaceManager);
    EXPECT_EQ(8, manager->RecordCount());
    for (const char16_t* name : kNames) {
        void* p = nullptr;
        EXPECT_EQ(1, g_pInterfaceManager->intGetInterface(name, &p)) << Narrow(name);
        EXPECT_NE(nullptr, p);
        // A reference still held would be reported when the manager exits, and the exact list of
        // shut-down messages would no longer match.
        g_pInterfaceManager->intReleaseInterface(name, &p);
    }
    void* fmg = nullptr;
    g_pInterfaceManager->intGetInterface(u"FMG", &fmg);
    // Users cast the void* straight back to the interface type, so the registered address must be
    // that of the interface.
    EXPECT_EQ(static_cast<void*>(g_pFileManager), fmg);
    g_pInterfaceManager->intReleaseInterface(u"FMG", &fmg);

    // The list below is to hold the messages of the shut-down alone.
    log.Clear();
    ExitServices();
    EXPECT_EQ((std::vector<std::u16string>{
                  u"Interface APP successfully unregistered.",
                  u"Interface OPT successfully unregistered.",
                  u"Interface CLK successfully unregistered.",
                  u"Interface RND successfully unregistered.",
                  u"File Manager deinitialized...",
                  u"Interface FMG successfully unregistered.",
                  u"DLL Library Manager deinitialized...",
                  u"Interface DLL successfully unregistered.",
                  u"Interface MEM successfully unregistered.",
                  u"Memory Manager interface unregistered...",
                  u"Interface DBG successfully unregistered.",
                  u"Debug System interface unregistered...",
                  u"Interface Manager deinitialized...",
                  u"Debug System deinitialized...",
              }),
              log.texts());
    EXPECT_EQ(nullptr, g_pFileManager);
    EXPECT_EQ(nullptr, g_pLibraryManager);
    EXPECT_EQ(nullptr, g_pRandom);
    EXPECT_EQ(manager, g_pInterfaceManager);  // kept, and empty
    EXPECT_EQ(0, manager->RecordCount());
    // The emptied manager can still be called after shut-down; each lookup simply fails.
    for (const char16_t* name : kNames) {
        void* p = nullptr;
        EXPECT_EQ(0, g_pInterfaceManager->intGetInterface(name, &p)) << Narrow(name);
    }
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"debug.out")));
}

// The libraries are freed twice over at shut-down: through the "DLL" interface, then directly;
// the second pass finds nothing left.
TEST(ServicesTest, ALibraryStillLoadedAtShutDownIsFreedOnce) {
    TempDir dir;
    InitServices();
    char16_t exe[kMaxPath], folder[kMaxPath];
    PlatExecutablePath(exe, kMaxPath);
    PathGetDirectory(exe, folder, kMaxPath);
    g_pLibraryManager->dllSetPath(folder);
    ASSERT_EQ(1, g_pLibraryManager->dllLoadLibrary(kPlugin));
    void* p = nullptr;
    ASSERT_EQ(1, g_pInterfaceManager->intGetInterface(u"PLG", &p));
    EXPECT_EQ(1, static_cast<plgITestPluginClass*>(p)->plgFoundDebugService());
    // Given back before the shut-down, because a held "PLG" would keep the library from being
    // unloaded.
    g_pInterfaceManager->intReleaseInterface(u"PLG", &p);

    DebugCapture log;
    ExitServices();
    // The message names the library as it was passed to dllLoadLibrary, without the folder.
    const std::u16string freeing = FormatString(u"Freeing DLL library %s.", kPlugin);
    int frees = 0;
    for (const auto& t : log.texts()) frees += t == freeing;
    EXPECT_EQ(1, frees);
    // Freed in the "APP" step, before "OPT" goes.
    const auto& texts = log.texts();
    // A message that is not in the log gets the position texts.size(), so the comparison below
    // also fails when the library was not freed at all.
    auto at = [&](const std::u16string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
    EXPECT_LT(at(freeing), at(u"Interface OPT successfully unregistered."));
    EXPECT_TRUE(log.Saw(u"Interface PLG successfully unregistered."));  // its ExitDLL ran
    EXPECT_FALSE(log.Saw(u"...Interface PLG has reference count of 1."));
}

TEST(ServicesTest, MonitorsAreAddedToTheCountNotReset) {
    TempDir dir;
    PlatMonitorCounter before = PlatSetMonitorCounter(TwoMonitors);
    // Starting at 1 tells adding, 1 + 2 = 3, from overwriting, which would give 2.
    g_nMonitors = 1;
    InitServices();
    PlatSetMonitorCounter(before);
    EXPECT_EQ(3, g_nMonitors);
    ExitServices();
    // The count outlives ExitServices, and a later InitServices would add to it.
    g_nMonitors = 0;
}

}  // namespace
