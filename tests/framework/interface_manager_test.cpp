/*
 * Exercises the registry that keeps interface pointers under names and counts the references to
 * them. The tests register, get, release and unregister, then compare return values, the record
 * count and the captured messages. An interface can have a module as owner: a request to release
 * that module fails while one of its interfaces is referenced, and the given callback then runs
 * when the last reference comes back. Callbacks leave their results in globals.
 */
#include "framework/interface_manager.h"

#include <gtest/gtest.h>

#include "support/debug_capture.h"

namespace {

// Only the addresses matter, as two distinct interface pointers.
int g_service = 0, g_other = 0;
// No module is loaded under this handle; it serves as an owner to compare and to pass to the
// callback.
ModuleHandle const kLibrary = reinterpret_cast<ModuleHandle>(0x1000);

// The callback receives nothing but the owner, so its calls are recorded in a global, which SetUp
// empties before each test.
std::vector<ModuleHandle> g_freed;
void RecordFree(ModuleHandle owner) { g_freed.push_back(owner); }

class InterfaceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_freed.clear();
        manager.intInit();
        // intInit writes a message of its own; dropping it lets a test demand an empty log.
        log.Clear();
    }
    DebugCapture log;
    intInterfaceManagerClass manager;
};

TEST_F(InterfaceManagerTest, InitReturnsTheManagerAndExitReportsHeldInterfaces) {
    // A second call, because SetUp has cleared the message of the first.
    EXPECT_EQ(&manager, manager.intInit());
    EXPECT_TRUE(log.Saw(u"Interface Manager initialized..."));
    manager.intRegisterInterface(u"FMG", &g_service, nullptr);
    manager.intRegisterInterface(u"RND", &g_other, nullptr);
    void* p = nullptr;
    manager.intGetInterface(u"FMG", &p);
    manager.intExit();
    EXPECT_EQ(0, manager.RecordCount());
    // FMG was got once and not given back, so it is reported with 1; RND was not got at all and
    // stays out of the log.
    EXPECT_TRUE(log.Saw(u"...Interface FMG has reference count of 1."));
    EXPECT_FALSE(log.Saw(u"...Interface RND has reference count of 0."));
    EXPECT_EQ(u"Interface Manager deinitialized...", log.texts().back());
}

TEST_F(InterfaceManagerTest, SecondRegistrationOfANameFailsAndKeepsTheFirst) {
    ASSERT_EQ(1, manager.intRegisterInterface(u"FMG", &g_service, nullptr));
    EXPECT_EQ(0, manager.intRegisterInterface(u"FMG", &g_other, nullptr));
    EXPECT_TRUE(log.Saw(u"Interface FMG already registered."));
    void* p = nullptr;
    ASSERT_EQ(1, manager.intGetInterface(u"FMG", &p));
    EXPECT_EQ(&g_service, p);
    EXPECT_EQ(1, manager.RecordCount());
}

TEST_F(InterfaceManagerTest, NamesAreCaseSensitive) {
    manager.intRegisterInterface(u"FMG", &g_service, nullptr);
    // Starts non-null, so a failing call that cleared the pointer would be noticed.
    void* p = &g_other;
    EXPECT_EQ(0, manager.intGetInterface(u"fmg", &p));
    EXPECT_EQ(&g_other, p);  // untouched on failure
    EXPECT_TRUE(log.Saw(u"Unable to get Interface fmg!"));
    EXPECT_EQ(0, manager.intUnregisterInterface(u"Fmg"));
    EXPECT_TRUE(log.Saw(u"Unable to unregister Interface Fmg."));
}

