// A record stream in memory, for tests of what reads and writes records: bytes written are
// kept, bytes read come from a buffer in order.
#pragma once

#include <cstring>

#include "delta/record_io.h"
#include "support/test_files.h"

// Once RefuseWrites is called, Write and Finish both fail and bytes keeps what was written before,
// which lets a test play a full disk.
class MemoryRecordOutput final : public RecordOutput {
public:
    int Write(const void* data, int count) override {
        if (refuse_) return 0;
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return 1;
    }
    int Finish() override { return !refuse_; }
    void RefuseWrites() { refuse_ = true; }

    Bytes bytes;

private:
    bool refuse_ = false;
};

// Refers to the caller's buffer without copying it, so that buffer must outlive the input and stay
// unchanged. The first failure is final: later reads and skips fail as well, even if they would
// fit.
class MemoryRecordInput final : public RecordInput {
public:
    explicit MemoryRecordInput(const Bytes& bytes) : bytes_(bytes) {}

    int Read(void* buffer, int count) override {
        // The count is compared with what is left, not added to position, so the sum cannot
        // overflow. Position never passes the size, and the sign is tested before the cast. A
        // failed read moves nothing.
        if (failure_ != RecordFailure::kNone || count < 0 || static_cast<size_t>(count) > bytes_.size() - position)
            return Fail();
        std::memcpy(buffer, bytes_.data() + position, static_cast<size_t>(count));
        position += static_cast<size_t>(count);
        return 1;
    }
    int Skip(int64_t count) override {
        if (failure_ != RecordFailure::kNone || count < 0 || static_cast<uint64_t>(count) > bytes_.size() - position)
            return Fail();
        position += static_cast<size_t>(count);
        return 1;
    }
    RecordFailure LastFailure() const override { return failure_; }
    // An input that has failed is never at its end.
    int IsAtEnd() override { return failure_ == RecordFailure::kNone && position == bytes_.size(); }

    // Public so that tests can check how much was consumed.
    size_t position = 0;

private:
    int Fail() {
        failure_ = RecordFailure::kShort;
        return 0;
    }

    const Bytes& bytes_;
    RecordFailure failure_ = RecordFailure::kNone;
};
