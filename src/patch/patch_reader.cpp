/*
 * Reads a patch front to back through one descriptor, checking every count against the bytes left
 * before anything moves. position_ advances by what was read, skipped or copied, and the
 * descriptor has to stand there for the next Read.
 */
#include "patch/patch_reader.h"

#include "catalog/catalog_format.h"
#include "foundation/file_reads.h"
#include "platform/platform.h"

int PatchReader::Open(const char16_t* path) {
    Close();
    fd_ = PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
    if (fd_ < 0) return 0;
    size_ = PlatFileSize(fd_);
    if (size_ < 0) {
        Close();
        return 0;
    }
    return 1;
}

int PatchReader::Read(void* buffer, int count) {
    if (fd_ < 0 || count < 0 || count > Remaining()) return 0;
    if (!ReadExactly(fd_, buffer, count)) return 0;
    position_ += count;
    return 1;
}

int PatchReader::Skip(int64_t count) {
    if (fd_ < 0 || count < 0 || count > Remaining()) return 0;
    if (PlatFileSeek(fd_, position_ + count, 0) != position_ + count) return 0;
    position_ += count;
    return 1;
}

int PatchReader::CopyTo(int fd, int64_t count, const BufferedCopy* through) {
    if (fd_ < 0 || count < 0) return -1;
    if (count > Remaining()) return 0;
    if (through) {
        if (!through->buffer || through->size <= 0) return -1;
        for (int64_t done = 0; done < count;) {
            // The last piece may be short: 10 bytes through a buffer of 4 go as 4, 4 and 2.
            const int n = count - done < through->size ? static_cast<int>(count - done) : through->size;
            if (!Read(through->buffer, n)) return -1;
            if (through->onPiece) through->onPiece(through->buffer, n);
            if (fd >= 0 && PlatFileWrite(fd, through->buffer, n) != n) return -1;
            done += n;
        }
        return 1;
    }
    int64_t copied = 0;
    int result = PlatFileCopy(fd_, position_, fd, count, &copied);
    position_ += copied;
    // Puts the descriptor at position_ whatever the copy did to it, so that reading goes on after
    // the bytes copied, even when the copy stopped early.
    if (PlatFileSeek(fd_, position_, 0) < 0) return -1;
    return result;
}

void PatchReader::Close() {
    if (fd_ >= 0) PlatFileClose(fd_);
    fd_ = -1;
    size_ = 0;
    position_ = 0;
}
