/*
 * Decides whether a catalog is laid out as a patch would write it back. The header is encoded
 * again from its parsed fields and compared with the raw bytes; then one pass over the directory
 * follows the end of the data from record 0's offset to the file's end. The first mismatch stops
 * the check and leaves its message in problem.
 */
#include "patch/rebuild_layout.h"

#include <cstring>

#include "catalog/catalog_file.h"
#include "foundation/format.h"

namespace {

// The header a patch gives the rebuilt catalog, against the catalog's own 24 bytes.
int CheckHeader(CatalogFile& catalog, std::u16string& problem) {
    unsigned char actual[kCatalogHeaderSize];
    if (catalog.ReadRaw(0, actual, kCatalogHeaderSize) != kCatalogHeaderSize) {
        problem = u"its header cannot be read";
        return 0;
    }
    // The counts and data size come from the catalog itself, so only the fields overwritten below
    // are held to fixed values.
    CatalogHeader rebuilt = catalog.Header();
    CopyCatalogMagic(rebuilt.magic);
    rebuilt.version = kCatalogVersion;
    rebuilt.reserved = 0;
    unsigned char expected[kCatalogHeaderSize];
    EncodeCatalogHeader(rebuilt, expected);
    if (std::memcmp(actual, expected, 8) != 0) {
        problem = u"its tag is not \"CAT\" in capitals as four UTF-16 code units";
        return 0;
    }
    if (std::memcmp(actual + 8, expected + 8, kCatalogHeaderSize - 8) != 0) {
        // The cast to uint16_t keeps a word with its top bit set from printing as negative: FF FF
        // shows as 65535.
        problem = FormatString(u"the reserved word of its header is %d, not 0",
                               static_cast<int>(static_cast<uint16_t>(ReadLe16(actual + 10))));
        return 0;
    }
    return 1;
}

}  // namespace

int CheckRebuildsExactly(CatalogFile& catalog, std::u16string& problem) {
    const CatalogFileHeader* first = catalog.Record(0);
    if (!first) return 1;
    if (!CheckHeader(catalog, problem)) return 0;
    const int64_t fileSize = catalog.FileSize();
    if (fileSize < 0) {
        problem = u"its size cannot be read";
        return 0;
    }

    const int64_t dataStart = first->offset;
    if (dataStart < kCatalogHeaderSize) {
        problem = FormatString(u"entry 0 (%s) starts at byte %d, inside the header", first->name, dataStart);
        return 0;
    }
    // With entry 0 at byte 1000 and 284 bytes long, this moves to 1284, where the next entry with
    // data of its own must start.
    int64_t dataEnd = dataStart;  // the end of the data so far
    for (int n = 0; const CatalogFileHeader* record = catalog.Record(n); ++n) {
        const int64_t start = record->offset, end = start + record->size;
        // A patch carries no data for a shared entry, so it leaves dataEnd alone; sharing with an
        // entry further on fails, because dataEnd has not reached it.
        if (record->sharedData) {
            if (start < dataStart || end > dataEnd) {
                problem = FormatString(u"entry %d (%s) shares bytes %d to %d, outside the data before it (bytes %d to %d)",
                                       n, record->name, start, end, dataStart, dataEnd);
                return 0;
            }
            continue;
        }
        // Both a gap and an overlap fail here.
        if (start != dataEnd) {
            problem = FormatString(u"entry %d (%s) starts at byte %d, but the data before it ends at byte %d", n,
                                   record->name, start, dataEnd);
            return 0;
        }
        if (end > fileSize) {
            problem = FormatString(u"entry %d (%s) runs to byte %d, past the end of the file (%d bytes)", n,
                                   record->name, end, fileSize);
            return 0;
        }
        dataEnd = end;
    }
    if (dataEnd != fileSize) {
        const int64_t extra = fileSize - dataEnd;
        problem = FormatString(extra == 1 ? u"%d byte follows the last entry's data" : u"%d bytes follow the last entry's data",
                               extra);
        return 0;
    }
    return 1;
}