TEST_F(InterfaceManagerTest, AnEmptyNameIsStoredButNeverFound) {
    ASSERT_EQ(1, manager.intRegisterInterface(u"", &g_service, nullptr));
    EXPECT_EQ(1, manager.RecordCount());
    // A second empty registration finds no match either.
    EXPECT_EQ(1, manager.intRegisterInterface(u"", &g_other, nullptr));
    void* p = nullptr;
    EXPECT_EQ(0, manager.intGetInterface(u"", &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, manager.intUnregisterInterface(u""));
    // Two records with an empty name are held by now, and no lookup finds them, so it is left to
    // intExit to drop them.
    manager.intExit();
    EXPECT_EQ(0, manager.RecordCount());
}

TEST_F(InterfaceManagerTest, GetOfAReleasePendingInterfaceFails) {
    manager.intRegisterInterface(u"PLG", &g_service, kLibrary);
    void* held = nullptr;
    ASSERT_EQ(1, manager.intGetInterface(u"PLG", &held));
    // 0 means that the module is still in use. The interface is marked as release-pending and the
    // callback is kept for later.
    EXPECT_EQ(0, manager.intRequestModuleRelease(kLibrary, RecordFree));
    void* p = nullptr;
    EXPECT_EQ(0, manager.intGetInterface(u"PLG", &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_TRUE(log.Saw(u"Unable to get Interface PLG!"));
    // Giving back the last reference calls the deferred free with the owner.
    EXPECT_EQ(1, manager.intReleaseInterface(u"PLG", &held));
    EXPECT_EQ(nullptr, held);
    ASSERT_EQ(1u, g_freed.size());
    EXPECT_EQ(kLibrary, g_freed[0]);
}

TEST_F(InterfaceManagerTest, DeferredFreeWaitsForTheLastReference) {
    manager.intRegisterInterface(u"PLG", &g_service, kLibrary);
    void* a = nullptr;
    void* b = nullptr;
    manager.intGetInterface(u"PLG", &a);
    manager.intGetInterface(u"PLG", &b);
    EXPECT_EQ(0, manager.intRequestModuleRelease(kLibrary, RecordFree));
    // The count falls from 2 to 1, so the callback has to wait; the next release takes it to 0 and
    // runs it once.
    manager.intReleaseInterface(u"PLG", &a);
    EXPECT_TRUE(g_freed.empty());
    manager.intReleaseInterface(u"PLG", &b);
    EXPECT_EQ(1u, g_freed.size());
}

TEST_F(InterfaceManagerTest, ModuleReleaseIgnoresUnreferencedAndProgramOwnedInterfaces) {
    manager.intRegisterInterface(u"PLG", &g_service, kLibrary);
    manager.intRegisterInterface(u"FMG", &g_other, nullptr);
    void* p = nullptr;
    manager.intGetInterface(u"FMG", &p);
    // PLG belongs to the module but has no references, and FMG is referenced but has no owner, so
    // nothing stands in the way of the release.
    EXPECT_EQ(1, manager.intRequestModuleRelease(kLibrary, RecordFree));
    EXPECT_EQ(1, manager.intRequestModuleRelease(nullptr, RecordFree));  // owner 0 never matches
    void* q = nullptr;
    EXPECT_EQ(1, manager.intGetInterface(u"PLG", &q));  // nothing was marked
}

TEST_F(InterfaceManagerTest, UnregisterWithTwoReferencesReportsAndStillRemoves) {
    manager.intRegisterInterface(u"FMG", &g_service, nullptr);
    void* a = nullptr;
    void* b = nullptr;
    manager.intGetInterface(u"FMG", &a);
    manager.intGetInterface(u"FMG", &b);
    // Open references are reported but do not stop the removal. The manager is given only the
    // name, so a and b are not cleared.
    EXPECT_EQ(1, manager.intUnregisterInterface(u"FMG"));
    EXPECT_TRUE(log.Saw(u"Register count for Interface FMG is non-zero (2)!"));
    EXPECT_TRUE(log.Saw(u"Interface FMG successfully unregistered."));
    EXPECT_EQ(0, manager.RecordCount());
    EXPECT_EQ(0, manager.intGetInterface(u"FMG", &a));
}

TEST_F(InterfaceManagerTest, ReleaseWithANullPointerOrAnUnknownName) {
    manager.intRegisterInterface(u"FMG", &g_service, nullptr);
    void* p = nullptr;
    EXPECT_EQ(0, manager.intReleaseInterface(u"FMG", &p));
    EXPECT_TRUE(log.texts().empty());  // no report for a null pointer
    p = &g_service;
    EXPECT_EQ(0, manager.intReleaseInterface(u"XYZ", &p));
    EXPECT_EQ(&g_service, p);
    EXPECT_TRUE(log.Saw(u"Unable to release Interface XYZ!"));
}

TEST_F(InterfaceManagerTest, ReleaseGoesByNameNotByPointer) {
    manager.intRegisterInterface(u"FMG", &g_service, nullptr);
    void* p = nullptr;
    manager.intGetInterface(u"FMG", &p);
    void* other = &g_other;
    EXPECT_EQ(1, manager.intReleaseInterface(u"FMG", &other));
    EXPECT_EQ(nullptr, other);
    // Unregistering reports a count above 0, so the absence of that message shows that the release
    // through the other pointer did take the count from 1 to 0.
    manager.intUnregisterInterface(u"FMG");
    EXPECT_FALSE(log.Saw(u"Register count for Interface FMG is non-zero (1)!"));
}

// A library being freed from the callback unregisters its interfaces through the manager.
intInterfaceManagerClass* g_reentered = nullptr;
// Starts at -1 to tell a callback that did not run from one whose call returned 0 or 1.
int g_reentryResult = -1;
void UnregisterFromCallback(ModuleHandle) { g_reentryResult = g_reentered->intUnregisterInterface(u"PLG"); }

TEST_F(InterfaceManagerTest, CallbackMayCallTheManagerAgain) {
    g_reentered = &manager;
    manager.intRegisterInterface(u"PLG", &g_service, kLibrary);
    void* p = nullptr;
    manager.intGetInterface(u"PLG", &p);
    manager.intRequestModuleRelease(kLibrary, UnregisterFromCallback);
    // This release drops the last reference, so the callback runs inside it and removes the very
    // record being released; the call must still return 1.
    EXPECT_EQ(1, manager.intReleaseInterface(u"PLG", &p));
    EXPECT_EQ(1, g_reentryResult);
    EXPECT_EQ(0, manager.RecordCount());
}

}  // namespace
