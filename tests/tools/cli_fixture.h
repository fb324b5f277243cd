// Shared pieces of the end-to-end tests: a fresh folder, the real quillmend-cli run in it, and
// small helpers for folders of files and UTF-16 text files.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "foundation/utf16le.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include "support/test_files.h"

class CliTest : public ::testing::Test {
protected:
    ProgramResult Cli(const std::vector<std::u16string>& args) {
        return RunProgram(BuiltProgram(u"quillmend-cli"), args, dir.path());
    }

    std::u16string At(const std::u16string& name) const { return dir.Join(name); }

    // Writes a file under the folder, creating the folders above it.
    void Put(const std::u16string& name, const Bytes& bytes) {
        for (size_t cut = name.find(u'\\'); cut != std::u16string::npos; cut = name.find(u'\\', cut + 1))
            PlatCreateDir(At(name.substr(0, cut)).c_str());
        ASSERT_TRUE(WriteBytes(At(name), bytes)) << Narrow(name);
    }

    void WriteCatalog(const CatalogWriter& writer, const std::u16string& name) {
        ASSERT_EQ(1, writer.Write(At(name).c_str())) << Narrow(name);
    }

    TempDir dir;
};

// A path with "/" separators: the POSIX form, for programs other than ours (strace).
inline std::u16string NativeForm(std::u16string path) {
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    return path;
}

// Files in folder (not below it), by name, as a set.
inline std::set<std::u16string> Names(const std::u16string& folder) {
    const std::vector<std::u16string> names = FileNamesIn(folder);
    return std::set<std::u16string>(names.begin(), names.end());
}

// The text of a UTF-16LE file the program wrote, without its byte-order mark.
inline std::u16string ReadUtf16Text(const std::u16string& path) {
    const Bytes bytes = ReadBytes(path);
    if (bytes.size() < 2) return std::u16string();
    return DecodeUtf16Le(bytes.data() + 2, bytes.size() - 2, Utf16LeZero::kIsText);
}

// Whether text contains part, with a readable failure message.
inline ::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" does not contain \"" << part << "\"";
}
