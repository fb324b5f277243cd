// Strict sequential reading of a patch file: every read delivers what it asks for or fails, and
// the bytes left are known, so that sizes taken from the patch can be checked before use.
#pragma once

#include <cstdint>

class PatchReader {
public:
    PatchReader() = default;
    ~PatchReader() { Close(); }
    PatchReader(const PatchReader&) = delete;
    PatchReader& operator=(const PatchReader&) = delete;

    // Opens path raw for reading, others may read but not write; 1 on success.
    int Open(const char16_t* path);

    int IsOpen() const { return fd_ >= 0; }
    int64_t Size() const { return size_; }
    int64_t Position() const { return position_; }
    int64_t Remaining() const { return size_ - position_; }

    // 1 when exactly count bytes were read; 0 when fewer remain or a read fails.
    int Read(void* buffer, int count);

    // A little-endian int32; 1 on success.
    int ReadInt32(int32_t& value);

    // Moves past count bytes, which must lie within the file; 1 on success.
    int Skip(int64_t count);

    // Copies count bytes to the descriptor fd, file to file: 1 all, 0 fewer remain (nothing is
    // copied then), -1 a read or a write failed.
    int CopyTo(int fd, int64_t count);

    void Close();

private:
    int fd_ = -1;
    int64_t size_ = 0;
    int64_t position_ = 0;
};
