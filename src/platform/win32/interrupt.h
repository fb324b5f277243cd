// The Windows half's part of interruption that its lock files use.
#pragma once

#include <windows.h>

namespace win32 {

// PlatRemoveOnInterrupt for a file the process holds by a raw handle, which is closed before
// the file is removed.
int RemoveHeldOnInterrupt(const char16_t* path, HANDLE handle);

}  // namespace win32
