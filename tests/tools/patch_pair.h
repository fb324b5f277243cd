// The old and new catalogs the patch tests share: one entry unchanged, one changed, one sharing
// the changed one's data, one unchanged in a subfolder, one added, one removed.
#pragma once

#include "cli_fixture.h"

inline CatalogWriter OldCatalog() {
    CatalogWriter w;
    w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    w.AddEntry(u"B.TXT", AsciiBytes("bravo-old"));
    w.AddEntry(u"GONE.TXT", AsciiBytes("removed"));
    w.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mike"));
    return w;
}

inline CatalogWriter NewCatalog() {
    CatalogWriter w;
    w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    const int b = w.AddEntry(u"B.TXT", AsciiBytes("bravo-new!"));
    w.AddSharedEntry(u"C.TXT", b, 2, 3);
    w.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mike"));
    w.AddEntry(u"D\\E.DAT", AsciiBytes("echo"));
    return w;
}

// A test folder with game\DATA.CAT (the old catalog) and new.cat.
class PatchPairTest : public CliTest {
protected:
    void SetUp() override {
        ASSERT_EQ(1, PlatCreateDir(At(u"game").c_str()));
        WriteCatalog(OldCatalog(), u"game\\DATA.CAT");
        WriteCatalog(NewCatalog(), u"new.cat");
        oldBytes = ReadBytes(At(u"game\\DATA.CAT"));
        newBytes = ReadBytes(At(u"new.cat"));
    }

    // Creates game\update.pat with the CLI.
    void CreatePatch() {
        ProgramResult result = Cli({u"create", u"game/DATA.CAT", u"new.cat", u"game/update.pat"});
        ASSERT_EQ(0, result.exitCode) << result.errors;
    }

    Bytes oldBytes, newBytes;
};
