// Console streams on POSIX: UTF-8.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"

int PlatWriteConsole(int stream, const char16_t* text) {
    FILE* out = stream == kPlatStderr ? stderr : stdout;
    std::string utf8 = Utf16ToUtf8(text);
    if (fwrite(utf8.data(), 1, utf8.size(), out) != utf8.size()) return 0;
    // fwrite may only have filled the stdio buffer, so a failing device can first show here.
    return fflush(out) == 0 ? 1 : 0;
}

int PlatIsTerminal(int stream) {
    // As in PlatWriteConsole, any value but kPlatStderr means stdout.
    return isatty(stream == kPlatStderr ? STDERR_FILENO : STDOUT_FILENO) ? 1 : 0;
}
