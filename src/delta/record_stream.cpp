/*
 * Packs records into one zstd frame cut into length-prefixed chunks, and unpacks them again. When
 * writing, Write and Finish both go through Compress, which gathers output in out_ and has
 * EmitChunk send it. When reading, Read serves bytes from out_ and, once they are used up, calls
 * Refill for a chunk and Decode for its content; Skip goes through Read, while IsAtEnd drives the
 * same two steps itself. The constructors report a failed setup only through IsReady.
 */
#include "delta/record_stream.h"

#include <cstring>
#include <utility>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader, to read the window before decoding
#include <zstd.h>

#include "catalog/catalog_format.h"
#include "foundation/memory.h"

namespace {

// Sets the encoder's window as well as both of the reader's limits, so the reader accepts what the
// writer makes: 1 << 20 is 1,048,576 bytes.
constexpr int kStreamWindowLog = 20;

ZSTD_CCtx* CreateStreamEncoder() {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // Window and strategy are set outright and override what the level would choose; changing a
    // value here changes the bytes written.
    const std::pair<ZSTD_cParameter, int> parameters[] = {
        {ZSTD_c_compressionLevel, 3}, {ZSTD_c_windowLog, kStreamWindowLog}, {ZSTD_c_strategy, ZSTD_dfast},
        {ZSTD_c_checksumFlag, 1},     {ZSTD_c_dictIDFlag, 0},
    };
    for (const auto& [parameter, value] : parameters) {
        if (context && ZSTD_isError(ZSTD_CCtx_setParameter(context, parameter, value))) {
            ZSTD_freeCCtx(context);
            return nullptr;
        }
    }
    return context;
}

// Room for one whole decoded block, the most a zstd block can hold.
const size_t kDecodedBufferSize = ZSTD_BLOCKSIZE_MAX;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

RecordStreamWriter::RecordStreamWriter(ByteSink write)
    : write_(std::move(write)),
      context_(CreateStreamEncoder()),
      out_(static_cast<unsigned char*>(AllocMemory(kRecordChunkMax))) {}

// Does not end the stream: without an earlier Finish, whatever zstd or out_ still holds is lost.
RecordStreamWriter::~RecordStreamWriter() {
    ZSTD_freeCCtx(context_);
    FreeMemory(out_);
}

int RecordStreamWriter::IsReady() const { return context_ && out_; }

int RecordStreamWriter::EmitChunk() {
    // An empty chunk must not be written, since the reader takes a length of 0 as damage.
    if (used_ == 0) return 1;
    unsigned char length[4];
    WriteLe32(length, used_);
    const int written = write_(length, 4) && write_(out_, used_);
    used_ = 0;
    return written;
}

int RecordStreamWriter::Compress(const void* data, int count, int mode) {
    if (failed_ || !IsReady() || count < 0) return 0;
    ZSTD_inBuffer in{data, static_cast<size_t>(count), 0};
    const auto directive = static_cast<ZSTD_EndDirective>(mode);
    for (;;) {
        // Output is appended at used_, so small writes share a chunk. With used_ at 131,000, zstd
        // gets 72 bytes of room; once they are filled the chunk goes out and the loop goes on from
        // 0.
        ZSTD_outBuffer out{out_, static_cast<size_t>(kRecordChunkMax), static_cast<size_t>(used_)};
        const size_t left = ZSTD_compressStream2(context_, &out, &in, directive);
        used_ = static_cast<int>(out.pos);
        if (ZSTD_isError(left) || (used_ == kRecordChunkMax && !EmitChunk())) {
            failed_ = 1;
            return 0;
        }
        const bool consumed = in.pos == in.size;
        // Continuing is done once the input is taken, though zstd may still hold it back. Ending
        // also needs left to be 0, or the tail of the frame would be missing.
        if (directive == ZSTD_e_continue ? consumed : consumed && left == 0) break;
    }
    if (directive != ZSTD_e_continue && !EmitChunk()) failed_ = 1;
    return !failed_;
}

int RecordStreamWriter::Write(const void* data, int count) { return Compress(data, count, ZSTD_e_continue); }

int RecordStreamWriter::Finish() { return Compress(nullptr, 0, ZSTD_e_end); }

// ---------------------------------------------------------------------------------------------
// Reading

RecordStreamReader::RecordStreamReader(ByteReader read)
    : read_(std::move(read)),
      context_(ZSTD_createDCtx()),
      in_(static_cast<unsigned char*>(AllocMemory(kRecordChunkMax))),
      out_(static_cast<unsigned char*>(AllocMemory(kDecodedBufferSize))) {
    // A context that does not take the limit is dropped, which makes IsReady return 0.
    if (context_ && ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kStreamWindowLog))) {
        ZSTD_freeDCtx(context_);
        context_ = nullptr;
    }
}

