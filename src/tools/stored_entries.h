// A catalog's entries as stored: the names as the catalog spells them (the reader holds them
// upper-cased), with each record's offset, size and whether its data is shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CatalogFile;

struct StoredEntry {
    std::u16string name;  // as stored; the reader's upper-cased name if the raw text cannot be read
    int32_t offset = 0;
    int32_t size = 0;
    bool shared = false;
};

// The entries of an open catalog, in directory order.
std::vector<StoredEntry> ReadStoredEntries(CatalogFile& catalog);

// Reads one entry's bytes from the catalog in pieces, handing each to sink (which returns 1 to
// go on); 1 when every byte came and the sink took it.
int ReadEntryBytes(CatalogFile& catalog, const StoredEntry& entry,
                   int (*sink)(void* context, const unsigned char* bytes, int count), void* context);
