#include "app/command_line.h"

#include "platform/platform.h"

std::u16string TextAfterProgramName(const char16_t* full) {
    if (!full) return std::u16string();
    const char16_t* p = full;
    if (*p == u'"') {
        ++p;
        while (*p && *p != u'"') ++p;
        if (*p == u'"') ++p;
    } else {
        while (*p && *p != u' ' && *p != u'\t') ++p;
    }
    while (*p == u' ' || *p == u'\t') ++p;
    return std::u16string(p);
}

std::u16string JoinArguments(int argc, char** argv) {
    std::u16string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += u' ';
        // Arguments arrive as UTF-8; decode them without the C library's locale.
        const unsigned char* s = reinterpret_cast<const unsigned char*>(argv[i]);
        while (*s) {
            char32_t c = *s;
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (extra) c &= (0x3F >> extra);
            ++s;
            for (int k = 0; k < extra && (*s & 0xC0) == 0x80; ++k, ++s) c = (c << 6) | (*s & 0x3F);
            if (c >= 0x10000) {
                text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                text += static_cast<char16_t>(c);
            }
        }
    }
    return text;
}

void ToBackslashes(std::u16string& text) {
    for (char16_t& c : text)
        if (c == u'/') c = u'\\';
}
