// CatalogWriter: writes a catalog archive from entries given in directory order. Used by tests,
// benchmarks and the command-line tool.
//
// The Unicode layout gets a 24-byte header (version 1, reserved 0), one directory record per
// entry with its name as given, one extension record per distinct extension (ASCII case
// ignored; first spelling kept, in order of first appearance), then the entries' bytes in
// directory order without gaps. A shared entry carries no bytes: its offset points inside an
// earlier entry's bytes. The 8-bit layout (for tests of the reader) has a 28-byte header and
// records without a size, with names in 8-bit text.
//
// Entries are held as bytes copied in, or as a size and a source that produces the bytes while
// writing, so a catalog of any size up to 2^31 - 1 bytes is written through one bounded buffer.
// The same entries always give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

// Produces count bytes of an entry's data, starting offset bytes into the entry, into buffer;
// 1, or 0 on failure (the write then fails).
using CatalogByteSource = std::function<int(int64_t offset, unsigned char* buffer, int count)>;

class CatalogWriter {
public:
    enum class Layout { kUnicode, kLegacy };

    explicit CatalogWriter(Layout layout = Layout::kUnicode) : layout_(layout) {}

    // Each Add returns the new entry's index, or -1 when the name is empty, too long for the
    // layout (Unicode: 128 code units; 8-bit: 258 characters, each in Latin-1 without the
    // 0x80..0x9F range) or the size is negative.

    // An entry whose bytes are copied now.
    int AddEntry(const char16_t* name, const void* bytes, int32_t size);
    // As above; -1 also for a name holding a zero unit, which no catalog can store.
    int AddEntry(const std::u16string& name, const std::vector<unsigned char>& bytes);

    // An entry of size bytes that source produces while Write runs, in increasing offsets.
    int AddGeneratedEntry(const char16_t* name, int32_t size, CatalogByteSource source);

    // An entry of size bytes at offsetInside bytes into earlier entry `earlier`, which must hold
    // bytes of its own (not be shared) and contain the whole range, with offsetInside below its
    // size. Unicode layout only.
    int AddSharedEntry(const char16_t* name, int earlier, int32_t offsetInside, int32_t size);

    // Serves an extension (without the dot) even when no entry carries it; 1, or 0 when it is
    // empty or too long. Extensions already served are not repeated.
    int AddExtension(const char16_t* extension);

    // Length in bytes of the catalog Write would produce.
    int64_t TotalSize() const;

    // Absolute offset that entry `index` gets in the catalog; -1 out of range.
    int64_t EntryOffset(int index) const;

    // Writes the catalog to path (created or emptied); 1 on success. On failure (a source fails,
    // the catalog would exceed 2^31 - 1 bytes, the file cannot be written) the file is removed
    // and 0 returned.
    int Write(const char16_t* path) const;

    int Count() const { return static_cast<int>(entries_.size()); }

private:
    struct Entry {
        std::u16string name;
        int32_t size = 0;
        std::vector<unsigned char> bytes;  // when copied
        CatalogByteSource source;          // when generated
        int sharedWith = -1;               // the earlier entry, for a shared entry
        int32_t offsetInside = 0;
    };

    int CheckName(const char16_t* name) const;
    void NoteExtension(const std::u16string& name);
    void AddText(std::vector<unsigned char>& out, const std::u16string& text) const;
    int64_t DirectoryEnd() const;
    std::vector<int64_t> Offsets() const;

    Layout layout_;
    std::vector<Entry> entries_;
    std::vector<std::u16string> extensions_;
    std::unordered_set<std::u16string> servedUpper_;  // extensions_ upper-cased, for the lookup
};
