// The Windows half's file-system calls, each through the checkpoint of the fault-injection seam
// (platform.h) and each recording its error, mapped once here from GetLastError's codes, as the
// thread's last error. Every file-system call of this half goes through one of these; each
// behaves as the function of the same name, and an injected fault sets the error the system
// would have set and returns that function's failure value without calling it.
#pragma once

#include <windows.h>

namespace win32::os {

int wsopen(const wchar_t* path, int flags, int share, int mode);
int read(int fd, void* buffer, unsigned count);
int write(int fd, const void* buffer, unsigned count);
// _commit, counted as kPlatCallFlush.
int commit(int fd);
int close(int fd);
// flags: FILE_ATTRIBUTE_NORMAL and any FILE_FLAG_ the caller adds.
HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags = FILE_ATTRIBUTE_NORMAL);
// FlushFileBuffers, counted as kPlatCallSync (the sync of a file about to replace another).
BOOL FlushFileBuffers(HANDLE file);
BOOL MoveFileW(const wchar_t* from, const wchar_t* to);
BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags);

// Records GetLastError() as the last error of a call made without a checkpoint; returns
// fallback so that a failure reads "return os::Failed(0);".
int Failed(int fallback);

}  // namespace win32::os
