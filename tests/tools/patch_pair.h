// The old and new catalogs the patch tests share: one entry unchanged, one changed, one sharing
// the changed one's data, one unchanged in a subfolder, one added, one removed.
#pragma once

#include "cli_fixture.h"
#include "patch/create_support.h"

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

    // Diff lists that exist (holding KEEP.TXT) but that a run cannot replace, each as written on
    // the command line: one whose temporary name ("<list>.tmp") is too long for a path, and
    // one beside which every temporary name is taken.
    std::vector<std::u16string> ListsThatCannotBeReplaced() {
        const std::u16string first(100, u'a'), second(100, u'b');
        PlatCreateDir(At(first).c_str());
        PlatCreateDir(At(first + u"\\" + second).c_str());
        const std::u16string longList = first + u"\\" + second + u"\\" + std::u16string(50, u'c') + u".lst";
        Put(longList, DiffListBytes({u"KEEP.TXT"}));
        Put(u"taken.lst", DiffListBytes({u"KEEP.TXT"}));
        Put(u"taken.lst.tmp", {});
        for (int i = 1; i < 100; ++i) Put(u"taken.lst." + U16(std::to_string(i)) + u".tmp", {});
        return {longList, u"taken.lst"};
    }

    // A run given one of those lists: status 1, the line naming the list, nothing on stdout and
    // the old list kept.
    void ExpectListRefused(const ProgramResult& result, const std::u16string& list) {
        EXPECT_EQ(1, result.exitCode) << Narrow(list);
        EXPECT_EQ("quillmend-cli: " + Narrow(list) +
                      ": not written: no temporary file could be created beside it (a read-only folder, or a path too "
                      "long for the temporary name); the list is as it was\n",
                  result.errors);
        EXPECT_EQ("", result.output);
        EXPECT_EQ(DiffListBytes({u"KEEP.TXT"}), ReadBytes(At(list)));
    }

    Bytes oldBytes, newBytes;
};
