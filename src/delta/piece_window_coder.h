// Codec 1: an entry's data coded with zstd, in bounded memory, against the old entry of the same
// name.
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
// window and one frame: about 8 MiB whatever the entry's size, plus zstd's tables. A frame that
// declares a window larger than the encoder's (4 MiB) is refused before it is decoded.
//
// The compression parameters are fixed (level, window, hash sizes), and zstd runs
// single-threaded, so that the same entries give the same bytes on every target. The coder keeps
// no state from one entry to the next.
#pragma once

#include <cstdint>

#include "delta/entry_coder.h"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

constexpr int32_t kDeltaPieceSize = 1 << 20;    // bytes of the new entry per chunk
constexpr int32_t kDeltaWindowMargin = 1 << 20;  // old bytes on each side of a piece's own offset
constexpr int32_t kDeltaAloneMax = 1024;         // bytes between the runs that are coded alone
// The largest window: the piece's span and a margin on each side.
constexpr int32_t kDeltaWindowMax = kDeltaPieceSize + 2 * kDeltaWindowMargin;
// The largest window a piece's frame may declare (zstd's window log 22).
constexpr int32_t kDeltaFrameWindowMax = 1 << 22;

// The part of the old entry a piece is coded against: the window of kDeltaWindowMax bytes (or the
// whole old entry when it is shorter) that holds the piece's own span with a margin on each side,
// moved inside the old entry where the span lies near or past its end.
struct DeltaWindow {
    int64_t offset = 0;
    int32_t size = 0;
};
DeltaWindow DeltaReferenceWindow(int64_t pieceOffset, int32_t pieceSize, int64_t oldSize);

// The buffers the coder works in, allocated together once and freed together.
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

class PieceWindowCoder final : public EntryCoder {
public:
    PieceWindowCoder();
    ~PieceWindowCoder() override;
    PieceWindowCoder(const PieceWindowCoder&) = delete;
    PieceWindowCoder& operator=(const PieceWindowCoder&) = delete;

    uint32_t CodecId() const override { return kCodecWindowZstd; }
    int IsReady() const override;
    int Encode(const EntryToEncode& entry, RecordOutput& out) override;
    DeltaDecodeResult Decode(const EntryToDecode& entry, RecordInput& in, const ByteSink& out) override;
    // Only the chunks' lengths are read; the old catalog is not needed.
    DeltaDecodeResult Skip(const EntryToDecode& entry, RecordInput& in) override;

private:
    int EncodePiece(int64_t offset, int32_t size, const ByteSource& readOld, int32_t oldSize, RecordOutput& out);
    DeltaDecodeResult DecodePiece(int64_t offset, int32_t size, const ByteSource& readOld, int32_t oldSize,
                                  RecordInput& in, const ByteSink& out);

    ZSTD_CCtx_s* encoder_ = nullptr;  // made at the first Encode
    ZSTD_DCtx_s* decoder_ = nullptr;  // made at the first Decode
    int failed_ = 0;                  // a context could not be made
    DeltaBuffers buffers_;
};
