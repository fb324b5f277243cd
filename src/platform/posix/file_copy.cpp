// Copying between descriptors on POSIX: copy_file_range keeps the bytes inside the kernel; where
// it is not available (another file system, an old kernel) the copy falls back to pread/write.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/os_calls.h"

namespace {

constexpr size_t kFallbackChunk = 1 << 20;

// Carries on from the done bytes already copied and keeps done current, so the caller sees the
// progress even after a failure. The result is 1 when count is reached, 0 when the source ends
// first and -1 on an error.
int CopyThroughBuffer(int src, off_t offset, int dst, int64_t count, int64_t& done) {
    char* buffer = static_cast<char*>(malloc(kFallbackChunk));
    if (!buffer) return -1;
    int result = 1;
    while (done < count) {
        size_t want = static_cast<size_t>(count - done < static_cast<int64_t>(kFallbackChunk) ? count - done
                                                                                        : kFallbackChunk);
        ssize_t got = posix::os::pread(src, buffer, want, offset + done);
        if (got <= 0) {
            result = got < 0 ? -1 : 0;
            break;
        }
        // PlatFileWrite returns only after the whole piece is written or has failed, so done can
        // grow by all of got.
        if (PlatFileWrite(dst, buffer, static_cast<int>(got)) < 0) {
            result = -1;
            break;
        }
        done += got;
    }
    free(buffer);
    return result;
}

}  // namespace

int PlatFileCopy(int src, int64_t srcOffset, int dst, int64_t count, int64_t* copied) {
    int64_t done = 0;
    int result = 1;
    if (src < 0 || dst < 0 || srcOffset < 0 || count < 0) {
        result = -1;
    } else {
        off_t in = static_cast<off_t>(srcOffset);
        while (done < count) {
            ssize_t n = posix::os::copy_file_range(src, &in, dst, static_cast<size_t>(count - done));
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                // The starting srcOffset is passed, not the advanced in, because the helper adds
                // done itself: with srcOffset 100 and 40 bytes copied, it reads on at 140.
                result = CopyThroughBuffer(src, static_cast<off_t>(srcOffset), dst, count, done);
                break;
            }
            if (n <= 0) {
                result = n < 0 ? -1 : 0;
                break;
            }
            done += n;
        }
    }
    // Set on every path, so a caller can tell how far a short or failed copy came; refused
    // arguments give 0.
    if (copied) *copied = done;
    return result;
}
