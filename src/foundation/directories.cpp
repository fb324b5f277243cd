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
    // Asked of the platform: a change into the folder and back would move every other user of
    // the process-wide current directory for a moment, and strand it when the way back fails.
    PlatPathStat info;
    return PlatPathInfo(path, &info) && info.isDirectory ? 1 : 0;
}
