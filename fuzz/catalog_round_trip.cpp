// Fuzz target: the catalog writer's round trip, as pack, list and extract use it. The input's
// first byte picks the layout (odd: the 8-bit one); the rest is cut into entries of four kinds:
// bytes copied in, bytes a source produces while writing (which fails where the input ran out),
// a range shared with an earlier entry, and an extension served without an entry. The writer
// either refuses an entry or a whole catalog (leaving no file), or writes one of the size it
// promised that opens and lists every entry it took, at the offset it gave, with its name as
// given and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog_file.h"
#include "catalog/catalog_writer.h"
#include "foundation/debug_print.h"
#include "foundation/utf16le.h"
#include "fuzz_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char16_t* kOutputPath = u"fuzz_round.cat";

enum class Kind { kCopied, kGenerated, kShared, kExtension };

struct Entry {
    Kind kind = Kind::kCopied;
    std::u16string name;
    size_t size = 0;  // what the entry declares; a generated one may hold fewer bytes
    Bytes bytes;
    size_t earlier = 0, offsetInside = 0;  // of a shared entry
};

// Takes the entries from data: per entry one byte whose low six bits give the name's length and
// whose top two its kind, the name's units (two bytes each, little-endian), two bytes of data
// length (mod 1024), then the data (copied or generated) or, for a shared entry, one byte for the
// earlier entry and two for the offset inside it; each cut short at the input's end.
std::vector<Entry> Cut(const uint8_t* data, size_t size) {
    std::vector<Entry> entries;
    size_t at = 0;
    const auto number = [&](size_t bytes) {
        size_t value = 0;
        for (size_t i = 0; i < bytes && at < size; ++i) value |= static_cast<size_t>(data[at++]) << (8 * i);
        return value;
    };
    while (at < size && entries.size() < 64) {
        Entry e;
        const size_t units = data[at] % 64;
        e.kind = static_cast<Kind>(data[at++] >> 6);
        for (size_t i = 0; i < units && at + 1 < size; ++i, at += 2) e.name += Utf16LeUnit(data + at);
        if (e.kind == Kind::kExtension) {
            entries.push_back(std::move(e));
            continue;
        }
        e.size = number(2) % 1024;
        if (e.kind == Kind::kShared) {
            e.earlier = number(1);
            e.offsetInside = number(2);
        } else {
            for (size_t i = 0; i < e.size && at < size; ++i) e.bytes.push_back(data[at++]);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Serves the entry's bytes; fails past those the input held.
CatalogByteSource SourceOf(const Bytes& bytes) {
    return [bytes](int64_t offset, unsigned char* buffer, int count) {
        if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > bytes.size()) return 0;
        if (count > 0) std::memcpy(buffer, bytes.data() + offset, static_cast<size_t>(count));
        return 1;
    };
}

// Adds e to writer; 1 when it took it as an entry. A shared entry's bytes become those of its range.
int Add(CatalogWriter& writer, const std::vector<Entry>& taken, Entry& e, bool& sourceFails) {
    // Only copied entries take a name as a string of its own; the others read it up to a zero unit.
    if (e.kind != Kind::kCopied) e.name.resize(std::char_traits<char16_t>::length(e.name.c_str()));
    switch (e.kind) {
        case Kind::kCopied:
            return writer.AddEntry(e.name, e.bytes) >= 0;
        case Kind::kGenerated:
            if (writer.AddGeneratedEntry(e.name.c_str(), static_cast<int32_t>(e.size), SourceOf(e.bytes)) < 0) return 0;
            sourceFails |= e.bytes.size() < e.size;
            return 1;
        case Kind::kShared: {
            if (taken.empty()) return 0;
            const int earlier = static_cast<int>(e.earlier % taken.size());
            if (writer.AddSharedEntry(e.name.c_str(), earlier, static_cast<int32_t>(e.offsetInside),
                                      static_cast<int32_t>(e.size)) < 0)
                return 0;
            const Bytes& whole = taken[static_cast<size_t>(earlier)].bytes;
            if (e.offsetInside + e.size > whole.size()) std::abort();  // a range outside the entry taken
            e.bytes.assign(whole.begin() + static_cast<std::ptrdiff_t>(e.offsetInside),
                           whole.begin() + static_cast<std::ptrdiff_t>(e.offsetInside + e.size));
            return 1;
        }
        case Kind::kExtension:
            writer.AddExtension(e.name.c_str());
            return 0;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDebugSink(DiscardText);
    if (size == 0) return 0;
    CatalogWriter writer(data[0] & 1 ? CatalogWriter::Layout::kLegacy : CatalogWriter::Layout::kUnicode);
    std::vector<Entry> taken;
    bool sourceFails = false;
    for (Entry& e : Cut(data + 1, size - 1))
        if (Add(writer, taken, e, sourceFails)) taken.push_back(std::move(e));
    PlatDeleteFile(kOutputPath);
    if (!writer.Write(kOutputPath)) {  // a refusal of the whole catalog, or a source that failed
        const int fd = PlatFileOpen(kOutputPath, kPlatRead, kPlatShareAll);
        if (fd >= 0) std::abort();  // a failed write left a file
        return 0;
    }
    if (sourceFails) std::abort();  // written although a source could not give its bytes

    CatalogFile catalog;
    if (!catalog.Open(kOutputPath)) std::abort();  // the writer wrote what the reader refuses
    if (catalog.FileSize() != writer.TotalSize()) std::abort();
    const std::vector<CatalogEntry> stored = catalog.Entries();
    if (stored.size() != taken.size()) std::abort();
    for (size_t i = 0; i < taken.size(); ++i) {
        if (stored[i].storedName != taken[i].name) std::abort();  // a name not given back as written
        if (stored[i].offset != writer.EntryOffset(static_cast<int>(i))) std::abort();
        Bytes bytes;
        const auto collect = [&bytes](const unsigned char* piece, int count) {
            bytes.insert(bytes.end(), piece, piece + count);
            return 1;
        };
        if (!catalog.ReadEntryPieces(stored[i], collect) || bytes != taken[i].bytes) std::abort();
    }
    catalog.Close();
    return 0;
}
