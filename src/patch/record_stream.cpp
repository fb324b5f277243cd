/*
 * Turns a sequence of writes into one zstd frame cut into length-prefixed chunks, and turns such
 * chunks back into reads of any size. The writer collects compressed bytes in out_ and hands them
 * on when the buffer is full or the stream is finished. The reader goes the other way: Read
 * empties the decoded buffer, then Decode refills it from the current chunk, and Refill fetches
 * the next chunk once that one is used up. A stream is complete only after Finish, and the reader
 * confirms its end with IsAtEnd.
 */
#include "patch/record_stream.h"

#include <cstring>
#include <utility>

#include <zstd.h>

#include "catalog/catalog_format.h"
#include "foundation/memory.h"
#include "patch/patch_format.h"

namespace {

// A window of 2^20 bytes (1 MiB), used both to encode and as the decoder's limit; a writer with a
// larger value would produce frames that a reader with this one refuses.
constexpr int kStreamWindowLog = 20;

// Returns null when the context cannot be made or refuses a parameter; IsReady then reports it.
// The explicit window and strategy take precedence over what the level would choose.
ZSTD_CCtx* CreateStreamEncoder() {
    ZSTD_CCtx* context = ZSTD_createCCtx();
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

// Room for the largest block zstd decodes, so that a whole block can be flushed in one call.
const size_t kDecodedBufferSize = ZSTD_BLOCKSIZE_MAX;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

RecordStreamWriter::RecordStreamWriter(ByteSink write)
    : write_(std::move(write)),
      context_(CreateStreamEncoder()),
      out_(static_cast<unsigned char*>(AllocMemory(kRecordChunkMax))) {}

RecordStreamWriter::~RecordStreamWriter() {
    ZSTD_freeCCtx(context_);
    FreeMemory(out_);
}

int RecordStreamWriter::IsReady() const { return context_ && out_; }

int RecordStreamWriter::EmitChunk() {
    // An empty chunk must not be written: the reader takes a length of 0 as damage.
    if (used_ == 0) return 1;
    unsigned char length[4];
    WriteLe32(length, used_);
    const int written = write_(length, 4) && write_(out_, used_);
    used_ = 0;
    return written;
}

// Output is appended after the used_ bytes already waiting, so small writes do not make small
// chunks. A compressed stream of 300000 bytes becomes chunks of 131072, 131072 and 37856.
int RecordStreamWriter::Compress(const void* data, int count, int mode) {
    if (failed_ || !IsReady() || count < 0) return 0;
    ZSTD_inBuffer in{data, static_cast<size_t>(count), 0};
    const auto directive = static_cast<ZSTD_EndDirective>(mode);
    for (;;) {
        ZSTD_outBuffer out{out_, static_cast<size_t>(kRecordChunkMax), static_cast<size_t>(used_)};
        const size_t left = ZSTD_compressStream2(context_, &out, &in, directive);
        used_ = static_cast<int>(out.pos);
        if (ZSTD_isError(left) || (used_ == kRecordChunkMax && !EmitChunk())) {
            failed_ = 1;
            return 0;
        }
        const bool consumed = in.pos == in.size;
        // While continuing, it is enough that zstd took all the input, even if it still holds some
        // back. When ending, left must also reach 0, or the frame's last bytes would be lost.
        if (directive == ZSTD_e_continue ? consumed : consumed && left == 0) break;
    }
    if (directive != ZSTD_e_continue && !EmitChunk()) failed_ = 1;
    return !failed_;
}

int RecordStreamWriter::Write(const void* data, int count) { return Compress(data, count, ZSTD_e_continue); }

int RecordStreamWriter::WriteInt32(int32_t value) {
    unsigned char bytes[4];
    WriteLe32(bytes, value);
    return Write(bytes, 4);
}

int RecordStreamWriter::WriteName(const char16_t* name) {
    unsigned char bytes[kPatchNameBytes] = {};
    // The loop stops one unit short, so a longer name is cut and still has its terminator.
    for (int i = 0; i < kPatchNameUnits - 1 && name[i]; ++i) WriteLe16(bytes + 2 * i, name[i]);
    return Write(bytes, sizeof bytes);
}

// Must be the last call: a later Write would begin a second frame, which the reader does not go on
// to.
int RecordStreamWriter::Finish() { return Compress(nullptr, 0, ZSTD_e_end); }

// ---------------------------------------------------------------------------------------------
// Reading

RecordStreamReader::RecordStreamReader(ByteReader read)
    : read_(std::move(read)),
      context_(ZSTD_createDCtx()),
      in_(static_cast<unsigned char*>(AllocMemory(kRecordChunkMax))),
      out_(static_cast<unsigned char*>(AllocMemory(kDecodedBufferSize))) {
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

int RecordStreamReader::Fail(Failure failure) {
    // A Read after a failure sets kDamaged, even if the first failure was kShort, so ask
    // LastFailure before reading again.
    failure_ = failure;
    return 0;
}

// Reads the next chunk into the input buffer.
int RecordStreamReader::Refill() {
    unsigned char length[4];
    if (!read_(length, 4)) return Fail(Failure::kShort);
    const int32_t size = ReadLe32(length);
    // Checked before the read, so that a chunk cannot overrun in_; a length of 2^31 or more
    // arrives negative and fails too.
    if (size < 1 || size > kRecordChunkMax) return Fail(Failure::kDamaged);
    if (!read_(in_, size)) return Fail(Failure::kShort);
    inUsed_ = 0;
    inSize_ = size;
    return 1;
}

// Decodes what the input gives into the output buffer, which is empty; 1 when it moved on, or,
// with idleAllowed, when nothing was left to decode.
int RecordStreamReader::Decode(int idleAllowed) {
    ZSTD_inBuffer in{in_, static_cast<size_t>(inSize_), static_cast<size_t>(inUsed_)};
    ZSTD_outBuffer out{out_, kDecodedBufferSize, 0};
    const size_t hint = ZSTD_decompressStream(context_, &out, &in);
    if (ZSTD_isError(hint)) return Fail(Failure::kDamaged);
    // zstd returns 0 only when the frame is fully decoded and flushed, its checksum verified.
    if (hint == 0) ended_ = 1;
    const bool progressed = in.pos != static_cast<size_t>(inUsed_) || out.pos != 0;
    inUsed_ = static_cast<int>(in.pos);
    outUsed_ = 0;
    outSize_ = static_cast<int>(out.pos);
    // A call that neither takes input nor gives output would repeat forever in Read's loop, so it
    // counts as damage.
    return progressed || ended_ || idleAllowed ? 1 : Fail(Failure::kDamaged);
}

int RecordStreamReader::Read(void* buffer, int count) {
    if (!IsReady() || failure_ != Failure::kNone || count < 0) return Fail(Failure::kDamaged);
    auto* p = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        if (outUsed_ < outSize_) {
            const int n = count < outSize_ - outUsed_ ? count : outSize_ - outUsed_;
            std::memcpy(p, out_ + outUsed_, static_cast<size_t>(n));
            outUsed_ += n;
            p += n;
            count -= n;
            continue;
        }
        if (ended_) return Fail(Failure::kDamaged);  // asked for more than the stream holds
        if (inUsed_ == inSize_ && !Refill()) return 0;
        if (!Decode(0)) return 0;
    }
    return 1;
}

int RecordStreamReader::ReadInt32(int32_t& value) {
    unsigned char bytes[4];
    if (!Read(bytes, 4)) return 0;
    value = ReadLe32(bytes);
    return 1;
}

int RecordStreamReader::IsAtEnd() {
    // The frame's end may come in a chunk of its own, after the last record's chunk.
    if (failure_ != Failure::kNone || outUsed_ < outSize_) return 0;
    // Having no output is normal here, hence idleAllowed.
    if (!ended_ && inUsed_ == inSize_ && !Decode(1)) return 0;  // zstd may still hold bytes
    while (!ended_) {
        if (failure_ != Failure::kNone || outUsed_ < outSize_) return 0;
        if (inUsed_ == inSize_ && !Refill()) return 0;
        if (!Decode(0)) return 0;
    }
    // Input left in the chunk after the frame's end means that the stream does not end cleanly
    // here.
    return failure_ == Failure::kNone && outUsed_ == outSize_ && inUsed_ == inSize_;
}
