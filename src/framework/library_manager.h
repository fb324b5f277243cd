// The DLL library manager ("DLL"): loads extension libraries by name from one directory, counts
// the loads of each, hands every newly loaded library the interface manager through its InitDLL
// entry point, and unloads libraries again after calling ExitDLL. A library whose interfaces are
// still referenced is unloaded later, when the interface manager calls DelayedFreeCallback.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/linked_list.h"
#include "foundation/strings.h"
#include "framework/interface_manager.h"
#include "framework/lock.h"

// The optional entry points of a library, looked up by these names, C calling convention.
extern "C" {
using InitDllFunction = int (*)(ModuleHandle module, intIInterfaceManagerClass* manager);
using ExitDllFunction = int (*)();
}

// The virtual operations in their fixed slot order.
class dllILibraryManagerClass {
public:
    // Sets the load directory; null or empty sets ".\"; cut to 259 characters.
    virtual void dllSetPath(const char16_t* directory) = 0;
    virtual const char16_t* dllGetPath() = 0;
    // 1 when the library is loaded (now or before), 0 on failure.
    virtual int dllLoadLibrary(const char16_t* name) = 0;
    // 1 when a load was given back, 0 when the name is not loaded or the unload must wait.
    virtual int dllFreeLibrary(const char16_t* name) = 0;
    // Unloads every library whose interfaces are unreferenced, whatever its load count; 0.
    virtual int dllFreeAllLibraries() = 0;
};

struct LibraryRecord {
    ModuleHandle module = nullptr;  // null until listed
    char16_t* name = nullptr;       // StrClone copy of the name asked for
    std::atomic<int32_t> loadCount{0};
};

class dllLibraryManagerClass : public dllILibraryManagerClass {
public:
    dllLibraryManagerClass() = default;
    dllLibraryManagerClass(const dllLibraryManagerClass&) = delete;
    dllLibraryManagerClass& operator=(const dllLibraryManagerClass&) = delete;
    ~dllLibraryManagerClass();

    void dllSetPath(const char16_t* directory) override;
    const char16_t* dllGetPath() override { return directory_; }
    int dllLoadLibrary(const char16_t* name) override;
    int dllFreeLibrary(const char16_t* name) override;
    int dllFreeAllLibraries() override;

    // Empties the last path, sets the directory to ".\" and empties the list (nodes only). The
    // manager started last is the one DelayedFreeCallback forwards to.
    void dllInit();

    // The interface manager's deferred free, forwarded to the started instance.
    static void DelayedFreeCallback(ModuleHandle module);

    // The full path of the most recent load attempt.
    const char16_t* lastPath() const { return lastPath_; }
    // The number of listed libraries, for inspection.
    int LibraryCount() const { return libraries_.count; }

private:
    LibraryRecord* FindByName(const char16_t* name);
    LibraryRecord* FindByModule(ModuleHandle module);
    void DelayedFree(ModuleHandle module);
    static void Unload(LibraryRecord* record);
    static void FreeRecord(LibraryRecord* record);

    char16_t directory_[kMaxPath] = {};
    char16_t lastPath_[kMaxPath] = {};
    RecursiveLock lock_;
    LinkedList libraries_;  // of LibraryRecord*, in load order
};
