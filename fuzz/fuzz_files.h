// What the fuzz targets share: inputs pass through files in the current folder (catalogs, patches
// and lists are opened by path), the program's debug reports are formatted and dropped, and the
// file manager is started once, as the program starts it before reading files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filemanager/file_manager.h"
#include "platform/platform.h"

// A debug sink that drops every report, so that formatting them is still exercised.
inline void DiscardText(int, const char16_t*) {}

// Writes size bytes to path, replacing it; false when any step fails.
inline bool WriteFuzzFile(const char16_t* path, const uint8_t* data, size_t size) {
    const int fd = PlatFileOpen(path, kPlatWrite | kPlatCreate | kPlatTruncate, kPlatShareAll);
    if (fd < 0) return false;
    const bool ok = size == 0 || PlatFileWrite(fd, data, static_cast<int>(size)) == static_cast<int>(size);
    return PlatFileClose(fd) && ok;
}

// The whole of path; empty when it cannot be opened.
inline std::vector<unsigned char> ReadFuzzFile(const char16_t* path) {
    std::vector<unsigned char> out;
    const int fd = PlatFileOpen(path, kPlatRead, kPlatShareAll);
    if (fd < 0) return out;
    unsigned char chunk[4096];
    for (int n; (n = PlatFileRead(fd, chunk, sizeof chunk)) > 0;) out.insert(out.end(), chunk, chunk + n);
    PlatFileClose(fd);
    return out;
}

// Starts the file manager on the first call and makes it the process's one.
inline void StartFileManager() {
    static fmgFileManagerClass manager;
    if (g_pFileManager) return;
    manager.fmgInit();
    g_pFileManager = &manager;
}

// The key the patch_apply target trusts and its signed seed is signed with: a fixed seed, so
// that the seed's signature holds in every run.
inline const unsigned char* FuzzKeySeed() {
    static const unsigned char seed[32] = {'q', 'u', 'i', 'l', 'l', 'm', 'e', 'n', 'd', '-', 'f', 'u', 'z', 'z', '-', 'k',
                                           'e', 'y', '-', 's', 'e', 'e', 'd', '-', '0', '0', '0', '0', '0', '0', '0', '1'};
    return seed;
}
