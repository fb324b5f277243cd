/*
 * Loads extension libraries and keeps one counted record for each name. A load either counts up a
 * listed record or resolves the path, loads the module, lists it and calls InitDLL. A free that
 * brings the count to 0 asks the interface manager for permission; if refused, the record stays
 * listed until DelayedFreeCallback reaches DelayedFree. The manager's lock is held while it calls
 * the interface manager, so it is taken first of the two.
 */
#include "framework/library_manager.h"

#include <new>

#include "foundation/debug_print.h"
#include "foundation/paths.h"
#include "platform/platform.h"

namespace {

// The started manager, which the interface manager's callback reaches.
std::atomic<dllLibraryManagerClass*> g_callbackTarget{nullptr};

}  // namespace

dllLibraryManagerClass::~dllLibraryManagerClass() {
    dllLibraryManagerClass* self = this;
    // Clears the target only if it is still this manager; one started later stays in place. A
    // failed exchange overwrites self, hence the local copy.
    g_callbackTarget.compare_exchange_strong(self, nullptr);
    libraries_.Clear();
}

void dllLibraryManagerClass::dllInit() {
    LockHold hold(lock_);
    StrClear(lastPath_);
    StrCopy(directory_, u".\\", kMaxPath);
    libraries_.Clear();
    g_callbackTarget.store(this);
}

void dllLibraryManagerClass::dllSetPath(const char16_t* directory) {
    LockHold hold(lock_);
    StrCopy(directory_, StrIsEmpty(directory) ? u".\\" : directory, kMaxPath);
}

// Leaves the list's cursor on the match, which RemoveAtCursor then acts on.
LibraryRecord* dllLibraryManagerClass::FindByName(const char16_t* name) {
    if (StrIsEmpty(name)) return nullptr;
    const bool found = libraries_.Find([name](void* item) {
        return StrEquals(static_cast<LibraryRecord*>(item)->name, name, 1) != 0;
    });
    return found ? static_cast<LibraryRecord*>(libraries_.CurrentItem()) : nullptr;
}

LibraryRecord* dllLibraryManagerClass::FindByModule(ModuleHandle module) {
    const bool found = libraries_.Find(
        [module](void* item) { return static_cast<LibraryRecord*>(item)->module == module; });
    return found ? static_cast<LibraryRecord*>(libraries_.CurrentItem()) : nullptr;
}

void dllLibraryManagerClass::FreeRecord(LibraryRecord* record) {
    if (!record) return;
    StrFree(&record->name);
    delete record;
}

// ExitDLL when the library has it, then the unload; the record forgets its module.
void dllLibraryManagerClass::Unload(LibraryRecord* record) {
    if (auto exitDll = reinterpret_cast<ExitDllFunction>(PlatLibrarySymbol(record->module, "ExitDLL")))
        exitDll();
    PlatLibraryFree(record->module);
    record->module = nullptr;
}

int dllLibraryManagerClass::dllLoadLibrary(const char16_t* name) {
    LockHold hold(lock_);
    // A listed library is only counted up: no second module load and no second InitDLL.
    if (LibraryRecord* listed = FindByName(name)) {
        ++listed->loadCount;
        return 1;
    }
    PathResolveWithExt(directory_, name, u"DLL", lastPath_, kMaxPath);
    ModuleHandle module = PlatLibraryLoad(lastPath_);
    if (!module) {
        DebugPrint(u"...unable to load DLL library %s!", lastPath_);
        return 0;
    }
    PlatLibraryDisableThreadCalls(module);
    auto* record = new (std::nothrow) LibraryRecord;
    if (record) record->name = StrClone(name);
    if (!record || !record->name) {
        FreeRecord(record);
        DebugPrint(u"...unable to allocate memory for DLL library %s!", name);
        PlatLibraryFree(module);
        DebugPrint(u"...unable to load DLL library %s!", lastPath_);
        return 0;
    }
    if (!libraries_.Append(record)) {
        DebugPrint(u"...unable to append DLL library %s to the list!", name);
        FreeRecord(record);
        PlatLibraryFree(module);
        DebugPrint(u"...unable to load DLL library %s!", lastPath_);
        return 0;
    }
    // The record is listed and has its module before InitDLL runs, so a call back into this
    // manager from there, possible because the lock is re-entrant, finds the library. InitDLL's
    // result is ignored.
    record->module = module;
    if (auto initDll = reinterpret_cast<InitDllFunction>(PlatLibrarySymbol(module, "InitDLL")))
        initDll(module, g_pInterfaceManager);
    ++record->loadCount;
    return 1;
}

int dllLibraryManagerClass::dllFreeLibrary(const char16_t* name) {
    LockHold hold(lock_);
    LibraryRecord* record = FindByName(name);
    if (!record) {
        DebugPrint(u"...unable to free DLL library %s.", name);
        return 0;
    }
    // After two loads, the first free leaves 1 and returns 1 with the library still loaded; the
    // second leaves 0 and goes on to the unload.
    const int32_t count = --record->loadCount;
    if (count > 0) {
        DebugPrint(u"...DLL library %s still in use (%d).", name, count);
        return 1;
    }
    // On refusal the record stays listed with its module, because DelayedFree later looks it up by
    // that handle.
    if (!g_pInterfaceManager->intRequestModuleRelease(record->module, DelayedFreeCallback)) {
        DebugPrint(u"...unable to free DLL library %s.", name);
        return 0;
    }
    Unload(record);
    // ExitDLL may have moved the cursor, so the name is searched again. The search reads record
    // names, so the record must not be freed before it is unlinked.
    if (FindByName(name)) libraries_.RemoveAtCursor();
    FreeRecord(record);
    return 1;
}

int dllLibraryManagerClass::dllFreeAllLibraries() {
    LockHold hold(lock_);
    int index = 0;
    for (LinkedListNode* n = libraries_.head; n;) {
        // Read before the node can be removed below.
        LinkedListNode* next = n->next;
        auto* record = static_cast<LibraryRecord*>(n->item);
        if (record && g_pInterfaceManager->intRequestModuleRelease(record->module, DelayedFreeCallback)) {
            DebugPrint(u"Freeing DLL library %s.", record->name);
            Unload(record);
            FreeRecord(record);
            // The cursor is set by hand, position included. After a removal index stays put: when
            // the library at index 1 goes, the one after it becomes index 1.
            libraries_.cursor = n;
            libraries_.cursorIndex = index;
            libraries_.RemoveAtCursor();
        } else {
            if (record) DebugPrint(u"...unable to free DLL library %s.", record->name);
            ++index;
        }
        n = next;
    }
    return 0;
}

// The callback carries only a module handle, so the manager is found through g_callbackTarget;
// with none set, nothing happens.
void dllLibraryManagerClass::DelayedFreeCallback(ModuleHandle module) {
    if (dllLibraryManagerClass* target = g_callbackTarget.load()) target->DelayedFree(module);
}

void dllLibraryManagerClass::DelayedFree(ModuleHandle module) {
    LockHold hold(lock_);
    LibraryRecord* record = FindByModule(module);
    if (!record) return;
    // Only the first referenced interface of a library is marked when its free is refused; ask
    // again, so that a library with a second interface still held waits for that one too.
    if (!g_pInterfaceManager->intRequestModuleRelease(module, DelayedFreeCallback)) return;
    DebugPrint(u"Freeing Delayed DLL library %s...", record->name);
    Unload(record);
    // ExitDLL may have moved the cursor; put it back on the record before unlinking.
    if (libraries_.Find([record](void* item) { return item == record; })) libraries_.RemoveAtCursor();
    FreeRecord(record);
}
