// The POSIX half's file-system calls through the fault-injection checkpoint, and the one table
// between errno and the platform's errors.
#include "platform/posix/os_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fault_seam.h"
#include "platform/platform.h"

namespace {

// errno against PlatError, in both directions: the first row of an error is the errno an
// injected fault sets.
struct ErrorRow {
    int native;
    int error;
};
constexpr ErrorRow kErrors[] = {
    {ENOENT, kPlatErrNotFound}, {ENOTDIR, kPlatErrNotFound}, {EEXIST, kPlatErrExists},
    {EACCES, kPlatErrAccess},   {EPERM, kPlatErrAccess},     {EISDIR, kPlatErrAccess},     {ENOSPC, kPlatErrNoSpace},
    {EDQUOT, kPlatErrNoSpace},  {EIO, kPlatErrIo},           {EBUSY, kPlatErrBusy},
    {ETXTBSY, kPlatErrBusy},    {EWOULDBLOCK, kPlatErrBusy}, {EROFS, kPlatErrReadOnly},
    {ENAMETOOLONG, kPlatErrTooLong}, {EFBIG, kPlatErrTooLarge}, {EINVAL, kPlatErrOther},
};

int ErrorOf(int native) {
    for (const ErrorRow& row : kErrors)
        if (row.native == native) return row.error;
    return kPlatErrOther;
}

int NativeOf(int error) {
    for (const ErrorRow& row : kErrors)
        if (row.error == error) return row.native;
    return EIO;
}

// Passes the checkpoint: true when the call may go to the system; otherwise errno is set.
bool Allowed(const PlatCallDetail& detail) {
    const int fault = plat::CheckCall(detail);
    if (fault == kPlatErrNone) return true;
    errno = NativeOf(fault);
    plat::RecordError(fault);
    return false;
}

// The result of a system call, with errno recorded when it failed.
template <class T>
T Checked(T result) {
    if (result < 0) plat::RecordError(ErrorOf(errno));
    return result;
}

// Makes a system call again while a signal interrupts it; the result as Checked gives it.
template <class Call>
auto Uninterrupted(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return Checked(result);
}

// A call's detail: its kind, its descriptor, paths and count where it has them.
PlatCallDetail Detail(int call, int fd, const char* path = nullptr, const char* newPath = nullptr, int64_t count = 0) {
    PlatCallDetail detail = {};
    detail.call = call;
    detail.fd = fd;
    detail.path = path;
    detail.newPath = newPath;
    detail.count = count;
    return detail;
}

bool Allowed(int call, int fd) { return Allowed(Detail(call, fd)); }

}  // namespace

namespace posix::os {

int open(const char* path, int flags, mode_t mode) {
    if (!Allowed(Detail(kPlatCallOpen, -1, path))) return -1;
    return Uninterrupted([&] { return ::open(path, flags, mode); });
}

ssize_t read(int fd, void* buffer, size_t count) {
    if (!Allowed(kPlatCallRead, fd)) return -1;
    return Uninterrupted([&] { return ::read(fd, buffer, count); });
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (!Allowed(kPlatCallRead, fd)) return -1;
    return Uninterrupted([&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t write(int fd, const void* buffer, size_t count) {
    if (!Allowed(Detail(kPlatCallWrite, fd, nullptr, nullptr, static_cast<int64_t>(count)))) return -1;
    return Uninterrupted([&] { return ::write(fd, buffer, count); });
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, size_t count) {
    if (!Allowed(kPlatCallRead, in) || !Allowed(Detail(kPlatCallWrite, out, nullptr, nullptr, static_cast<int64_t>(count))))
        return -1;
    return Uninterrupted([&] { return ::copy_file_range(in, inOffset, out, nullptr, count, 0); });
}

int fsync(int fd, int call) {
    if (!Allowed(call, fd)) return -1;
    return Checked(::fsync(fd));
}

int rename(const char* from, const char* to) {
    if (!Allowed(Detail(kPlatCallRename, -1, from, to))) return -1;
    return Checked(::rename(from, to));
}

int link(const char* from, const char* to) {
    if (!Allowed(Detail(kPlatCallRename, -1, from, to))) return -1;
    return Checked(::link(from, to));
}

int exchange(const char* a, const char* b) {
    if (!Allowed(Detail(kPlatCallRename, -1, a, b))) return -1;
    return Checked(::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE));
}

int close(int fd) {
    if (!Allowed(kPlatCallClose, fd)) {
        // The descriptor is released all the same, as close(2) does when it reports an error.
        ::close(fd);
        return -1;
    }
    return Checked(::close(fd));
}

int Failed(int fallback) {
    plat::RecordError(ErrorOf(errno));
    return fallback;
}

}  // namespace posix::os
