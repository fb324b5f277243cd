/*
 * Turns a directory block into the records that runs are checked against, and codes the runs
 * themselves. CompactRunWriter holds one pending kind and count, which Flush sends out as a kind
 * byte and a LEB128 number.
 */
#include "patch/compact_records.h"

#include <cstdint>

#include "catalog/catalog_format.h"
#include "foundation/strings.h"

int ParseCompactDirectory(const unsigned char* bytes, int64_t size, int32_t fileCount,
                          std::vector<CompactDirectoryRecord>& records) {
    // A failure leaves the records parsed so far in the vector, so only a return of 1 makes it
    // usable.
    records.clear();
    if (fileCount < 0) return 0;
    int64_t at = 0;
    int64_t dataEnd = -1;
    for (int32_t i = 0; i < fileCount; ++i) {
        if (size - at < kCatalogRecordFixedSize) return 0;
        const int32_t offset = ReadLe32(bytes + at);
        const int32_t entrySize = ReadLe32(bytes + at + 4);
        const int32_t nameLength = ReadLe32(bytes + at + 8);
        at += kCatalogRecordFixedSize;
        // The lengths are checked before the name is decoded, which keeps the reads inside the
        // block.
        if (entrySize < 0 || nameLength < 0 || nameLength >= kCatalogTextLengthLimit || size - at < nameLength) return 0;
        CompactDirectoryRecord record;
        char16_t name[kMaxPath];
        DecodeCatalogText(bytes + at, nameLength, 0, name, kMaxPath - 1);
        StrUpper(name);
        record.name = name;
        record.size = entrySize;
        // The rule a catalog reads its directory by: data that starts before the end of the last
        // record that did not share lies inside it.
        record.shared = offset < dataEnd;
        // Offset 24 with size 100 sets the end to 124: a record at 60 is then shared and leaves
        // 124 standing, while one at 124 is not shared. The 64-bit sum cannot overflow.
        if (!record.shared) dataEnd = static_cast<int64_t>(offset) + entrySize;
        at += nameLength;
        records.push_back(std::move(record));
    }
    return 1;
}

int WriteRunCount(RecordOutput& out, uint32_t count) {
    unsigned char bytes[5];
    int n = 0;
    // The body runs once even for 0, which takes one byte. 300 becomes 0xAC 0x02.
    do {
        bytes[n] = static_cast<unsigned char>(count & 0x7F);
        count >>= 7;
        if (count) bytes[n] |= 0x80;
        ++n;
    } while (count);
    return out.Write(bytes, n);
}

int ReadRunCount(RecordInput& in, uint32_t& count) {
    // Five groups of seven bits make 35, so 64 bits are needed for the limit check to see the
    // whole value.
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        unsigned char byte = 0;
        if (!in.Read(&byte, 1)) return 0;
        value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            if (value > INT32_MAX) return 0;
            count = static_cast<uint32_t>(value);
            return 1;
        }
    }
    return 0;
}

int CompactRunWriter::Flush() {
    if (count_ == 0) return 1;
    const unsigned char kind = static_cast<unsigned char>(kind_);
    const uint32_t count = count_;
    count_ = 0;
    return out_.Write(&kind, 1) && WriteRunCount(out_, count);
}

int CompactRunWriter::Add(CompactRun kind) {
    if (count_ > 0 && kind != kind_ && !Flush()) return 0;
    kind_ = kind;
    ++count_;
    return 1;
}

int CompactRunWriter::AddCoded() {
    // The pending run must go out first, or the records would change order.
    if (!Flush()) return 0;
    const unsigned char kind = static_cast<unsigned char>(CompactRun::kCoded);
    return out_.Write(&kind, 1);
}
