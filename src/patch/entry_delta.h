// The coding of an entry's data in a delta patch, with zstd, in bounded memory.
//
// A new entry of N bytes is cut into pieces of kDeltaPieceSize bytes (the last one shorter); each
// piece becomes one chunk, which starts with a little-endian uint32 L:
//   - L = 0: the piece equals the old entry's bytes at the same offset (they lie within it).
//   - L > 0: uint32 H and uint32 T, then L bytes: one zstd frame of the piece's bytes from H to
//     its size less T, declaring that many bytes as its content size. The first H and the last T
//     bytes of the piece are the old entry's bytes at the same offsets (H + T > 0 only where the
//     piece's span lies within the old entry). Coded against an old entry, the frame's reference
//     (zstd's prefix) is the old entry's window for that piece (DeltaReferenceWindow); coded
//     alone (a new entry), it has none, and H = T = 0. Nor has the frame of a piece whose bytes
//     between its runs are kDeltaAloneMax or fewer: indexing a window of megabytes would cost
//     more time than it could save bytes.
// An entry of 0 bytes has no chunk. Both sides derive every piece's offset, size and window from
// N and the old entry's size, so no position is stored. Coding one piece holds the piece, its
// window and one frame: about 8 MiB whatever the entry's size, plus zstd's tables.
//
// The old entry's bytes are taken as they are: a caller checks them (their size and checksum)
// before decoding against them.
//
// The compression parameters are fixed (level, window, hash sizes, long-distance matching), and
// zstd runs single-threaded, so that the same entries give the same bytes on every target.
#pragma once

#include <cstdint>
#include <functional>

#include "catalog/catalog_writer.h"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

constexpr int32_t kDeltaPieceSize = 1 << 20;    // bytes of the new entry per chunk
constexpr int32_t kDeltaWindowMargin = 1 << 20;  // old bytes on each side of a piece's own offset
constexpr int32_t kDeltaAloneMax = 1024;         // bytes between the runs that are coded alone
// The largest window: the piece's span and a margin on each side.
constexpr int32_t kDeltaWindowMax = kDeltaPieceSize + 2 * kDeltaWindowMargin;

// The part of the old entry a piece is coded against: the window of kDeltaWindowMax bytes (or the
// whole old entry when it is shorter) that holds the piece's own span with a margin on each side,
// moved inside the old entry where the span lies near or past its end.
struct DeltaWindow {
    int64_t offset = 0;
    int32_t size = 0;
};
DeltaWindow DeltaReferenceWindow(int64_t pieceOffset, int32_t pieceSize, int64_t oldSize);

// Writes count bytes; 1 when all were written.
using ByteSink = std::function<int(const void* data, int count)>;
// Reads exactly count bytes of the next input; 1 when all of them came.
using ByteReader = std::function<int(void* buffer, int count)>;

// The buffers an encoder or a decoder works in, allocated together once and freed together.
struct DeltaBuffers {
    DeltaBuffers();
    ~DeltaBuffers();
    DeltaBuffers(const DeltaBuffers&) = delete;
    DeltaBuffers& operator=(const DeltaBuffers&) = delete;

    int IsReady() const { return piece && window && frame; }

    unsigned char* piece;   // kDeltaPieceSize bytes
    unsigned char* window;  // kDeltaWindowMax bytes
    unsigned char* frame;   // the bound of a piece's frame
};

// Encodes entries. One encoder serves a whole patch; its buffers are allocated once.
class EntryEncoder {
public:
    EntryEncoder();
    ~EntryEncoder();
    EntryEncoder(const EntryEncoder&) = delete;
    EntryEncoder& operator=(const EntryEncoder&) = delete;

    // 1 when the buffers and zstd's context were allocated.
    int IsReady() const;

    // Writes the chunks of the newSize bytes that readNew gives, coded against the oldSize bytes
    // that readOld gives (oldSize 0, or no readOld: coded alone). 1 on success, 0 when a read, the
    // compression or a write fails.
    int Encode(const CatalogByteSource& readNew, int32_t newSize, const CatalogByteSource& readOld,
               int32_t oldSize, const ByteSink& write);

private:
    int EncodePiece(int64_t offset, int32_t size, const CatalogByteSource& readOld, int32_t oldSize,
                    const ByteSink& write);

    ZSTD_CCtx_s* context_ = nullptr;
    DeltaBuffers buffers_;
};

// Why a decode stopped.
enum class DeltaDecodeResult {
    kDone,      // every byte was written
    kShort,     // the patch ended inside a chunk
    kDamaged,   // a chunk is not a frame of its piece: bad data, a size that lies, or an empty
                // chunk for a piece past the old entry's end
    kReadOld,   // the old entry could not be read
    kWrite,     // the output refused bytes
    kNoMemory,  // the decoder's buffers could not be allocated
};

// Decodes entries. One decoder serves a whole patch; its buffers are allocated once.
class EntryDecoder {
public:
    EntryDecoder();
    ~EntryDecoder();
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    int IsReady() const;

    // Reads the chunks of a newSize-byte entry through readChunks and writes its bytes to write,
    // using the oldSize bytes of readOld as the reference (oldSize 0, or no readOld: the entry
    // was coded alone). A frame is decoded only into a buffer of its piece's size, so no chunk can
    // make the output longer or shorter than newSize.
    DeltaDecodeResult Decode(int32_t newSize, const CatalogByteSource& readOld, int32_t oldSize,
                             const ByteReader& readChunks, const ByteSink& write);

    // Reads past the chunks of a newSize-byte entry without decoding them (only their lengths are
    // checked); kDone, kShort or kDamaged.
    static DeltaDecodeResult Skip(int32_t newSize, const ByteReader& readChunks,
                                  const std::function<int(int64_t count)>& skip);

private:
    DeltaDecodeResult DecodePiece(int64_t offset, int32_t size, const CatalogByteSource& readOld,
                                  int32_t oldSize, const ByteReader& readChunks, const ByteSink& write);

    ZSTD_DCtx_s* context_ = nullptr;
    DeltaBuffers buffers_;
};
