// Windows sharing modes on POSIX.
//
// Every open made by PlatFileOpen is recorded by device and inode with its access (read, write)
// and what it shares with later opens (read, write). A new open conflicts, as on Windows, when
// an existing open does not share an access the new one asks for, or when the new open does not
// share an access an existing one already has. Within the process the table decides exactly.
//
// Between processes each open also takes shared open-file-description locks on four bytes far
// beyond any real data: "has read", "has write", "denies read", "denies write". The locks are
// taken first and the opposite bytes tested afterwards, so two processes racing for conflicting
// opens cannot both succeed (both may fail, which is the safe side). Where the file system or
// the kernel has no such locks, only the in-process rule holds.
#include "platform/posix/share_table.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace posix {
namespace {

enum : unsigned { kRead = 1u, kWrite = 2u };

struct OpenRecord {
    int fd;
    dev_t device;
    ino_t inode;
    unsigned access;  // kRead | kWrite
    unsigned shares;  // what later opens may do
    int lockFd;       // the description holding the locks: fd, a read-only companion, or -1
};

std::mutex g_mutex;
std::vector<OpenRecord> g_opens;

unsigned AccessOf(unsigned flags) {
    unsigned access = 0;
    if (flags & kPlatWrite) access |= kWrite;
    if ((flags & kPlatRead) || !(flags & kPlatWrite)) access |= kRead;
    return access;
}

unsigned SharesOf(int shareMode) {
    switch (shareMode) {
        case kPlatDenyWrite: return kRead;
        case kPlatDenyAll: return 0;
        default: return kRead | kWrite;
    }
}

bool Conflicts(const OpenRecord& existing, unsigned access, unsigned shares) {
    return (access & ~existing.shares) != 0 || (existing.access & ~shares) != 0;
}

#ifdef F_OFD_SETLK
// The four lock bytes, just below the largest offset an off_t can address.
constexpr off_t kLockBase = std::numeric_limits<off_t>::max() - 8;
enum LockByte { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

int LockByteOp(int fd, int command, short type, int byte) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBase + byte;
    lock.l_len = 1;
    lock.l_pid = 0;
    if (fcntl(fd, command, &lock) != 0) return -1;
    return command == F_OFD_GETLK ? (lock.l_type != F_UNLCK ? 1 : 0) : 0;
}

// 1 when another open file description holds a lock on byte; 0 when none or unknown.
bool HeldElsewhere(int fd, int byte) { return LockByteOp(fd, F_OFD_GETLK, F_WRLCK, byte) == 1; }

// Shared locks need a description open for reading; a write-only open gets a read-only
// companion on the same file when it may have one.
int LockDescriptor(int fd, unsigned access) {
    if (access & kRead) return fd;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return open(self, O_RDONLY | O_CLOEXEC);
}

// Takes the shared locks of this open, then tests for opens elsewhere that conflict.
// 1 when the open may go on; the locks stay with lockFd.
bool AcquireBetweenProcesses(int lockFd, unsigned access, unsigned shares) {
    if (lockFd < 0) return true;
    const bool has[4] = {(access & kRead) != 0, (access & kWrite) != 0, !(shares & kRead),
                         !(shares & kWrite)};
    for (int byte = 0; byte < 4; ++byte)
        if (has[byte] && LockByteOp(lockFd, F_OFD_SETLK, F_RDLCK, byte) != 0)
            return true;  // no such locks here: the in-process rule is all there is
    if (has[kHasRead] && HeldElsewhere(lockFd, kDeniesRead)) return false;
    if (has[kHasWrite] && HeldElsewhere(lockFd, kDeniesWrite)) return false;
    if (has[kDeniesRead] && HeldElsewhere(lockFd, kHasRead)) return false;
    if (has[kDeniesWrite] && HeldElsewhere(lockFd, kHasWrite)) return false;
    return true;
}

void DropLocks(int fd, int lockFd) {
    if (lockFd < 0) return;
    if (lockFd != fd) {
        close(lockFd);
        return;
    }
    for (int byte = 0; byte < 4; ++byte) LockByteOp(lockFd, F_OFD_SETLK, F_UNLCK, byte);
}
#else
int LockDescriptor(int, unsigned) { return -1; }
bool AcquireBetweenProcesses(int, unsigned, unsigned) { return true; }
void DropLocks(int, int) {}
#endif

// Removes the record of fd, if any; the caller holds g_mutex.
void Forget(int fd) {
    for (size_t i = 0; i < g_opens.size(); ++i) {
        if (g_opens[i].fd != fd) continue;
        DropLocks(g_opens[i].fd, g_opens[i].lockFd);
        g_opens[i] = g_opens.back();
        g_opens.pop_back();
        return;
    }
}

// A child of fork holds copies of the parent's descriptors, whose locks belong to descriptions
// shared with the parent: the child starts with an empty table, so that closing a copy there
// neither refuses its own opens nor drops the parent's locks.
void LockForFork() { g_mutex.lock(); }
void UnlockAfterFork() { g_mutex.unlock(); }
void ResetInChild() {
    g_opens.clear();
    g_mutex.unlock();
}

}  // namespace

int ShareAcquire(int fd, unsigned flags, int shareMode) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 0;
    const unsigned access = AccessOf(flags), shares = SharesOf(shareMode);
    static const bool forkHandled =
        pthread_atfork(LockForFork, UnlockAfterFork, ResetInChild) == 0;
    (void)forkHandled;
    std::lock_guard<std::mutex> guard(g_mutex);
    // A record for this number belongs to a descriptor that was closed without us.
    Forget(fd);
    for (const OpenRecord& existing : g_opens)
        if (existing.device == st.st_dev && existing.inode == st.st_ino &&
            Conflicts(existing, access, shares))
            return 0;
    int lockFd = LockDescriptor(fd, access);
    if (!AcquireBetweenProcesses(lockFd, access, shares)) {
        DropLocks(fd, lockFd);
        return 0;
    }
    g_opens.push_back(OpenRecord{fd, st.st_dev, st.st_ino, access, shares, lockFd});
    return 1;
}

void ShareRelease(int fd) {
    std::lock_guard<std::mutex> guard(g_mutex);
    Forget(fd);
}

}  // namespace posix
