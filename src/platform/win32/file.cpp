// Files on Windows: the C runtime's low-level descriptors, which carry Windows sharing modes.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include <vector>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "platform/win32/final_path.h"
#include "platform/win32/os_calls.h"

namespace {

const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

int OpenFlags(unsigned flags) {
    int f = _O_BINARY | _O_NOINHERIT;
    bool read = flags & kPlatRead, write = flags & kPlatWrite;
    f |= (read && write) ? _O_RDWR : write ? _O_WRONLY : _O_RDONLY;
    if (flags & kPlatCreate) f |= _O_CREAT;
    if (flags & kPlatTruncate) f |= _O_TRUNC;
    if (flags & kPlatAppend) f |= _O_APPEND;
    if (flags & kPlatExclusive) f |= _O_EXCL;
    // kPlatTemporary needs nothing here: a new file takes its folder's permissions on Windows.
    return f;
}

int ShareFlag(int shareMode) {
    switch (shareMode) {
        case kPlatDenyWrite: return _SH_DENYWR;
        case kPlatDenyAll: return _SH_DENYRW;
        default: return _SH_DENYNO;
    }
}

// 1 when the handle is a file on a disk, not a folder, a link or another reparse point.
bool IsPlainFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// The open of a file that may be renamed while held: the runtime's own opens cannot share
// deletion, so the handle is opened here and given a descriptor.
int OpenRenamable(const char16_t* path, unsigned flags, int shareMode) {
    const bool read = flags & kPlatRead, write = flags & kPlatWrite;
    const DWORD access = (read || !write ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
    DWORD share = FILE_SHARE_DELETE;
    if (shareMode != kPlatDenyAll) share |= FILE_SHARE_READ;
    if (shareMode == kPlatShareAll) share |= FILE_SHARE_WRITE;
    const bool create = flags & kPlatCreate, truncate = flags & kPlatTruncate;
    const DWORD disposition = create && (flags & kPlatExclusive) ? CREATE_NEW
                              : create && truncate               ? CREATE_ALWAYS
                              : create                           ? OPEN_ALWAYS
                              : truncate                         ? TRUNCATE_EXISTING
                                                                 : OPEN_EXISTING;
    // What stands at the name is opened as itself, never what a link or another reparse point
    // leads to: CREATE_NEW then refuses any of them, and an existing one is refused below.
    HANDLE h = win32::os::CreateFileW(W(path), access, share, disposition,
                                      FILE_ATTRIBUTE_NORMAL | (write ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (write && (!IsPlainFile(h) || !win32::IsFileAtName(h, W(path)))) {
        CloseHandle(h);
        plat::RecordError(kPlatErrExists);
        return -1;
    }
    int mode = _O_BINARY | ((read && write) ? _O_RDWR : write ? _O_WRONLY : _O_RDONLY);
    if (flags & kPlatAppend) mode |= _O_APPEND;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), mode);
    if (fd < 0) CloseHandle(h);
    return fd;
}

}  // namespace

int PlatFileOpen(const char16_t* path, unsigned flags, int shareMode) {
    if (!path || !*path) return -1;
    if (flags & kPlatRenameWhileOpen) return OpenRenamable(path, flags, shareMode);
    int fd = win32::os::wsopen(W(path), OpenFlags(flags), ShareFlag(shareMode), _S_IREAD | _S_IWRITE);
    return fd < 0 ? -1 : fd;
}

int PlatFileRead(int fd, void* buffer, int count) {
    if (fd < 0 || count < 0) return -1;
    int n = win32::os::read(fd, buffer, static_cast<unsigned>(count));
    return n < 0 ? -1 : n;
}

int PlatFileWrite(int fd, const void* buffer, int count) {
    if (fd < 0 || count < 0) return -1;
    const char* p = static_cast<const char*>(buffer);
    int done = 0;
    while (done < count) {
        int n = win32::os::write(fd, p + done, static_cast<unsigned>(count - done));
        if (n <= 0) return -1;
        done += n;
    }
    return count;
}

int64_t PlatFileSeek(int fd, int64_t offset, int origin) {
    if (fd < 0 || origin < 0 || origin > 2) return -1;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    __int64 r = _lseeki64(fd, offset, whence[origin]);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t PlatFileSize(int fd) {
    if (fd < 0) return -1;
    __int64 n = _filelengthi64(fd);
    return n < 0 ? -1 : static_cast<int64_t>(n);
}

int PlatFileFlush(int fd) { return fd >= 0 && win32::os::commit(fd) == 0 ? 1 : 0; }

// Windows has no call that starts a range's write-back without waiting for it: the flush does it all.
void PlatFileStartWriteback(int fd, int64_t offset, int64_t count) {
    (void)fd;
    (void)offset;
    (void)count;
}

int PlatFileClose(int fd) { return fd >= 0 && win32::os::close(fd) == 0 ? 1 : 0; }

namespace {

// Describes the file or folder that path names, a final link followed or not.
int Describe(const char16_t* path, DWORD flags, PlatPathStat* info) {
    HANDLE h = CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::os::Failed(0);
    BY_HANDLE_FILE_INFORMATION data;
    const BOOL known = GetFileInformationByHandle(h, &data);
    CloseHandle(h);
    if (!known) return win32::os::Failed(0);
    if (info) {
        info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
        info->size = info->isDirectory ? 0 : (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        info->kind = info->isDirectory ? kPlatEntryFolder : kPlatEntryFile;
        info->isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? 1 : 0;
        info->linkCount = static_cast<int>(data.nNumberOfLinks);
    }
    return 1;
}

// The byte the section lock takes, far beyond any data, so that it blocks no read or write.
constexpr DWORD kSectionHigh = 0x7FFFFFFF, kSectionLow = 0xFFFFFFF0;

}  // namespace

int PlatPathInfo(const char16_t* path, PlatPathStat* info) {
    if (!path || !*path) return 0;
    // The attributes, not an open: a file another program holds without sharing is described too.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return win32::os::Failed(0);
    if (info) {
        info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
        info->size = info->isDirectory
                         ? 0
                         : (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        info->kind = info->isDirectory ? kPlatEntryFolder : kPlatEntryFile;
        info->isLink = 0;
        info->linkCount = 1;  // not told by the attributes
    }
    return 1;
}

int PlatEntryInfo(const char16_t* path, PlatPathStat* info) {
    if (!path || !*path) return 0;
    if (!Describe(path, FILE_FLAG_OPEN_REPARSE_POINT, info)) return 0;
    if (info && info->isLink) {
        PlatPathStat target;
        if (Describe(path, 0, &target)) info->kind = target.kind;
        else info->kind = kPlatEntryBroken;
    }
    return 1;
}

int PlatFileOwner(const char16_t* path, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!path || !*path) return 0;
    DWORD needed = 0;
    GetFileSecurityW(W(path), OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return win32::os::Failed(0);
    std::vector<unsigned char> descriptor(needed);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetFileSecurityW(W(path), OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed) ||
        !GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || !owner)
        return win32::os::Failed(0);
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) return win32::os::Failed(0);
    int i = 0;
    for (; i < size - 1 && name[i]; ++i) buffer[i] = static_cast<char16_t>(name[i]);
    buffer[i] = 0;
    return 1;
}

int PlatFileLockSection(int fd, int waitMs) {
    if (fd < 0) return 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    for (int waited = 0;; waited += 5) {
        OVERLAPPED at = {};
        at.Offset = kSectionLow;
        at.OffsetHigh = kSectionHigh;
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 1;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return 1;  // no such locks here
        if (waited >= waitMs) return 0;
        Sleep(5);
    }
}

void PlatFileUnlockSection(int fd) {
    if (fd < 0) return;
    OVERLAPPED at = {};
    at.Offset = kSectionLow;
    at.OffsetHigh = kSectionHigh;
    UnlockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), 0, 1, 0, &at);
}
