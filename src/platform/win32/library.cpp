// Dynamic libraries on Windows.
#include <windows.h>

#include "platform/platform.h"

// Null arguments give the failure result without reaching the system. A loaded module serves the
// symbol lookup until freed; loads are counted, so its symbols stay callable until the last one is
// given back.
void* PlatLibraryLoad(const char16_t* path) {
    if (!path || !*path) return nullptr;
    return reinterpret_cast<void*>(LoadLibraryW(reinterpret_cast<const wchar_t*>(path)));
}

void* PlatLibrarySymbol(void* module, const char* name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

int PlatLibraryFree(void* module) { return module && FreeLibrary(static_cast<HMODULE>(module)) ? 1 : 0; }

int PlatLibraryDisableThreadCalls(void* module) {
    return module && DisableThreadLibraryCalls(static_cast<HMODULE>(module)) ? 1 : 0;
}
