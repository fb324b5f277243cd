// Files on Windows: the C runtime's low-level descriptors, which carry Windows sharing modes.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/platform.h"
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

}  // namespace

int PlatFileOpen(const char16_t* path, unsigned flags, int shareMode) {
    if (!path || !*path) return -1;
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

int PlatFileClose(int fd) { return fd >= 0 && win32::os::close(fd) == 0 ? 1 : 0; }

int PlatPathInfo(const char16_t* path, PlatPathStat* info) {
    if (!path || !*path) return 0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &data)) return win32::os::Failed(0);
    if (info) {
        info->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
        info->size = info->isDirectory
                         ? 0
                         : (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return 1;
}
