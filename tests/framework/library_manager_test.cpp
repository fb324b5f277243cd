/*
 * Loads and frees a real plugin library, with an interface manager of the fixture's own put in the
 * global pointer for the length of each test. The plugin registers "PLG" with its module handle as
 * owner, so a reference to that interface keeps the library loaded. The tests balance loads
 * against frees, hold the interface across a free, and check how paths are built. Results are read
 * from LibraryCount, the messages and the plugin's own counters.
 */
#include "framework/library_manager.h"

#include <gtest/gtest.h>

#include "foundation/format.h"
#include "foundation/paths.h"
#include "platform/platform.h"
#include "plugin/test_plugin.h"
#include "support/debug_capture.h"
#include "support/test_files.h"

namespace {

// The test library is built beside this program: qmplugin.dll on Windows (named here without
// its extension, so the default "DLL" is added) and qmplugin.so on Linux.
#ifdef _WIN32
const char16_t kPlugin[] = u"qmplugin";
// The name as the manager completes it, for comparison with lastPath.
const char16_t kPluginFile[] = u"qmplugin.DLL";
#else
const char16_t kPlugin[] = u"qmplugin.so";
const char16_t kPluginFile[] = u"qmplugin.so";
#endif

std::u16string ProgramDirectory() {
    char16_t exe[kMaxPath], dir[kMaxPath];
    PlatExecutablePath(exe, kMaxPath);
    PathGetDirectory(exe, dir, kMaxPath);
    return dir;
}

// Registered as "DBG" for the plugin to find. InitDLL only gets it and gives it back, so the
// address of an int will do.
int g_debugService = 0;

class LibraryManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_pInterfaceManager;
        // Nothing else here connects the two managers, so this must be set before a library is
        // loaded.
        g_pInterfaceManager = &interfaces;
        interfaces.intInit();
        interfaces.intRegisterInterface(u"DBG", &g_debugService, nullptr);
        libraries.dllInit();
        // The default path is the current directory, which need not be the one the plugin was
        // built into.
        libraries.dllSetPath(ProgramDirectory().c_str());
        log.Clear();
    }
    void TearDown() override {
        // Unloading comes first, because ExitDLL unregisters "PLG" from this test's manager; only
        // then is the previous pointer put back.
        libraries.dllFreeAllLibraries();
        g_pInterfaceManager = saved_;
    }

    // The plugin's interface, got from the manager (one reference held), or null.
    plgITestPluginClass* GetPlugin() {
        void* p = nullptr;
        return interfaces.intGetInterface(u"PLG", &p) ? static_cast<plgITestPluginClass*>(p) : nullptr;
    }
    void ReleasePlugin(plgITestPluginClass*& plugin) {
        // The manager clears the pointer through its address, which needs a real void*; the null
        // is then copied back to the caller.
        void* p = plugin;
        interfaces.intReleaseInterface(u"PLG", &p);
        plugin = static_cast<plgITestPluginClass*>(p);
    }

    std::u16string Message(const char16_t* format) const { return FormatString(format, kPlugin); }

    DebugCapture log;
    intInterfaceManagerClass interfaces;
    dllLibraryManagerClass libraries;

private:
    intIInterfaceManagerClass* saved_ = nullptr;
};

TEST_F(LibraryManagerTest, LoadTwiceInitialisesOnceAndFreeTwiceUnloads) {
    ASSERT_EQ(1, libraries.dllLoadLibrary(kPlugin));
    // The separator is a backslash on Linux too.
    EXPECT_EQ(ProgramDirectory() + u"\\" + kPluginFile, libraries.lastPath());
    plgITestPluginClass* plugin = GetPlugin();
    ASSERT_NE(nullptr, plugin);
    EXPECT_EQ(1, plugin->plgInitCount());
    EXPECT_NE(nullptr, plugin->plgModule());
    EXPECT_EQ(1, plugin->plgFoundDebugService());  // InitDLL reached our services
    ReleasePlugin(plugin);

    ASSERT_EQ(1, libraries.dllLoadLibrary(kPlugin));
    EXPECT_EQ(1, libraries.LibraryCount());
    plugin = GetPlugin();
    ASSERT_NE(nullptr, plugin);
    EXPECT_EQ(1, plugin->plgInitCount());  // not initialised again
    ReleasePlugin(plugin);

    // Two loads need two frees: this one takes the load count from 2 to 1 and succeeds without
    // unloading; the next takes it to 0, runs ExitDLL and drops the library from the list.
    EXPECT_EQ(1, libraries.dllFreeLibrary(kPlugin));
    EXPECT_TRUE(log.Saw(Message(u"...DLL library %s still in use (1).")));
    EXPECT_EQ(1, libraries.LibraryCount());
    EXPECT_FALSE(log.Saw(u"Interface PLG successfully unregistered."));

    EXPECT_EQ(1, libraries.dllFreeLibrary(kPlugin));
    EXPECT_TRUE(log.Saw(u"Interface PLG successfully unregistered."));  // ExitDLL ran
    EXPECT_EQ(0, libraries.LibraryCount());
    EXPECT_EQ(nullptr, GetPlugin());

    EXPECT_EQ(0, libraries.dllFreeLibrary(kPlugin));
    EXPECT_TRUE(log.Saw(Message(u"...unable to free DLL library %s.")));
}

