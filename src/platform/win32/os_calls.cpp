// The Windows half's file-system calls through the fault-injection checkpoint, and the one table
// between Windows error codes and the platform's errors. The C runtime's descriptor calls leave
// the system's code in _doserrno; where the runtime fails on its own (a full disk that took part
// of a write) only errno is set, and it is turned into the matching system code first.
#include "platform/win32/os_calls.h"

#include <errno.h>
#include <io.h>
#include <share.h>
#include <stdlib.h>

#include <string>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace {

// Windows error codes against PlatError, in both directions: the first row of an error is the
// code an injected fault sets.
struct ErrorRow {
    DWORD native;
    int error;
};
constexpr ErrorRow kErrors[] = {
    {ERROR_FILE_NOT_FOUND, kPlatErrNotFound},     {ERROR_PATH_NOT_FOUND, kPlatErrNotFound},
    {ERROR_FILE_EXISTS, kPlatErrExists},          {ERROR_ALREADY_EXISTS, kPlatErrExists},
    {ERROR_ACCESS_DENIED, kPlatErrAccess},        {ERROR_DISK_FULL, kPlatErrNoSpace},
    {ERROR_HANDLE_DISK_FULL, kPlatErrNoSpace},    {ERROR_WRITE_FAULT, kPlatErrIo},
    {ERROR_READ_FAULT, kPlatErrIo},               {ERROR_CRC, kPlatErrIo},
    {ERROR_SHARING_VIOLATION, kPlatErrBusy},      {ERROR_LOCK_VIOLATION, kPlatErrBusy},
    {ERROR_WRITE_PROTECT, kPlatErrReadOnly},      {ERROR_FILENAME_EXCED_RANGE, kPlatErrTooLong},
    {ERROR_FILE_TOO_LARGE, kPlatErrTooLarge},     {ERROR_INVALID_PARAMETER, kPlatErrOther},
};

// What the C runtime's errno means when the runtime, not the system, refused.
DWORD CodeOfErrno(int error) {
    switch (error) {
        case ENOSPC: return ERROR_DISK_FULL;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EACCES: return ERROR_ACCESS_DENIED;
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        default: return ERROR_INVALID_PARAMETER;
    }
}

int ErrorOf(DWORD native) {
    for (const ErrorRow& row : kErrors)
        if (row.native == native) return row.error;
    return kPlatErrOther;
}

DWORD NativeOf(int error) {
    for (const ErrorRow& row : kErrors)
        if (row.error == error) return row.native;
    return ERROR_WRITE_FAULT;
}

// Passes the checkpoint: true when the call may go to the system; otherwise the system's error
// (and the runtime's errno) is set as the refused call would have set it.
bool Allowed(const PlatCallDetail& detail) {
    const int fault = plat::CheckCall(detail);
    if (fault == kPlatErrNone) return true;
    SetLastError(NativeOf(fault));
    _doserrno = NativeOf(fault);
    errno = fault == kPlatErrNoSpace ? ENOSPC : fault == kPlatErrNotFound ? ENOENT : EIO;
    plat::RecordError(fault);
    return false;
}

// A call's detail: its kind, its descriptor or handle, and its count.
PlatCallDetail Detail(int call, int fd, void* handle = nullptr, int64_t count = 0) {
    PlatCallDetail detail = {};
    detail.call = call;
    detail.fd = fd;
    detail.handle = handle;
    detail.count = count;
    return detail;
}

bool Allowed(int call, int fd = -1) { return Allowed(Detail(call, fd)); }

// A rename's checkpoint, with both paths in UTF-8.
bool RenameAllowed(const wchar_t* from, const wchar_t* to) {
    const std::string oldPath = Utf16ToUtf8(reinterpret_cast<const char16_t*>(from));
    const std::string newPath = Utf16ToUtf8(reinterpret_cast<const char16_t*>(to));
    PlatCallDetail detail = Detail(kPlatCallRename, -1);
    detail.path = oldPath.c_str();
    detail.newPath = newPath.c_str();
    return Allowed(detail);
}

// A C runtime call: the result, with the failure's code recorded.
int Runtime(int result) {
    if (result < 0) plat::RecordError(ErrorOf(_doserrno != 0 ? static_cast<DWORD>(_doserrno) : CodeOfErrno(errno)));
    return result;
}

void BeforeRuntime() {
    _doserrno = 0;
    errno = 0;
}

// A system call: the result, with GetLastError recorded when it failed. The code stays the
// thread's last error for the caller to look at (the thread-local record may reset it).
BOOL System(BOOL ok) {
    if (!ok) {
        const DWORD code = GetLastError();
        plat::RecordError(ErrorOf(code));
        SetLastError(code);
    }
    return ok;
}

}  // namespace

namespace win32::os {

int wsopen(const wchar_t* path, int flags, int share, int mode) {
    if (!Allowed(kPlatCallOpen)) return -1;
    BeforeRuntime();
    return Runtime(_wsopen(path, flags, share, mode));
}

int read(int fd, void* buffer, unsigned count) {
    if (!Allowed(kPlatCallRead, fd)) return -1;
    BeforeRuntime();
    return Runtime(_read(fd, buffer, count));
}

int write(int fd, const void* buffer, unsigned count) {
    if (!Allowed(Detail(kPlatCallWrite, fd, nullptr, count))) return -1;
    BeforeRuntime();
    return Runtime(_write(fd, buffer, count));
}

int commit(int fd) {
    if (!Allowed(kPlatCallFlush, fd)) return -1;
    BeforeRuntime();
    return Runtime(_commit(fd));
}

int close(int fd) {
    if (!Allowed(kPlatCallClose, fd)) {
        _close(fd);  // the descriptor is released all the same
        return -1;
    }
    BeforeRuntime();
    return Runtime(_close(fd));
}

HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    if (!Allowed(kPlatCallOpen)) return INVALID_HANDLE_VALUE;
    HANDLE h = ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    System(h != INVALID_HANDLE_VALUE);
    return h;
}

BOOL FlushFileBuffers(HANDLE file) {
    if (!Allowed(Detail(kPlatCallSync, -1, file))) return FALSE;
    return System(::FlushFileBuffers(file));
}

BOOL MoveFileW(const wchar_t* from, const wchar_t* to) {
    if (!RenameAllowed(from, to)) return FALSE;
    return System(::MoveFileW(from, to));
}

BOOL MoveFileExW(const wchar_t* from, const wchar_t* to, DWORD flags) {
    if (!RenameAllowed(from, to)) return FALSE;
    return System(::MoveFileExW(from, to, flags));
}

int Failed(int fallback) {
    plat::RecordError(ErrorOf(GetLastError()));
    return fallback;
}

}  // namespace win32::os
