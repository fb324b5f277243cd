// Fuzz target: opens arbitrary bytes as a catalog and, when it opens, reads every entry through
// handles (sequential, interleaved and after seeks), looks every name up again and lists every
// directory. The bytes go through a file in the current folder, since catalogs open by path.
#include <cstddef>
#include <cstdint>

#include "catalog/catalog_file.h"
#include "foundation/debug_print.h"
#include "foundation/paths.h"
#include "foundation/string_pool.h"
#include "platform/platform.h"
#include "fuzz_files.h"

namespace {

constexpr const char16_t* kInputPath = u"catalog_open.input.cat";

// Reads the rest of an entry in pieces of the given length.
void Drain(CatalogFile& catalog, CatalogEntryHandle* handle, unsigned piece) {
    unsigned char buffer[4096];
    while (catalog.ReadEntry(handle, buffer, piece) > 0) {
    }
}

void ReadEntries(CatalogFile& catalog) {
    const int count = catalog.FileCount();
    for (int n = 0; n < count; ++n) {
        if (!catalog.SelectRecord(n)) continue;
        catalog.GetCurrentSize();
        catalog.IsCurrentShared();
        catalog.IsSharedData(n);
        CatalogEntryHandle* first = catalog.OpenEntry();
        if (!first) continue;
        // A second handle on the next record, read alternately with the first.
        CatalogEntryHandle* second = catalog.SelectRecord(n + 1 < count ? n + 1 : 0) ? catalog.OpenEntry() : nullptr;
        unsigned char buffer[64];
        for (int i = 0; i < 64; ++i) {
            const int a = catalog.ReadEntry(first, buffer, 7);
            const int b = second ? catalog.ReadEntry(second, buffer, 5) : 0;
            if (a <= 0 && b <= 0) break;
        }
        Drain(catalog, first, sizeof buffer);
        catalog.SeekEntry(first, 1, 0);
        catalog.SeekEntry(first, -1, 1);
        catalog.SeekEntry(first, 0, 2);
        Drain(catalog, first, 4096);
        catalog.CloseEntry(second);
        catalog.CloseEntry(first);
    }
    unsigned char block[512];
    catalog.ReadRaw(kCatalogHeaderSize, block, sizeof block);
}

void LookUpNames(CatalogFile& catalog) {
    StringPool pool;
    pool.Allocate(4096);
    for (int n = 0; n < catalog.FileCount(); ++n) {
        const CatalogFileHeader* record = catalog.Record(n);
        char16_t extension[kMaxPath], directory[kMaxPath], deeper[kMaxPath];
        PathGetExt(record->name, extension, kMaxPath);
        PathGetDirectory(record->name, directory, kMaxPath);
        catalog.FindFile(record->name, extension);
        PathJoin(record->name, u"C:\\GAME", deeper, kMaxPath);
        catalog.FindFile(deeper, extension);
        catalog.CountFiles(directory, extension);
        pool.Reset();
        catalog.ListFiles(&pool, directory, extension, n & 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDebugSink(DiscardText);
    if (!WriteFuzzFile(kInputPath, data, size)) return 0;
    CatalogFile catalog;
    if (catalog.Open(kInputPath)) {
        ReadEntries(catalog);
        LookUpNames(catalog);
        // Close with a handle still open reports it; the handle is released afterwards.
        catalog.SelectRecord(0);
        CatalogEntryHandle* left = catalog.OpenEntry();
        catalog.Close();
        catalog.CloseEntry(left);
        catalog.ForgetOpenEntries();
    }
    return 0;
}