TEST_F(LibraryManagerTest, AHeldInterfaceDelaysTheUnloadUntilItIsReleased) {
    ASSERT_EQ(1, libraries.dllLoadLibrary(kPlugin));
    plgITestPluginClass* plugin = GetPlugin();
    ASSERT_NE(nullptr, plugin);
    // The load count of 1 would allow the unload, but the reference to "PLG" does not. The call
    // fails and the free is put off.
    EXPECT_EQ(0, libraries.dllFreeLibrary(kPlugin));
    EXPECT_TRUE(log.Saw(Message(u"...unable to free DLL library %s.")));
    EXPECT_EQ(1, libraries.LibraryCount());
    EXPECT_EQ(1, plugin->plgInitCount());  // still loaded: its code still runs
    EXPECT_EQ(nullptr, GetPlugin());       // but its interface is release-pending

    // The delayed unload happens inside this call. The object lives in the library, so plugin must
    // not be used afterwards.
    ReleasePlugin(plugin);
    EXPECT_EQ(nullptr, plugin);
    EXPECT_TRUE(log.Saw(Message(u"Freeing Delayed DLL library %s...")));
    EXPECT_TRUE(log.Saw(u"Interface PLG successfully unregistered."));
    EXPECT_EQ(0, libraries.LibraryCount());
}

TEST_F(LibraryManagerTest, FreeAllUnloadsWhateverTheLoadCountUnlessAnInterfaceIsHeld) {
    EXPECT_EQ(0, libraries.dllFreeAllLibraries());  // empty list: nothing to do
    EXPECT_TRUE(log.texts().empty());

    libraries.dllLoadLibrary(kPlugin);
    libraries.dllLoadLibrary(kPlugin);
    // One pass is enough for a load count of 2, where dllFreeLibrary would have to be called
    // twice.
    EXPECT_EQ(0, libraries.dllFreeAllLibraries());
    EXPECT_TRUE(log.Saw(Message(u"Freeing DLL library %s.")));
    EXPECT_EQ(0, libraries.LibraryCount());

    libraries.dllLoadLibrary(kPlugin);
    plgITestPluginClass* plugin = GetPlugin();
    ASSERT_NE(nullptr, plugin);
    log.Clear();
    libraries.dllFreeAllLibraries();
    EXPECT_TRUE(log.Saw(Message(u"...unable to free DLL library %s.")));
    EXPECT_EQ(1, libraries.LibraryCount());
    ReleasePlugin(plugin);
    EXPECT_EQ(0, libraries.LibraryCount());
}

TEST_F(LibraryManagerTest, ALibraryThatCannotBeLoaded) {
    // An empty path becomes ".\", so the full names expected below do not depend on where the
    // program lies.
    libraries.dllSetPath(u"");
    EXPECT_EQ(0, libraries.dllLoadLibrary(u"nosuch"));
    EXPECT_EQ(std::u16string(u".\\nosuch.DLL"), libraries.lastPath());
    EXPECT_TRUE(log.Saw(u"...unable to load DLL library .\\nosuch.DLL!"));
    EXPECT_EQ(0, libraries.dllLoadLibrary(u"nosuch.bin"));  // an extension of its own is kept
    EXPECT_EQ(std::u16string(u".\\nosuch.bin"), libraries.lastPath());
    EXPECT_EQ(0, libraries.LibraryCount());
    EXPECT_EQ(0, libraries.dllFreeLibrary(u"nosuch"));
}

TEST_F(LibraryManagerTest, SetPath) {
    // Even a failed load sets lastPath, which gives dllInit something to clear.
    libraries.dllLoadLibrary(u"nosuch");
    libraries.dllInit();
    EXPECT_EQ(std::u16string(u".\\"), libraries.dllGetPath());
    EXPECT_TRUE(StrIsEmpty(libraries.lastPath()));
    struct Case {
        const char16_t* given;
        std::u16string expected;
    } cases[] = {
        {u"", u".\\"},
        {nullptr, u".\\"},
        {u"C:\\Game\\Plugins", u"C:\\Game\\Plugins"},
    };
    for (const Case& c : cases) {
        libraries.dllSetPath(c.given);
        EXPECT_EQ(c.expected, libraries.dllGetPath());
    }
    std::u16string longPath(300, u'x');
    libraries.dllSetPath(longPath.c_str());
    // An overlong path is cut, not refused: 259 characters are what a buffer of 260 holds besides
    // its terminator.
    EXPECT_EQ(longPath.substr(0, 259), libraries.dllGetPath());
}

}  // namespace
