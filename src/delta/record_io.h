// The record stream of a patch, as the code that reads and writes fields and entry data sees it:
// one interface to read, one to write, whatever the stream's form. A plain patch's stream is the
// file's own bytes (patch/plain_records.h); a delta patch's is compressed (delta/record_stream.h).
// Entry coders (delta/entry_coder.h) read and write their data through the same interfaces, so
// that they never know which form carries them.
#pragma once

#include <cstdint>
#include <functional>

// Writes count bytes; 1 when all were written.
using ByteSink = std::function<int(const void* data, int count)>;
// Reads exactly count bytes of the next input; 1 when all of them came.
using ByteReader = std::function<int(void* buffer, int count)>;
// Reads exactly count bytes at offset of a file or an entry; 1 when all of them came.
using ByteSource = std::function<int(int64_t offset, unsigned char* buffer, int count)>;

// Why a read of the record stream failed.
enum class RecordFailure {
    kNone,
    kShort,    // the patch ends first
    kDamaged,  // the stream's bytes are not a stream of that form, or it has ended
};

class RecordInput {
public:
    virtual ~RecordInput() = default;

    // 1 when exactly count bytes were read; 0 otherwise, with LastFailure() saying why. After a
    // failure every later read fails too.
    virtual int Read(void* buffer, int count) = 0;

    // Moves past count bytes (count >= 0); 1 when they were all there.
    virtual int Skip(int64_t count) = 0;

    virtual RecordFailure LastFailure() const = 0;

    // 1 when the stream ends here: nothing of it is left to read, and whatever closes it (a
    // compressed stream's checksum) is right.
    virtual int IsAtEnd() = 0;

    int ReadInt32(int32_t& value);
};

class RecordOutput {
public:
    virtual ~RecordOutput() = default;

    // Adds count bytes; 1 on success. After a failure every later call fails too.
    virtual int Write(const void* data, int count) = 0;

    // Ends the stream; 1 on success.
    virtual int Finish() = 0;

    int WriteInt32(int32_t value);
    // A name as 260 UTF-16LE code units, zeros after the terminator (at most 259 units kept).
    int WriteName(const char16_t* name);
};
