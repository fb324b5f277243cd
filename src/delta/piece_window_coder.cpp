#include "delta/piece_window_coder.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader, to read a frame's window before decoding it
#include <zstd.h>

#include "catalog/catalog_format.h"
#include "foundation/memory.h"

namespace {

// The frame parameters: zstd's fast double-hash strategy (whose output does not depend on the
// processor's vector instructions), a window that holds a reference window and its piece, a
// checksum of each piece's bytes, and hash tables sized to what a frame sees (SetTableSizes).
constexpr int kWindowLog = 22;  // 4 MiB
static_assert((1 << kWindowLog) >= kDeltaWindowMax + kDeltaPieceSize);
constexpr int kLevel = 3;
constexpr int kMaxTableLog = 20;  // 4 MiB per table

const size_t kFrameBound = ZSTD_COMPRESSBOUND(kDeltaPieceSize);

int SetParameters(ZSTD_CCtx* context, std::initializer_list<std::pair<ZSTD_cParameter, int>> parameters) {
    for (const auto& [parameter, value] : parameters)
        if (ZSTD_isError(ZSTD_CCtx_setParameter(context, parameter, value))) return 0;
    return 1;
}

int SetEncoderParameters(ZSTD_CCtx* context) {
    return SetParameters(context, {{ZSTD_c_compressionLevel, kLevel},
                                   {ZSTD_c_windowLog, kWindowLog},
                                   {ZSTD_c_strategy, ZSTD_dfast},
                                   {ZSTD_c_contentSizeFlag, 1},
                                   {ZSTD_c_checksumFlag, 1},
                                   {ZSTD_c_dictIDFlag, 0}});
}

// Hash tables of half as many slots as the frame has positions (reference and piece), at most
// kMaxTableLog: enough that a piece finds its bytes in the window, while a small entry does not
// pay for clearing tables made for a large one. The piece finds the rest of a long match through
// zstd's repeated offsets.
int SetTableSizes(ZSTD_CCtx* context, int64_t positions) {
    int log = 10;
    while (log < kMaxTableLog && (int64_t{1} << (log + 1)) < positions) ++log;
    return SetParameters(context, {{ZSTD_c_hashLog, log}, {ZSTD_c_chainLog, log}});
}

int WriteChunkLength(RecordOutput& out, size_t length) { return out.WriteInt32(static_cast<int32_t>(length)); }

// The size of the piece that starts at offset in an entry of size bytes.
int32_t PieceSize(int64_t offset, int32_t size) {
    const int64_t left = size - offset;
    return left < kDeltaPieceSize ? static_cast<int32_t>(left) : kDeltaPieceSize;
}

// 1 when the piece at offset lies wholly within the old entry, so that it may equal its old bytes.
int IsWithinOld(int64_t offset, int32_t size, int32_t oldSize) { return offset + size <= oldSize; }

// 1 when the bytes between a piece's runs are coded against the reference window.
bool UsesReference(int32_t middle) { return middle > kDeltaAloneMax; }

}  // namespace

DeltaWindow DeltaReferenceWindow(int64_t pieceOffset, int32_t pieceSize, int64_t oldSize) {
    DeltaWindow window;
    if (oldSize <= 0 || pieceOffset < 0 || pieceSize < 0) return window;
    const int64_t span = static_cast<int64_t>(pieceSize) + 2 * kDeltaWindowMargin;
    window.size = static_cast<int32_t>(span < oldSize ? span : oldSize);
    int64_t start = pieceOffset - kDeltaWindowMargin;
    if (start > oldSize - window.size) start = oldSize - window.size;
    window.offset = start < 0 ? 0 : start;
    return window;
}

// ---------------------------------------------------------------------------------------------
// Encoding

DeltaBuffers::DeltaBuffers()
    : piece(static_cast<unsigned char*>(AllocMemory(kDeltaPieceSize))),
      window(static_cast<unsigned char*>(AllocMemory(kDeltaWindowMax))),
      frame(static_cast<unsigned char*>(AllocMemory(kFrameBound))) {}

