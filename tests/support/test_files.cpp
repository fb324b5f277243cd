/*
 * Gives tests a scratch folder, whole-file reads and writes, and conversions between text and
 * bytes. TempDir makes a randomly named folder and moves into it, so relative paths in a test land
 * there, and its destructor undoes both. The current directory belongs to the whole process, so
 * nested TempDir objects have to end in reverse order. The other helpers keep no state between
 * calls.
 */
#include "support/test_files.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/platform.h"

namespace {

std::u16string SystemTempFolder() {
    char16_t buffer[260];
#ifdef _WIN32
    // Under wine and on Windows the current directory's drive has a writable temp folder in
    // %TEMP%; the C runtime gives it to us as 8-bit text.
    const char* temp = std::getenv("TEMP");
    std::string narrow = temp && *temp ? temp : "C:\\windows\\temp";
#else
    const char* temp = std::getenv("TMPDIR");
    std::string narrow = temp && *temp ? temp : "/tmp";
#endif
    // The limit of 259 leaves room for the terminator written next.
    int n = PlatAnsiToUtf16(narrow.data(), static_cast<int>(narrow.size()), buffer, 259);
    buffer[n] = 0;
    std::u16string out(buffer);
    // Paths are joined with backslashes throughout the tests, so the system's slashes are turned
    // here, once.
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

// Works depth first: a folder can be removed only when it is empty, so its entries go before it,
// and the listing is closed before the folder itself is removed.
void RemoveTree(const std::u16string& folder) {
    std::u16string pattern = folder + u"\\*";
    void* listing = PlatDirOpen(pattern.c_str());
    if (listing) {
        PlatDirEntry entry;
        while (PlatDirNext(listing, &entry)) {
            std::u16string name = entry.name;
            // Following "." would recurse without end, and ".." would lead out to the parent
            // folder.
            if (name == u"." || name == u"..") continue;
            std::u16string full = folder + u"\\" + name;
            // A link is removed itself, never what it leads to.
            if (entry.isDirectory && !entry.isLink) RemoveTree(full);
            else PlatDeleteFile(full.c_str());
        }
        PlatDirClose(listing);
    }
    PlatRemoveDir(folder.c_str());
}

}  // namespace

TempDir::TempDir() {
    char16_t current[260];
    PlatGetCurrentDir(current, 260);
    previous_ = current;
    std::random_device seed;
    std::mt19937 random(seed());
    // When a folder cannot be made under one random name, another number is drawn, for up to 100
    // attempts.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = SystemTempFolder() + u"\\qm-test-" + U16(std::to_string(random()));
        if (PlatCreateDir(path_.c_str())) break;
    }
    PlatSetCurrentDir(path_.c_str());
}

TempDir::~TempDir() {
    // The folder is left before it is removed, because Windows does not remove a folder that is a
    // current directory.
    PlatSetCurrentDir(previous_.c_str());
    RemoveTree(path_);
}

std::u16string TempDir::Join(const std::u16string& name) const { return path_ + u"\\" + name; }

Bytes ReadBytes(const std::u16string& path) {
    Bytes out;
    int fd = PlatFileOpen(path.c_str(), kPlatRead, kPlatShareAll);
    if (fd < 0) return out;
    unsigned char chunk[65536];
    int n;
    while ((n = PlatFileRead(fd, chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + n);
    PlatFileClose(fd);
    return out;
}

bool WriteBytes(const std::u16string& path, const Bytes& bytes) {
    int fd = PlatFileOpen(path.c_str(), kPlatWrite | kPlatCreate | kPlatTruncate, kPlatShareAll);
    if (fd < 0) return false;
    // Empty content needs no write, and a write that takes fewer bytes than asked counts as a
    // failure.
    bool ok = bytes.empty() ||
              PlatFileWrite(fd, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    // The close stands first so that it runs even after a failed write; its own failure also makes
    // the result false.
    return PlatFileClose(fd) && ok;
}

bool FileExistsForTest(const std::u16string& path) {
    PlatPathStat info;
    return PlatPathInfo(path.c_str(), &info) && !info.isDirectory;
}

Bytes Utf16Bytes(const std::u16string& text) {
    Bytes out;
    // The low byte goes first: U+20AC becomes AC 20. A character beyond U+FFFF is already two
    // units in text and gives four bytes.
    for (char16_t c : text) {
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
    return out;
}

Bytes AsciiBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes HexBytes(const std::string& hex) {
    Bytes out;
    // Two digits make one byte, so "9d61" gives 0x9D and 0x61; a single digit left over at the end
    // is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string HexText(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) out += std::string{digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return out;
}

std::vector<std::u16string> FileNamesIn(const std::u16string& folder) {
    std::vector<std::u16string> names;
    void* listing = PlatDirOpen((folder + u"\\*").c_str());
    PlatDirEntry entry;
    while (listing && PlatDirNext(listing, &entry))
        if (!entry.isDirectory) names.push_back(entry.name);
    PlatDirClose(listing);
    // The order of a listing depends on the file system; sorting lets a test compare the names
    // directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Narrow(const std::u16string& text) {
    std::string out;
    // Each unit outside ASCII becomes one question mark, so a character held as a surrogate pair
    // gives two.
    for (char16_t c : text) out += (c < 0x80) ? static_cast<char>(c) : '?';
    return out;
}

bool WriteSparseFile(const std::u16string& path, int64_t size, const std::string& tail, const std::string& head) {
    const int64_t start = size - static_cast<int64_t>(tail.size());
    // With size 100 and a tail of 4 bytes, start is 96: a head of 96 bytes still fits, while a
    // longer one would overlap the tail and is refused before the file is opened.
    if (start < static_cast<int64_t>(head.size())) return false;
    int fd = PlatFileOpen(path.c_str(), kPlatWrite | kPlatCreate | kPlatTruncate, kPlatShareAll);
    if (fd < 0) return false;
    bool ok = (head.empty() || PlatFileWrite(fd, head.data(), static_cast<int>(head.size())) ==
                                   static_cast<int>(head.size())) &&
              PlatFileSeek(fd, start, 0) == start &&
              (tail.empty() || PlatFileWrite(fd, tail.data(), static_cast<int>(tail.size())) ==
                                   static_cast<int>(tail.size()));
    ok = PlatFileClose(fd) && ok;
    PlatPathStat info;
    // The size is read back after the close, so true means that the file has exactly size bytes.
    ok = ok && PlatPathInfo(path.c_str(), &info) && info.size == size;
    if (!ok) PlatDeleteFile(path.c_str());
    return ok;
}
