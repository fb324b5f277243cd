// Directory helpers over the platform's current directory.
#pragma once

// Fills buffer (size units) with the current directory; a null buffer does nothing.
void DirGetCurrent(char16_t* buffer, int size);

// Creates that one directory; 1 on success, 0 on failure (also when it exists or path is empty).
int DirCreate(const char16_t* path);

// 1 when path names an existing folder, 0 otherwise (a file, nothing, an empty path). The
// current directory is never touched.
int DirExists(const char16_t* path);
