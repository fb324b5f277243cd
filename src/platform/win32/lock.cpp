// Locks between processes on Windows: a lock file opened with no sharing at all, so that every
// other open of it fails while it is held. The holder closes it and then removes it; a removal
// that meets the next holder's open fails, and that holder removes it in turn.
#include <windows.h>

#include <string>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "platform/win32/final_path.h"
#include "platform/win32/interrupt.h"
#include "platform/win32/os_calls.h"

namespace {

struct Lock {
    HANDLE handle;
    std::wstring path;
};

// What may stand at a lock's name: an empty plain file of one name.
bool IsLockFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
           info.nNumberOfLinks == 1 && info.nFileSizeHigh == 0 && info.nFileSizeLow == 0 &&
           GetFileType(h) == FILE_TYPE_DISK;
}

// Opens the lock file at path as itself: a new one is created where nothing stands (CREATE_NEW
// follows no link, not even one that leads nowhere), and an existing one is opened only when its
// attributes show a plain file, and then without following a reparse point. On failure
// GetLastError() tells why: ERROR_FILE_EXISTS when something else stands at the name.
HANDLE OpenLockFile(const std::wstring& path) {
    const DWORD access = GENERIC_READ | GENERIC_WRITE;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HANDLE h = win32::os::CreateFileW(path.c_str(), access, 0, CREATE_NEW, flags);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return h;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) break;
            return win32::os::CreateFileW(path.c_str(), access, 0, OPEN_EXISTING, flags);
        }
        // Gone since (its holder let go of it), or a link that leads nowhere: once more, then
        // refused.
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

void* PlatLockAcquire(const char16_t* path, int waitMs) {
    if (!path || !*path) return nullptr;
    const std::wstring native(reinterpret_cast<const wchar_t*>(path));
    for (int waited = 0;; waited += 10) {
        const PlatInterruptHold hold;  // an interruption waits until a lock had is registered
        const HANDLE h = OpenLockFile(native);
        if (h != INVALID_HANDLE_VALUE) {
            if (IsLockFile(h) && win32::IsFileAtName(h, native.c_str())) {
                win32::RemoveHeldOnInterrupt(path, h);
                return new Lock{h, native};
            }
            CloseHandle(h);
            plat::RecordError(kPlatErrExists);
            return nullptr;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS) {
            plat::RecordError(kPlatErrExists);
            return nullptr;
        }
        // Held by another run, or let go of between the looks above: waited for.
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_FILE_NOT_FOUND)
            return nullptr;  // the open recorded its error (an injected one included)
        if (waited >= waitMs) {
            plat::RecordError(kPlatErrBusy);
            return nullptr;
        }
        Sleep(10);
    }
}

void PlatLockRelease(void* handle) {
    auto* lock = static_cast<Lock*>(handle);
    if (!lock) return;
    PlatForgetOnInterrupt(reinterpret_cast<const char16_t*>(lock->path.c_str()));
    CloseHandle(lock->handle);
    DeleteFileW(lock->path.c_str());
    delete lock;
}
