// Windows sharing modes on POSIX. Opens of one file (by device and inode) that Windows would
// refuse, such as a write to a file opened deny-write, are refused here too: exactly within the
// process, and between processes through open-file-description locks where the file system has
// them.
#pragma once

namespace posix {

// Records the open of fd with the access flags and sharing mode of PlatFileOpen; 0 when it
// conflicts with an open that is already there (fd is then not recorded).
int ShareAcquire(int fd, unsigned flags, int shareMode);

// Forgets the open of fd; called before the descriptor is closed.
void ShareRelease(int fd);

}  // namespace posix
