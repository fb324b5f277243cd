// Pieces shared by the dialog tests: a small pair of catalogs that differ, the text of the
// UTF-16 files the program writes, and the folder screenshots go to.
#pragma once

#include <string>

#include "catalog/catalog_writer.h"
#include "support/test_files.h"

// Writes source.cat and destination.cat into folder: one entry kept, one changed, one added.
inline bool WriteCatalogPair(const std::u16string& folder) {
    CatalogWriter source, destination;
    source.AddEntry(u"keep.txt", AsciiBytes("same bytes"));
    source.AddEntry(u"change.txt", AsciiBytes("old bytes"));
    destination.AddEntry(u"keep.txt", AsciiBytes("same bytes"));
    destination.AddEntry(u"change.txt", AsciiBytes("new bytes!"));
    destination.AddEntry(u"added.txt", AsciiBytes("added"));
    return source.Write((folder + u"\\source.cat").c_str()) && destination.Write((folder + u"\\destination.cat").c_str());
}

// Writes a large source.cat and destination.cat into folder: 64 entries of 256 KiB each, every
// one changed, so that creating a patch from them takes many steps.
inline bool WriteLargeCatalogPair(const std::u16string& folder) {
    CatalogWriter source, destination;
    for (int n = 0; n < 64; ++n) {
        const std::u16string name = u"ENTRY" + std::u16string(1, static_cast<char16_t>(u'A' + n / 26)) +
                                    std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) + u".BIN";
        Bytes old(256 << 10), changed(256 << 10);
        for (size_t i = 0; i < old.size(); ++i) {
            old[i] = static_cast<unsigned char>(i * 7 + n);
            changed[i] = static_cast<unsigned char>(i * 13 + n + 1);
        }
        source.AddEntry(name, old);
        destination.AddEntry(name, changed);
    }
    return source.Write((folder + u"\\source.cat").c_str()) && destination.Write((folder + u"\\destination.cat").c_str());
}

// The text of a UTF-16LE file (without its byte-order mark); empty when it is missing.
inline std::u16string ReadText(const std::u16string& path) {
    const Bytes bytes = ReadBytes(path);
    std::u16string text;
    size_t i = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
    for (; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

// The lines "key=value" of the seven dialog settings as the option file holds them.
inline std::u16string SettingLine(const std::u16string& key, const std::u16string& value) {
    return key + u"=" + value + u"\r\n";
}

#ifdef QM_TEST_OUTPUT_DIR
// The build folder of the tests, where screenshots are saved (a native path).
inline const char* TestOutputFolder() { return QM_TEST_OUTPUT_DIR; }
#endif
