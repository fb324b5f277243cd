// Console streams on Windows: the console's own wide output, or UTF-8 into a pipe or file.
#include <windows.h>

#include "platform/platform.h"

namespace {

// The console of the program that started this one, for a GUI program that was given no
// streams (quillmend --version typed in a console window); null when there is none.
HANDLE ParentConsole() {
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return HANDLE(nullptr);
        HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        return h == INVALID_HANDLE_VALUE ? HANDLE(nullptr) : h;
    }();
    return console;
}

HANDLE StreamHandle(int stream) {
    HANDLE h = GetStdHandle(stream == kPlatStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return ParentConsole();
    return h;
}

}  // namespace

int PlatWriteConsole(int stream, const char16_t* text) {
    if (!text) return 1;
    HANDLE h = StreamHandle(stream);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return 0;
    int length = lstrlenW(reinterpret_cast<const wchar_t*>(text));
    if (length == 0) return 1;
    DWORD mode, written;
    if (GetConsoleMode(h, &mode))
        return WriteConsoleW(h, text, static_cast<DWORD>(length), &written, nullptr) ? 1 : 0;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(text), length,
                                    nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return 0;
    char* utf8 = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(bytes)));
    if (!utf8) return 0;
    WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(text), length, utf8, bytes,
                        nullptr, nullptr);
    BOOL ok = WriteFile(h, utf8, static_cast<DWORD>(bytes), &written, nullptr);
    HeapFree(GetProcessHeap(), 0, utf8);
    return ok && written == static_cast<DWORD>(bytes) ? 1 : 0;
}

int PlatIsTerminal(int stream) {
    DWORD mode;
    return GetConsoleMode(StreamHandle(stream), &mode) ? 1 : 0;
}
