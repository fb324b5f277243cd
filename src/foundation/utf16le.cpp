/*
 * Turns little-endian byte pairs into code units; the string overload sizes its buffer for the
 * longest result, runs the pointer overload on it and trims to the count returned.
 */
#include "foundation/utf16le.h"

#include <climits>

int DecodeUtf16Le(const unsigned char* bytes, int count, char16_t* dst, int maxUnits, Utf16LeZero zero) {
    int units = count > 0 ? count / 2 : 0;
    if (units > maxUnits) units = maxUnits;
    int n = 0;
    for (; n < units; ++n) {
        const char16_t c = Utf16LeUnit(bytes + 2 * n);
        if (c == 0 && zero == Utf16LeZero::kEndsText) break;
        dst[n] = c;
    }
    dst[n] = 0;
    return n;
}

std::u16string DecodeUtf16Le(const unsigned char* bytes, size_t count, Utf16LeZero zero) {
    // The pointer overload counts in int, so bytes past INT_MAX are left out.
    const int limited = count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
    // The string's own terminator slot takes the terminator the decode writes.
    std::u16string text(static_cast<size_t>(limited / 2), u'\0');
    text.resize(static_cast<size_t>(DecodeUtf16Le(bytes, limited, text.data(), limited / 2, zero)));
    return text;
}
