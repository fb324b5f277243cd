// Small helpers for tests: a fresh temporary folder, whole-file bytes, UTF-16 text literals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A fresh, empty folder under the system's temporary folder, made the current directory for the
// life of the object; the previous current directory comes back and the folder is removed with
// everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path in the program's form ("\" separators).
    const std::u16string& path() const { return path_; }

    // path() + "\" + name.
    std::u16string Join(const std::u16string& name) const;

private:
    std::u16string path_;
    std::u16string previous_;
};

// Whole-file helpers through the platform layer; ReadBytes gives an empty vector for a missing
// file, FileExistsForTest tells the two apart.
Bytes ReadBytes(const std::u16string& path);
bool WriteBytes(const std::u16string& path, const Bytes& bytes);
bool FileExistsForTest(const std::u16string& path);

// The UTF-16LE bytes of text, "\n" kept as is (no CR LF), without a byte-order mark.
Bytes Utf16Bytes(const std::u16string& text);

// Bytes from an 8-bit string literal.
Bytes AsciiBytes(const std::string& text);

// UTF-16 from ASCII, for building names in loops.
std::u16string U16(const std::string& ascii);

// Bytes from hexadecimal digits ("9d61b1..."), and back in lower case.
Bytes HexBytes(const std::string& hex);
std::string HexText(const unsigned char* bytes, size_t count);

// The names of the files (not the folders) in folder, sorted.
std::vector<std::u16string> FileNamesIn(const std::u16string& folder);

// UTF-8 of UTF-16, for gtest messages.
std::string Narrow(const std::u16string& text);

// Makes path a file of size bytes that starts with head, ends with tail and holds zero bytes
// between them, written as a hole where the file system allows (a sparse file takes almost no
// disk). false when the file cannot be made; a test then skips what needs it.
bool WriteSparseFile(const std::u16string& path, int64_t size, const std::string& tail,
                     const std::string& head = "");
