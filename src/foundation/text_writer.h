// Writes UTF-16LE text files the way the program's logs, reports, diff lists and option files
// are written on every platform: a new or empty file starts with the mark FF FE, and every "\n"
// becomes CR LF. Output is buffered and reaches the file at Flush or Close.
#pragma once

#include <string>

#include "foundation/format.h"

class TextFileWriter {
public:
    enum class Mode { kAppend, kTruncate };

    TextFileWriter() = default;
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;
    ~TextFileWriter();

    // Opens path for appending (created when missing) or truncated; shareMode as PlatFileOpen.
    // Writes the byte-order mark when the file is empty. An appended file found empty gets it
    // at the first flush, decided and written under a lock between processes, so that writers
    // appending to one new log at once put one mark at its start. 1 on success, 0 on failure.
    int Open(const char16_t* path, Mode mode, int shareMode);

    // 1 while a file is open.
    int IsOpen() const { return fd_ >= 0; }

    // The descriptor of the open file, -1 when none is open.
    int Descriptor() const { return fd_; }

    // Queues text; "\n" becomes CR LF. 1 on success, 0 when no file is open or a write failed.
    int Write(const char16_t* text);

    // Queues text as it is, a lone "\n" included: for texts read from a file, which must come
    // back as they were. 1 on success, 0 when no file is open or a write failed.
    int WriteVerbatim(const char16_t* text);

    // Formats and queues text, as Write.
    template <class... Args>
    int Print(const char16_t* format, const Args&... args) {
        return Write(FormatString(format, args...).c_str());
    }

    // Writes what is queued; 1 on success, 0 when a write failed since Open.
    int Flush();

    // Flushes and closes; 1 when every write since Open succeeded, 0 otherwise.
    int Close();

private:
    // Queues text, with "\n" as CR LF when lineEnds is set.
    int Queue(const char16_t* text, bool lineEnds);

    int fd_ = -1;
    bool failed_ = false;
    bool markUndecided_ = false;  // appending to a file that was empty when opened
    std::string pending_;
};
