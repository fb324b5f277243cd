// The POSIX half's path rules: UTF-16 paths with "\" become UTF-8 paths with "/", and names that
// do not exist as written are looked up regardless of the case of ASCII letters.
#pragma once

#include <string>

namespace posix {

// UTF-8 to UTF-16 (Utf8ToUtf16, invalid bytes becoming U+FFFD) into buffer of size units, cut
// and NUL-terminated.
void FromUtf8(const char* text, char16_t* buffer, int size);

// The native form of path: "/" separators; every existing component found regardless of ASCII
// case. Components that do not exist are kept as written (a file about to be created). With
// lastAsWritten, the last component is kept as written without reading its folder (the caller
// knows its spelling), which keeps the creation of many files in one folder linear.
std::string NativePath(const char16_t* path, bool lastAsWritten = false);

// Maps a native path back to the program's form ("\" separators) into buffer of size units.
void ToProgramPath(const char* native, char16_t* buffer, int size);

}  // namespace posix
