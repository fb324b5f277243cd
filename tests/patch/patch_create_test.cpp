#include "patch/patch_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalog_file.h"
#include "catalog/catalog_writer.h"
#include "create_support.h"
#include "foundation/format.h"
#include "foundation/linked_list.h"
#include "foundation/paths.h"
#include "patch/diff_update.h"
#include "patch/patch_apply.h"
#include "patch/patch_format.h"
#include "patch/patch_signature.h"
#include "patch/signing_key.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

using Names = std::vector<std::u16string>;

// The text of a UTF-16LE file after its mark; "(no mark)" when it has none.
std::u16string ReadText(const std::u16string& path) {
    const Bytes bytes = ReadBytes(path);
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) return u"(no mark)";
    std::u16string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) out += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return out;
}

// Lines of a text ending each line with CR LF.
Names SplitLines(const std::u16string& text) {
    Names out;
    size_t start = 0;
    for (size_t at; (at = text.find(u"\r\n", start)) != std::u16string::npos; start = at + 2)
        out.push_back(text.substr(start, at - start));
    if (start < text.size()) out.push_back(text.substr(start) + u"(no line end)");
    return out;
}

// The names in the current folder.
std::set<std::u16string> FolderNames() {
    std::set<std::u16string> out;
    void* listing = PlatDirOpen(u"*");
    PlatDirEntry entry;
    while (listing && PlatDirNext(listing, &entry)) {
        std::u16string name = entry.name;
        if (name != u"." && name != u"..") out.insert(name);
    }
    PlatDirClose(listing);
    return out;
}

// 1 when text has the form "Www Mmm dd hh:mm:ss yyyy" (day padded with a blank).
bool IsTimeText(const std::u16string& t) {
    static const std::u16string days = u"SunMonTueWedThuFriSat";
    static const std::u16string months = u"JanFebMarAprMayJunJulAugSepOctNovDec";
    auto digit = [&](size_t i) { return t[i] >= u'0' && t[i] <= u'9'; };
    if (t.size() != 24) return false;
    const size_t day = days.find(t.substr(0, 3)), month = months.find(t.substr(4, 3));
    return day != std::u16string::npos && day % 3 == 0 && month != std::u16string::npos && month % 3 == 0 &&
           t[3] == u' ' && t[7] == u' ' && (t[8] == u' ' || digit(8)) && digit(9) && t[10] == u' ' &&
           digit(11) && digit(12) && t[13] == u':' && digit(14) && digit(15) && t[16] == u':' && digit(17) &&
           digit(18) && t[19] == u' ' && digit(20) && digit(21) && digit(22) && digit(23);
}

