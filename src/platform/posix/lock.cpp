// Locks between processes on POSIX: flock(2) on a lock file, which the holder removes before
// it lets go. A process that opened the file before its removal gets the lock on a file no
// longer at the path; it finds that out by comparing the two and tries again. A lock file left
// by a run that ended without removing it (a crash) is simply taken by the next run; one that
// run's user could not open (left by another user, 0600) is replaced by a new one when the
// kernel's table of locks shows that nobody holds it (TakeStaleLock).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// One reading of the kernel's table of locks into text; atOnce tells whether it came in a single
// read. The kernel makes the table's text a page at a time, so while other locks come and go, a
// reading of more than a page may lose lines between its pages; one read is one moment's table.
bool ReadLockTable(std::string& text, bool& atOnce) {
    const int fd = open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string piece(1 << 16, '\0');
    int reads = 0;
    ssize_t n = 0;
    text.clear();
    while ((n = read(fd, piece.data(), piece.size())) > 0) {
        text.append(piece.data(), static_cast<size_t>(n));
        ++reads;
    }
    close(fd);
    atOnce = reads <= 1;
    return n == 0;
}

// Whether the table names the file st describes, as MAJOR:MINOR:INODE ("1: FLOCK ADVISORY WRITE
// 1234 08:01:5678 0 EOF").
bool TableNames(std::string table, const struct stat& st) {
    char* save = nullptr;
    for (char* word = strtok_r(table.data(), " \t\n", &save); word; word = strtok_r(nullptr, " \t\n", &save)) {
        unsigned major_ = 0, minor_ = 0;
        unsigned long long inode = 0;
        int used = 0;
        if (std::sscanf(word, "%x:%x:%llu%n", &major_, &minor_, &inode, &used) == 3 && word[used] == 0 &&
            major_ == major(st.st_dev) && minor_ == minor(st.st_dev) && inode == st.st_ino)
            return true;
    }
    return false;
}

// Whether a process holds or waits for a lock on the file st describes, from the kernel's table
// of locks: 1 held, 0 free, -1 when the table cannot be read. A lock that is held is in every
// reading, but a reading of several pages may miss it: such readings are made a few times, and
// the file is free only when none of them names it.
int HeldByAnyone(const struct stat& st) {
    constexpr int kReadings = 8;
    for (int reading = 0; reading < kReadings; ++reading) {
        std::string table;
        bool atOnce = false;
        if (!ReadLockTable(table, atOnce)) return -1;
        if (TableNames(table, st)) return 1;
        if (atOnce) return 0;
    }
    return 0;
}

// Takes the place of a lock file this process may not open, when it is an empty plain file of one
// name that nobody holds. A process that can open that file may lock it at any moment, so the
// place is never left free: the new lock file is made and locked under a name of this process's
// own, then swapped with the stale one in one step, and the stale one, now under the private
// name, is looked at once more. If anyone locked it since the first look, the two are swapped
// back and the lock is waited for; otherwise the stale file goes. Returns the descriptor of the
// lock had at native, or -1 with errno ENOENT when the stale file went meanwhile, EWOULDBLOCK
// when it is held, EACCES when it cannot be replaced (that cannot be told, or the file system
// cannot swap two names).
int TakeStaleLock(const std::string& native) {
    struct stat stale;
    if (lstat(native.c_str(), &stale) != 0) return -1;
    if (!IsLockFile(stale)) {
        errno = EACCES;
        return -1;
    }
    if (const int held = HeldByAnyone(stale); held != 0) {
        errno = held > 0 ? EWOULDBLOCK : EACCES;
        return -1;
    }
    const std::string own = native + "." + std::to_string(getpid()) + ".new";
    const int fd = posix::os::open(own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        errno = EACCES;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || posix::os::exchange(own.c_str(), native.c_str()) != 0) {
        const int error = errno;
        unlink(own.c_str());
        close(fd);
        errno = error == ENOENT ? ENOENT : EACCES;
        return -1;
    }
    struct stat swapped;
    const int held = lstat(own.c_str(), &swapped) != 0 || !IsLockFile(swapped) ? -1 : HeldByAnyone(swapped);
    if (held == 0) {
        unlink(own.c_str());
        return fd;
    }
    // Put back as it was; the file then under the private name is this process's own.
    if (posix::os::exchange(own.c_str(), native.c_str()) == 0) unlink(own.c_str());
    close(fd);
    errno = held > 0 ? EWOULDBLOCK : EACCES;
    return -1;
}

}  // namespace

void* PlatLockAcquire(const char16_t* path, int waitMs) {
    if (!path || !*path) return nullptr;
    const std::string native = posix::NativePath(path);
    bool staleGone = false;  // once: a lock file that cannot be made where none stands is no stale one
    for (int waited = 0;; waited += 10) {
        const PlatInterruptHold hold;  // an interruption waits until a lock had is registered
        // No link is followed and a FIFO does not block the open.
        const int fd = posix::os::open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EACCES && !staleGone) {
            const int taken = TakeStaleLock(native);
            if (taken >= 0) return Held(taken, native, path);
            if (errno == ENOENT) {
                staleGone = true;
                continue;
            }
            if (errno == EWOULDBLOCK) {
                if (waited >= waitMs) {
                    plat::RecordError(kPlatErrBusy);
                    return nullptr;
                }
                usleep(10000);
                continue;
            }
            errno = EACCES;
            posix::os::Failed(0);
        }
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
