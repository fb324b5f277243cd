// Fuzz target: the catalog writer's round trip, as pack, list and extract use it. The input is
// cut into entries (a name of up to 63 UTF-16 units, any units, and up to 1023 bytes of data);
// the writer either refuses an entry or a whole catalog, or writes one that opens and lists every
// entry it took with its name as given and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/catalog_file.h"
#include "catalog/catalog_writer.h"
#include "foundation/debug_print.h"
#include "foundation/utf16le.h"
#include "fuzz_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Entry {
    std::u16string name;
    Bytes bytes;
};

// Takes the entries from data: per entry one byte of name length, the name's units (two bytes
// each, little-endian), two bytes of data length and the data, each cut short at the input's end.
std::vector<Entry> Cut(const uint8_t* data, size_t size) {
    std::vector<Entry> entries;
    size_t at = 0;
    while (at < size && entries.size() < 64) {
        Entry e;
        const size_t units = data[at++] % 64;
        for (size_t i = 0; i < units && at + 1 < size; ++i, at += 2)
            e.name += Utf16LeUnit(data + at);
        size_t length = 0;
        if (at + 1 < size) {
            length = (data[at] | (data[at + 1] << 8)) % 1024;
            at += 2;
        }
        for (size_t i = 0; i < length && at < size; ++i) e.bytes.push_back(data[at++]);
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDebugSink(DiscardText);
    CatalogWriter writer;
    std::vector<Entry> taken;
    for (Entry& e : Cut(data, size))
        if (writer.AddEntry(e.name, e.bytes) >= 0) taken.push_back(std::move(e));
    if (!writer.Write(u"fuzz_round.cat")) return 0;  // a refusal of the whole catalog

    CatalogFile catalog;
    if (!catalog.Open(u"fuzz_round.cat")) std::abort();  // the writer wrote what the reader refuses
    const std::vector<CatalogEntry> stored = catalog.Entries();
    if (stored.size() != taken.size()) std::abort();
    for (size_t i = 0; i < taken.size(); ++i) {
        if (stored[i].storedName != taken[i].name) std::abort();  // a name not given back as written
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