RecordStreamReader::~RecordStreamReader() {
    ZSTD_freeDCtx(context_);
    FreeMemory(in_);
    FreeMemory(out_);
}

int RecordStreamReader::IsReady() const { return context_ && in_ && out_; }

int RecordStreamReader::Fail(RecordFailure failure) {
    failure_ = failure;
    return 0;
}

// Reads the next chunk into the input buffer.
int RecordStreamReader::Refill() {
    unsigned char length[4];
    if (!read_(length, 4)) return Fail(RecordFailure::kShort);
    const int32_t size = ReadLe32(length);
    // Checked before the read because in_ has room for just kRecordChunkMax bytes.
    if (size < 1 || size > kRecordChunkMax) return Fail(RecordFailure::kDamaged);
    if (!read_(in_, size)) return Fail(RecordFailure::kShort);
    inUsed_ = 0;
    inSize_ = size;
    return 1;
}

// Decodes what the input gives into the output buffer, which is empty; 1 when it moved on, or,
// with idleAllowed, when nothing was left to decode. The frame's header is read first, when the
// first chunk has come: a window larger than the writer's is refused before zstd sees it.
int RecordStreamReader::Decode(int idleAllowed) {
    if (!started_) {
        ZSTD_frameHeader header;
        const size_t needed = ZSTD_getFrameHeader(&header, in_ + inUsed_, static_cast<size_t>(inSize_ - inUsed_));
        // A result of 0 means the header was complete and its fields can be used; a window of
        // exactly 1 MiB passes.
        if (ZSTD_isError(needed) || (needed == 0 && (header.frameType != ZSTD_frame ||
                                                     header.windowSize > (1ull << kStreamWindowLog))))
            return Fail(RecordFailure::kDamaged);
        // A header split across chunks is left to zstd, which applies the same limit.
        started_ = 1;
    }
    ZSTD_inBuffer in{in_, static_cast<size_t>(inSize_), static_cast<size_t>(inUsed_)};
    ZSTD_outBuffer out{out_, kDecodedBufferSize, 0};
    const size_t hint = ZSTD_decompressStream(context_, &out, &in);
    if (ZSTD_isError(hint)) return Fail(RecordFailure::kDamaged);
    if (hint == 0) ended_ = 1;
    // A call that neither takes input nor gives output would make Read's loop spin forever, so it
    // counts as damage unless the caller allows it.
    const bool progressed = in.pos != static_cast<size_t>(inUsed_) || out.pos != 0;
    inUsed_ = static_cast<int>(in.pos);
    outUsed_ = 0;
    outSize_ = static_cast<int>(out.pos);
    return progressed || ended_ || idleAllowed ? 1 : Fail(RecordFailure::kDamaged);
}

int RecordStreamReader::Read(void* buffer, int count) {
    if (!IsReady() || failure_ != RecordFailure::kNone || count < 0) return Fail(RecordFailure::kDamaged);
    auto* p = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        if (outUsed_ < outSize_) {
            // A request may span several decodes: for 10 bytes with 4 left, 4 are copied now and 6
            // after the next Decode.
            const int n = count < outSize_ - outUsed_ ? count : outSize_ - outUsed_;
            std::memcpy(p, out_ + outUsed_, static_cast<size_t>(n));
            outUsed_ += n;
            p += n;
            count -= n;
            continue;
        }
        if (ended_) return Fail(RecordFailure::kDamaged);  // asked for more than the stream holds
        if (inUsed_ == inSize_ && !Refill()) return 0;
        if (!Decode(0)) return 0;
    }
    return 1;
}

int RecordStreamReader::Skip(int64_t count) {
    // The stream cannot seek, so skipped bytes are decoded into this scratch buffer: 10,000 bytes
    // go as 4096, 4096 and 1808.
    unsigned char piece[1 << 12];
    while (count > 0) {
        const int n = count < static_cast<int64_t>(sizeof piece) ? static_cast<int>(count) : static_cast<int>(sizeof piece);
        if (!Read(piece, n)) return 0;
        count -= n;
    }
    return count == 0 || Fail(RecordFailure::kDamaged);
}

int RecordStreamReader::IsAtEnd() {
    // The frame's end may come in a chunk of its own, after the last record's chunk.
    if (failure_ != RecordFailure::kNone || outUsed_ < outSize_) return 0;
    if (!ended_ && inUsed_ == inSize_ && !Decode(1)) return 0;  // zstd may still hold bytes
    while (!ended_) {
        if (failure_ != RecordFailure::kNone || outUsed_ < outSize_) return 0;
        if (inUsed_ == inSize_ && !Refill()) return 0;
        if (!Decode(0)) return 0;
    }
    // Bytes left in the chunk after the frame's end also give 0, and LastFailure() then stays
    // kNone.
    return failure_ == RecordFailure::kNone && outUsed_ == outSize_ && inUsed_ == inSize_;
}
