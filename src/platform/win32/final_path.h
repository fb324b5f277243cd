// The path an open handle has in the end, every link and reparse point on the way resolved, and
// whether a handle is the very file a name of its folder names.
#pragma once

#include <windows.h>

#include <string>

namespace win32 {

// The handle's final path in the usual form ("C:\x", "\\server\share\x"); empty on failure.
std::wstring FinalPathOf(HANDLE h);

// Whether h, opened by path, is the file of that name in path's folder, not one elsewhere that a
// link at the name led to (as the host's links look under wine, which shows them as their
// targets): the folder's final path and the name make the handle's final path. Letter case is
// not told apart.
bool IsFileAtName(HANDLE h, const wchar_t* path);

}  // namespace win32