Bytes Truncated(Bytes bytes, size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

Bytes WithLastByte(Bytes bytes, unsigned char value) {
    bytes.back() = value;
    return bytes;
}

class PatchCreateTest : public ::testing::Test {
protected:
    TempDir temp;
    FileManagerScope files;

    // The pair most tests use. Source: grass, level1, old. Destination: grass unchanged, level1
    // with its last byte changed, a part shared inside grass, a new file, an empty new file and
    // old with another size.
    const Bytes grass = Filled(100, 1), level1 = Filled(50, 2), old = Filled(30, 3);
    const Bytes level1New = WithLastByte(level1, static_cast<unsigned char>(level1.back() ^ 1));
    const Bytes added = Filled(20, 4), oldNew = Filled(31, 3);
    Bytes source, destination;

    void WritePair() {
        CatalogWriter s;
        s.AddEntry(u"textures\\grass.tga", grass);
        s.AddEntry(u"maps\\level1.map", level1);
        s.AddEntry(u"old.txt", old);
        source = WriteCatalog(s, u"src.cat");
        CatalogWriter d;
        d.AddEntry(u"textures\\grass.tga", grass);
        d.AddEntry(u"Maps\\Level1.map", level1New);
        d.AddSharedEntry(u"textures\\part.tga", 0, 10, 20);
        d.AddEntry(u"new.txt", added);
        d.AddEntry(u"empty.txt", Bytes{});
        d.AddEntry(u"OLD.TXT", oldNew);
        destination = WriteCatalog(d, u"dst.cat");
        ASSERT_FALSE(source.empty());
        ASSERT_FALSE(destination.empty());
    }

    int Create(const std::u16string& diff) {
        return CreatePatchFile(u"src.cat", u"dst.cat", u"update.pat", diff.c_str());
    }

    // The report's lines after the time line, which is checked by its form.
    Names ReportAfterTime(const std::u16string& path = u"update.out") {
        Names lines = SplitLines(ReadText(path));
        const std::u16string prefix = u"Current time and date = ";
        if (lines.empty() || lines[0].compare(0, prefix.size(), prefix) != 0 ||
            !IsTimeText(lines[0].substr(prefix.size()))) {
            ADD_FAILURE() << "time line: " << (lines.empty() ? "(none)" : Narrow(lines[0]));
            return lines;
        }
        lines.erase(lines.begin());
        return lines;
    }

    static Names ReportHead(int fileCount, int dataSize) {
        return {u"Source filename       = src.cat", u"Destination filename  = dst.cat",
                u"Patch filename        = update.pat",
                u"Number of files       = " + U16(std::to_string(fileCount)),
                u"Total size            = " + U16(std::to_string(dataSize)), u"List of changed files:"};
    }

    static Names Concat(Names a, const Names& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(PatchCreateTest, WritesUnchangedChangedAndSharedRecordsTheReportAndTheDiffList) {
    WritePair();
    ASSERT_EQ(Create(u"diff.lst"), 1);

    // The empty new file is a Changed record of 8 bytes: code 1 and size 0.
    const Bytes expected = PatchBytes(destination, u"src")
                               .Unchanged(u"TEXTURES\\GRASS.TGA", grass)
                               .Changed(level1New)
                               .Shared()
                               .Changed(added)
                               .Changed(Bytes{})
                               .Changed(oldNew)
                               .Verified(destination);
    EXPECT_EQ(ReadBytes(u"update.pat"), expected);

    EXPECT_EQ(ReportAfterTime(),
              Concat(ReportHead(6, 100 + 50 + 20 + 0 + 31),
                     {u"     1: MAPS\\LEVEL1.MAP", u"     2: NEW.TXT", u"     3: EMPTY.TXT", u"     4: OLD.TXT",
                      u"Patch file successfully created!"}));
    EXPECT_EQ(ReadBytes(u"diff.lst"), DiffListBytes({u"MAPS\\LEVEL1.MAP", u"NEW.TXT", u"EMPTY.TXT", u"OLD.TXT"}));
    EXPECT_EQ(FolderNames(), (std::set<std::u16string>{u"src.cat", u"dst.cat", u"update.pat", u"update.out",
                                                       u"diff.lst"}));
}

TEST_F(PatchCreateTest, AllUnchangedPatchHasTheSizeOfItsNames) {
    CatalogWriter s;
    s.AddEntry(u"a\\one.tga", Filled(300, 1));
    s.AddEntry(u"two.tga", Filled(0, 2));
    s.AddEntry(u"b\\three.map", Filled(5000, 3));
    source = WriteCatalog(s, u"src.cat");
    destination = WriteCatalog(s, u"dst.cat");
    ASSERT_EQ(Create(u""), 1);

    // The records, then the trailer: its head and foot and one entry per Unchanged record.
    const int64_t d = FirstDataOffset(destination) - 24;
    EXPECT_EQ(static_cast<int64_t>(ReadBytes(u"update.pat").size()), 552 + d + 524 * 3 + 72 + 24 * 3);
    EXPECT_EQ(ReadBytes(u"update.pat"), PatchBytes(destination, u"src")
                                            .Unchanged(u"A\\ONE.TGA", Filled(300, 1))
                                            .Unchanged(u"TWO.TGA", Filled(0, 2))
                                            .Unchanged(u"B\\THREE.MAP", Filled(5000, 3))
                                            .Verified(destination));
    EXPECT_EQ(ReportAfterTime(), Concat(ReportHead(3, 5300), {u"Patch file successfully created!"}));
    // An empty diff list path: nothing is read or written for it.
    EXPECT_EQ(FolderNames(), (std::set<std::u16string>{u"src.cat", u"dst.cat", u"update.pat", u"update.out"}));
}

TEST_F(PatchCreateTest, ForcedNamesAreChangedWhateverTheirBytes) {
    WritePair();
    // A lower-case name, a name the destination does not hold, a name whose entry now shares data.
    ASSERT_TRUE(WriteBytes(u"diff.lst", AsciiBytes("textures\\grass.tga\r\nGONE.TGA\r\ntextures\\part.tga\r\n")));
    ASSERT_EQ(Create(u"diff.lst"), 1);

    EXPECT_EQ(ReadBytes(u"update.pat"), PatchBytes(destination, u"src")
                                            .Changed(grass)
                                            .Changed(level1New)
                                            .Shared()
                                            .Changed(added)
                                            .Changed(Bytes{})
                                            .Changed(oldNew)
                                            .Verified(destination));
    // GONE.TGA and the shared part are no longer listed.
    EXPECT_EQ(ReadBytes(u"diff.lst"),
              DiffListBytes({u"TEXTURES\\GRASS.TGA", u"MAPS\\LEVEL1.MAP", u"NEW.TXT", u"EMPTY.TXT", u"OLD.TXT"}));
}

TEST_F(PatchCreateTest, DiffListWhoseThirdLineIsEmptyForcesTwoNames) {
    CatalogWriter s;
    for (const char16_t* name : {u"A.TGA", u"B.TGA", u"C.TGA", u"D.TGA"}) s.AddEntry(name, Filled(8, name[0]));
    source = WriteCatalog(s, u"src.cat");
    destination = WriteCatalog(s, u"dst.cat");
    ASSERT_TRUE(WriteBytes(u"diff.lst", TextFileBytes(u"a.tga\nB.TGA\n\nC.TGA\n")));
    ASSERT_EQ(Create(u"diff.lst"), 1);

    EXPECT_EQ(ReadBytes(u"update.pat"), PatchBytes(destination, u"src")
                                            .Changed(Filled(8, u'A'))
                                            .Changed(Filled(8, u'B'))
                                            .Unchanged(u"C.TGA", Filled(8, u'C'))
                                            .Unchanged(u"D.TGA", Filled(8, u'D'))
                                            .Verified(destination));
    EXPECT_EQ(ReadBytes(u"diff.lst"), DiffListBytes({u"A.TGA", u"B.TGA"}));
}

// Two records bearing one name: the directory length comes from record 0 and each record's
// data from its own offset, so the patch rebuilds the destination.
TEST_F(PatchCreateTest, RepeatedNamesAreReadByTheirOwnRecords) {
    const Bytes first = Filled(40, 7), second = Filled(25, 8);
    CatalogWriter s;
    s.AddEntry(u"A.TGA", first);
    s.AddEntry(u"B.TGA", Filled(3, 9));
    source = WriteCatalog(s, u"DATA.CAT");
    CatalogWriter d;
    d.AddEntry(u"A.TGA", first);   // the name tree finds record 2 for A.TGA first
    d.AddEntry(u"B.TGA", Filled(3, 9));
    d.AddEntry(u"A.TGA", second);
    d.AddEntry(u"C.TGA", Filled(5, 10));
    destination = WriteCatalog(d, u"dst.cat");
    {
        CatalogFile check(u"dst.cat");
        ASSERT_EQ(check.SelectRecord(0), 1);
        ASSERT_EQ(check.FileName(0), std::u16string(u"A.TGA"));
        CatalogEntryHandle* found = check.OpenEntry();
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->size, 25) << "fixture: the tree should find record 2 first";
        check.CloseEntry(found);
    }
    ASSERT_EQ(CreatePatchFile(u"DATA.CAT", u"dst.cat", u"update.pat", u"diff.lst"), 1);
    EXPECT_EQ(ReadBytes(u"update.pat"), PatchBytes(destination, u"DATA")
                                            .Unchanged(u"A.TGA", first)
                                            .Unchanged(u"B.TGA", Filled(3, 9))
                                            .Changed(second)
                                            .Changed(Filled(5, 10))
                                            .Verified(destination));
    EXPECT_EQ(ReadBytes(u"diff.lst"), DiffListBytes({u"A.TGA", u"C.TGA"}));

    ASSERT_EQ(ApplyPatchFile(u"update.pat", u""), 1);
    EXPECT_EQ(ReadBytes(u"DATA.CAT"), destination);
}

// Entries of several pieces: one byte changed in the last piece, a new size, and unchanged.
TEST_F(PatchCreateTest, EntriesLongerThanAPieceAreWrittenWhole) {
    const int big = EntryBuffers::kPiece * 3 + 17;
    const Bytes one = Filled(big, 1), two = Filled(big, 2), three = Filled(big, 3);
    Bytes oneNew = one;
    oneNew[big - 5] ^= 0x10;
    const Bytes twoNew = Filled(big + 100, 2);
    CatalogWriter s, d;
    s.AddEntry(u"one.dat", one);
    s.AddEntry(u"two.dat", two);
    s.AddEntry(u"three.dat", three);
    d.AddEntry(u"one.dat", oneNew);
    d.AddEntry(u"two.dat", twoNew);
    d.AddEntry(u"three.dat", three);
    source = WriteCatalog(s, u"src.cat");
    destination = WriteCatalog(d, u"dst.cat");
    ASSERT_EQ(Create(u""), 1);
    EXPECT_EQ(ReadBytes(u"update.pat"),
              PatchBytes(destination, u"src").Changed(oneNew).Changed(twoNew).Unchanged(u"THREE.DAT", three).Verified(destination));
}

TEST_F(PatchCreateTest, ReportLiesBesideThePatchWithTheExtensionOut) {
    WritePair();
    ASSERT_EQ(CreatePatchFile(u"src.cat", u"dst.cat", u"update", u""), 1);
    EXPECT_TRUE(FileExistsForTest(u"update.out"));
    EXPECT_EQ(SplitLines(ReadText(u"update.out")).back(), u"Patch file successfully created!");
    EXPECT_FALSE(ReadBytes(u"update").empty());
    ASSERT_EQ(PlatCreateDir(u"out"), 1);
    ASSERT_EQ(CreatePatchFile(u"src.cat", u"dst.cat", u"out\\update.pat", u""), 1);
    EXPECT_EQ(SplitLines(ReadText(u"out\\update.out")).back(), u"Patch file successfully created!");
}

// ---------------------------------------------------------------------------------------------
// Failures

class PatchCreateFailureTest : public PatchCreateTest {
protected:
    const Bytes oldPatch = AsciiBytes("old patch"), oldReport = AsciiBytes("old report");
    const Bytes oldDiff = TextFileBytes(u"OLD.TXT\nKEPT.TGA\n");

    // Files from an earlier run, which a failure before the report must leave as they are.
    void WriteEarlierRun() {
        ASSERT_TRUE(WriteBytes(u"update.pat", oldPatch));
        ASSERT_TRUE(WriteBytes(u"update.out", oldReport));
        ASSERT_TRUE(WriteBytes(u"diff.lst", oldDiff));
    }

    void ExpectEarlierRunUntouched() {
        EXPECT_EQ(ReadBytes(u"update.pat"), oldPatch);
        EXPECT_EQ(ReadBytes(u"update.out"), oldReport);
        EXPECT_EQ(ReadBytes(u"diff.lst"), oldDiff);
    }
};

TEST_F(PatchCreateFailureTest, CatalogsThatDoNotOpenWriteNothing) {
    WritePair();
    WriteEarlierRun();
    const std::set<std::u16string> before = FolderNames();
    ASSERT_TRUE(WriteBytes(u"junk.cat", AsciiBytes("not a catalog at all, not at all")));

    EXPECT_EQ(CreatePatchFile(u"missing.cat", u"dst.cat", u"update.pat", u"diff.lst"), 0);
    EXPECT_EQ(CreatePatchFile(u"junk.cat", u"dst.cat", u"update.pat", u"diff.lst"), 0);
    EXPECT_EQ(CreatePatchFile(u"src.cat", u"junk.cat", u"update.pat", u"diff.lst"), 0);
    EXPECT_EQ(CreatePatchFile(u"src.cat", u"missing.cat", u"update.pat", u"diff.lst"), 0);
    ExpectEarlierRunUntouched();
    std::set<std::u16string> after = before;
    after.insert(u"junk.cat");
    EXPECT_EQ(FolderNames(), after);
}

// A destination (or source) file beyond the 32 bits a patch gives the destination's size in:
// refused before the patch is created, the earlier run's files as they were.
TEST_F(PatchCreateFailureTest, CatalogBeyondTheFormatsLimitsWritesNothing) {
    WritePair();
    WriteEarlierRun();
    const int64_t size = (int64_t{1} << 31) + 16;
    if (!WriteSparseFile(temp.Join(u"big.cat"), size, "Z", std::string(destination.begin(), destination.end())))
        GTEST_SKIP() << "no sparse file here";
    EXPECT_EQ(0, CreatePatchFile(u"src.cat", u"big.cat", u"update.pat", u"diff.lst"));
    ExpectEarlierRunUntouched();
    EXPECT_EQ(0, CreatePatchFile(u"big.cat", u"dst.cat", u"update.pat", u"diff.lst"));
    ExpectEarlierRunUntouched();
    EXPECT_EQ(size, GetDiskFileLength(u"big.cat"));
}

// At exactly 2147483647 bytes a catalog is within the format's limits: a source that long is
// read and the patch made; a destination that long is judged by its layout (the hole after its
// last entry's data), not refused for its size.
TEST_F(PatchCreateFailureTest, CatalogsOfExactlyTheFormatsLimitAreRead) {
    WritePair();
    const int64_t size = INT32_MAX;
    if (!WriteSparseFile(temp.Join(u"big.cat"), size, "Z", std::string(source.begin(), source.end())))
        GTEST_SKIP() << "no sparse file here";
    EXPECT_EQ(1, CreatePatchFile(u"big.cat", u"dst.cat", u"update.pat", u"diff.lst"));

    ASSERT_TRUE(WriteSparseFile(temp.Join(u"big.cat"), size, "Z", std::string(destination.begin(), destination.end())));
    PatchCreateOutcome outcome;
    EXPECT_EQ(0, CreatePatchFile(u"src.cat", u"big.cat", u"update.pat", u"diff.lst", PatchCreateOptions{}, &outcome));
    EXPECT_EQ(FormatString(u"a patch cannot rebuild the destination exactly: %d bytes follow the last entry's data",
                           size - static_cast<int64_t>(destination.size())),
              outcome.failure);
}

TEST_F(PatchCreateFailureTest, NegativeEntrySizeFailsWithoutWriting) {
    WritePair();
    WriteEarlierRun();
    Bytes damaged = destination;
    WriteLe32(damaged.data() + 28, -1);  // record 0's size
    ASSERT_TRUE(WriteBytes(u"damaged.cat", damaged));
    EXPECT_EQ(CreatePatchFile(u"src.cat", u"damaged.cat", u"update.pat", u"diff.lst"), 0);
    EXPECT_EQ(CreatePatchFile(u"damaged.cat", u"dst.cat", u"update.pat", u"diff.lst"), 0);
    ExpectEarlierRunUntouched();

    CatalogFile catalog(u"dst.cat"), empty;
    LinkedList forced;
    EntryBuffers buffers;
    EXPECT_EQ(IsEntryChanged(u"OLD.TXT", u"TXT", DestinationEntry{&catalog, 24, -1}, catalog, forced, buffers),
              EntryChange::kError);
}

TEST_F(PatchCreateFailureTest, PatchThatCannotBeCreatedWritesNothing) {
    WritePair();
    WriteEarlierRun();
    ASSERT_EQ(CreatePatchFile(u"src.cat", u"dst.cat", u"nofolder\\update.pat", u"diff.lst"), 0);
    ASSERT_EQ(PlatCreateDir(u"folder.pat"), 1);
    ASSERT_EQ(CreatePatchFile(u"src.cat", u"dst.cat", u"folder.pat", u"diff.lst"), 0);
    ExpectEarlierRunUntouched();
    EXPECT_FALSE(FileExistsForTest(u"folder.out"));
}

TEST_F(PatchCreateFailureTest, DestinationWithoutEntriesLeavesTheEarlierFiles) {
    WritePair();
    WriteEarlierRun();
    CatalogWriter none;
    ASSERT_FALSE(WriteCatalog(none, u"none.cat").empty());
    EXPECT_EQ(CreatePatchFile(u"src.cat", u"none.cat", u"update.pat", u"diff.lst"), 0);
    ExpectEarlierRunUntouched();
    EXPECT_EQ(FolderNames(), (std::set<std::u16string>{u"src.cat", u"dst.cat", u"none.cat", u"update.pat",
                                                       u"update.out", u"diff.lst"}));
}

TEST_F(PatchCreateFailureTest, EightBitDestinationIsRefused) {
    WritePair();
    WriteEarlierRun();
    CatalogWriter legacy(CatalogWriter::Layout::kLegacy);
    legacy.AddEntry(u"old.txt", oldNew);
    ASSERT_FALSE(WriteCatalog(legacy, u"legacy.cat").empty());
    EXPECT_EQ(CreatePatchFile(u"src.cat", u"legacy.cat", u"update.pat", u"diff.lst"), 0);
    ExpectEarlierRunUntouched();
}

TEST_F(PatchCreateFailureTest, FailuresSayWhy) {
    WritePair();
    ASSERT_TRUE(WriteBytes(u"junk.cat", AsciiBytes("not a catalog at all, not at all")));
    ASSERT_FALSE(WriteCatalog(CatalogWriter(), u"none.cat").empty());
    CatalogWriter legacy(CatalogWriter::Layout::kLegacy);
    legacy.AddEntry(u"old.txt", oldNew);
    ASSERT_FALSE(WriteCatalog(legacy, u"legacy.cat").empty());
    ASSERT_TRUE(WriteBytes(u"short.cat", Truncated(destination, 1)));
    const struct {
        const char16_t* source;
        const char16_t* destination;
        const char16_t* patch;
        std::u16string failure;
    } cases[] = {
        {u"missing.cat", u"dst.cat", u"update.pat", u"the source catalog does not exist"},
        {u"junk.cat", u"dst.cat", u"update.pat", u"the source catalog: not a catalog, or its directory is damaged"},
        {u"src.cat", u"junk.cat", u"update.pat",
         u"the destination catalog: not a catalog, or its directory is damaged"},
        {u"src.cat", u"legacy.cat", u"update.pat",
         u"the destination is an 8-bit-layout catalog, which a patch cannot rebuild"},
        {u"src.cat", u"dst.cat", u"nofolder\\update.pat", u"unable to create the patch file"},
        {u"src.cat", u"none.cat", u"update.pat", u"the destination catalog has no entries"},
        {u"src.cat", u"short.cat", u"update.pat",
         u"a patch cannot rebuild the destination exactly: entry 5 (OLD.TXT) runs to byte 491, past the end of the "
         u"file (490 bytes)"},
    };
    for (const auto& c : cases) {
        PatchCreateOutcome outcome;
        outcome.failure = u"(not set)";
        EXPECT_EQ(CreatePatchFile(c.source, c.destination, c.patch, u"", PatchCreateOptions{}, &outcome), 0)
            << Narrow(c.failure);
        EXPECT_EQ(outcome.failure, c.failure);
    }
    PatchCreateOutcome outcome;
    outcome.failure = u"(not set)";
    EXPECT_EQ(CreatePatchFile(u"src.cat", u"dst.cat", u"update.pat", u"", PatchCreateOptions{}, &outcome), 1);
    EXPECT_EQ(outcome.failure, u"");
}

// A destination that a patch would not rebuild byte for byte: the failure names the entry and
// the fault, and the patch, the report and the diff list of the earlier run are untouched.
TEST_F(PatchCreateFailureTest, DestinationAPatchCannotRebuildIsRefused) {
    WritePair();
    WriteEarlierRun();
    Bytes gap = destination;
    gap.push_back(0);  // the last entry one byte further on, after a byte of nothing
    // OLD.TXT's record: offset, size and name length, then the name.
    const Bytes name = Utf16Bytes(u"OLD.TXT");
    const size_t lastRecord =
        static_cast<size_t>(std::search(gap.begin(), gap.end(), name.begin(), name.end()) - gap.begin()) - 12;
    ASSERT_EQ(ReadLe32(gap.data() + lastRecord), static_cast<int32_t>(destination.size() - oldNew.size()));
    WriteLe32(gap.data() + lastRecord, static_cast<int32_t>(destination.size() - oldNew.size() + 1));
    ASSERT_TRUE(WriteBytes(u"dst.cat", gap));

    PatchCreateOutcome outcome;
    EXPECT_EQ(CreatePatchFile(u"src.cat", u"dst.cat", u"update.pat", u"diff.lst", PatchCreateOptions{}, &outcome), 0);
    ExpectEarlierRunUntouched();
    EXPECT_EQ(Narrow(outcome.failure),
              Narrow(u"a patch cannot rebuild the destination exactly: entry 5 (OLD.TXT) starts at byte " +
                     U16(std::to_string(destination.size() - oldNew.size() + 1)) +
                     u", but the data before it ends at byte " + U16(std::to_string(destination.size() - oldNew.size()))));
    EXPECT_EQ(FolderNames(), (std::set<std::u16string>{u"src.cat", u"dst.cat", u"update.pat", u"update.out",
                                                       u"diff.lst"}));
}

// A source entry shorter than its size ends the run after the records before it, a destination
// entry cut short is a catalog no patch rebuilds: either way the patch, the report and the diff
// list of the earlier run stay as they were, and no temporary file is left.
TEST_F(PatchCreateFailureTest, ShortEntryLeavesTheEarlierFiles) {
    struct Case {
        const char* label;
        bool truncateDestination;
        std::u16string failure;
    };
    for (const Case& c : {Case{"destination", true, u"a patch cannot rebuild the destination exactly: entry 2 (TAIL.TGA)"},
                          Case{"source", false, u"unable to read all of TAIL.TGA from the catalogs"}}) {
        SCOPED_TRACE(c.label);
        const Bytes tail = Filled(64, 5);
        CatalogWriter s;
        s.AddEntry(u"same.tga", grass);
        s.AddEntry(u"maps\\level1.map", level1);
        s.AddEntry(u"tail.tga", tail);
        CatalogWriter d;
        d.AddEntry(u"same.tga", grass);
        d.AddEntry(u"maps\\level1.map", level1New);
        d.AddEntry(u"tail.tga", WithLastByte(tail, 0));
        source = WriteCatalog(s, u"src.cat");
        destination = WriteCatalog(d, u"dst.cat");
        if (c.truncateDestination)
            ASSERT_TRUE(WriteBytes(u"dst.cat", Truncated(destination, 1)));
        else
            ASSERT_TRUE(WriteBytes(u"src.cat", Truncated(source, 1)));
        WriteEarlierRun();

        PatchCreateOutcome outcome;
        EXPECT_EQ(CreatePatchFile(u"src.cat", u"dst.cat", u"update.pat", u"diff.lst", PatchCreateOptions{}, &outcome),
                  0);
        ExpectEarlierRunUntouched();
        EXPECT_EQ(Narrow(outcome.failure.substr(0, c.failure.size())), Narrow(c.failure));
        EXPECT_EQ(FolderNames(), (std::set<std::u16string>{u"src.cat", u"dst.cat", u"update.pat", u"update.out",
                                                           u"diff.lst"}));
    }
}

TEST_F(PatchCreateFailureTest, ReportOrDiffListThatCannotBeCreatedIsSkipped) {
    WritePair();
    ASSERT_EQ(PlatCreateDir(u"update.out"), 1);
    ASSERT_EQ(Create(u"diff.lst"), 1);
    EXPECT_EQ(ReadBytes(u"diff.lst"), DiffListBytes({u"MAPS\\LEVEL1.MAP", u"NEW.TXT", u"EMPTY.TXT", u"OLD.TXT"}));
    const Bytes patch = ReadBytes(u"update.pat");
    EXPECT_FALSE(patch.empty());

    PlatRemoveDir(u"update.out");
    ASSERT_EQ(Create(u"nofolder\\diff.lst"), 1);
    EXPECT_EQ(ReadBytes(u"update.pat"), patch);
    EXPECT_EQ(ReportAfterTime().back(), u"Patch file successfully created!");
    ASSERT_EQ(PlatCreateDir(u"folder.lst"), 1);
    ASSERT_EQ(Create(u"folder.lst"), 1);
    EXPECT_EQ(FolderNames(), (std::set<std::u16string>{u"src.cat", u"dst.cat", u"update.pat", u"update.out",
                                                       u"diff.lst", u"folder.lst"}));
}

// A diff list path naming a catalog, the patch or the report is a list that cannot be created:
// that file keeps what the run gives it otherwise.
TEST_F(PatchCreateFailureTest, DiffListNamingAFileOfTheRunIsNotWritten) {
    WritePair();
    ASSERT_EQ(Create(u""), 1);
    const Bytes patch = ReadBytes(u"update.pat");
    const Names report = ReportAfterTime();
    PlatDeleteFile(u"update.pat");
    PlatDeleteFile(u"update.out");

    for (const std::u16string& diff : Names{u"src.cat", u"dst.cat", u"update.pat", u"update.out", u".\\SRC.CAT",
                                       temp.Join(u"Dst.Cat"), temp.Join(u"update.OUT")}) {
        SCOPED_TRACE(Narrow(diff));
        ASSERT_EQ(Create(diff), 1);
        EXPECT_EQ(ReadBytes(u"src.cat"), source);
        EXPECT_EQ(ReadBytes(u"dst.cat"), destination);
        EXPECT_EQ(ReadBytes(u"update.pat"), patch);
        EXPECT_EQ(ReportAfterTime(), report);
        EXPECT_EQ(FolderNames(), (std::set<std::u16string>{u"src.cat", u"dst.cat", u"update.pat", u"update.out"}));
        PlatDeleteFile(u"update.pat");
        PlatDeleteFile(u"update.out");
    }
}

// Every file call of a create made to fail in turn, once and for good: a run that reports
// success wrote the whole patch; any other run leaves the patch, the report and the diff list of
// the earlier run as they were. No run leaves a temporary file. A delta create's reads of the
// entries it codes fail on the coder's own threads.
TEST_F(PatchCreateFailureTest, EveryFailingFileCallLeavesTheEarlierFiles) {
    WritePair();
    PatchCreateOptions delta;
    delta.delta = delta.compact = true;
    delta.codec = kCompactPatchDefaultCodec;
    delta.limits.threads = 4;
    for (const PatchCreateOptions& options : {PatchCreateOptions{}, delta}) {
        SCOPED_TRACE(options.delta ? "delta" : "plain");
        const auto create = [&] {
            return CreatePatchFile(u"src.cat", u"dst.cat", u"update.pat", u"diff.lst", options, nullptr);
        };
        WriteEarlierRun();
        ASSERT_EQ(create(), 1);
        const Bytes patch = ReadBytes(u"update.pat"), diff = ReadBytes(u"diff.lst");
        const std::set<std::u16string> names = FolderNames();
        int failures[kPlatCallKinds] = {};
        const auto check = [&](int call, int result) {
            EXPECT_EQ(FolderNames(), names);  // no temporary file is left
            if (result == 1) {
                EXPECT_EQ(ReadBytes(u"update.pat"), patch);
                // A report or a diff list that cannot be written is skipped; neither is ever left
                // half-written.
                const Bytes list = ReadBytes(u"diff.lst");
                EXPECT_TRUE(list == diff || list == oldDiff);
                const Bytes report = ReadBytes(u"update.out");
                EXPECT_TRUE(report == oldReport ||
                            SplitLines(ReadText(u"update.out")).back() == u"Patch file successfully created!");
                return;
            }
            EXPECT_EQ(result, 0);
            ++failures[call];
            ExpectEarlierRunUntouched();
        };
        for (const bool persistent : {false, true}) {
            SCOPED_TRACE(persistent ? "every call from the nth on fails" : "the nth call fails");
            ForEachInjectedFault([&] { WriteEarlierRun(); }, create, check, kPlatErrNoSpace, persistent);
        }
        for (int call : {kPlatCallOpen, kPlatCallRead, kPlatCallWrite, kPlatCallRename})
            EXPECT_GT(failures[call], 0) << CallName(call);
    }
}

// A signed create, every file call made to fail in turn: a run that reports success put a patch
// in place whose signature holds; any other run, a failed signing included, leaves the earlier
// run's files as they were and no temporary file.
TEST_F(PatchCreateFailureTest, ASignedCreateThatFailsLeavesTheEarlierFiles) {
    WritePair();
    WriteEarlierRun();
    SecretKey key;
    unsigned char seed[kKeySeedSize] = {7};
    ASSERT_EQ(1, key.FromSeed(seed));
    TrustedKeys trusted;
    trusted.keys.push_back(key.Public());
    PatchCreateOptions options;
    options.signingKey = &key;
    const auto create = [&] {
        return CreatePatchFile(u"src.cat", u"dst.cat", u"update.pat", u"diff.lst", options, nullptr);
    };
    ASSERT_EQ(create(), 1);
    EXPECT_EQ(CheckPatchSignature(u"update.pat", trusted).check, SignatureCheck::kHolds);
    const std::set<std::u16string> names = FolderNames();
    int failures = 0;
    const auto check = [&](int, int result) {
        EXPECT_EQ(FolderNames(), names);
        if (result == 1) {
            EXPECT_EQ(CheckPatchSignature(u"update.pat", trusted).check, SignatureCheck::kHolds);
            return;
        }
        ++failures;
        ExpectEarlierRunUntouched();
    };
    ForEachInjectedFault([&] { WriteEarlierRun(); }, create, check, kPlatErrNoSpace, false);
    EXPECT_GT(failures, 0);
}

// ---------------------------------------------------------------------------------------------
// The pieces

// What the runs tell of their diff list: written, not asked for, not created, and not put in
// place (here the list's path became a folder after the list was opened); the temporary file
// never stays.
TEST_F(PatchCreateFailureTest, RunsTellWhatBecameOfTheDiffList) {
    WritePair();
    PatchCreateOutcome outcome;
    ASSERT_EQ(1, CreatePatchFile(u"src.cat", u"dst.cat", u"update.pat", u"diff.lst", PatchCreateOptions{}, &outcome));
    EXPECT_EQ(DiffListResult::kWritten, outcome.diffList);
    DiffListResult result = DiffListResult::kNotAsked;
    ASSERT_EQ(1, UpdateDiffFile(u"src.cat", u"dst.cat", u"diff.lst", &result));
    EXPECT_EQ(DiffListResult::kWritten, result);
    ASSERT_EQ(1, CreatePatchFile(u"src.cat", u"dst.cat", u"update.pat", u"", PatchCreateOptions{}, &outcome));
    EXPECT_EQ(DiffListResult::kNotAsked, outcome.diffList);
    ASSERT_EQ(1, UpdateDiffFile(u"src.cat", u"dst.cat", u"nofolder\\diff.lst", &result));
    EXPECT_EQ(DiffListResult::kNotCreated, result);
    ASSERT_EQ(0, UpdateDiffFile(u"missing.cat", u"dst.cat", u"diff.lst", &result));
    EXPECT_EQ(DiffListResult::kNotWritten, result);

    DiffListOutput output;
    ASSERT_EQ(1, output.Open(u"late.lst"));
    output.WriteName(u"A.TXT");
    ASSERT_EQ(1, PlatCreateDir(u"late.lst"));
    ASSERT_TRUE(WriteBytes(u"late.lst\\inside.txt", AsciiBytes("x")));
    EXPECT_EQ(0, output.Commit());
    EXPECT_EQ(DiffListResult::kNotWritten, output.ResultFor(u"late.lst"));
    EXPECT_EQ(FolderNames(), (std::set<std::u16string>{u"src.cat", u"dst.cat", u"update.pat", u"update.out",
                                                       u"diff.lst", u"late.lst"}));
}

class EntryChangeTest : public PatchCreateTest {
protected:
    static constexpr int kBig = EntryBuffers::kPiece * 3 + 17;
    const Bytes big = Filled(kBig, 11);
    const Bytes bigFirstDiffers = [this] {
        Bytes b = big;
        b[0] ^= 1;
        return b;
    }();
    const Bytes bigLastDiffers = WithLastByte(big, static_cast<unsigned char>(big.back() ^ 1));

    // The source holds each name with its bytes; truncated cuts the source's last entry short.
    void WriteSource(bool truncated) {
        CatalogWriter s;
        s.AddEntry(u"same.tga", Filled(10, 1));
        s.AddEntry(u"last.tga", Filled(10, 2));
        s.AddEntry(u"empty.tga", Bytes{});
        s.AddEntry(u"big.tga", big);
        s.AddEntry(u"noext", Filled(4, 3));
        s.AddEntry(u"cut.tga", Filled(10, 4));
        source = WriteCatalog(s, u"src.cat");
        if (truncated) {
            ASSERT_TRUE(WriteBytes(u"src.cat", Truncated(source, 1)));
        }
    }

    EntryChange Decide(const std::u16string& name, const Bytes& data, const Names& forcedNames = {}) {
        CatalogWriter d;
        d.AddEntry(name, data);
        EXPECT_FALSE(WriteCatalog(d, u"one.cat").empty());
        CatalogFile destinationCatalog(u"one.cat"), sourceCatalog(u"src.cat");
        LinkedList forced;
        for (const auto& f : forcedNames) forced.Append(const_cast<char16_t*>(f.c_str()));
        EntryBuffers buffers;
        const CatalogFileHeader* record = destinationCatalog.Record(0);
        if (!record) return EntryChange::kError;
        char16_t extension[kMaxPath];
        PathGetExt(record->name, extension, kMaxPath);
        return IsEntryChanged(record->name, extension,
                              DestinationEntry{&destinationCatalog, record->offset, record->size}, sourceCatalog,
                              forced, buffers);
    }
};

TEST_F(EntryChangeTest, DecidesByForcedNameLookupSizeAndBytes) {
    WriteSource(false);
    struct Case {
        const char* label;
        std::u16string name;
        Bytes data;
        Names forced;
        EntryChange expected;
    };
    const Case cases[] = {
        {"equal", u"same.tga", Filled(10, 1), {}, EntryChange::kUnchanged},
        {"last byte differs", u"last.tga", WithLastByte(Filled(10, 2), 0), {}, EntryChange::kChanged},
        {"both empty", u"empty.tga", Bytes{}, {}, EntryChange::kUnchanged},
        {"other size", u"same.tga", Filled(11, 1), {}, EntryChange::kChanged},
        {"not in the source", u"other.tga", Filled(10, 1), {}, EntryChange::kChanged},
        {"extension not served", u"same.xyz", Filled(10, 1), {}, EntryChange::kChanged},
        {"forced, lower case", u"same.tga", Filled(10, 1), {u"x.tga", u"same.TGA"}, EntryChange::kChanged},
        {"big, equal", u"big.tga", big, {}, EntryChange::kUnchanged},
        {"big, first byte differs", u"big.tga", bigFirstDiffers, {}, EntryChange::kChanged},
        {"big, last byte differs", u"big.tga", bigLastDiffers, {}, EntryChange::kChanged},
    };
    for (const Case& c : cases) EXPECT_EQ(Decide(c.name, c.data, c.forced), c.expected) << c.label;
}

TEST_F(EntryChangeTest, ShortEntriesAreErrorsUnlessSizesDecide) {
    ASSERT_NO_FATAL_FAILURE(WriteSource(true));  // cut.tga is one byte short
    // Sizes differ, or the name is forced: no source byte is read, so the cut is not noticed.
    EXPECT_EQ(Decide(u"cut.tga", Filled(9, 4)), EntryChange::kChanged);
    EXPECT_EQ(Decide(u"cut.tga", Filled(10, 4), {u"CUT.TGA"}), EntryChange::kChanged);
    // Equal sizes: the whole source is read, also after the first difference.
    EXPECT_EQ(Decide(u"cut.tga", Filled(10, 4)), EntryChange::kError);
    EXPECT_EQ(Decide(u"cut.tga", Filled(10, 5)), EntryChange::kError);

    // A destination entry shorter than its size is an error, forced or not.
    CatalogWriter d;
    d.AddEntry(u"same.tga", Filled(10, 1));
    ASSERT_TRUE(WriteBytes(u"short.cat", Truncated(WriteCatalog(d, u"full.cat"), 3)));
    CatalogFile destinationCatalog(u"short.cat"), sourceCatalog(u"src.cat");
    LinkedList forced;
    EntryBuffers buffers;
    const CatalogFileHeader* record = destinationCatalog.Record(0);
    ASSERT_NE(record, nullptr);
    const DestinationEntry entry{&destinationCatalog, record->offset, record->size};
    EXPECT_EQ(IsEntryChanged(record->name, u"TGA", entry, sourceCatalog, forced, buffers), EntryChange::kError);
    char16_t name[] = u"SAME.TGA";
    forced.Append(name);
    EXPECT_EQ(IsEntryChanged(record->name, u"TGA", entry, sourceCatalog, forced, buffers), EntryChange::kError);
}

TEST_F(PatchCreateTest, LoadForcedNamesKeepsTheLinesInOrder) {
    ASSERT_TRUE(WriteBytes(u"diff.lst", TextFileBytes(u"B.TGA\nmaps\\a.map\n\nC.TGA\n")));
    LinkedList forced;
    LoadForcedNames(u"diff.lst", forced);
    Names got;
    for (LinkedListNode* n = forced.head; n; n = n->next) got.push_back(static_cast<char16_t*>(n->item));
    EXPECT_EQ(got, (Names{u"B.TGA", u"maps\\a.map"}));
    EXPECT_EQ(IsForcedName(forced, u"MAPS\\A.MAP"), 1);
    EXPECT_EQ(IsForcedName(forced, u"C.TGA"), 0);
    ReleaseForcedNames(forced);
    EXPECT_EQ(forced.count, 0);

    LoadForcedNames(u"missing.lst", forced);
    LoadForcedNames(u"", forced);
    EXPECT_EQ(forced.count, 0);
}

TEST_F(PatchCreateTest, GetDiskFileSizeReadsTheFileStatus) {
    ASSERT_TRUE(WriteBytes(u"some.bin", Filled(12345, 1)));
    EXPECT_EQ(GetDiskFileSize(u"some.bin"), 12345);
    EXPECT_EQ(GetDiskFileSize(u"missing.bin"), 0);
}

TEST(ReportTimeTest, HasTheFixedFormAndALineEnd) {
    char16_t text[64];
    FormatReportTime(text, 64);
    const std::u16string t = text;
    ASSERT_EQ(t.size(), 25u);
    EXPECT_TRUE(IsTimeText(t.substr(0, 24))) << Narrow(t);
    EXPECT_EQ(t[24], u'\n');
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    EXPECT_EQ(t.substr(20, 4), U16(std::to_string(now.year)));
}

// The report's time at fixed moments: day and month names, the day of the month padded with a
// blank, the time with two digits each.
TEST(FormatReportTimeTest, FixedMomentsReadExactly) {
    struct Case {
        PlatLocalTime time;
        std::u16string text;
    } cases[] = {
        {{2026, 3, 7, 9, 5, 4, 0, 6}, u"Sat Mar  7 09:05:04 2026\n"},
        {{1999, 12, 31, 23, 59, 58, 0, 5}, u"Fri Dec 31 23:59:58 1999\n"},
        {{2000, 1, 10, 0, 0, 0, 0, 1}, u"Mon Jan 10 00:00:00 2000\n"},
    };
    for (const Case& c : cases) {
        PlatSetFixedLocalTime(&c.time);
        char16_t text[64];
        FormatReportTime(text, 64);
        PlatSetFixedLocalTime(nullptr);
        EXPECT_EQ(Narrow(c.text), Narrow(text));
    }
}

}  // namespace
