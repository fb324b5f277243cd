// Shared pieces of the creation tests: the process-wide file manager for the life of a
// fixture, catalogs written to files, and the text files the program writes.
#pragma once

#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "filemanager/file_manager.h"
#include "filemanager/file_manager_interface.h"
#include "support/test_files.h"

// Sets g_pFileManager to an initialised file manager while the object lives.
class FileManagerScope {
public:
    FileManagerScope() {
        manager_.fmgInit();
        g_pFileManager = &manager_;
    }
    ~FileManagerScope() {
        manager_.fmgExit();
        g_pFileManager = nullptr;
    }
    FileManagerScope(const FileManagerScope&) = delete;
    FileManagerScope& operator=(const FileManagerScope&) = delete;

private:
    fmgFileManagerClass manager_;
};

// Writes the catalog to path and returns its bytes (empty when the write failed).
inline Bytes WriteCatalog(const CatalogWriter& writer, const std::u16string& path) {
    if (!writer.Write(path.c_str())) return {};
    return ReadBytes(path);
}

// The bytes of a UTF-16LE text file as the program writes it: FF FE, then the text with every
// "\n" as CR LF.
inline Bytes TextFileBytes(const std::u16string& text) {
    std::u16string wide;
    for (char16_t c : text) {
        if (c == u'\n') wide += u'\r';
        wide += c;
    }
    Bytes out = {0xFF, 0xFE};
    const Bytes body = Utf16Bytes(wide);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Every name of a diff list, one per line, as the program writes it.
inline Bytes DiffListBytes(const std::vector<std::u16string>& names) {
    std::u16string text;
    for (const auto& name : names) text += name + u"\n";
    return TextFileBytes(text);
}

// Bytes filled from a seed, so that entries differ from one another.
inline Bytes Filled(size_t size, unsigned seed) {
    Bytes out(size);
    unsigned state = seed * 2654435761u + 1;
    for (auto& b : out) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    return out;
}