DeltaBuffers::~DeltaBuffers() {
    FreeMemory(piece);
    FreeMemory(window);
    FreeMemory(frame);
}

PieceWindowCoder::PieceWindowCoder() = default;

PieceWindowCoder::~PieceWindowCoder() {
    ZSTD_freeCCtx(encoder_);
    ZSTD_freeDCtx(decoder_);
}

int PieceWindowCoder::IsReady() const { return !failed_ && buffers_.IsReady(); }

namespace {

// The base of an entry as the pieces read it: bytes by offset within the old entry.
ByteSource BaseReader(const OldCatalog& catalog, const OldEntry& base) {
    if (!base.present || !catalog.read) return {};
    return [&catalog, &base](int64_t offset, unsigned char* buffer, int count) {
        return offset >= 0 && offset + count <= base.size && catalog.read(base.offset + offset, buffer, count);
    };
}

}  // namespace

int PieceWindowCoder::Encode(const EntryToEncode& entry, RecordOutput& out) {
    if (!IsReady() || entry.newSize < 0 || entry.base.size < 0) return 0;
    if (!encoder_) {
        encoder_ = ZSTD_createCCtx();
        if (!encoder_ || !SetEncoderParameters(encoder_)) {
            failed_ = 1;
            return 0;
        }
    }
    const ByteSource readOld = BaseReader(entry.catalog, entry.base);
    const int32_t oldSize = readOld ? entry.base.size : 0;
    for (int64_t offset = 0; offset < entry.newSize; offset += kDeltaPieceSize) {
        const int32_t size = PieceSize(offset, entry.newSize);
        if (!entry.readNew(offset, buffers_.piece, size) || !EncodePiece(offset, size, readOld, oldSize, out)) return 0;
    }
    return 1;
}

namespace {

// Runs are measured in blocks first (one call of memcmp each), then in words and bytes.
constexpr int32_t kCompareBlock = 4096;

// The length of the run of equal bytes at the start of a and b (count bytes each).
int32_t EqualHead(const unsigned char* a, const unsigned char* b, int32_t count) {
    int32_t n = 0;
    while (n + kCompareBlock <= count && std::memcmp(a + n, b + n, kCompareBlock) == 0) n += kCompareBlock;
    while (n + 8 <= count && std::memcmp(a + n, b + n, 8) == 0) n += 8;
    while (n < count && a[n] == b[n]) ++n;
    return n;
}

// The same at the end.
int32_t EqualTail(const unsigned char* a, const unsigned char* b, int32_t count) {
    int32_t n = 0;
    while (n + kCompareBlock <= count &&
           std::memcmp(a + count - n - kCompareBlock, b + count - n - kCompareBlock, kCompareBlock) == 0)
        n += kCompareBlock;
    while (n + 8 <= count && std::memcmp(a + count - n - 8, b + count - n - 8, 8) == 0) n += 8;
    while (n < count && a[count - n - 1] == b[count - n - 1]) ++n;
    return n;
}

// Reads the window's old bytes into buffer, all but the piece's own span [offset, offset + size)
// when that is already there (spanRead).
int ReadWindow(const ByteSource& readOld, const DeltaWindow& window, unsigned char* buffer, int64_t offset,
               int32_t size, bool spanRead) {
    if (!spanRead) return readOld(window.offset, buffer, window.size);
    const int32_t before = static_cast<int32_t>(offset - window.offset);
    const int32_t after = window.size - before - size;
    return (before == 0 || readOld(window.offset, buffer, before)) &&
           (after == 0 || readOld(offset + size, buffer + before + size, after));
}

}  // namespace

