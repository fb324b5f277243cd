// Fuzz target: opens arbitrary bytes as a catalog and, when it opens, reads every entry through
// handles (sequential, interleaved and after seeks), looks every name up again and lists every
// directory; and every entry's bytes, read whole by offset, must be those its handle reads and
// those copied from the catalog into a file. The bytes go through a file in the current folder,
// since catalogs open by path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "catalog/catalog_file.h"
#include "foundation/debug_print.h"
#include "foundation/paths.h"
#include "foundation/string_pool.h"
#include "platform/platform.h"
#include "fuzz_files.h"

namespace {

constexpr const char16_t* kInputPath = u"catalog_open.input.cat";
constexpr const char16_t* kCopyPath = u"catalog_open.copy";

using Bytes = std::vector<unsigned char>;

// 1 when record n is the one its name selects (not a later duplicate of an earlier name's).
bool SelectsItself(CatalogFile& catalog, int n) {
    return catalog.SelectRecord(n) && catalog.Tree().current->entry->index == n;
}

// The whole of record n read through a handle; false when it cannot be opened.
bool ReadThroughHandle(CatalogFile& catalog, int n, Bytes& bytes) {
    if (!SelectsItself(catalog, n)) return false;
    CatalogEntryHandle* handle = catalog.OpenEntry();
    if (!handle) return false;
    unsigned char buffer[4096];
    for (int got; (got = catalog.ReadEntry(handle, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    catalog.CloseEntry(handle);
    return true;
}

// What copy writes into a new file, or nothing when it fails.
template <class Copy>
Bytes CopiedBytes(Copy copy) {
    const int fd = PlatFileOpen(kCopyPath, kPlatWrite | kPlatCreate | kPlatTruncate, kPlatShareAll);
    if (fd < 0) std::abort();
    const bool ok = copy(fd) > 0;
    PlatFileClose(fd);
    return ok ? ReadFuzzFile(kCopyPath) : Bytes{};
}

// Each entry read whole by offset, through a handle, and copied, must give the same bytes.
void CompareReads(CatalogFile& catalog) {
    const std::vector<CatalogEntry> entries = catalog.Entries();
    if (static_cast<int>(entries.size()) != catalog.FileCount()) std::abort();
    for (const CatalogEntry& entry : entries) {
        if (entry.index >= 64) break;
        const char16_t* name = catalog.FileName(entry.index);
        char16_t extension[kMaxPath];
        PathGetExt(name, extension, kMaxPath);
        // Lookup finds the entry FindFile makes current, or none when FindFile finds none.
        const std::optional<CatalogEntry> found = catalog.Lookup(name, extension);
        const int current = catalog.FindFile(name, extension);
        if (found.has_value() != (current != 0) || (found && found->index != catalog.Tree().current->entry->index))
            std::abort();
        Bytes whole;
        const auto collect = [&whole](const unsigned char* piece, int count) {
            whole.insert(whole.end(), piece, piece + count);
            return 1;
        };
        if (!catalog.ReadEntryPieces(entry, collect)) continue;
        if (static_cast<int64_t>(whole.size()) != entry.size) std::abort();
        Bytes handled;
        if (ReadThroughHandle(catalog, entry.index, handled) && handled != whole) std::abort();
        if (!whole.empty() && CopiedBytes([&](int fd) { return catalog.CopyEntryTo(entry, fd); }) != whole) std::abort();
        if (SelectsItself(catalog, entry.index)) {
            CatalogEntryHandle* handle = catalog.OpenEntry();
            const Bytes copied = CopiedBytes([&](int fd) { return catalog.CopyEntry(handle, fd); });
            catalog.CloseEntry(handle);
            if (!whole.empty() && handle && copied != whole) std::abort();
        }
    }
}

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
        CompareReads(catalog);
        // Close with a handle still open reports it; the handle is released afterwards.
        catalog.SelectRecord(0);
        CatalogEntryHandle* left = catalog.OpenEntry();
        catalog.Close();
        catalog.CloseEntry(left);
        catalog.ForgetOpenEntries();
    }
    return 0;
}
