// The plain form of the record stream: a plain patch's fields and records are the file's own
// bytes, read strictly in order from its PatchReader, or written straight to the patch.
#pragma once

#include "delta/record_io.h"
#include <utility>

#include "patch/patch_reader.h"

class PlainRecordInput final : public RecordInput {
public:
    explicit PlainRecordInput(PatchReader& reader) : reader_(reader) {}

    // A read past the end of the file is kShort; so is a read that fails.
    int Read(void* buffer, int count) override;
    int Skip(int64_t count) override;
    RecordFailure LastFailure() const override { return failure_; }
    // The plain records have no end of their own: whatever follows them (a trailer) is not theirs.
    int IsAtEnd() override { return failure_ == RecordFailure::kNone; }

private:
    PatchReader& reader_;
    RecordFailure failure_ = RecordFailure::kNone;
};

class PlainRecordOutput final : public RecordOutput {
public:
    explicit PlainRecordOutput(ByteSink write) : write_(std::move(write)) {}

    int Write(const void* data, int count) override;
    int Finish() override { return !failed_; }

private:
    ByteSink write_;
    int failed_ = 0;
};
