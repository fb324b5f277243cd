/*
 * Lists a catalog's entries with their names as spelled in the file, and hands out one entry's
 * bytes. The list walks two sources side by side: the reader's records give offset, size and
 * sharing, a second pass over the raw directory gives the spelling. Raw records vary in length, so
 * each position depends on the name before it. Both jobs read through a helper that fails on an
 * incomplete read.
 */
#include "tools/stored_entries.h"

#include "catalog/catalog_file.h"
#include "foundation/memory.h"
#include "catalog/catalog_format.h"

namespace {

// Reads exactly count bytes at offset; 1 when they all came.
int ReadExactly(CatalogFile& catalog, int64_t offset, unsigned char* buffer, int count) {
    // ReadRaw may return fewer bytes than asked, so the loop asks for the rest; a count of 0
    // succeeds without reading.
    for (int done = 0; done < count;) {
        if (offset + done > INT32_MAX) return 0;
        const int n = catalog.ReadRaw(static_cast<int32_t>(offset + done), buffer + done, count - done);
        if (n <= 0) return 0;
        done += n;
    }
    return 1;
}

std::u16string DecodeStoredName(const unsigned char* bytes, int length, bool legacy) {
    char16_t text[kMaxPath];
    DecodeCatalogText(bytes, length, legacy ? 1 : 0, text, kMaxPath - 1);
    return text;
}

}  // namespace

std::vector<StoredEntry> ReadStoredEntries(CatalogFile& catalog) {
    std::vector<StoredEntry> entries;
    const bool legacy = catalog.IsLegacyLayout() != 0;
    const int fixedSize = legacy ? kLegacyRecordFixedSize : kCatalogRecordFixedSize;
    int64_t position = legacy ? kLegacyCatalogHeaderSize : kCatalogHeaderSize;
    bool rawReadable = true;
    for (int i = 0; i < catalog.FileCount(); ++i) {
        const CatalogFileHeader* record = catalog.Record(i);
        StoredEntry entry;
        entry.offset = record->offset;
        entry.size = record->size;
        entry.shared = record->sharedData != 0;
        // The reader has checked the directory already; the raw text is read again only for
        // its spelling, and the upper-cased name stands in if that fails.
        unsigned char fixed[kCatalogRecordFixedSize];
        unsigned char text[kCatalogTextLengthLimit];
        int32_t length = -1;
        // The last four bytes of a record's fixed part hold the length of the text after it.
        if (rawReadable && ReadExactly(catalog, position, fixed, fixedSize)) length = ReadLe32(fixed + fixedSize - 4);
        if (length >= 0 && length < kCatalogTextLengthLimit &&
            ReadExactly(catalog, position + fixedSize, text, length)) {
            entry.name = DecodeStoredName(text, length, legacy);
            position += fixedSize + length;
        } else {
            // Without this record's length the next one cannot be found, so every later entry
            // takes the reader's name too.
            rawReadable = false;
        }
        std::u16string upper = entry.name;
        for (char16_t& c : upper)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        // A spelling that differs from the reader's name in more than ASCII case is dropped for
        // this entry alone.
        if (!rawReadable || upper != record->name) entry.name = record->name;
        entries.push_back(entry);
    }
    return entries;
}

int ReadEntryBytes(CatalogFile& catalog, const StoredEntry& entry,
                   int (*sink)(void* context, const unsigned char* bytes, int count), void* context) {
    constexpr int kPiece = 64 << 10;
    if (entry.size < 0 || entry.offset < 0) return 0;
    const int64_t fileSize = catalog.FileSize();
    if (fileSize < 0 || static_cast<int64_t>(entry.offset) + entry.size > fileSize) return 0;
    unsigned char* buffer = static_cast<unsigned char*>(AllocMemory(kPiece));
    if (!buffer) return 0;
    int ok = 1;
    // An entry of 150000 bytes goes out in pieces of 65536, 65536 and 18928; one of size 0
    // succeeds without a call to sink.
    for (int64_t done = 0; ok && done < entry.size;) {
        const int n = entry.size - done < kPiece ? static_cast<int>(entry.size - done) : kPiece;
        ok = ReadExactly(catalog, entry.offset + done, buffer, n) && sink(context, buffer, n);
        done += n;
    }
    FreeMemory(buffer);
    return ok;
}
