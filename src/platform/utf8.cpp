/*
 * Converts text between UTF-8 and UTF-16 without keeping any state between calls. Decoding checks
 * one sequence at a time and appends its code point as one or two units; a rejected byte is
 * handled by itself and the walk resumes right after it. Encoding joins surrogate pairs into code
 * points before writing one to four bytes for each.
 */
#include "platform/utf8.h"

#include <cstring>

namespace {

// The number of bytes of the sequence a well-formed lead byte begins, or 0 for any other byte.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The code point of the well-formed sequence at s (at most available bytes), and its length in
// *used; -1 when the bytes there form none.
long DecodeSequence(const unsigned char* s, size_t available, int* used) {
    const int length = SequenceLength(s[0]);
    // Testing the length before the loop keeps a sequence cut off at the end from being read past
    // available; s[0] is already read, so available must be at least 1.
    if (length == 0 || static_cast<size_t>(length) > available) return -1;
    // The shift leaves the lead byte's payload bits: for E2 82 AC the mask is 0F, and code goes 2,
    // 82, 20AC (hex).
    long code = length == 1 ? s[0] : s[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80) return -1;
        code = (code << 6) | (s[k] & 0x3F);
    }
    static constexpr long kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, and F4 90
    // 80 80 to 0x110000.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    *used = length;
    return code;
}

void AppendUtf16(std::u16string& out, long code) {
    if (code >= 0x10000) {
        // For U+1F600 the offset is 0xF600, whose upper bits give D83D and lower ten bits DE00.
        out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(code);
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(const char* text, size_t length, Utf8Invalid invalid) {
    std::u16string out;
    if (!text) return out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        int used = 0;
        const long code = DecodeSequence(s + i, length - i, &used);
        if (code < 0) {
            out += invalid == Utf8Invalid::kReplace ? u'\xFFFD' : static_cast<char16_t>(s[i]);
            // Stepping one byte keeps valid text after a broken sequence: in E2 82 41 the first
            // two bytes are invalid and 41 still decodes as "A".
            ++i;
            continue;
        }
        AppendUtf16(out, code);
        i += static_cast<size_t>(used);
    }
    return out;
}

std::u16string Utf8ToUtf16(const char* text, Utf8Invalid invalid) {
    return Utf8ToUtf16(text, text ? std::strlen(text) : 0, invalid);
}

std::string Utf16ToUtf8(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        // p[1] is at worst the terminator, which fails the range test, so a high surrogate at the
        // end counts as unpaired.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}
