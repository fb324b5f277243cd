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
bool Allowed(int call) {
    const int fault = plat::CheckCall(call);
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

}  // namespace

namespace posix::os {

int open(const char* path, int flags, mode_t mode) {
    if (!Allowed(kPlatCallOpen)) return -1;
    return Uninterrupted([&] { return ::open(path, flags, mode); });
}

ssize_t read(int fd, void* buffer, size_t count) {
    if (!Allowed(kPlatCallRead)) return -1;
    return Uninterrupted([&] { return ::read(fd, buffer, count); });
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (!Allowed(kPlatCallRead)) return -1;
    return Uninterrupted([&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t write(int fd, const void* buffer, size_t count) {
    if (!Allowed(kPlatCallWrite)) return -1;
    return Uninterrupted([&] { return ::write(fd, buffer, count); });
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, size_t count) {
    if (!Allowed(kPlatCallRead) || !Allowed(kPlatCallWrite)) return -1;
    return Uninterrupted([&] { return ::copy_file_range(in, inOffset, out, nullptr, count, 0); });
}

int fsync(int fd, int call) {
    if (!Allowed(call)) return -1;
    return Checked(::fsync(fd));
}

int rename(const char* from, const char* to) {
    if (!Allowed(kPlatCallRename)) return -1;
    return Checked(::rename(from, to));
}

int link(const char* from, const char* to) {
    if (!Allowed(kPlatCallRename)) return -1;
    return Checked(::link(from, to));
}

int close(int fd) {
    if (!Allowed(kPlatCallClose)) {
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
