/*
 * Repeats the platform's read until the count is met; the exact forms compare the total with the
 * count, the positioned one after a checked seek.
 */
#include "foundation/file_reads.h"

#include "platform/platform.h"

int ReadUpTo(int fd, void* buffer, int count) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    int done = 0;
    while (done < count) {
        // With 4 of 10 bytes delivered, this asks for 6 at p + 4.
        const int n = PlatFileRead(fd, p + done, count - done);
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

int ReadExactly(int fd, void* buffer, int count) { return count >= 0 && ReadUpTo(fd, buffer, count) == count; }

int ReadExactlyAt(int fd, int64_t offset, void* buffer, int count) {
    if (offset < 0 || PlatFileSeek(fd, offset, 0) != offset) return 0;
    return ReadExactly(fd, buffer, count);
}
