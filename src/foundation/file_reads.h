// Reads of an open file that either deliver every byte asked for or fail. The platform's read
// may return fewer bytes than asked for (a pipe, a signal, a large count); these loop until the
// count is reached, so that a caller never mistakes a short read for the file's end.
#pragma once

#include <cstdint>

// Reads count bytes from fd's position, stopping early only at the file's end: the count read
// (below count when the file ended first), or -1 when the first read fails. A later failure
// gives the bytes read before it. A count of 0 or less reads nothing and gives 0.
int ReadUpTo(int fd, void* buffer, int count);

// 1 when exactly count bytes were read from fd's position; 0 when the file ends first or a read
// fails (the buffer then holds what came). A count of 0 reads nothing and gives 1; a negative
// count gives 0.
int ReadExactly(int fd, void* buffer, int count);

// ReadExactly at the absolute offset: 0 also when offset is negative or the seek fails.
int ReadExactlyAt(int fd, int64_t offset, void* buffer, int count);
