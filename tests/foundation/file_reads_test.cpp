/*
 * Tests the read helpers on a file of ten known bytes that is opened anew for each test. The exact
 * reads answer 1 or 0 for all or nothing, while ReadUpTo returns a byte count and keeps the end of
 * the file (0) apart from a failure (-1).
 */
#include "foundation/file_reads.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

class FileReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteBytes(path, AsciiBytes("0123456789")));
        fd = PlatFileOpen(path.c_str(), kPlatRead, kPlatShareAll);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { PlatFileClose(fd); }

    TempDir temp;
    // Built from temp, so it must stay declared after it.
    const std::u16string path = temp.Join(u"ten.bin");
    int fd = -1;
};

TEST_F(FileReadsTest, ExactReadsAtAnOffsetGiveEveryByteOrFail) {
    struct Case {
        int64_t offset;
        int count;
        int expected;
        const char* bytes;  // what the buffer holds on success
    };
    // The end lies at 10: 7 + 3 just fits, 7 + 4 is one too many, and a read of nothing at 10
    // succeeds.
    const Case cases[] = {
        {0, 10, 1, "0123456789"}, {7, 3, 1, "789"}, {10, 0, 1, ""}, {7, 4, 0, nullptr},
        {11, 1, 0, nullptr},      {-1, 1, 0, nullptr}, {0, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.count);
        char buffer[16] = {};
        EXPECT_EQ(ReadExactlyAt(fd, c.offset, buffer, c.count), c.expected);
        if (c.bytes) {
            EXPECT_STREQ(buffer, c.bytes);
        }
    }
}

TEST_F(FileReadsTest, ReadUpToStopsAtTheEndAndTellsAFailure) {
    char buffer[16] = {};
    ASSERT_EQ(PlatFileSeek(fd, 6, 0), 6);
    EXPECT_EQ(ReadUpTo(fd, buffer, 8), 4);
    EXPECT_STREQ(buffer, "6789");
    EXPECT_EQ(ReadUpTo(fd, buffer, 8), 0);
    EXPECT_EQ(ReadExactly(fd, buffer, 1), 0);
    // Back at the start there are bytes to read, so the failures below come from the injected
    // fault alone.
    ASSERT_EQ(PlatFileSeek(fd, 0, 0), 0);
    {
        InjectedFault fault(kPlatCallRead, 1, kPlatErrIo, true);
        EXPECT_EQ(ReadUpTo(fd, buffer, 4), -1);
        EXPECT_EQ(ReadExactly(fd, buffer, 4), 0);
        EXPECT_EQ(ReadExactlyAt(fd, 0, buffer, 4), 0);
    }
    EXPECT_EQ(ReadExactly(fd, buffer, 0), 1);
    EXPECT_EQ(ReadExactlyAt(-1, 0, buffer, 1), 0);
}

}  // namespace
