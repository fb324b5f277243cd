/*
 * Converts between the program's UTF-16 paths, with backslashes, and the UTF-8 paths with slashes
 * that POSIX calls take. A path that exists as written is used at once; otherwise it is walked
 * from the left, and each missing component is looked up in its folder regardless of ASCII case.
 * The result need not exist, so it can also name a file about to be created.
 */
#include "platform/posix/native_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/utf8.h"

namespace posix {
namespace {

// lstat makes a symbolic link count as existing even when its target is gone.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Bytes of multi-byte UTF-8 characters lie outside a to z and stay unchanged, so accented letters
// must match exactly.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    while (*a && *b && FoldAscii(*a) == FoldAscii(*b)) {
        ++a;
        ++b;
    }
    return *a == 0 && *b == 0;
}

// Finds the entry of folder whose name equals component regardless of ASCII case.
bool FindFolded(const std::string& folder, const std::string& component, std::string& found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool hit = false;
    while (dirent* e = readdir(dir)) {
        if (EqualsIgnoringAsciiCase(e->d_name, component.c_str())) {
            found = e->d_name;
            hit = true;
            break;
        }
    }
    closedir(dir);
    return hit;
}

}  // namespace

void FromUtf8(const char* text, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return;
    const std::u16string wide = Utf8ToUtf16(text, Utf8Invalid::kReplace);
    // One unit is kept for the terminator: with size 4, a text of 10 units is cut to 3.
    const size_t n = wide.size() < static_cast<size_t>(size - 1) ? wide.size() : static_cast<size_t>(size - 1);
    std::memcpy(buffer, wide.data(), n * sizeof(char16_t));
    buffer[n] = 0;
}

// With data/file.txt on disk, Data\File.TXT becomes data/file.txt; with lastAsWritten it becomes
// data/File.TXT.
std::string NativePath(const char16_t* path, bool lastAsWritten) {
    std::string raw = Utf16ToUtf8(path);
    for (char& c : raw)
        if (c == '\\') c = '/';
    if (raw.empty() || Exists(raw)) return raw;

    // Walk the components; once one is missing even after folding, keep the rest as written.
    std::string out;
    size_t pos = 0;
    if (raw[0] == '/') {
        out = "/";
        pos = 1;
    }
    bool resolving = true;
    while (pos <= raw.size()) {
        size_t slash = raw.find('/', pos);
        if (slash == std::string::npos) slash = raw.size();
        std::string component = raw.substr(pos, slash - pos);
        std::string next = out;
        if (!next.empty() && next.back() != '/') next += '/';
        const bool keep = lastAsWritten && slash == raw.size();
        if (resolving && !keep && !component.empty() && component != "." && component != ".." &&
            !Exists(next + component)) {
            std::string found;
            if (FindFolded(out, component, found))
                component = found;
            else
                resolving = false;
        }
        out = next + component;
        pos = slash + 1;
    }
    if (raw.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
    return out;
}

void ToProgramPath(const char* native, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return;
    FromUtf8(native, buffer, size);
    for (char16_t* p = buffer; p && *p; ++p)
        if (*p == u'/') *p = u'\\';
}

}  // namespace posix
