// The digests of a stream's pieces that a patch's signature covers. Piece i is the bytes from
// i * 1 MiB up to the next MiB or the end (only the last piece may be shorter; no bytes, no
// piece); its digest is BLAKE2b with a 32-byte output and no key (RFC 7693). A piece's digest
// does not depend on any other piece, so the pieces of a file are read and hashed on several
// threads at once, each through its own descriptor; the digests do not depend on the number of
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kDigestPieceSize = 1 << 20;
constexpr int kPieceDigestSize = 32;

struct PieceDigest {
    unsigned char bytes[kPieceDigestSize] = {};
};

// The number of pieces of count bytes.
size_t PieceCountOf(uint64_t count);

// The threads a digest uses unless told: the processors, at most 16.
int DefaultDigestThreads();

// The digests of the first count bytes of the file at path, open as fd, on up to threads threads
// (the calling thread one of them; fewer when there are fewer pieces or fewer can be started).
// The calling thread reads through fd; each other thread opens path for reading itself, and one
// that cannot (the file held without sharing reads) leaves its pieces to the others; path null:
// the calling thread alone. fd's position moves. 1 when every byte was read; 0 when a read
// failed, the file ended first or count is negative. When another thread's read fails, the
// calling thread reads the file through again alone, so that PlatLastError() tells why.
int DigestFilePieces(const char16_t* path, int fd, int64_t count, int threads, std::vector<PieceDigest>& digests);

// The digests of count bytes in memory, on the calling thread.
void DigestBytePieces(const unsigned char* bytes, size_t count, std::vector<PieceDigest>& digests);
