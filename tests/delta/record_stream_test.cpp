// The record stream reads back what was written, across chunks, and refuses chunks that are
// damaged, cut short or foreign, and a frame whose window is larger than the writer's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "delta/record_stream.h"
#include "support/test_files.h"

namespace {

// The file a writer fills with chunks of the stream.
struct StreamFile {
    Bytes bytes;
    size_t position = 0;

    ByteSink Sink() {
        return [this](const void* data, int count) {
            const auto* p = static_cast<const unsigned char*>(data);
            bytes.insert(bytes.end(), p, p + count);
            return 1;
        };
    }
    ByteReader Reader() {
        return [this](void* buffer, int count) {
            if (position + static_cast<size_t>(count) > bytes.size()) return 0;
            std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(count));
            position += static_cast<size_t>(count);
            return 1;
        };
    }
};

// Records: names and numbers.
StreamFile WriteRecords(int count) {
    StreamFile file;
    RecordStreamWriter writer(file.Sink());
    EXPECT_EQ(writer.IsReady(), 1);
    for (int i = 0; i < count; ++i) {
        const std::u16string name = u"TEXTURES\\T" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u".TGA";
        EXPECT_EQ(writer.WriteInt32(i), 1);
        EXPECT_EQ(writer.WriteName(name.c_str()), 1);
    }
    EXPECT_EQ(writer.Finish(), 1);
    return file;
}

// Reads what WriteRecords wrote; returns the number of records read whole.
int ReadRecords(StreamFile& file, int count, RecordFailure* failure = nullptr) {
    RecordStreamReader reader(file.Reader());
    unsigned char name[520];
    for (int i = 0; i < count; ++i) {
        int32_t value = -1;
        if (!reader.ReadInt32(value) || !reader.Read(name, sizeof name)) {
            if (failure) *failure = reader.LastFailure();
            return i;
        }
        EXPECT_EQ(value, i);
        EXPECT_EQ(name[0], 'T');
        EXPECT_EQ(name[20], static_cast<unsigned char>('A' + i % 26));
        EXPECT_EQ(name[519], 0);
        if (i + 1 < count) {
            EXPECT_EQ(reader.IsAtEnd(), 0);  // more records follow
        }
    }
    if (!reader.IsAtEnd()) {
        if (failure) *failure = reader.LastFailure();
        return -1;
    }
    EXPECT_EQ(file.position, file.bytes.size());
    return count;
}

TEST(RecordStreamTest, RecordsComeBackAcrossChunks) {
    for (int count : {0, 1, 3, 500, 3000}) {
        SCOPED_TRACE(count);
        StreamFile file = WriteRecords(count);
        EXPECT_EQ(ReadRecords(file, count), count);
        // 520-byte names mostly of zeros: the stream is far smaller than the records.
        if (count == 500) {
            EXPECT_LT(file.bytes.size(), 500u * 524 / 10);
        }
    }
}

// Bytes that do not compress fill chunks to the largest size, and such a chunk is read back.
TEST(RecordStreamTest, FullChunksOfTheLargestSizeComeBack) {
    Bytes data(3 * kRecordChunkMax);
    uint32_t state = 12345;
    for (unsigned char& b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 23);
    }
    StreamFile file;
    {
        RecordStreamWriter writer(file.Sink());
        ASSERT_EQ(writer.Write(data.data(), static_cast<int>(data.size())), 1);
        ASSERT_EQ(writer.Finish(), 1);
    }
    // The chunks, each after its 4-byte length: the first ones are full.
    ASSERT_GT(file.bytes.size(), 4u);
    const int32_t first = file.bytes[0] | (file.bytes[1] << 8) | (file.bytes[2] << 16) | (file.bytes[3] << 24);
    EXPECT_EQ(first, kRecordChunkMax);
    RecordStreamReader reader(file.Reader());
    Bytes back(data.size());
    ASSERT_EQ(reader.Read(back.data(), static_cast<int>(back.size())), 1);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(reader.IsAtEnd(), 1);
}

TEST(RecordStreamTest, TheSameRecordsGiveTheSameBytes) {
    EXPECT_TRUE(WriteRecords(100).bytes == WriteRecords(100).bytes);
}

