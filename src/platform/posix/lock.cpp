// Locks between processes on POSIX: flock(2) on a lock file, which the holder removes before
// it lets go. A process that opened the file before its removal gets the lock on a file no
// longer at the path; it finds that out by comparing the two and tries again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fault_seam.h"
#include "platform/platform.h"
#include "platform/posix/native_path.h"
#include "platform/posix/os_calls.h"

namespace {

struct Lock {
    int fd;
    std::string path;
    std::u16string name;  // as the caller gave it, registered for removal on interruption
};

// The lock just had: its file goes if the process is interrupted while it is held.
Lock* Held(int fd, const std::string& native, const char16_t* path) {
    PlatRemoveOnInterrupt(path, fd);
    return new Lock{fd, native, path};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What may stand at a lock's name: an empty plain file of one name.
bool IsLockFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_size == 0; }

}  // namespace

void* PlatLockAcquire(const char16_t* path, int waitMs) {
    if (!path || !*path) return nullptr;
    const std::string native = posix::NativePath(path);
    for (int waited = 0;; waited += 10) {
        const PlatInterruptHold hold;  // an interruption waits until a lock had is registered
        // No link is followed and a FIFO does not block the open.
        const int fd = posix::os::open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ELOOP) plat::RecordError(kPlatErrExists);
            return nullptr;
        }
        struct stat held, named;
        if (fstat(fd, &held) != 0 || !IsLockFile(held)) {
            close(fd);
            plat::RecordError(kPlatErrExists);
            return nullptr;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (stat(native.c_str(), &named) == 0 && SameFile(held, named)) return Held(fd, native, path);
            close(fd);  // removed by the holder meanwhile: the lock is the next file's
            if (waited >= waitMs) {
                plat::RecordError(kPlatErrBusy);
                return nullptr;
            }
            continue;
        }
        const int error = errno;
        // A file system without such locks (some network shares): the lock is had, as there
        // is no way to exclude anyone there.
        if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) return Held(fd, native, path);
        close(fd);
        if (error != EWOULDBLOCK && error != EINTR) {
            plat::RecordError(kPlatErrOther);
            return nullptr;
        }
        if (waited >= waitMs) {
            plat::RecordError(kPlatErrBusy);
            return nullptr;
        }
        usleep(10000);
    }
}

void PlatLockRelease(void* handle) {
    auto* lock = static_cast<Lock*>(handle);
    if (!lock) return;
    struct stat held, named;
    // Removed while still held, so that nobody takes a lock on a file that is going away.
    if (fstat(lock->fd, &held) == 0 && stat(lock->path.c_str(), &named) == 0 && SameFile(held, named))
        unlink(lock->path.c_str());
    PlatForgetOnInterrupt(lock->name.c_str());
    close(lock->fd);
    delete lock;
}