int PieceWindowCoder::EncodePiece(int64_t offset, int32_t size, const ByteSource& readOld, int32_t oldSize,
                                 RecordOutput& out) {
    // The old bytes at the piece's own offset are read alone first, where the window will hold
    // them: a piece equal to them is an empty chunk, and the runs it shares with them at its start
    // and end are left out of the frame, as most pieces of an entry with a small change are such
    // pieces.
    DeltaWindow window = DeltaReferenceWindow(offset, size, oldSize);
    const bool spanRead = IsWithinOld(offset, size, oldSize);
    int32_t head = 0, tail = 0;
    if (spanRead) {
        unsigned char* span = buffers_.window + (offset - window.offset);
        if (!readOld(offset, span, size)) return 0;
        head = EqualHead(buffers_.piece, span, size);
        if (head == size) return WriteChunkLength(out, 0);
        tail = EqualTail(buffers_.piece + head, span + head, size - head);
    }
    const int32_t middle = size - head - tail;
    if (!UsesReference(middle)) window = DeltaWindow{};
    if (window.size > 0 && !ReadWindow(readOld, window, buffers_.window, offset, size, spanRead)) return 0;

    if (ZSTD_isError(ZSTD_CCtx_reset(encoder_, ZSTD_reset_session_only)) ||
        !SetTableSizes(encoder_, static_cast<int64_t>(window.size) + middle))
        return 0;
    if (window.size > 0 && ZSTD_isError(ZSTD_CCtx_refPrefix(encoder_, buffers_.window, static_cast<size_t>(window.size))))
        return 0;
    const size_t length = ZSTD_compress2(encoder_, buffers_.frame, kFrameBound, buffers_.piece + head, static_cast<size_t>(middle));
    if (ZSTD_isError(length)) return 0;
    return WriteChunkLength(out, length) && WriteChunkLength(out, static_cast<size_t>(head)) &&
           WriteChunkLength(out, static_cast<size_t>(tail)) && out.Write(buffers_.frame, static_cast<int>(length));
}

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

// Reads a chunk's length: kDone with length set, kShort, or kDamaged for a length no frame of a
// piece can have.
DeltaDecodeResult ReadChunkLength(RecordInput& in, uint32_t& length) {
    int32_t value = 0;
    if (!in.ReadInt32(value)) return DeltaDecodeResult::kShort;
    length = static_cast<uint32_t>(value);
    return length > kFrameBound ? DeltaDecodeResult::kDamaged : DeltaDecodeResult::kDone;
}

// 1 when the frame is exactly one zstd frame, declaring content of exactly size bytes and a
// window no larger than the encoder's: read from its header alone, before anything is decoded.
int IsFrameOfPiece(const unsigned char* frame, size_t length, int32_t size) {
    ZSTD_frameHeader header;
    if (ZSTD_getFrameHeader(&header, frame, length) != 0 || header.frameType != ZSTD_frame ||
        header.windowSize > static_cast<unsigned long long>(kDeltaFrameWindowMax))
        return 0;
    return ZSTD_findFrameCompressedSize(frame, length) == length &&
           header.frameContentSize == static_cast<unsigned long long>(size);
}

}  // namespace

DeltaDecodeResult PieceWindowCoder::Decode(const EntryToDecode& entry, RecordInput& in, const ByteSink& out) {
    if (!IsReady()) return DeltaDecodeResult::kNoMemory;
    if (entry.newSize < 0 || entry.base.size < 0) return DeltaDecodeResult::kDamaged;
    if (!decoder_) {
        // A frame that asks for a larger window than the encoder uses is refused before decoding
        // (IsFrameOfPiece); zstd is told the same limit.
        decoder_ = ZSTD_createDCtx();
        if (!decoder_ || ZSTD_isError(ZSTD_DCtx_setParameter(decoder_, ZSTD_d_windowLogMax, kWindowLog))) {
            failed_ = 1;
            return DeltaDecodeResult::kNoMemory;
        }
    }
    const ByteSource readOld = BaseReader(entry.catalog, entry.base);
    const int32_t oldSize = readOld ? entry.base.size : 0;
    for (int64_t offset = 0; offset < entry.newSize; offset += kDeltaPieceSize) {
        const DeltaDecodeResult result = DecodePiece(offset, PieceSize(offset, entry.newSize), readOld, oldSize, in, out);
        if (result != DeltaDecodeResult::kDone) return result;
    }
    return DeltaDecodeResult::kDone;
}

