// Shared libraries on POSIX.
#include <dlfcn.h>

#include "platform/platform.h"
#include "platform/posix/native_path.h"

void* PlatLibraryLoad(const char16_t* path) {
    if (!path || !*path) return nullptr;
    std::string native = posix::NativePath(path);
    // A bare name is looked up beside the program's working folder, as LoadLibrary would.
    if (native.find('/') == std::string::npos) native = "./" + native;
    return dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* PlatLibrarySymbol(void* module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

int PlatLibraryFree(void* module) { return module && dlclose(module) == 0 ? 1 : 0; }

// There are no per-thread library notifications to turn off.
int PlatLibraryDisableThreadCalls(void* module) { return module ? 1 : 0; }
