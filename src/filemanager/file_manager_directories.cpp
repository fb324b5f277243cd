// The file manager's data directory, working directory and directory stack.
#include "filemanager/file_manager.h"

#include "foundation/debug_print.h"
#include "foundation/directories.h"
#include "foundation/strings.h"
#include "platform/platform.h"

using Guard = std::lock_guard<std::recursive_mutex>;

void fmgFileManagerClass::fmgSetDataDirectory(const char16_t* path) {
    Guard guard(lock);
    StrCopy(dataDirectory, StrIsEmpty(path) ? u".\\" : path, kMaxPath);
}

void fmgFileManagerClass::fmgGetDataDirectory(char16_t* buffer, int capacity) {
    Guard guard(lock);
    StrCopy(buffer, dataDirectory, capacity);
}

int fmgFileManagerClass::fmgChangeDirectory(const char16_t* path) {
    if (StrIsEmpty(path)) return 0;
    return PlatSetCurrentDir(path) ? 1 : 0;
}

int fmgFileManagerClass::PushDirectory() {
    Guard guard(lock);
    // An unreadable working directory is saved as an empty string, so that every push still
    // has its pop; restoring it then changes nothing.
    char16_t current[kMaxPath];
    StrClear(current);
    DirGetCurrent(current, kMaxPath);
    char16_t* copy = StrClone(current);
    if (!copy) {
        DebugPrint(u"Error PushDirectory - unable to allocate memory for %s", current);
        return 0;
    }
    if (!directoryStack.Push(copy)) {
        DebugPrint(u"Error PushDirectory - unable to push directory %s", current);
        StrFree(&copy);
        return 0;
    }
    return 1;
}

void fmgFileManagerClass::PopDirectory() {
    Guard guard(lock);
    char16_t* top = directoryStack.Pop();
    if (!top) return;
    fmgChangeDirectory(top);
    StrFree(&top);
}

int fmgFileManagerClass::fmgDirectoryExists(const char16_t* path) {
    // The platform's path query: the working directory and its stack are never touched.
    return DirExists(path);
}
