#include "foundation/text_writer.h"

#include "platform/platform.h"

namespace {

constexpr size_t kFlushThreshold = 64 * 1024;
constexpr int kMarkLockWaitMs = 2000;

void PutUnit(std::string& out, char16_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

}  // namespace

TextFileWriter::~TextFileWriter() { Close(); }

int TextFileWriter::Open(const char16_t* path, Mode mode, int shareMode) {
    Close();
    unsigned flags = kPlatWrite | kPlatCreate;
    flags |= mode == Mode::kAppend ? kPlatAppend : kPlatTruncate;
    fd_ = PlatFileOpen(path, flags, shareMode);
    if (fd_ < 0) return 0;
    failed_ = false;
    pending_.clear();
    markUndecided_ = false;
    if (PlatFileSize(fd_) == 0) {
        if (mode == Mode::kAppend) markUndecided_ = true;
        else PutUnit(pending_, 0xFEFF);
    }
    return 1;
}

int TextFileWriter::Write(const char16_t* text) { return Queue(text, true); }

int TextFileWriter::WriteVerbatim(const char16_t* text) { return Queue(text, false); }

int TextFileWriter::Queue(const char16_t* text, bool lineEnds) {
    if (fd_ < 0) return 0;
    for (const char16_t* p = text; p && *p; ++p) {
        if (lineEnds && *p == u'\n') PutUnit(pending_, u'\r');
        PutUnit(pending_, *p);
    }
    if (pending_.size() >= kFlushThreshold) Flush();
    return failed_ ? 0 : 1;
}

int TextFileWriter::Flush() {
    if (fd_ < 0) return 0;
    if (pending_.empty()) return failed_ ? 0 : 1;
    if (!markUndecided_) {
        if (PlatFileWrite(fd_, pending_.data(), static_cast<int>(pending_.size())) < 0) failed_ = true;
        pending_.clear();
        return failed_ ? 0 : 1;
    }
    // Another process may have begun the file since it was opened: whoever writes first under
    // the lock writes the mark. Without the lock within the wait, the mark is decided alone.
    const int locked = PlatFileLockSection(fd_, kMarkLockWaitMs);
    if (PlatFileSize(fd_) == 0) {
        std::string mark;
        PutUnit(mark, 0xFEFF);
        pending_.insert(0, mark);
    }
    const bool written = PlatFileWrite(fd_, pending_.data(), static_cast<int>(pending_.size())) >= 0;
    if (locked) PlatFileUnlockSection(fd_);
    pending_.clear();
    // A write that failed leaves the mark undecided: a file still empty gets it at the next one.
    if (written) markUndecided_ = false;
    else failed_ = true;
    return failed_ ? 0 : 1;
}

int TextFileWriter::Close() {
    if (fd_ < 0) return 0;
    int ok = Flush();
    if (!PlatFileClose(fd_)) ok = 0;
    fd_ = -1;
    return ok;
}
