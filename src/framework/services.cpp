/*
 * Starts the services and takes them down again. InitServices initializes each service before
 * registering it under a short name, then gets three of them back by name into global pointers,
 * which adds one reference to each. ExitServices returns those references first and then
 * unregisters the names in the reverse order of registration. The interface manager has to be
 * ready before the first registration and is emptied only after the last name is gone.
 */
#include "framework/services.h"

#include "filemanager/file_manager.h"
#include "foundation/debug_print.h"
#include "framework/clock.h"
#include "framework/debug_system.h"
#include "framework/memory_manager.h"
#include "options/options_service.h"
#include "platform/platform.h"

dllILibraryManagerClass* g_pLibraryManager = nullptr;
rndIRandomClass* g_pRandom = nullptr;

namespace {

// The service objects, defined in one place so that they are constructed in this order and
// destroyed in the reverse order at process exit.
appApplicationShellClass g_applicationShell;
optOptionsClass g_optionsService;
clkClockClass g_clock;
rndRandomClass g_random;
fmgFileManagerClass g_fileManager;
dllLibraryManagerClass g_libraryManager;
memMemoryManagerClass g_memoryManager;
dbgDebugClass g_debugSystem;
intInterfaceManagerClass g_interfaceManager;

// Every service is published as its interface, owned by the program (owner 0).
template <class Interface>
void Register(const char16_t* name, Interface* service) {
    // The pointer passes through void*, so Acquire must name the same interface type as Register
    // did. The callers therefore give the template argument explicitly, which converts the object
    // to its interface before the type is lost.
    g_pInterfaceManager->intRegisterInterface(name, static_cast<void*>(service), nullptr);
}

void Unregister(const char16_t* name) { g_pInterfaceManager->intUnregisterInterface(name); }

// A get that fails leaves the pointer as it was (null).
template <class Interface>
void Acquire(const char16_t* name, Interface*& pointer) {
    void* p = nullptr;
    if (g_pInterfaceManager->intGetInterface(name, &p)) pointer = static_cast<Interface*>(p);
}

// A null pointer is no reference and is left alone by the manager.
template <class Interface>
void Release(const char16_t* name, Interface*& pointer) {
    // The manager clears the pointer through a void**, so a local stands in and is copied back;
    // after a failed release the value is unchanged.
    void* p = pointer;
    g_pInterfaceManager->intReleaseInterface(name, &p);
    pointer = static_cast<Interface*>(p);
}

}  // namespace

int InitServices() {
    g_debugSystem.dbgInit(u"debug.out");
    DebugPrintLevel(1, u"Debug System initialized...");

    g_memoryManager.memInit();

    // Register and Acquire go through this pointer, so it is set before either is used.
    g_pInterfaceManager = g_interfaceManager.intInit();
    if (!g_pInterfaceManager) {
        DebugPrint(u"Unable to Initialize Interface Manager!");
        return 0;
    }

    Register<dbgIDebugClass>(u"DBG", &g_debugSystem);
    DebugPrintLevel(1, u"Debug System interface registered...");

    Register<memIMemoryManagerClass>(u"MEM", &g_memoryManager);
    DebugPrint(u"Memory Manager interface registered...");

    g_libraryManager.dllInit();
    Register<dllILibraryManagerClass>(u"DLL", &g_libraryManager);
    DebugPrint(u"DLL Library Manager initialized...");

    g_fileManager.fmgInit();
    Register<fmgIFileManagerClass>(u"FMG", &g_fileManager);
    DebugPrint(u"FileManager initialized...");

    g_random.rndInit();
    Register<rndIRandomClass>(u"RND", &g_random);

    g_clock.clkInit();
    Register<clkIClockClass>(u"CLK", &g_clock);

    g_optionsService.optInit();
    Register<optIOptionsClass>(u"OPT", &g_optionsService);

    g_applicationShell.appInit();
    Register<appIApplicationShellClass>(u"APP", &g_applicationShell);
    // These gets raise the three counts from 0 to 1; the matching releases in ExitServices keep
    // Unregister from reporting them as referenced.
    Acquire(u"DLL", g_pLibraryManager);
    Acquire(u"FMG", g_pFileManager);
    Acquire(u"RND", g_pRandom);

    // The count is added to, not reset.
    g_nMonitors += PlatMonitorCount();
    return 1;
}

void ExitServices() {
    g_applicationShell.ClearHandles();
    Release(u"RND", g_pRandom);
    Release(u"FMG", g_pFileManager);
    // Must precede the release below, which nulls the pointer. The services not yet unregistered
    // can still be looked up by a library's ExitDLL.
    if (g_pLibraryManager) g_pLibraryManager->dllFreeAllLibraries();
    Release(u"DLL", g_pLibraryManager);
    g_applicationShell.appRemoveAllMessageCallbacks();
    Unregister(u"APP");

    g_optionsService.optExit();
    Unregister(u"OPT");

    g_clock.clkExit();
    Unregister(u"CLK");

    Unregister(u"RND");

    DebugPrint(u"File Manager deinitialized...");
    g_fileManager.fmgExit();
    Unregister(u"FMG");

    DebugPrint(u"DLL Library Manager deinitialized...");
    // Gives libraries refused in the first pass another try, called on the object because the
    // global pointer has been released.
    g_libraryManager.dllFreeAllLibraries();
    Unregister(u"DLL");

    Unregister(u"MEM");
    DebugPrint(u"Memory Manager interface unregistered...");

    Unregister(u"DBG");
    DebugPrintLevel(1, u"Debug System interface unregistered...");

    // The eight names registered by InitServices are gone by now, so a record reported here was
    // registered by other code.
    g_interfaceManager.intExit();

    g_memoryManager.memExit();

    DebugPrintLevel(1, u"Debug System deinitialized...");
    g_debugSystem.dbgExit();
}

// Reads g_hWnd and g_hInstance at the time of the call, so both must be set beforehand.
void AttachMainWindow() { g_applicationShell.AttachWindow(g_hWnd, g_hInstance, &AppHandles); }

appWindowSystem* SetAppWindowSystem(appWindowSystem* windows) { return g_applicationShell.SetWindowSystem(windows); }
