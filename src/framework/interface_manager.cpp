/*
 * Keeps a lock-guarded list of named pointers, each with a reference count. Registering adds a
 * record with count 0; a get raises the count and a release lowers it, both finding the record by
 * name through Lookup. intRequestModuleRelease either agrees to an unload or marks one referenced
 * record as pending; the release that brings that record's count to 0 then calls the stored
 * callback.
 */
#include "framework/interface_manager.h"

#include <new>

#include "foundation/debug_print.h"
#include "foundation/strings.h"

intIInterfaceManagerClass* g_pInterfaceManager = nullptr;

intInterfaceManagerClass::~intInterfaceManagerClass() {
    for (LinkedListNode* n = registry_.head; n; n = n->next) FreeRecord(static_cast<InterfaceRecord*>(n->item));
    registry_.Clear();
}

void intInterfaceManagerClass::FreeRecord(InterfaceRecord* record) {
    if (!record) return;
    StrFree(&record->name);
    delete record;
}

// Call with lock_ held: the search leaves its result in the registry's shared cursor, which
// intUnregisterInterface relies on.
InterfaceRecord* intInterfaceManagerClass::Lookup(const char16_t* name) {
    if (StrIsEmpty(name)) return nullptr;
    const bool found = registry_.Find([name](void* item) {
        return StrEquals(static_cast<InterfaceRecord*>(item)->name, name, 1) != 0;
    });
    return found ? static_cast<InterfaceRecord*>(registry_.CurrentItem()) : nullptr;
}

int intInterfaceManagerClass::intRegisterInterface(const char16_t* name, void* iface, ModuleHandle owner) {
    LockHold hold(lock_);
    if (Lookup(name)) {
        DebugPrint(u"Interface %s already registered.", name);
        return 0;
    }
    auto* record = new (std::nothrow) InterfaceRecord;
    if (record) {
        record->name = StrClone(name);
        record->iface = iface;
        record->owner = owner;
    }
    // Covers a failed record, name copy or list node. The record is unlisted in each case, so it
    // can simply be freed.
    if (!record || !record->name || !registry_.Append(record)) {
        FreeRecord(record);
        DebugPrint(u"Unable to register Interface %s!", name);
        return 0;
    }
    return 1;
}

int intInterfaceManagerClass::intUnregisterInterface(const char16_t* name) {
    LockHold hold(lock_);
    InterfaceRecord* record = Lookup(name);
    if (!record) {
        DebugPrint(u"Unable to unregister Interface %s.", name);
        return 0;
    }
    const int32_t count = record->referenceCount.load();
    // A non-zero count is reported but does not stop the removal; a later release under this name
    // returns 0.
    if (count != 0) DebugPrint(u"Register count for Interface %s is non-zero (%d)!", name, count);
    // The cursor still stands on the node Lookup found, so no other search may come between here
    // and RemoveAtCursor.
    FreeRecord(record);
    registry_.RemoveAtCursor();
    DebugPrint(u"Interface %s successfully unregistered.", name);
    return 1;
}

int intInterfaceManagerClass::intGetInterface(const char16_t* name, void** iface) {
    LockHold hold(lock_);
    InterfaceRecord* record = Lookup(name);
    // Refusing a pending record keeps its count from rising again while the unload waits for it.
    if (!record || record->releasePending || !iface) {
        DebugPrint(u"Unable to get Interface %s!", name);
        return 0;
    }
    ++record->referenceCount;
    *iface = record->iface;
    return 1;
}

int intInterfaceManagerClass::intReleaseInterface(const char16_t* name, void** iface) {
    DeferredFreeCallback callback = nullptr;
    ModuleHandle owner = nullptr;
    {
        LockHold hold(lock_);
        if (!iface || !*iface) return 0;
        InterfaceRecord* record = Lookup(name);
        if (!record) {
            DebugPrint(u"Unable to release Interface %s!", name);
            return 0;
        }
        const int32_t count = --record->referenceCount;
        *iface = nullptr;
        // With two references on a pending interface, the first release leaves 1 and calls
        // nothing; the second leaves 0 and copies callback and owner for use outside the lock.
        if (record->releasePending && count == 0 && deferredFree_) {
            callback = deferredFree_;
            owner = record->owner;
        }
    }
    // The callback runs after the lock is left: it takes the DLL manager's lock, which is held
    // while that manager calls intRequestModuleRelease, so holding ours here would take the two
    // locks in opposite orders on two threads.
    if (callback) callback(owner);
    return 1;
}

int intInterfaceManagerClass::intRequestModuleRelease(ModuleHandle owner, DeferredFreeCallback callback) {
    LockHold hold(lock_);
    for (LinkedListNode* n = registry_.head; n; n = n->next) {
        auto* record = static_cast<InterfaceRecord*>(n->item);
        // Records with a null owner never block an unload. The walk stops at the first referenced
        // record, so later ones of the same owner are not marked by this call.
        if (record && record->owner && record->owner == owner && record->referenceCount.load() > 0) {
            record->releasePending = 1;
            deferredFree_ = callback;
            return 0;
        }
    }
    return 1;
}

intInterfaceManagerClass* intInterfaceManagerClass::intInit() {
    {
        LockHold hold(lock_);
        registry_.Clear();
    }
    DebugPrint(u"Interface Manager initialized...");
    return this;
}

void intInterfaceManagerClass::intExit() {
    {
        LockHold hold(lock_);
        for (LinkedListNode* n = registry_.head; n; n = n->next) {
            auto* record = static_cast<InterfaceRecord*>(n->item);
            if (!record) continue;
            const int32_t count = record->referenceCount.load();
            if (count > 0) DebugPrint(u"...Interface %s has reference count of %d.", record->name, count);
            FreeRecord(record);
            n->item = nullptr;
        }
        registry_.Clear();
    }
    DebugPrint(u"Interface Manager deinitialized...");
}
