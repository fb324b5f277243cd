// Writes a benchmark catalog pair and the patch between them into a folder:
//   game/DATA.CAT  the old catalog       new.cat  the new catalog       game/update.pat
// Entries are generated while writing, so memory stays small whatever the sizes.
//
//   bench_apply_data FOLDER [ENTRIES [ENTRY_KIB [one-byte]]]   (defaults: 1100 entries of 1000 KiB)
// Every tenth entry differs in the new catalog (its bytes, and every other one of those its
// size as well); one entry in fifty of the new catalog shares the data of the entry before it.
// With "one-byte", every tenth entry (or the only one) differs from the old one in one byte and
// none shares: the pairs that delta patches are measured on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"

namespace {

// Deterministic bytes for (entry, version), at any offset.
void FillBytes(uint64_t seed, int64_t offset, unsigned char* out, int count) {
    for (int i = 0; i < count; ++i) {
        uint64_t x = seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(offset + i) / 8;
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        out[i] = static_cast<unsigned char>(x >> (8 * ((offset + i) % 8)));
    }
}

CatalogByteSource Source(uint64_t seed) {
    return [seed](int64_t offset, unsigned char* buffer, int count) {
        FillBytes(seed, offset, buffer, count);
        return 1;
    };
}

std::u16string Name(int i) {
    std::string s = "DATA\\D" + std::to_string(i % 17) + "\\F" + std::to_string(i) + ".BIN";
    return std::u16string(s.begin(), s.end());
}

bool g_oneByte = false;
int g_entries = 0;

// Every tenth entry; with "one-byte", a catalog of one entry changes that entry.
bool Changed(int i) { return i % 10 == 3 || (g_oneByte && g_entries == 1); }
bool SharedInNew(int i) { return !g_oneByte && i % 50 == 49; }

// The bytes of entry i in the new catalog, of size bytes.
CatalogByteSource NewSource(int i, int32_t size) {
    if (!Changed(i)) return Source(1000000 + i);
    if (!g_oneByte) return Source(2000000 + i);
    const int64_t flipped = (static_cast<int64_t>(i) * 7919) % size;
    return [i, flipped](int64_t offset, unsigned char* buffer, int count) {
        FillBytes(1000000 + i, offset, buffer, count);
        if (flipped >= offset && flipped < offset + count) buffer[flipped - offset] ^= 0xFF;
        return 1;
    };
}

void Put32(std::FILE* f, int32_t v) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
    std::fwrite(b, 1, 4, f);
}

void PutName(std::FILE* f, const std::u16string& name) {
    for (size_t i = 0; i < 260; ++i) {
        char16_t c = i < name.size() ? name[i] : 0;
        unsigned char b[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
        std::fwrite(b, 1, 2, f);
    }
}

std::u16string Wide(const std::string& s) {
    std::u16string out(s.begin(), s.end());
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

// The patch: header and directory block from the new catalog, then one record per entry.
bool WritePatch(const std::string& folder, const std::vector<int32_t>& sizes, int entries) {
    std::FILE* dst = std::fopen((folder + "/new.cat").c_str(), "rb");
    std::FILE* pat = std::fopen((folder + "/game/update.pat").c_str(), "wb");
    if (!dst || !pat) return false;
    unsigned char header[28];
    if (std::fread(header, 1, 28, dst) != 28) return false;
    int32_t firstData = static_cast<int32_t>(header[24] | (header[25] << 8) | (header[26] << 16) |
                                             (static_cast<uint32_t>(header[27]) << 24));
    const unsigned char magic[8] = {0x50, 0, 0x41, 0, 0x54, 0, 0, 0};
    std::fwrite(magic, 1, 8, pat);
    std::fwrite(header + 8, 1, 16, pat);
    PutName(pat, u"DATA");
    Put32(pat, 0);
    Put32(pat, firstData - 24);
    std::vector<unsigned char> directory(static_cast<size_t>(firstData - 24));
    std::fseek(dst, 24, SEEK_SET);
    if (std::fread(directory.data(), 1, directory.size(), dst) != directory.size()) return false;
    std::fwrite(directory.data(), 1, directory.size(), pat);
    std::vector<unsigned char> chunk(1 << 20);
    for (int i = 0; i < entries; ++i) {
        if (SharedInNew(i)) {
            Put32(pat, 2);
        } else if (Changed(i)) {
            Put32(pat, 1);
            Put32(pat, sizes[i]);
            const CatalogByteSource source = NewSource(i, sizes[i]);
            for (int64_t done = 0; done < sizes[i];) {
                int n = static_cast<int>(std::min<int64_t>(chunk.size(), sizes[i] - done));
                source(done, chunk.data(), n);
                std::fwrite(chunk.data(), 1, n, pat);
                done += n;
            }
        } else {
            Put32(pat, 0);
            PutName(pat, Name(i));
        }
    }
    std::fclose(dst);
    return std::fclose(pat) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_apply_data FOLDER [ENTRIES [ENTRY_KIB]]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int entries = argc > 2 ? std::atoi(argv[2]) : 1100;
    const int32_t entrySize = (argc > 3 ? std::atoi(argv[3]) : 1000) * 1024;
    g_oneByte = argc > 4 && std::string(argv[4]) == "one-byte";
    g_entries = entries;
    CatalogWriter oldCatalog, newCatalog;
    std::vector<int32_t> newSizes(entries);
    for (int i = 0; i < entries; ++i) {
        oldCatalog.AddGeneratedEntry(Name(i).c_str(), entrySize, Source(1000000 + i));
        if (SharedInNew(i)) {
            newCatalog.AddSharedEntry(Name(i).c_str(), i - 1, 0, newSizes[i - 1] / 2);
            newSizes[i] = newSizes[i - 1] / 2;
            continue;
        }
        newSizes[i] = Changed(i) && !g_oneByte && i % 20 == 3 ? entrySize + 4096 : entrySize;
        newCatalog.AddGeneratedEntry(Name(i).c_str(), newSizes[i], NewSource(i, newSizes[i]));
    }
    if (!oldCatalog.Write(Wide(folder + "/game/DATA.CAT").c_str()) ||
        !newCatalog.Write(Wide(folder + "/new.cat").c_str()) || !WritePatch(folder, newSizes, entries)) {
        std::fprintf(stderr, "bench_apply_data: could not write the data in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
