// A fresh folder, a captured debug channel and an initialised file manager for each test, with
// small helpers to build catalogs and read files through handles.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_writer.h"
#include "filemanager/file_manager.h"
#include "foundation/directories.h"
#include "platform/platform.h"
#include "support/debug_capture.h"
#include "support/test_files.h"

class FileManagerFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, fm_.fmgInit()); }
    void TearDown() override { fm_.fmgExit(); }

    // Writes a Unicode catalog of (name, content) entries.
    static bool WriteCatalog(const std::u16string& path,
                             const std::vector<std::pair<std::u16string, std::string>>& entries) {
        CatalogWriter writer;
        for (const auto& [name, content] : entries)
            if (writer.AddEntry(name, AsciiBytes(content)) < 0) return false;
        return writer.Write(path.c_str()) == 1;
    }

    // Everything a handle yields from its position on, read in pieces of 3 bytes.
    std::string ReadAll(int handle) {
        std::string out;
        char chunk[3];
        int n;
        while ((n = fm_.fmgRead(handle, chunk, sizeof chunk)) > 0) out.append(chunk, n);
        return out;
    }

    // Opens, reads whole and closes; "<none>" when the open fails.
    std::string Contents(const char16_t* name, int mode) {
        int h = fm_.fmgOpen(name, mode);
        if (h == -1) return "<none>";
        std::string out = ReadAll(h);
        fm_.fmgClose(h);
        return out;
    }

    static std::u16string CurrentDir() {
        char16_t buffer[kMaxPath] = {};
        DirGetCurrent(buffer, kMaxPath);
        return buffer;
    }

    TempDir dir_;
    DebugCapture debug_;
    fmgFileManagerClass fm_;
};
