// Locks between processes on Windows: a lock file opened with no sharing at all, so that every
// other open of it fails while it is held. The holder closes it and then removes it; a removal
// that meets the next holder's open fails, and that holder removes it in turn.
#include <windows.h>

#include <string>

#include "platform/fault_seam.h"
#include "platform/platform.h"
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

}  // namespace

void* PlatLockAcquire(const char16_t* path, int waitMs) {
    if (!path || !*path) return nullptr;
    const std::wstring native(reinterpret_cast<const wchar_t*>(path));
    for (int waited = 0;; waited += 10) {
        if (const int injected = plat::CheckCall(kPlatCallOpen); injected != kPlatErrNone) {
            plat::RecordError(injected);  // the error the call would have failed with
            return nullptr;
        }
        const PlatInterruptHold hold;  // an interruption waits until a lock had is registered
        HANDLE h = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            if (IsLockFile(h)) {
                win32::RemoveHeldOnInterrupt(path, h);
                return new Lock{h, native};
            }
            CloseHandle(h);
            plat::RecordError(kPlatErrExists);
            return nullptr;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
            win32::os::Failed(0);
            return nullptr;
        }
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
