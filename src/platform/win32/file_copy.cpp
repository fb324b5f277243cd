// Copying between descriptors on Windows, through one buffer.
#include <io.h>
#include <stdio.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/win32/os_calls.h"

namespace {

// The copy seeks src to srcOffset, then moves pieces of at most 1 MiB to wherever dst stands,
// through PlatFileWrite. The result is 1 when count bytes went over, 0 when src ended first and -1
// on failure.
constexpr int kChunk = 1 << 20;

}  // namespace

int PlatFileCopy(int src, int64_t srcOffset, int dst, int64_t count, int64_t* copied) {
    int64_t done = 0;
    int result = 1;
    char* buffer = nullptr;
    if (src < 0 || dst < 0 || srcOffset < 0 || count < 0) result = -1;
    else if (!(buffer = static_cast<char*>(malloc(kChunk)))) result = -1;
    // src's position is put back afterwards, as the contract promises.
    __int64 saved = result == 1 ? _lseeki64(src, 0, SEEK_CUR) : -1;
    if (result == 1 && (saved < 0 || _lseeki64(src, srcOffset, SEEK_SET) < 0)) result = -1;
    while (result == 1 && done < count) {
        // For 2.5 MiB, want is 1 MiB twice, then 512 KiB; the 64-bit comparison comes before the
        // narrowing to int.
        int want = count - done < kChunk ? static_cast<int>(count - done) : kChunk;
        int got = win32::os::read(src, buffer, static_cast<unsigned>(want));
        if (got <= 0) {
            result = got < 0 ? -1 : 0;
            break;
        }
        if (PlatFileWrite(dst, buffer, got) < 0) {
            result = -1;
            break;
        }
        // Counts whole pieces only: a write that fails midway may leave dst holding more than
        // copied tells.
        done += got;
    }
    if (saved >= 0) _lseeki64(src, saved, SEEK_SET);
    free(buffer);
    if (copied) *copied = done;
    return result;
}
