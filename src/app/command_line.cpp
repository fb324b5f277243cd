#include "app/command_line.h"

#include "platform/platform.h"
#include "platform/utf8.h"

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
        // Arguments arrive as UTF-8; a byte that is not UTF-8 is kept as its own value, as
        // quillmend-cli does.
        text += Utf8ToUtf16(argv[i], Utf8Invalid::kKeepByte);
    }
    return text;
}
