/*
 * A handle's final path is asked of the system and stripped of its prefix; the name check builds
 * the same form from the resolved folder plus the unresolved last name, so a link in the folders
 * matches while one at the name does not.
 */
#include "platform/win32/final_path.h"

namespace win32 {

std::wstring FinalPathOf(HANDLE h) {
    wchar_t final[32768];
    const DWORD n = GetFinalPathNameByHandleW(h, final, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= 32768) return L"";
    // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
    std::wstring text(final, n);
    // Index 7 is the backslash after UNC, so one more in front makes a share's two. The shorter
    // prefix below would match here too, hence this order.
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + text.substr(7);
    if (text.rfind(L"\\\\?\\", 0) == 0) return text.substr(4);
    return text;
}

bool IsFileAtName(HANDLE h, const wchar_t* path) {
    wchar_t full[32768];
    wchar_t* name = nullptr;
    const DWORD n = GetFullPathNameW(path, 32768, full, &name);
    if (n == 0 || n >= 32768 || !name || name == full) return false;
    const std::wstring leaf(name);
    name[0] = 0;  // full is now the folder, with its last "\"
    const HANDLE folder = CreateFileW(full, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    std::wstring expected = FinalPathOf(folder);
    CloseHandle(folder);
    if (expected.empty()) return false;
    // A drive's root, "C:\", ends in a backslash already; "C:\dir" does not.
    if (expected.back() != L'\\') expected += L'\\';
    expected += leaf;
    const std::wstring actual = FinalPathOf(h);
    return CompareStringOrdinal(expected.c_str(), -1, actual.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace win32
