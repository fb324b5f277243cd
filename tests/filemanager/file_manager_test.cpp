/*
 * Tests how the file manager finds, opens, reads, writes and lists files that are either loose on
 * disk or stored in registered catalogs. A typical test writes loose files and catalogs into the
 * temporary folder, registers the catalogs with fmgAddCatalog, and then goes through handles from
 * fmgOpen or fmgCreate. The mode argument and the catalogs-only switch decide which of the two
 * sources is searched. The tests also look at the handle and catalog lists and at the captured
 * debug texts, because what is reported, and when nothing is, is part of the expected behaviour.
 */
#include "filemanager/file_manager.h"

#include <gtest/gtest.h>

#include "catalog/catalog_file.h"
#include "file_manager_fixture.h"
#include "foundation/string_pool.h"

namespace {

class FileManagerTest : public FileManagerFixture {};

TEST_F(FileManagerTest, LooseFileShadowsStoredOneInModeZero) {
    ASSERT_TRUE(WriteBytes(u"X.TGA", AsciiBytes("loose")));
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"X.TGA", "stored"}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));

    // Mode 0 takes the loose file first, while mode 2 looks in catalogs alone. The lower-case name
    // finds both upper-case files.
    int loose = fm_.fmgOpen(u"x.tga", 0);
    int stored = fm_.fmgOpen(u"x.tga", 2);
    ASSERT_GE(loose, 0);
    ASSERT_NE(-1, stored);
    // The value of a handle tells its kind: loose handles stay below 65536, stored ones are
    // multiples of 65536.
    EXPECT_LT(loose, 65536);
    EXPECT_EQ(0, stored % 65536);
    EXPECT_NE(loose, stored);
    EXPECT_EQ("loose", ReadAll(loose));
    EXPECT_EQ("stored", ReadAll(stored));
    fm_.fmgClose(loose);
    fm_.fmgClose(stored);

    // The contents differ in length, 5 against 6 bytes, so the size shows which file was found.
    EXPECT_EQ(5, fm_.fmgGetSize(u"X.TGA", 0));
    EXPECT_EQ(6, fm_.fmgGetSize(u"X.TGA", 2));
    EXPECT_EQ(5, fm_.fmgGetSize(u"X.TGA", 9));  // any other mode behaves like 0
}

// A catalog whose record claims far more bytes than the file holds (here about 2 GiB for a
// stored file of 10 bytes): the size handed out is what the catalog file holds from the
// entry's offset, so no reader allocates for the claim.
TEST_F(FileManagerTest, StoredSizeIsWhatTheCatalogFileHolds) {
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"A.INI", "[S]\r\nK=1\r\n"}, {u"B.INI", "x"}}));
    Bytes bytes = ReadBytes(u"a.cat");
    const int64_t length = static_cast<int64_t>(bytes.size());
    // Record 0 follows the 24-byte header: offset, then size.
    const int32_t offset = static_cast<int32_t>(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | bytes[27] << 24);
    // Overwrites the size field, bytes 28 to 31, lowest byte first: F0, FF, FF, 7F, which claims
    // 2147483632 bytes.
    for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<unsigned char>(0x7FFFFFF0u >> (8 * i));
    ASSERT_TRUE(WriteBytes(u"a.cat", bytes));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));
    // The entry's data runs on to the end of the catalog file, so the result is more than its own
    // 10 bytes: it takes in the byte of B.INI, which was added after it.
    EXPECT_EQ(length - offset, fm_.fmgGetSize(u"A.INI", 2));
    EXPECT_EQ(1, fm_.fmgGetSize(u"B.INI", 2));
    const int handle = fm_.fmgOpen(u"A.INI", 2);
    ASSERT_NE(-1, handle);
    // Reading ends at the same bound as the reported size, so a buffer of fmgGetSize bytes holds
    // all that the handle yields.
    EXPECT_EQ(static_cast<size_t>(length - offset), ReadAll(handle).size());
    fm_.fmgClose(handle);
}

