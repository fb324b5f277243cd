// The patch-creation benchmark's program.
//
//   bench_create make FOLDER [ENTRIES]   writes FOLDER/src.cat and FOLDER/dst.cat and prints the
//                                        number of entries the patch must carry as changed
//   bench_create run FOLDER [--no-verify] CreatePatchFile from them into FOLDER/update.pat, with
//                                        the report and FOLDER/diff.lst (without the verification
//                                        trailer when --no-verify is given)
//
// Entries are generated while the catalogs are written, so memory stays small whatever their
// sizes. Entry sizes cycle through 64 KiB, 700 KiB, 1.5 MiB and 3 MiB (about 1.3 MiB on
// average; 820 entries give 1.05 GiB per catalog). Every tenth entry of the destination is
// changed: alternately one byte near its end (same size) and its size. One entry in fifty of the
// destination shares the data of the entry before it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalog/catalog_writer.h"
#include "filemanager/file_manager.h"
#include "patch/patch_create.h"

namespace {

constexpr int32_t kSizes[] = {64 << 10, 700 << 10, 3 << 19, 3 << 20};

// Deterministic bytes for a seed, at any offset: one mixed 64-bit word per 8 bytes.
void FillBytes(uint64_t seed, int64_t offset, unsigned char* out, int count) {
    for (int i = 0; i < count; ++i) {
        const int64_t at = offset + i;
        uint64_t x = seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(at / 8);
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 32;
        out[i] = static_cast<unsigned char>(x >> (8 * (at % 8)));
    }
}

// The bytes of seed, with the byte at flip (when not negative) inverted.
CatalogByteSource Source(uint64_t seed, int64_t flip = -1) {
    return [seed, flip](int64_t offset, unsigned char* buffer, int count) {
        FillBytes(seed, offset, buffer, count);
        if (flip >= offset && flip < offset + count) buffer[flip - offset] ^= 0xFF;
        return 1;
    };
}

std::u16string Wide(const std::string& s) {
    std::u16string out(s.begin(), s.end());
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

std::u16string Name(int i) { return Wide("DATA/D" + std::to_string(i % 13) + "/F" + std::to_string(i) + ".BIN"); }

int Make(const std::string& folder, int entries) {
    CatalogWriter source, destination;
    int changed = 0;
    int32_t previousSize = 0;
    for (int i = 0; i < entries; ++i) {
        const int32_t size = kSizes[(i + i / 10) % 4];  // changed entries get every size too
        const std::u16string name = Name(i);
        source.AddGeneratedEntry(name.c_str(), size, Source(i + 1));
        if (i % 50 == 49) {
            destination.AddSharedEntry(name.c_str(), i - 1, 0, previousSize / 2);
            continue;
        }
        previousSize = size;
        if (i % 10 != 3) {
            destination.AddGeneratedEntry(name.c_str(), size, Source(i + 1));
        } else if (i % 20 == 3) {
            destination.AddGeneratedEntry(name.c_str(), size, Source(i + 1, size - 10));
            ++changed;
        } else {
            previousSize = size + 4096;
            destination.AddGeneratedEntry(name.c_str(), previousSize, Source(i + 1));
            ++changed;
        }
    }
    if (!source.Write(Wide(folder + "/src.cat").c_str()) || !destination.Write(Wide(folder + "/dst.cat").c_str())) {
        std::fprintf(stderr, "bench_create: could not write the catalogs in %s\n", folder.c_str());
        return 1;
    }
    std::printf("%d\n", changed);
    return 0;
}

int Run(const std::string& folder, bool verify) {
    fmgFileManagerClass manager;
    manager.fmgInit();
    g_pFileManager = &manager;
    PatchCreateOptions options;
    options.verify = verify;
    const int result = CreatePatchFile(Wide(folder + "/src.cat").c_str(), Wide(folder + "/dst.cat").c_str(),
                                       Wide(folder + "/update.pat").c_str(), Wide(folder + "/diff.lst").c_str(),
                                       options);
    manager.fmgExit();
    g_pFileManager = nullptr;
    return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make") return Make(argv[2], argc > 3 ? std::atoi(argv[3]) : 820);
    if (mode == "run") return Run(argv[2], !(argc > 3 && std::string(argv[3]) == "--no-verify"));
    std::fprintf(stderr, "usage: bench_create make FOLDER [ENTRIES] | bench_create run FOLDER [--no-verify]\n");
    return 2;
}
