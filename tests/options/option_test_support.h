// Shared pieces of the option tests: a fixture with a fresh folder and the file manager reaching
// it through g_pFileManager, and a readable dump of a document.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filemanager/file_manager.h"
#include "options/option_ini_file.h"
#include "support/test_files.h"

class OptionFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = g_pFileManager;
        manager_.fmgInit();
        g_pFileManager = &manager_;
    }
    void TearDown() override {
        g_pFileManager = previous_;
        manager_.fmgExit();
    }

    // Writes text as an 8-bit file.
    static void WriteAnsi(const std::u16string& name, const std::string& text) {
        ASSERT_TRUE(WriteBytes(name, AsciiBytes(text)));
    }

    TempDir dir_;
    fmgFileManagerClass manager_;
    fmgIFileManagerClass* previous_ = nullptr;
};

// The file as UTF-16LE with the mark, as Save writes it; text must carry its own CR LF.
inline Bytes SavedBytes(const std::u16string& text) {
    Bytes bytes = {0xFF, 0xFE};
    const Bytes body = Utf16Bytes(text);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// "[name]" per section and "key=text|intValue" per key (text "<null>" when null), one per line.
inline std::u16string Dump(const OptionIniFile& file) {
    std::u16string out;
    for (LinkedListNode* s = file.sections().head; s; s = s->next) {
        auto* section = static_cast<OptionSection*>(s->item);
        out += u"[" + std::u16string(section->name) + u"]\n";
        for (LinkedListNode* k = section->keys.head; k; k = k->next) {
            auto* key = static_cast<OptionKey*>(k->item);
            out += std::u16string(key->name) + u"=" + (key->text ? std::u16string(key->text) : u"<null>") + u"|" +
                   U16(std::to_string(key->intValue)) + u"\n";
        }
    }
    return out;
}
