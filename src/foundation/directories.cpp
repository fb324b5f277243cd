#include "foundation/directories.h"

#include "foundation/strings.h"
#include "platform/platform.h"

void DirGetCurrent(char16_t* buffer, int size) {
    if (!buffer || size <= 0) return;
    PlatGetCurrentDir(buffer, size);
}

int DirCreate(const char16_t* path) {
    if (StrIsEmpty(path)) return 0;
    return PlatCreateDir(path) ? 1 : 0;
}

int DirExists(const char16_t* path) {
    if (StrIsEmpty(path)) return 0;
    char16_t saved[kMaxPath];
    // Without the way back, changing into path would leave the process elsewhere.
    if (!PlatGetCurrentDir(saved, kMaxPath)) return 0;
    if (!PlatSetCurrentDir(path)) return 0;
    return PlatSetCurrentDir(saved) ? 1 : 0;
}
