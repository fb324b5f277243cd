// extract, end to end: pack -> list -> extract gives the folder back; unsafe names are refused.
#include <map>

#include "cli_fixture.h"

namespace {

using CliExtractTest = CliTest;

// Every file under folder, by its name relative to it ("\" separators), with its bytes.
void Files(const std::u16string& folder, const std::u16string& prefix, std::map<std::u16string, Bytes>& out) {
    void* listing = PlatDirOpen((folder + u"\\*").c_str());
    ASSERT_NE(nullptr, listing);
    PlatDirEntry entry;
    while (PlatDirNext(listing, &entry)) {
        const std::u16string name = entry.name;
        if (name == u"." || name == u"..") continue;
        if (entry.isDirectory) Files(folder + u"\\" + name, prefix + name + u"\\", out);
        else out[prefix + name] = ReadBytes(folder + u"\\" + name);
    }
    PlatDirClose(listing);
}

std::map<std::u16string, Bytes> Files(const std::u16string& folder) {
    std::map<std::u16string, Bytes> out;
    Files(folder, u"", out);
    return out;
}

TEST_F(CliExtractTest, PackListExtractGivesTheFolderBack) {
    Put(u"src\\Readme.txt", AsciiBytes("read me\r\n"));
    Put(u"src\\maps\\Level1.map", Bytes(3000, 0x5A));
    Put(u"src\\maps\\copy.map", Bytes(3000, 0x5A));
    Put(u"src\\sounds\\deep\\jump.wav", {0, 1, 2, 255});
    Put(u"src\\empty.dat", {});
    ProgramResult pack = Cli({u"pack", u"src", u"data.cat", u"--share-identical"});
    ASSERT_EQ(0, pack.exitCode) << pack.errors;

    ProgramResult list = Cli({u"list", u"data.cat"});
    ASSERT_EQ(0, list.exitCode);
    for (const char* name : {"Readme.txt", "maps\\Level1.map", "maps\\copy.map", "sounds\\deep\\jump.wav", "empty.dat"})
        EXPECT_TRUE(Contains(list.output, std::string(" ") + name + "\n"));
    EXPECT_TRUE(Contains(list.output, "shared maps\\copy.map") || Contains(list.output, "shared maps\\Level1.map"));

    ProgramResult extract = Cli({u"extract", u"data.cat", u"-C", u"out/here"});
    ASSERT_EQ(0, extract.exitCode) << extract.errors;
    EXPECT_EQ("", extract.errors);
    EXPECT_EQ(Files(At(u"src")), Files(At(u"out\\here")));
}

TEST_F(CliExtractTest, NamedFilesOnlyInTheCurrentFolderByDefault) {
    CatalogWriter w;
    w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    w.AddEntry(u"maps\\M.DAT", AsciiBytes("mike"));
    w.AddEntry(u"Z.TXT", AsciiBytes("zulu"));
    WriteCatalog(w, u"x.cat");
    ProgramResult result = Cli({u"extract", u"x.cat", u"maps/m.dat", u"z.txt"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ(AsciiBytes("mike"), ReadBytes(At(u"maps\\M.DAT")));
    EXPECT_EQ(AsciiBytes("zulu"), ReadBytes(At(u"Z.TXT")));
    EXPECT_FALSE(FileExistsForTest(At(u"A.TXT")));

    ProgramResult missing = Cli({u"extract", u"x.cat", u"A.TXT", u"nope.txt", u"-Cout"});
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_EQ("quillmend-cli: nope.txt: not in x.cat\n", missing.errors);
    EXPECT_FALSE(FileExistsForTest(At(u"out\\A.TXT")));  // nothing is written when a name is missing
}

TEST_F(CliExtractTest, RefusesNamesThatWouldLandOutsideTheFolder) {
    const struct {
        std::u16string name;
        const char* reason;
    } cases[] = {
        {u"..\\evil.txt", "name that climbs out of the folder (\"..\")"},
        {u"a\\..\\..\\evil.txt", "name that climbs out of the folder (\"..\")"},
        {u"C:\\evil.txt", "name with a drive or a ':'"},
        {u"\\evil.txt", "absolute name"},
    };
    for (const auto& c : cases) {
        CatalogWriter w;
        w.AddEntry(u"good.txt", AsciiBytes("fine"));
        w.AddEntry(c.name.c_str(), AsciiBytes("evil"));
        WriteCatalog(w, u"bad.cat");
        PlatCreateDir(At(u"inside").c_str());
        ProgramResult result = Cli({u"extract", u"bad.cat", u"-C", u"inside"});
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ("quillmend-cli: bad.cat: refusing to extract \"" + Narrow(c.name) + "\": " + c.reason + "\n",
                  result.errors);
        EXPECT_FALSE(FileExistsForTest(At(u"evil.txt")));
        EXPECT_FALSE(FileExistsForTest(At(u"inside\\good.txt")));  // refused before anything is written
        // Named alone, it is refused as well.
        EXPECT_EQ(1, Cli({u"extract", u"bad.cat", c.name, u"-C", u"inside"}).exitCode);
    }
    EXPECT_FALSE(FileExistsForTest(At(u"evil.txt")));
}

// A file already in the folder under another letter case is written over, as Windows would,
// and two entries whose names differ only in case end in one file holding the last one.
TEST_F(CliExtractTest, ExistingSpellingsAreKept) {
    Put(u"out\\maps\\level.map", AsciiBytes("earlier"));
    CatalogWriter w;
    w.AddEntry(u"MAPS\\LEVEL.MAP", AsciiBytes("new map"));
    w.AddEntry(u"Notes.txt", AsciiBytes("first"));
    w.AddEntry(u"NOTES.TXT", AsciiBytes("second"));
    WriteCatalog(w, u"x.cat");
    ProgramResult result = Cli({u"extract", u"x.cat", u"-C", u"out"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    const std::map<std::u16string, Bytes> expected = {{u"maps\\level.map", AsciiBytes("new map")},
                                                      {u"Notes.txt", AsciiBytes("second")}};
    EXPECT_EQ(expected, Files(At(u"out")));
    // Named, such a name gives the last of its entries too.
    ASSERT_EQ(0, Cli({u"extract", u"x.cat", u"notes.txt", u"-C", u"one"}).exitCode);
    const std::map<std::u16string, Bytes> last = {{u"NOTES.TXT", AsciiBytes("second")}};
    EXPECT_EQ(last, Files(At(u"one")));
}

TEST_F(CliExtractTest, AFileThatCannotBeWrittenIsNamedAsTheUserWritesIt) {
    Put(u"src\\maps\\Level1.map", AsciiBytes("level"));
    ASSERT_EQ(0, Cli({u"pack", u"src", u"data.cat"}).exitCode);
    Put(u"out\\here\\maps\\Level1.map\\in-the-way", AsciiBytes("a folder where the file goes"));
    ProgramResult result = Cli({u"extract", u"data.cat", u"-C", u"out/here"});
    EXPECT_EQ(1, result.exitCode);
    // The reason after the name is the system's, which differs between the platforms.
    EXPECT_EQ(0u, result.errors.rfind("quillmend-cli: out/here/maps/Level1.map: cannot be written", 0)) << result.errors;
}

// Names that Windows turns into a device or into another name, refused on every system (a
// catalog made on Linux is extracted on Windows too), each naming its entry.
TEST_F(CliExtractTest, RefusesWindowsDeviceNamesAndNamesEndingInADotOrASpace) {
    const char* device = "Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)";
    const char* trailing = "name ending in a dot or a space, which Windows drops";
    const struct {
        std::u16string name;
        const char* reason;
    } cases[] = {
        {u"NUL.TXT", device}, {u"sub\\AUX", device}, {u"COM1.TXT", device}, {u"lpt9", device},
        {u"con\\data.bin", device}, {u"trail.", trailing}, {u"sub \\x.txt", trailing},
    };
    for (const auto& c : cases) {
        CatalogWriter w;
        w.AddEntry(u"trail", AsciiBytes("kept"));
        w.AddEntry(c.name.c_str(), AsciiBytes("other"));
        WriteCatalog(w, u"names.cat");
        ProgramResult result = Cli({u"extract", u"names.cat", u"-C", u"out"});
        EXPECT_EQ(1, result.exitCode) << Narrow(c.name);
        EXPECT_EQ("quillmend-cli: names.cat: refusing to extract \"" + Narrow(c.name) + "\": " + c.reason + "\n",
                  result.errors);
        EXPECT_FALSE(FileExistsForTest(At(u"out\\trail"))) << Narrow(c.name);  // nothing is written
    }
}

}  // namespace
