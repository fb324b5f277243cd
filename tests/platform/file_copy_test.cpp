// Copying between descriptors where the source ends before the count: each way the copy can take
// (on POSIX the kernel's copy and, where the kernel refuses it, the copy through a buffer) stops
// at the source's end, reports it and has written exactly the bytes that were there.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

TEST(PlatformFileCopyTest, EachWayStopsWhereTheSourceEnds) {
    TempDir dir;
    const int64_t size = (int64_t{1} << 20) + 3;  // three bytes more than one piece of the buffer
    Bytes source(static_cast<size_t>(size));
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7 + 3);
    ASSERT_TRUE(WriteBytes(u"src.bin", source));
    const struct {
        int64_t offset, count;
        int result;      // 1 all copied, 0 the source ended first
        int64_t copied;  // bytes the source still had
    } cases[] = {
        {1, size - 1, 1, size - 1},  // to the last byte, across the buffer's size
        {1, size, 0, size - 1},      // one byte more than there is
        {5, 3, 1, 3},
        {size - 2, 5, 0, 2},         // a read that returns less than asked
        {size, 1, 0, 0},
    };
    // The buffer's way is the only one on Windows; on POSIX it is taken when the kernel's copy
    // fails as it does across file systems (an injected EINVAL).
#ifdef _WIN32
    const bool ways[] = {false};
#else
    const bool ways[] = {false, true};
#endif
    for (const bool throughBuffer : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(throughBuffer ? "through the buffer, " : "") + "offset " +
                         std::to_string(c.offset) + ", count " + std::to_string(c.count));
            const int src = PlatFileOpen(u"src.bin", kPlatRead, kPlatDenyWrite);
            const int dst = PlatFileOpen(u"dst.bin", kPlatWrite | kPlatCreate | kPlatTruncate, kPlatDenyAll);
            ASSERT_GE(src, 0);
            ASSERT_GE(dst, 0);
            int64_t copied = -1;
            int result = -1;
            {
                InjectedFault refused(kPlatCallRead, throughBuffer ? 1 : 0, kPlatErrOther, false);
                result = PlatFileCopy(src, c.offset, dst, c.count, &copied);
            }
            EXPECT_EQ(c.result, result);
            EXPECT_EQ(c.copied, copied);
            PlatFileClose(src);
            PlatFileClose(dst);
            const auto from = source.begin() + static_cast<std::ptrdiff_t>(c.offset);
            EXPECT_TRUE(Bytes(from, from + static_cast<std::ptrdiff_t>(c.copied)) == ReadBytes(u"dst.bin"));
        }
    }
}

}  // namespace
