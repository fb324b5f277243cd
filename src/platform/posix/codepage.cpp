// 8-bit text on POSIX is Windows-1252, converted by a table of our own.
#include "platform/platform.h"

namespace {

// 0x80..0x9F of Windows-1252; the five undefined bytes map to the C1 controls, as Windows does.
const char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

int PlatAnsiToUtf16(const char* src, int count, char16_t* dst, int dstSize) {
    if (!src || !dst || count <= 0 || dstSize <= 0) return 0;
    int n = count < dstSize ? count : dstSize;
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        dst[i] = (c >= 0x80 && c <= 0x9F) ? kHighControls[c - 0x80] : static_cast<char16_t>(c);
    }
    return n;
}
