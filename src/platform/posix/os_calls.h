// The POSIX half's file-system calls, each through the checkpoint of the fault-injection seam
// (platform.h) and each recording its errno, mapped once here, as the thread's last error.
// Every file-system call of this half goes through one of these. Each behaves as the system
// call of the same name (EINTR included); an injected fault sets errno and returns -1 without
// calling the system.
#pragma once

#include <sys/types.h>

namespace posix::os {

int open(const char* path, int flags, mode_t mode);
ssize_t read(int fd, void* buffer, size_t count);
ssize_t pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t write(int fd, const void* buffer, size_t count);
ssize_t copy_file_range(int in, off_t* inOffset, int out, size_t count);
// fsync, counted as kPlatCallFlush (a flush asked for by the caller) or kPlatCallSync (the
// sync of a file about to be put in place of another).
int fsync(int fd, int call);
int rename(const char* from, const char* to);
// link makes a second name for a file as a move's first step; counted as a rename.
int link(const char* from, const char* to);
// Swaps what two names of one folder lead to, in one step (renameat2's RENAME_EXCHANGE);
// counted as a rename.
int exchange(const char* a, const char* b);
int close(int fd);

// Records errno as the last error of a call made without a checkpoint (stat, mkdir, unlink, ...);
// returns fallback so that a failure reads "return os::Failed(0);".
int Failed(int fallback);

}  // namespace posix::os
