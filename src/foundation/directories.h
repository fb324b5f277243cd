// Directory helpers over the platform's current directory.
#pragma once

// Fills buffer (size units) with the current directory; a null buffer does nothing.
void DirGetCurrent(char16_t* buffer, int size);

// Creates that one directory; 1 on success, 0 on failure (also when it exists or path is empty).
int DirCreate(const char16_t* path);

// Changes into path and back; 1 when both steps succeed, 0 otherwise. Touches the process-wide
// current directory for a moment.
int DirExists(const char16_t* path);
