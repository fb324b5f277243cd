// The compressed record stream of a delta patch: everything after the header (the catalog
// name, the directory, the records and the coded entry data) as one zstd stream, cut into chunks.
//
// A chunk is a little-endian uint32 length L (1 to kRecordChunkMax), then L bytes of the stream.
// The writer cuts a chunk whenever its buffer is full and at the end; the reader reads a chunk
// only when it needs bytes that the chunks read so far do not give. The stream has zstd's fixed
// parameters (level 3, a 1 MiB window, a checksum, single-threaded), so the same records give the
// same bytes on every target; the reader refuses a larger window.
#pragma once

#include <cstdint>

#include "patch/entry_delta.h"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

constexpr int kRecordChunkMax = 1 << 17;

class RecordStreamWriter {
public:
    // Chunks go to write.
    explicit RecordStreamWriter(ByteSink write);
    ~RecordStreamWriter();
    RecordStreamWriter(const RecordStreamWriter&) = delete;
    RecordStreamWriter& operator=(const RecordStreamWriter&) = delete;

    int IsReady() const;

    // Adds count bytes to the stream; 1 on success, 0 when compressing or writing a chunk failed
    // (every later call then fails too).
    int Write(const void* data, int count);
    int WriteInt32(int32_t value);
    // A name as 260 UTF-16LE code units, zeros after the terminator.
    int WriteName(const char16_t* name);

    // Ends the stream (zstd's frame end) and writes its last chunk; 1 on success.
    int Finish();

private:
    int Compress(const void* data, int count, int mode);
    int EmitChunk();

    ByteSink write_;
    ZSTD_CCtx_s* context_ = nullptr;
    unsigned char* out_ = nullptr;  // kRecordChunkMax bytes
    int used_ = 0;
    int failed_ = 0;
};

class RecordStreamReader {
public:
    // Chunks come from read.
    explicit RecordStreamReader(ByteReader read);
    ~RecordStreamReader();
    RecordStreamReader(const RecordStreamReader&) = delete;
    RecordStreamReader& operator=(const RecordStreamReader&) = delete;

    int IsReady() const;

    // Why the last read failed.
    enum class Failure { kNone, kShort, kDamaged };
    Failure LastFailure() const { return failure_; }

    // 1 when exactly count bytes of the stream were read; 0 when the patch ends first (kShort) or
    // a chunk is not the stream's continuation, or the stream has ended (kDamaged).
    int Read(void* buffer, int count);
    int ReadInt32(int32_t& value);

    // 1 when the stream ends here: the chunks that follow (if any) end its frame and hold no
    // byte more, and the frame's checksum is right.
    int IsAtEnd();

private:
    int Fail(Failure failure);
    int Refill();
    int Decode(int idleAllowed);

    ByteReader read_;
    ZSTD_DCtx_s* context_ = nullptr;
    unsigned char* in_ = nullptr;   // one chunk
    unsigned char* out_ = nullptr;  // decoded bytes not read yet
    int inUsed_ = 0, inSize_ = 0;
    int outUsed_ = 0, outSize_ = 0;
    int ended_ = 0;  // zstd reported the frame's end
    Failure failure_ = Failure::kNone;
};
