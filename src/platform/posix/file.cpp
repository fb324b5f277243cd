// Files on POSIX: descriptors from open(2), paths through the native path rules.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "platform/platform.h"
#include "platform/fault_seam.h"
#include "platform/posix/native_path.h"
#include "platform/posix/os_calls.h"
#include "platform/posix/share_table.h"

namespace {

int OpenFlags(unsigned flags) {
    int f = O_CLOEXEC;
    bool read = flags & kPlatRead, write = flags & kPlatWrite;
    f |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (flags & kPlatCreate) f |= O_CREAT;
    // kPlatTruncate is applied after the sharing check, so that a refused open empties nothing.
    if (flags & kPlatAppend) f |= O_APPEND;
    if (flags & kPlatExclusive) f |= O_EXCL;
    // A file opened for writing is never reached through a symbolic link.
    if (write || (flags & kPlatCreate)) f |= O_NOFOLLOW;
    return f;
}

// The mode a new file is created with: a temporary file is its owner's alone until it is put in
// place; every other file gets the usual 0666, which the kernel narrows by the umask.
mode_t CreationMode(unsigned flags) { return (flags & kPlatTemporary) ? 0600 : 0666; }

// An existing file opened as a temporary one is narrowed to its owner too (one left by an
// earlier run may be wider). 1 when the file is its owner's alone.
int KeepToOwner(int fd, unsigned flags, const struct stat& st) {
    if (!(flags & kPlatTemporary) || (st.st_mode & 077) == 0) return 1;
    return fchmod(fd, 0600) == 0 ? 1 : 0;
}

}  // namespace

int PlatFileOpen(const char16_t* path, unsigned flags, int shareMode) {
    if (!path || !*path) return -1;
    std::string native = posix::NativePath(path, (flags & kPlatAsWritten) != 0);
    int fd = posix::os::open(native.c_str(), OpenFlags(flags), CreationMode(flags));
    if (fd < 0) return -1;
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (!known || S_ISDIR(st.st_mode)) {
        if (known) errno = EISDIR;
        posix::os::Failed(0);
        close(fd);
        return -1;
    }
    if (!KeepToOwner(fd, flags, st)) {
        posix::os::Failed(0);
        close(fd);
        return -1;
    }
    if (!posix::ShareAcquire(fd, flags, shareMode)) {
        plat::RecordError(kPlatErrBusy);
        close(fd);
        return -1;
    }
    if ((flags & kPlatTruncate) && (flags & kPlatWrite) && st.st_size != 0 && ftruncate(fd, 0) != 0) {
        posix::os::Failed(0);
        posix::ShareRelease(fd);
        close(fd);
        return -1;
    }
    return fd;
}

int PlatFileRead(int fd, void* buffer, int count) {
    if (fd < 0 || count < 0) return -1;
    ssize_t n = posix::os::read(fd, buffer, static_cast<size_t>(count));
    return n < 0 ? -1 : static_cast<int>(n);
}

int PlatFileWrite(int fd, const void* buffer, int count) {
    if (fd < 0 || count < 0) return -1;
    const char* p = static_cast<const char*>(buffer);
    int done = 0;
    while (done < count) {
        ssize_t n = posix::os::write(fd, p + done, static_cast<size_t>(count - done));
        if (n == 0) plat::RecordError(kPlatErrNoSpace);  // the device took nothing more
        if (n <= 0) return -1;
        done += static_cast<int>(n);
    }
    return count;
}

int64_t PlatFileSeek(int fd, int64_t offset, int origin) {
    if (fd < 0 || origin < 0 || origin > 2) return -1;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t r = lseek(fd, static_cast<off_t>(offset), whence[origin]);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t PlatFileSize(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int PlatFileFlush(int fd) { return fd >= 0 && posix::os::fsync(fd, kPlatCallFlush) == 0 ? 1 : 0; }

void PlatFileStartWriteback(int fd, int64_t offset, int64_t count) {
    // Linux's sync_file_range starts the write-back of the range and returns; its failure
    // leaves the work to the flush.
    if (fd >= 0 && offset >= 0 && count > 0) (void)sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE);
}

int PlatFileClose(int fd) {
    if (fd < 0) return 0;
    posix::ShareRelease(fd);
    return posix::os::close(fd) == 0 ? 1 : 0;
}

namespace {

int KindOf(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? kPlatEntryFolder : S_ISREG(st.st_mode) ? kPlatEntryFile : kPlatEntrySpecial;
}

void Describe(const struct stat& st, PlatPathStat* info) {
    info->isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
    info->size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    info->kind = KindOf(st);
    info->isLink = 0;
    info->linkCount = static_cast<int>(st.st_nlink);
}

// The byte the section lock takes: below the four of the sharing modes (share_table.cpp).
constexpr off_t kSectionByte = std::numeric_limits<off_t>::max() - 16;

}  // namespace

int PlatPathInfo(const char16_t* path, PlatPathStat* info) {
    if (!path || !*path) return 0;
    struct stat st;
    if (stat(posix::NativePath(path).c_str(), &st) != 0) return posix::os::Failed(0);
    if (info) Describe(st, info);
    return 1;
}

int PlatEntryInfo(const char16_t* path, PlatPathStat* info) {
    if (!path || !*path) return 0;
    const std::string native = posix::NativePath(path);
    struct stat link;
    if (lstat(native.c_str(), &link) != 0) return posix::os::Failed(0);
    if (!info) return 1;
    Describe(link, info);
    if (S_ISLNK(link.st_mode)) {
        struct stat target;
        info->isLink = 1;
        info->kind = stat(native.c_str(), &target) == 0 ? KindOf(target) : kPlatEntryBroken;
    }
    return 1;
}

int PlatFileOwner(const char16_t* path, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    struct stat st;
    if (!path || !*path || lstat(posix::NativePath(path).c_str(), &st) != 0) return posix::os::Failed(0);
    passwd entry, *found = nullptr;
    char text[4096];
    const std::string name = getpwuid_r(st.st_uid, &entry, text, sizeof text, &found) == 0 && found
                                 ? std::string(found->pw_name)
                                 : std::to_string(st.st_uid);
    posix::FromUtf8(name.c_str(), buffer, size);
    return 1;
}

int PlatFileLockSection(int fd, int waitMs) {
    if (fd < 0) return 0;
#ifdef F_OFD_SETLK
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSectionByte;
    lock.l_len = 1;
    for (int waited = 0;; waited += 5) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 1;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return 1;  // no such locks here
        if (waited >= waitMs) return 0;
        usleep(5000);
    }
#else
    (void)waitMs;
    return 1;
#endif
}

void PlatFileUnlockSection(int fd) {
#ifdef F_OFD_SETLK
    struct flock lock = {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSectionByte;
    lock.l_len = 1;
    if (fd >= 0) fcntl(fd, F_OFD_SETLK, &lock);
#else
    (void)fd;
#endif
}
