/*
 * Forwards reads to the patch reader and writes to the sink, and makes the first failure stick:
 * once one call fails, later ones fail too without touching the reader or sink.
 */
#include "patch/plain_records.h"

int PlainRecordInput::Read(void* buffer, int count) {
    if (failure_ != RecordFailure::kNone || !reader_.Read(buffer, count)) {
        failure_ = RecordFailure::kShort;
        return 0;
    }
    return 1;
}

int PlainRecordInput::Skip(int64_t count) {
    if (failure_ != RecordFailure::kNone || !reader_.Skip(count)) {
        failure_ = RecordFailure::kShort;
        return 0;
    }
    return 1;
}

int PlainRecordOutput::Write(const void* data, int count) {
    if (failed_ || count < 0 || (count > 0 && !write_(data, count))) {
        failed_ = 1;
        return 0;
    }
    return 1;
}
