// A test library for the DLL manager. It links none of our libraries: it reaches the interface
// manager only through the pointer given to InitDLL, and registers its own interface "PLG" with
// its module handle as owner; ExitDLL unregisters it.
#include "test_plugin.h"

#ifdef _WIN32
#define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

intIInterfaceManagerClass* g_manager = nullptr;

class TestPlugin : public plgITestPluginClass {
public:
    int plgInitCount() override { return initCount; }
    ModuleHandle plgModule() override { return module; }
    int plgFoundDebugService() override { return foundDebug; }

    int initCount = 0;
    ModuleHandle module = nullptr;
    int foundDebug = 0;
};

TestPlugin g_plugin;

}  // namespace

PLUGIN_EXPORT int InitDLL(ModuleHandle module, intIInterfaceManagerClass* manager) {
    ++g_plugin.initCount;
    g_plugin.module = module;
    g_manager = manager;
    if (!manager) return 0;
    void* debug = nullptr;
    if (manager->intGetInterface(u"DBG", &debug)) {
        g_plugin.foundDebug = 1;
        manager->intReleaseInterface(u"DBG", &debug);
    }
    return manager->intRegisterInterface(u"PLG", static_cast<plgITestPluginClass*>(&g_plugin), module);
}

PLUGIN_EXPORT int ExitDLL() { return g_manager ? g_manager->intUnregisterInterface(u"PLG") : 0; }