DeltaDecodeResult PieceWindowCoder::DecodePiece(int64_t offset, int32_t size, const ByteSource& readOld,
                                               int32_t oldSize, RecordInput& in, const ByteSink& out) {
    uint32_t length = 0;
    if (const DeltaDecodeResult result = ReadChunkLength(in, length); result != DeltaDecodeResult::kDone)
        return result;
    if (length == 0) {  // the old bytes at the same offset
        if (!IsWithinOld(offset, size, oldSize)) return DeltaDecodeResult::kDamaged;
        if (!readOld(offset, buffers_.piece, size)) return DeltaDecodeResult::kReadOld;
        return out(buffers_.piece, size) ? DeltaDecodeResult::kDone : DeltaDecodeResult::kWrite;
    }
    // The runs of old bytes at the piece's start and end, then the frame of what lies between.
    unsigned char runs[8];
    if (!in.Read(runs, sizeof runs)) return DeltaDecodeResult::kShort;
    const uint32_t head = static_cast<uint32_t>(ReadLe32(runs)), tail = static_cast<uint32_t>(ReadLe32(runs + 4));
    if (head > static_cast<uint32_t>(size) || tail > static_cast<uint32_t>(size) - head ||
        (head + tail > 0 && !IsWithinOld(offset, size, oldSize)))
        return DeltaDecodeResult::kDamaged;
    const int32_t middle = size - static_cast<int32_t>(head + tail);
    if (!in.Read(buffers_.frame, static_cast<int>(length))) return DeltaDecodeResult::kShort;
    if (!IsFrameOfPiece(buffers_.frame, length, middle)) return DeltaDecodeResult::kDamaged;

    const DeltaWindow window = UsesReference(middle) ? DeltaReferenceWindow(offset, size, oldSize) : DeltaWindow{};
    if (window.size > 0 && !readOld(window.offset, buffers_.window, window.size)) return DeltaDecodeResult::kReadOld;
    if (ZSTD_isError(ZSTD_DCtx_reset(decoder_, ZSTD_reset_session_only))) return DeltaDecodeResult::kNoMemory;
    if (window.size > 0 && ZSTD_isError(ZSTD_DCtx_refPrefix(decoder_, buffers_.window, static_cast<size_t>(window.size))))
        return DeltaDecodeResult::kNoMemory;
    const size_t decoded = ZSTD_decompressDCtx(decoder_, buffers_.piece + head, static_cast<size_t>(middle), buffers_.frame, length);
    if (ZSTD_isError(decoded) || decoded != static_cast<size_t>(middle)) return DeltaDecodeResult::kDamaged;
    if ((head > 0 && !readOld(offset, buffers_.piece, static_cast<int>(head))) ||
        (tail > 0 && !readOld(offset + size - tail, buffers_.piece + size - tail, static_cast<int>(tail))))
        return DeltaDecodeResult::kReadOld;
    return out(buffers_.piece, size) ? DeltaDecodeResult::kDone : DeltaDecodeResult::kWrite;
}

DeltaDecodeResult PieceWindowCoder::Skip(const EntryToDecode& entry, RecordInput& in) {
    if (entry.newSize < 0) return DeltaDecodeResult::kDamaged;
    for (int64_t offset = 0; offset < entry.newSize; offset += kDeltaPieceSize) {
        uint32_t length = 0;
        if (const DeltaDecodeResult result = ReadChunkLength(in, length); result != DeltaDecodeResult::kDone)
            return result;
        if (length > 0 && !in.Skip(8)) return DeltaDecodeResult::kShort;  // the runs before the frame
        if (!in.Skip(length)) return DeltaDecodeResult::kShort;
    }
    return DeltaDecodeResult::kDone;
}
