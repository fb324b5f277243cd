// What the fuzz targets share: inputs pass through files in the current folder (catalogs, patches
// and lists are opened by path), the program's debug reports are formatted and dropped, and the
// file manager is started once, as the program starts it before reading files; a record stream
// and a byte source in memory for the delta coders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "delta/record_io.h"
#include "filemanager/file_manager.h"
#include "platform/platform.h"

// A debug sink that drops every report, so that formatting them is still exercised.
inline void DiscardText(int, const char16_t*) {}

// Writes size bytes to path, replacing it; false when any step fails.
inline bool WriteFuzzFile(const char16_t* path, const uint8_t* data, size_t size) {
    const int fd = PlatFileOpen(path, kPlatWrite | kPlatCreate | kPlatTruncate, kPlatShareAll);
    if (fd < 0) return false;
    const bool ok = size == 0 || PlatFileWrite(fd, data, static_cast<int>(size)) == static_cast<int>(size);
    return PlatFileClose(fd) && ok;
}

// The whole of path; empty when it cannot be opened.
inline std::vector<unsigned char> ReadFuzzFile(const char16_t* path) {
    std::vector<unsigned char> out;
    const int fd = PlatFileOpen(path, kPlatRead, kPlatShareAll);
    if (fd < 0) return out;
    unsigned char chunk[4096];
    for (int n; (n = PlatFileRead(fd, chunk, sizeof chunk)) > 0;) out.insert(out.end(), chunk, chunk + n);
    PlatFileClose(fd);
    return out;
}

// Starts the file manager on the first call and makes it the process's one.
inline void StartFileManager() {
    static fmgFileManagerClass manager;
    if (g_pFileManager) return;
    manager.fmgInit();
    g_pFileManager = &manager;
}

// The key the patch_apply target trusts and its signed seed is signed with: a fixed seed, so
// that the seed's signature holds in every run.
inline const unsigned char* FuzzKeySeed() {
    static const unsigned char seed[32] = {'q', 'u', 'i', 'l', 'l', 'm', 'e', 'n', 'd', '-', 'f', 'u', 'z', 'z', '-', 'k',
                                           'e', 'y', '-', 's', 'e', 'e', 'd', '-', '0', '0', '0', '0', '0', '0', '0', '1'};
    return seed;
}

// A record stream held in memory: what a coder writes, and then reads back.
class MemoryRecords : public RecordOutput, public RecordInput {
public:
    MemoryRecords() = default;
    explicit MemoryRecords(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    int Write(const void* data, int count) override {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes_.insert(bytes_.end(), p, p + count);
        return 1;
    }
    int Finish() override { return 1; }

    int Read(void* buffer, int count) override {
        if (failure_ != RecordFailure::kNone || count < 0 || bytes_.size() - at_ < static_cast<size_t>(count))
            return Fail();
        if (count > 0) std::memcpy(buffer, bytes_.data() + at_, static_cast<size_t>(count));
        at_ += static_cast<size_t>(count);
        return 1;
    }
    int Skip(int64_t count) override {
        if (failure_ != RecordFailure::kNone || count < 0 || static_cast<uint64_t>(bytes_.size() - at_) < static_cast<uint64_t>(count))
            return Fail();
        at_ += static_cast<size_t>(count);
        return 1;
    }
    RecordFailure LastFailure() const override { return failure_; }
    int IsAtEnd() override { return failure_ == RecordFailure::kNone && at_ == bytes_.size(); }

    const std::vector<unsigned char>& Bytes() const { return bytes_; }

private:
    int Fail() {
        failure_ = RecordFailure::kShort;
        return 0;
    }

    std::vector<unsigned char> bytes_;
    size_t at_ = 0;
    RecordFailure failure_ = RecordFailure::kNone;
};

// Reads by offset from bytes, as an entry or a catalog is read.
inline ByteSource SourceOf(const std::vector<unsigned char>& bytes) {
    return [&bytes](int64_t offset, unsigned char* buffer, int count) {
        if (offset < 0 || count < 0 || offset + count > static_cast<int64_t>(bytes.size())) return 0;
        if (count > 0) std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(count));
        return 1;
    };
}