// Mode 1 searches loose files, mode 2 catalogs, mode 0 both. The catalogs-only switch removes the
// loose search even from modes 0 and 1, which leaves mode 1 nothing to search. A failed open is
// reported in modes 0 and 2 but stays silent in mode 1.
TEST_F(FileManagerTest, SearchModesAndTheirReports) {
    ASSERT_TRUE(WriteBytes(u"LOOSE.TXT", AsciiBytes("l")));
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"STORED.TGA", "st"}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));
    struct Case {
        const char16_t* name;
        int mode;
        int catalogsOnly;
        bool found;
        const char16_t* report;  // what fmgOpen reports, or null for nothing
    } cases[] = {
        {u"STORED.TGA", 1, 0, false, nullptr},
        {u"LOOSE.TXT", 2, 0, false, u"File LOOSE.TXT not found!"},
        {u"STORED.TGA", 0, 0, true, nullptr},
        {u"LOOSE.TXT", 0, 0, true, nullptr},
        {u"LOOSE.TXT", 1, 0, true, nullptr},
        {u"MISSING.TGA", 0, 0, false, u"File MISSING.TGA not found!"},
        {u"LOOSE.TXT", 0, 1, false, u"File LOOSE.TXT not found!"},
        {u"STORED.TGA", 0, 1, true, nullptr},
        {u"LOOSE.TXT", 1, 1, false, nullptr},
        {u"STORED.TGA", 1, 1, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name) + " mode " + std::to_string(c.mode) + " catalogsOnly " +
                     std::to_string(c.catalogsOnly));
        fm_.fmgSetCatalogsOnly(c.catalogsOnly);
        // The previous case may have left a report from its failed open.
        debug_.Clear();
        EXPECT_EQ(c.found ? 1 : 0, fm_.fmgExists(c.name, c.mode));
        // None of the files is empty, so a size of 0 can only mean that the name was not found.
        EXPECT_EQ(c.found, fm_.fmgGetSize(c.name, c.mode) > 0);
        EXPECT_TRUE(debug_.texts().empty());  // lookups that find nothing are silent
        int h = fm_.fmgOpen(c.name, c.mode);
        EXPECT_EQ(c.found, h != -1);
        // This also runs with -1 after a failed open, and the exact comparison below requires that
        // such a close adds no text.
        fm_.fmgClose(h);
        if (c.report) {
            EXPECT_EQ(std::vector<std::u16string>{c.report}, debug_.texts());
        } else {
            EXPECT_TRUE(debug_.texts().empty());
        }
    }
}

// Empty and null names are refused with the ordinary failure values, without the "not found" text
// that a real name would cause in modes 0 and 2.
TEST_F(FileManagerTest, EmptyNameFailsWithoutReport) {
    EXPECT_EQ(-1, fm_.fmgOpen(u"", 0));
    EXPECT_EQ(-1, fm_.fmgOpen(nullptr, 2));
    EXPECT_EQ(0, fm_.fmgExists(u"", 0));
    EXPECT_EQ(0, fm_.fmgGetSize(nullptr, 0));
    EXPECT_EQ(-1, fm_.fmgCreate(u""));
    EXPECT_TRUE(debug_.texts().empty());
}

// Catalogs are searched in the order they were registered and the first hit wins, so removing
// a.cat uncovers the entry of the same name in b.cat.
TEST_F(FileManagerTest, FirstRegisteredCatalogServes) {
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"X.TGA", "first"}}));
    ASSERT_TRUE(WriteCatalog(u"b.cat", {{u"X.TGA", "second"}, {u"Y.TGA", "only b"}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"b.cat"));
    EXPECT_EQ("first", Contents(u"X.TGA", 0));
    EXPECT_EQ("only b", Contents(u"y.tga", 0));
    fm_.fmgRemoveCatalog(u"a.cat");
    EXPECT_EQ("second", Contents(u"X.TGA", 0));
}

TEST_F(FileManagerTest, RegisteringTwiceCountsReferences) {
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"X.TGA", "x"}}));
    // Two spellings of one path that differ only in case must lead to the same catalog entry.
    const std::u16string path = dir_.Join(u"a.cat"), other = dir_.Join(u"A.CAT");
    ASSERT_EQ(1, fm_.fmgAddCatalog(path.c_str()));
    ASSERT_EQ(1, fm_.fmgAddCatalog(other.c_str()));
    ASSERT_EQ(1, fm_.catalogs.count);
    auto* catalog = static_cast<CatalogFile*>(fm_.catalogs.head->item);
    EXPECT_EQ(2, catalog->ReferenceCount());

    fm_.fmgRemoveCatalog(other.c_str());
    EXPECT_EQ(1, fm_.catalogs.count);
    // One reference is left, so the catalog pointer may still be read here. It is not touched
    // after the second removal, which takes the catalog off the list.
    EXPECT_EQ(1, catalog->ReferenceCount());
    EXPECT_EQ(1, fm_.fmgExists(u"X.TGA", 2));
    fm_.fmgRemoveCatalog(u"unregistered.cat");  // ignored
    EXPECT_EQ(1, fm_.catalogs.count);
    fm_.fmgRemoveCatalog(path.c_str());
    EXPECT_EQ(0, fm_.catalogs.count);
    EXPECT_EQ(0, fm_.fmgExists(u"X.TGA", 2));
}

