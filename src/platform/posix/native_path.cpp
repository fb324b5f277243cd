#include "platform/posix/native_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace posix {
namespace {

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

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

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

std::string ToUtf8(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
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

void FromUtf8(const char* text, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return;
    int n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    auto put = [&](char16_t u) {
        if (n < size - 1) buffer[n++] = u;
    };
    while (*p) {
        char32_t c = 0xFFFD;
        int extra = 0;
        if (*p < 0x80) {
            c = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            c = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            c = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            c = *p & 0x07;
            extra = 3;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
        }
    }
    buffer[n] = 0;
}

std::string NativePath(const char16_t* path, bool lastAsWritten) {
    std::string raw = ToUtf8(path);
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
