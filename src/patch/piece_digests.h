// The digests of a stream's pieces that a patch's signature covers. Piece i is the bytes from
// i * 1 MiB up to the next MiB or the end (only the last piece may be shorter; no bytes, no
// piece); its digest is BLAKE2b with a 32-byte output and no key (RFC 7693). A piece's digest
// does not depend on any other piece, so a file is read through once on the calling thread while
// its pieces are hashed on several threads; the digests do not depend on the number of threads.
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

// The threads a digest uses unless told: the processors, at most 8.
int DefaultDigestThreads();

// The digests of the first count bytes of fd, read from offset 0 (the position moves), on up to
// threads threads besides the reading one (fewer when fewer can be started or there are fewer
// pieces; threads < 1 or a single piece: none, the calling thread hashes). Holds at most one
// piece per thread and one more. 1 when every byte was read; 0 when a read failed, the file ended
// first or count is negative.
int DigestFilePieces(int fd, int64_t count, int threads, std::vector<PieceDigest>& digests);

// The digests of count bytes in memory, on the calling thread.
void DigestBytePieces(const unsigned char* bytes, size_t count, std::vector<PieceDigest>& digests);