// A missing file and a file with the wrong contents fail alike: 0 is returned, the name is
// reported, and nothing stays in the list.
TEST_F(FileManagerTest, CatalogThatDoesNotOpenIsNotRegistered) {
    ASSERT_TRUE(WriteBytes(u"bad.cat", AsciiBytes("not a catalog")));
    EXPECT_EQ(0, fm_.fmgAddCatalog(u"missing.cat"));
    EXPECT_TRUE(debug_.Saw(u"Error opening catalog file missing.cat!"));
    EXPECT_EQ(0, fm_.fmgAddCatalog(u"bad.cat"));
    EXPECT_TRUE(debug_.Saw(u"Error opening catalog file bad.cat!"));
    EXPECT_EQ(0, fm_.catalogs.count);
}

TEST_F(FileManagerTest, StoredFileHandleSeeksInCatalogOffsets) {
    // A filler entry sized so that the second entry's data begins at offset 1000.
    CatalogWriter probe;
    probe.AddEntry(u"FILL.BIN", "", 0);
    probe.AddEntry(u"DATA\\S.TGA", "", 0);
    // With empty entries the second one starts right where the directory ends. The real catalog
    // uses the same two names, so its directory has the same length, and a filler of 1000 minus
    // that length moves the second entry to 1000.
    const int64_t directoryEnd = probe.EntryOffset(1);
    // Guards the subtraction below, which would otherwise give a negative filler length.
    ASSERT_LT(directoryEnd, 1000);
    CatalogWriter writer;
    const std::string filler(static_cast<size_t>(1000 - directoryEnd), 'f');
    writer.AddEntry(u"FILL.BIN", filler.data(), static_cast<int32_t>(filler.size()));
    writer.AddEntry(u"DATA\\S.TGA", "0123456789abcdef", 16);
    ASSERT_EQ(1000, writer.EntryOffset(1));
    ASSERT_EQ(1, writer.Write(u"a.cat"));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));

    // The entry is stored as DATA\S.TGA, and a longer path that ends in this name finds it too.
    int h = fm_.fmgOpen(u"C:\\GAME\\DATA\\S.TGA", 0);
    ASSERT_NE(-1, h);
    EXPECT_EQ(0, h % 65536);
    // Offsets given from the start count from the entry's data, but the result is the position in
    // the catalog file: 1000 + 10 = 1010.
    EXPECT_EQ(1010, fm_.fmgSeek(h, 10, 0));
    EXPECT_EQ("abcdef", ReadAll(h));
    // ReadAll stopped at the end of the entry, 1000 + 16 = 1016, and 14 back from there is 1002,
    // where the digit '2' lies.
    EXPECT_EQ(1002, fm_.fmgSeek(h, -14, 1));
    char two[2];
    EXPECT_EQ(2, fm_.fmgRead(h, two, 2));
    EXPECT_EQ('2', two[0]);
    EXPECT_EQ(0, fm_.fmgWrite(h, "zz", 2));  // stored files are never written
    fm_.fmgClose(h);
    // A closed handle is no longer known, so reading, seeking and writing all give 0.
    EXPECT_EQ(0, fm_.fmgRead(h, two, 2));
    EXPECT_EQ(0, fm_.fmgSeek(h, 1, 0));
    EXPECT_EQ(0, fm_.fmgWrite(h, "zz", 2));
    fm_.fmgClose(h);  // not open: ignored
    EXPECT_EQ(0, fm_.fmgRead(-1, two, 2));
    EXPECT_EQ(0, fm_.handles.count);
}

// Two of the handles read from the same catalog, so this fails if they share one file position
// instead of each keeping its own.
TEST_F(FileManagerTest, InterleavedHandlesEachReadTheirOwnFile) {
    ASSERT_TRUE(WriteBytes(u"L.TXT", AsciiBytes("LLLLLLLLL")));
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"A.TGA", "aaaaaaaaa"}, {u"B.TGA", "bbbbbbbbb"}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));
    int handles[3] = {fm_.fmgOpen(u"A.TGA", 0), fm_.fmgOpen(u"L.TXT", 0), fm_.fmgOpen(u"B.TGA", 0)};
    std::string got[3];
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 3; ++i) {
            char piece[3];
            int n = fm_.fmgRead(handles[i], piece, 3);
            ASSERT_EQ(3, n);
            got[i].append(piece, 3);
        }
    EXPECT_EQ("aaaaaaaaa", got[0]);
    EXPECT_EQ("LLLLLLLLL", got[1]);
    EXPECT_EQ("bbbbbbbbb", got[2]);
    fm_.fmgClose(handles[1]);
    EXPECT_EQ(0, fm_.fmgSeek(handles[1], 0, 0));
    // The two stored handles are left open on purpose of the count; the fixture's fmgExit ends
    // them.
    EXPECT_EQ(2, fm_.handles.count);
}

