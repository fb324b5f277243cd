// The interface manager: the registry of the service framework. A service publishes a pointer
// under a short name; any code, including a library loaded by the DLL manager, gets it by name
// and gives it back when done. Interfaces registered by a library carry its module handle as
// their owner, so that the library is not unloaded while one of them is still referenced.
//
// intIInterfaceManagerClass has only virtual operations and no data, so a loaded library reaches
// the manager through the pointer given to its InitDLL without linking any of our libraries.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/linked_list.h"
#include "framework/lock.h"

// A loaded library's handle; 0 (null) for the program's own services.
using ModuleHandle = void*;

// Called with the owner module when the last reference to a release-pending interface is given
// back.
using DeferredFreeCallback = void (*)(ModuleHandle owner);

// The virtual operations in their fixed slot order. No virtual destructor: the one instance is
// static and never deleted through this interface.
class intIInterfaceManagerClass {
public:
    // 1 when registered, 0 when the name is taken or memory runs out.
    virtual int intRegisterInterface(const char16_t* name, void* iface, ModuleHandle owner) = 0;
    // 1 when a record was removed, 0 when no record bears the name.
    virtual int intUnregisterInterface(const char16_t* name) = 0;
    // 1 and *iface set, or 0 with *iface untouched (unknown name or release pending).
    virtual int intGetInterface(const char16_t* name, void** iface) = 0;
    // 1 when a reference was given back (*iface then null), 0 otherwise.
    virtual int intReleaseInterface(const char16_t* name, void** iface) = 0;
    // 1 when no interface of owner is referenced (unload now); 0 when one is: it is marked
    // release-pending and callback is called once its last reference is given back.
    virtual int intRequestModuleRelease(ModuleHandle owner, DeferredFreeCallback callback) = 0;
};

// One registered name.
struct InterfaceRecord {
    char16_t* name = nullptr;  // StrClone copy
    void* iface = nullptr;     // never called by the manager
    ModuleHandle owner = nullptr;
    std::atomic<int32_t> referenceCount{0};
    int releasePending = 0;
};

class intInterfaceManagerClass : public intIInterfaceManagerClass {
public:
    intInterfaceManagerClass() = default;
    intInterfaceManagerClass(const intInterfaceManagerClass&) = delete;
    intInterfaceManagerClass& operator=(const intInterfaceManagerClass&) = delete;
    ~intInterfaceManagerClass();

    int intRegisterInterface(const char16_t* name, void* iface, ModuleHandle owner) override;
    int intUnregisterInterface(const char16_t* name) override;
    int intGetInterface(const char16_t* name, void** iface) override;
    int intReleaseInterface(const char16_t* name, void** iface) override;
    int intRequestModuleRelease(ModuleHandle owner, DeferredFreeCallback callback) override;

    // Empties the registry (nodes only) and returns the manager.
    intInterfaceManagerClass* intInit();
    // Reports every interface still referenced, frees every record and empties the registry.
    void intExit();

    // The number of registered names, for inspection.
    int RecordCount() const { return registry_.count; }

private:
    // Puts the registry's cursor on the record named name (exact case); null when none.
    InterfaceRecord* Lookup(const char16_t* name);
    static void FreeRecord(InterfaceRecord* record);

    RecursiveLock lock_;
    LinkedList registry_;  // of InterfaceRecord*, in registration order
    DeferredFreeCallback deferredFree_ = nullptr;
};

// The process-wide interface manager: set by InitServices, never cleared afterwards. Libraries
// loaded by the DLL manager receive it in their InitDLL.
extern intIInterfaceManagerClass* g_pInterfaceManager;
