// The compressed record stream of a delta patch: everything after the header (the catalog
// name, the directory, the records and the coded entry data) as one zstd stream, cut into chunks.
// It is the compressed form of record_io.h's RecordInput and RecordOutput.
//
// A chunk is a little-endian uint32 length L (1 to kRecordChunkMax), then L bytes of the stream.
// The writer cuts a chunk whenever its buffer is full and at the end; the reader reads a chunk
// only when it needs bytes that the chunks read so far do not give. The stream has zstd's fixed
// parameters (level 3, a 1 MiB window, a checksum, single-threaded), so the same records give the
// same bytes on every target; the reader refuses a larger window.
#pragma once

#include <cstdint>

#include "delta/record_io.h"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

constexpr int kRecordChunkMax = 1 << 17;

class RecordStreamWriter final : public RecordOutput {
public:
    // Chunks go to write.
    explicit RecordStreamWriter(ByteSink write);
    ~RecordStreamWriter() override;
    RecordStreamWriter(const RecordStreamWriter&) = delete;
    RecordStreamWriter& operator=(const RecordStreamWriter&) = delete;

    int IsReady() const;

    // Adds count bytes to the stream; 1 on success, 0 when compressing or writing a chunk failed
    // (every later call then fails too).
    int Write(const void* data, int count) override;

    // Ends the stream (zstd's frame end) and writes its last chunk; 1 on success.
    int Finish() override;

private:
    int Compress(const void* data, int count, int mode);
    int EmitChunk();

    ByteSink write_;
    ZSTD_CCtx_s* context_ = nullptr;
    unsigned char* out_ = nullptr;  // kRecordChunkMax bytes
    int used_ = 0;
    int failed_ = 0;
};

class RecordStreamReader final : public RecordInput {
public:
    // Chunks come from read.
    explicit RecordStreamReader(ByteReader read);
    ~RecordStreamReader() override;
    RecordStreamReader(const RecordStreamReader&) = delete;
    RecordStreamReader& operator=(const RecordStreamReader&) = delete;

    int IsReady() const;

    RecordFailure LastFailure() const override { return failure_; }

    // 1 when exactly count bytes of the stream were read; 0 when the patch ends first (kShort) or
    // a chunk is not the stream's continuation, or the stream has ended (kDamaged). A frame that
    // declares a window larger than the writer's is damaged before zstd allocates anything for it.
    int Read(void* buffer, int count) override;

    // Decodes and drops count bytes.
    int Skip(int64_t count) override;

    // 1 when the stream ends here: the chunks that follow (if any) end its frame and hold no
    // byte more, and the frame's checksum is right.
    int IsAtEnd() override;

private:
    int Fail(RecordFailure failure);
    int Refill();
    int Decode(int idleAllowed);

    ByteReader read_;
    ZSTD_DCtx_s* context_ = nullptr;
    unsigned char* in_ = nullptr;   // one chunk
    unsigned char* out_ = nullptr;  // decoded bytes not read yet
    int inUsed_ = 0, inSize_ = 0;
    int outUsed_ = 0, outSize_ = 0;
    int ended_ = 0;  // zstd reported the frame's end
    int started_ = 0;  // the frame's header has been checked
    RecordFailure failure_ = RecordFailure::kNone;
};