TEST_F(FileManagerTest, CreateWritesUnderTheDataDirectory) {
    ASSERT_EQ(1, PlatCreateDir(u"data"));
    fm_.fmgSetDataDirectory(dir_.Join(u"data").c_str());
    int h = fm_.fmgCreate(u"new.bin");
    ASSERT_GE(h, 0);
    EXPECT_EQ(4, fm_.fmgWrite(h, "abcd", 4));
    // Two back from the end of 4 written bytes is position 2.
    EXPECT_EQ(2, fm_.fmgSeek(h, -2, 2));
    // Created files are shared with nobody while open.
    EXPECT_EQ(-1, fm_.fmgOpen(u"new.bin", 1));
    fm_.fmgClose(h);
    // Reads the file by its path under "data", independently of the manager, to show where it was
    // created.
    EXPECT_EQ(AsciiBytes("abcd"), ReadBytes(u"data\\new.bin"));
    EXPECT_EQ("abcd", Contents(u"new.bin", 1));

    debug_.Clear();
    // The folder "nowhere" does not exist, and creating a file does not create its folder.
    EXPECT_EQ(-1, fm_.fmgCreate(u"nowhere\\x.bin"));
    EXPECT_TRUE(debug_.Saw(u"Unable to create file nowhere\\x.bin!"));
}

TEST_F(FileManagerTest, CountAndListAcrossCatalogs) {
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"MAPS\\ONE.MAP", "1"}, {u"MAPS\\TWO.MAP", "2"}, {u"ROOT.MAP", "r"}}));
    ASSERT_TRUE(WriteCatalog(u"b.cat", {{u"MAPS\\THREE.MAP", "3"}, {u"MAPS\\X.TGA", "x"}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"b.cat"));
    // ONE and TWO come from a.cat and THREE from b.cat. ROOT.MAP lies in no folder and X.TGA has
    // another extension. Case is ignored in both arguments.
    EXPECT_EQ(3, fm_.fmgCountFiles(u"maps", u"map"));
    EXPECT_EQ(0, fm_.fmgCountFiles(u"other", u"map"));
    StringPool pool;
    pool.Allocate(1000);
    fm_.fmgListFiles(&pool, u"Maps", u"Map", 1);
    std::vector<std::u16string> names;
    for (pool.Rewind(); pool.HasCurrent(); pool.Next()) names.push_back(pool.Current());
    // The names arrive without folder and extension, catalog by catalog in the order of
    // registration.
    EXPECT_EQ((std::vector<std::u16string>{u"ONE", u"TWO", u"THREE"}), names);
}

// Removal does not wait for open files: it reports how many there are and then ends their handles,
// so a later read gives 0 although fmgClose was never called.
TEST_F(FileManagerTest, RemovingACatalogEndsItsOpenHandles) {
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"X.TGA", "xyz"}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));
    int h = fm_.fmgOpen(u"X.TGA", 2);
    ASSERT_NE(-1, h);
    fm_.fmgRemoveCatalog(u"a.cat");
    EXPECT_TRUE(debug_.Saw(u"Catalog file a.cat is still in use! (OpenFileCount = 1)"));
    char c;
    EXPECT_EQ(0, fm_.fmgRead(h, &c, 1));
    EXPECT_EQ(0, fm_.handles.count);
}

TEST_F(FileManagerTest, ExitClosesHandlesAndCatalogs) {
    ASSERT_TRUE(WriteBytes(u"L.TXT", AsciiBytes("l")));
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"X.TGA", "xyz"}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));
    ASSERT_NE(-1, fm_.fmgOpen(u"X.TGA", 0));
    ASSERT_NE(-1, fm_.fmgOpen(u"L.TXT", 0));
    // The fixture's TearDown calls fmgExit once more, so a second call with nothing left open has
    // to work.
    fm_.fmgExit();
    EXPECT_EQ(0, fm_.handles.count);
    EXPECT_EQ(0, fm_.catalogs.count);
    // The missing report shows that the stored file was closed before its catalog was dropped,
    // unlike in the removal test above.
    EXPECT_FALSE(debug_.Saw(u"Catalog file a.cat is still in use! (OpenFileCount = 1)"));
    // The loose file's descriptor is closed: a writer may open it again.
    int w = PlatFileOpen(u"L.TXT", kPlatWrite, kPlatDenyAll);
    EXPECT_GE(w, 0);
    PlatFileClose(w);
}

}  // namespace
