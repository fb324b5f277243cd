// Strict sequential reading of a patch file: every read delivers what it asks for or fails, and
// the bytes left are known, so that sizes taken from the patch can be checked before use.
#pragma once

#include <cstdint>
#include <functional>

// Receives bytes as they pass, piece by piece, in order.
using PieceVisitor = std::function<void(const unsigned char* piece, int length)>;

// A copy through memory, for when the bytes must be seen on their way: each piece is read into
// buffer (size bytes), shown to onPiece, then written.
struct BufferedCopy {
    unsigned char* buffer = nullptr;
    int size = 0;
    PieceVisitor onPiece;
};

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

    // Moves past count bytes, which must lie within the file; 1 on success.
    int Skip(int64_t count);

    // Copies count bytes to the descriptor fd, file to file: 1 all, 0 fewer remain (nothing is
    // copied then), -1 a read or a write failed. With through, the bytes pass through its buffer
    // and its visitor instead, and fd may be -1: they are then only shown, not written.
    int CopyTo(int fd, int64_t count, const BufferedCopy* through = nullptr);

    void Close();

private:
    int fd_ = -1;
    int64_t size_ = 0;
    int64_t position_ = 0;
};
