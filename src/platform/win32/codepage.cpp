// 8-bit text on Windows is the system's ANSI code page.
#include <windows.h>

#include "platform/platform.h"

int PlatAnsiToUtf16(const char* src, int count, char16_t* dst, int dstSize) {
    if (!src || !dst || count <= 0 || dstSize <= 0) return 0;
    int n = MultiByteToWideChar(CP_ACP, 0, src, count, reinterpret_cast<wchar_t*>(dst), dstSize);
    if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        // Convert what fits, one byte at a time, so that a long text is cut instead of lost.
        int done = 0;
        for (int i = 0; i < count && done < dstSize; ++i)
            done += MultiByteToWideChar(CP_ACP, 0, src + i, 1, reinterpret_cast<wchar_t*>(dst + done), 1);
        return done;
    }
    return n;
}