TEST(RecordStreamTest, ReadingPastTheStreamsEndFails) {
    StreamFile file = WriteRecords(1);
    RecordStreamReader reader(file.Reader());
    unsigned char bytes[524 + 1];
    EXPECT_EQ(reader.Read(bytes, sizeof bytes), 0);
    EXPECT_EQ(reader.LastFailure(), RecordFailure::kDamaged);
}

TEST(RecordStreamTest, DamagedShortOrForeignChunksFailCleanly) {
    const StreamFile good = WriteRecords(9);
    struct Case {
        const char* what;
        Bytes bytes;
        RecordFailure expected;
    };
    auto with = [&](size_t at, unsigned char value) {
        Bytes b = good.bytes;
        b[at] = value;
        return b;
    };
    auto length = [&](int32_t value) {
        Bytes b = good.bytes;
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
        return b;
    };
    const std::vector<Case> cases = {
        {"cut inside the first chunk", Bytes(good.bytes.begin(), good.bytes.begin() + 20),
         RecordFailure::kShort},
        {"no chunk at all", {}, RecordFailure::kShort},
        {"a chunk of length 0", length(0), RecordFailure::kDamaged},
        {"a chunk longer than any chunk", length(kRecordChunkMax + 1), RecordFailure::kDamaged},
        {"a negative length", length(-4), RecordFailure::kDamaged},
        {"not a zstd frame", with(4, 0x00), RecordFailure::kDamaged},
        {"a damaged byte in the last chunk", with(good.bytes.size() - 3, good.bytes[good.bytes.size() - 3] ^ 0x40),
         RecordFailure::kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamFile file;
        file.bytes = c.bytes;
        RecordFailure failure = RecordFailure::kNone;
        EXPECT_LT(ReadRecords(file, 9, &failure), 9);
        EXPECT_EQ(failure, c.expected);
    }
}

TEST(RecordStreamTest, SkippedBytesAreDecodedAndDropped) {
    StreamFile file = WriteRecords(300);
    RecordStreamReader reader(file.Reader());
    ASSERT_EQ(reader.Skip(299 * 524 + 4), 1);  // up to the last record's name
    unsigned char name[520];
    ASSERT_EQ(reader.Read(name, sizeof name), 1);
    EXPECT_EQ(name[20], static_cast<unsigned char>('A' + 299 % 26));
    EXPECT_EQ(reader.IsAtEnd(), 1);
    EXPECT_EQ(reader.Skip(1), 0);
    EXPECT_EQ(reader.LastFailure(), RecordFailure::kDamaged);
}

// A frame made by hand, as the writer is never asked to make one with a larger window: zstd's
// magic, a header with a window descriptor and no content size, and one raw block of bytes.
Bytes HandMadeStream(int windowLog, const Bytes& content) {
    Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, static_cast<unsigned char>((windowLog - 10) << 3)};
    const uint32_t block = (static_cast<uint32_t>(content.size()) << 3) | 1;  // raw, last
    for (int i = 0; i < 3; ++i) frame.push_back(static_cast<unsigned char>(block >> (8 * i)));
    frame.insert(frame.end(), content.begin(), content.end());
    Bytes chunk(4);
    for (int i = 0; i < 4; ++i) chunk[i] = static_cast<unsigned char>(frame.size() >> (8 * i));
    chunk.insert(chunk.end(), frame.begin(), frame.end());
    return chunk;
}

TEST(RecordStreamTest, AFrameWithALargerWindowThanTheWritersIsRefused) {
    const struct {
        int windowLog;
        int readable;
    } cases[] = {{20, 1}, {21, 0}, {31, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowLog);
        StreamFile file;
        file.bytes = HandMadeStream(c.windowLog, {1, 2, 3, 4, 5, 6, 7, 8});
        RecordStreamReader reader(file.Reader());
        unsigned char bytes[8] = {};
        EXPECT_EQ(reader.Read(bytes, sizeof bytes), c.readable);
        if (c.readable) {
            EXPECT_EQ(bytes[7], 8);
            EXPECT_EQ(reader.IsAtEnd(), 1);
        } else {
            EXPECT_EQ(reader.LastFailure(), RecordFailure::kDamaged);
        }
    }
}

}  // namespace
