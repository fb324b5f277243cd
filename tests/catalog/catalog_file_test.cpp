/*
 * Exercises the catalog reader against files made by CatalogWriter and against byte-built ones
 * that are damaged or unusual. A test opens a file, selects a current entry by index or by path,
 * and reads it through handles; the later tests use entries as values, which do not need a current
 * entry. Raw reads, exact reads and handles share one descriptor, so several tests mix them to
 * show that each handle keeps its own position. Failed opens must leave the catalog closed and
 * empty, with one debug message and a reason for the user.
 */
#include "catalog/catalog_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "catalog_bytes.h"
#include "foundation/string_pool.h"
#include "platform/platform.h"
#include "support/debug_capture.h"
#include "support/test_files.h"

namespace {

// Makes bytes that show where they came from: Fill(3, 1) is 1, 8, 15. As 7 is odd, the pattern
// repeats only after 256 bytes, so a read shifted by a few bytes does not compare equal.
Bytes Fill(int size, unsigned char seed) {
    Bytes out(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) out[static_cast<size_t>(i)] = static_cast<unsigned char>(seed + i * 7);
    return out;
}

// The count must not exceed the size of bytes; nothing here checks it.
Bytes Prefix(const Bytes& bytes, size_t count) { return Bytes(bytes.begin(), bytes.begin() + count); }

// Turns a null name into text, so that a missing name fails a comparison instead of crashing the
// test.
std::u16string Name(const char16_t* text) { return text ? std::u16string(text) : u"(null)"; }

// Members are destroyed in reverse order, so the catalog goes before the temporary folder that
// holds its file.
class CatalogFileTest : public ::testing::Test {
protected:
    TempDir temp;
    CatalogFile catalog;
    int rawFiles = 0;

    std::u16string Write(const CatalogWriter& writer, const std::u16string& name = u"test.cat") {
        const std::u16string path = temp.Join(name);
        EXPECT_EQ(writer.Write(path.c_str()), 1);
        return path;
    }
    // Each fixture gets its own file, since the open catalog keeps the last one from writers.
    std::u16string WriteRaw(const Bytes& bytes) {
        const std::u16string path = temp.Join(U16("raw" + std::to_string(++rawFiles) + ".cat"));
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }
    // Reads the whole current entry through a new handle.
    Bytes ReadCurrent() {
        CatalogEntryHandle* handle = catalog.OpenEntry();
        EXPECT_NE(handle, nullptr);
        Bytes out;
        // The small buffer forces several reads for most entries: 30 bytes arrive as four reads of
        // 7 and one of 2. The loop has to end on 0, because a negative result would mean a failed
        // read.
        unsigned char buffer[7];
        int n;
        while ((n = catalog.ReadEntry(handle, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
        EXPECT_EQ(n, 0);
        catalog.CloseEntry(handle);
        return out;
    }
};

TEST_F(CatalogFileTest, ReadsTheUnicodeLayoutWithNamesUpperCased) {
    CatalogWriter writer;
    const Bytes grass = Fill(30, 1), map = Fill(5, 2);
    writer.AddEntry(u"textures\\grass.tga", grass);
    writer.AddEntry(u"Maps\\Level1.map", map);
    writer.AddEntry(u"readme", Bytes{});
    const std::u16string path = Write(writer);

    ASSERT_EQ(catalog.Open(path.c_str()), 1);
    EXPECT_TRUE(catalog.IsOpen());
    EXPECT_EQ(std::u16string(catalog.Path()), path);
    EXPECT_EQ(catalog.IsLegacyLayout(), 0);
    // The id -1 stands for no handle, as none has used the descriptor since the open.
    EXPECT_EQ(catalog.LastHandleId(), -1);
    EXPECT_EQ(catalog.Header().version, 1);
    EXPECT_EQ(catalog.Header().fileCount, 3);
    // Three files give two extensions, because "readme" has none. The data size is the sum 30 + 5
    // + 0.
    EXPECT_EQ(catalog.Header().extensionCount, 2);
    EXPECT_EQ(catalog.Header().dataSize, 35);
    ASSERT_EQ(catalog.FileCount(), 3);
    EXPECT_EQ(std::u16string(catalog.Record(0)->name), u"TEXTURES\\GRASS.TGA");
    EXPECT_EQ(std::u16string(catalog.Record(1)->name), u"MAPS\\LEVEL1.MAP");
    EXPECT_EQ(catalog.Record(0)->offset, writer.EntryOffset(0));
    EXPECT_EQ(catalog.Record(1)->offset, writer.EntryOffset(0) + 30);
    EXPECT_EQ(catalog.Record(1)->size, 5);
    ASSERT_EQ(catalog.ExtensionCount(), 2);
    EXPECT_EQ(std::u16string(catalog.Extension(0)), u"TGA");
    EXPECT_EQ(std::u16string(catalog.Extension(1)), u"MAP");
    // Directories are listed in the order they first appear, and the root file adds none to the
    // list.
    ASSERT_EQ(catalog.Directories().count, 2);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(catalog.Directories().head->item)), u"TEXTURES");
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(catalog.Directories().tail->item)), u"MAPS");

    ASSERT_EQ(catalog.SelectRecord(1), 1);
    EXPECT_EQ(Name(catalog.FileName(1)), u"MAPS\\LEVEL1.MAP");
    EXPECT_EQ(catalog.GetCurrentSize(), 5);
    EXPECT_EQ(ReadCurrent(), map);
    ASSERT_EQ(catalog.SelectRecord(0), 1);
    EXPECT_EQ(Name(catalog.FileName(0)), u"TEXTURES\\GRASS.TGA");
    EXPECT_EQ(ReadCurrent(), grass);
    // The index 3 equals the file count, the first one out of range. Bad indexes are answered with
    // null or 0, not with a failure.
    EXPECT_EQ(catalog.FileName(3), nullptr);
    EXPECT_EQ(catalog.SelectRecord(3), 0);
    EXPECT_EQ(catalog.FileName(-1), nullptr);
    EXPECT_EQ(catalog.SelectRecord(-1), 0);
    EXPECT_EQ(catalog.IsSharedData(7), 0);
}

TEST_F(CatalogFileTest, TagIsMatchedWithoutRegardToCase) {
    for (const std::u16string tag : {u"cat", u"Cat"}) {
        Bytes bytes = UnicodeHeader(1, 1, 0, 1, tag);
        // The data offset is 52: 24 for the header, 12 for the record's fixed fields, 8 for "a.b"
        // with its terminator, 4 for the extension's length and 4 for "b" with its terminator.
        PutRecord(bytes, 24 + 12 + 4 + 4 + 8, 0, u"a.b");
        PutExtension(bytes, u"b");
        EXPECT_EQ(catalog.Open(WriteRaw(bytes).c_str()), 1) << Narrow(tag);
        ASSERT_EQ(catalog.SelectRecord(0), 1);
        EXPECT_EQ(Name(catalog.FileName(0)), u"A.B");
    }
}

TEST_F(CatalogFileTest, ReadsTheEightBitLayoutAndDerivesSizes) {
    // Directory: three records of 8 + 7 bytes, one extension of 4 + 4 bytes.
    const int d = 3 * (8 + 7) + (4 + 4);
    Bytes bytes = LegacyHeader(3, 1, 40, 0xEE);  // bytes 4 to 15 are never checked
    // With d = 53, the data starts at 81 and the three records start at 81, 91 and 106.
    PutLegacyRecord(bytes, 28 + d, "a\\x.tg");
    PutLegacyRecord(bytes, 28 + d + 10, "a\\y.tg");
    PutLegacyRecord(bytes, 28 + d + 25, "\xE9t\xE9.tg");
    PutLegacyText(bytes, "tga");
    ASSERT_EQ(static_cast<int>(bytes.size()), 28 + d);
    const Bytes data = Fill(40, 9);
    bytes.insert(bytes.end(), data.begin(), data.end());

    ASSERT_EQ(catalog.Open(WriteRaw(bytes).c_str()), 1);
    EXPECT_EQ(catalog.IsLegacyLayout(), 1);
    EXPECT_EQ(catalog.Header().fileCount, 3);
    EXPECT_EQ(catalog.Header().dataSize, 40);
    // This layout stores no sizes: each comes from the next record's offset, and the last from the
    // end of the data. Here that is 91 - 81 = 10, 106 - 91 = 15 and 81 + 40 - 106 = 15.
    const int sizes[] = {10, 15, 15};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(catalog.Record(i)->size, sizes[i]);
        EXPECT_EQ(catalog.IsSharedData(i), 0);
    }
    EXPECT_EQ(std::u16string(catalog.Record(1)->name), u"A\\Y.TG");
    EXPECT_EQ(std::u16string(catalog.Record(2)->name), u"\xE9T\xE9.TG");  // only ASCII letters change
    EXPECT_EQ(std::u16string(catalog.Extension(0)), u"TGA");
    catalog.SelectRecord(1);
    EXPECT_EQ(ReadCurrent(), Bytes(data.begin() + 10, data.begin() + 25));
}

TEST_F(CatalogFileTest, SharedDataFollowsTheEndOfTheLastRecordThatDidNotShare) {
    // A record is shared when it starts before the data end reached so far. In the first case
    // record 0 ends at 140, so record 1 at 100 is shared. Record 2 at 140 is not, and being empty
    // it leaves the end at 140, so record 3 is not shared either.
    const struct {
        std::vector<std::pair<int, int>> records;  // offset, size
        std::vector<int> shared;
        int nameLength;                            // in code units, terminator excluded
    } cases[] = {
        {{{100, 40}, {100, 40}, {140, 0}, {140, 10}}, {0, 1, 0, 0}, 1},
        {{{100, 2}, {102, 5}}, {0, 0}, 14},  // a 30-byte name does not move the data end
        {{{-5, 1}, {0, 1}}, {1, 0}, 1},       // record 0 shares only with an offset below -1
    };
    for (const auto& c : cases) {
        // The fixtures hold no data at all. Opening still succeeds, since offsets and sizes are
        // not compared with the file's length.
        Bytes bytes = UnicodeHeader(static_cast<int>(c.records.size()), 0, 0);
        for (const auto& [offset, size] : c.records) PutRecord(bytes, offset, size, std::u16string(c.nameLength, u'N'));
        ASSERT_EQ(catalog.Open(WriteRaw(bytes).c_str()), 1);
        for (size_t i = 0; i < c.records.size(); ++i)
            EXPECT_EQ(catalog.IsSharedData(static_cast<int>(i)), c.shared[i]) << "record " << i;
    }
}

const std::u16string kNotACatalog = u"not a catalog, or its directory is damaged";
// The user's reason carries just the detail, while the debug message also names the file.
std::u16string DamagedDirectory(const char16_t* detail) { return u"its directory is damaged: " + std::u16string(detail); }

TEST_F(CatalogFileTest, RejectionsReportTheirMessageAndLeaveTheCatalogClosed) {
    // Stops after the fixed fields, so a case can add the name's bytes itself or leave them out.
    auto record = [](int nameLength) {
        Bytes b = UnicodeHeader(1, 0, 0);
        PutLe32(b, 100);
        PutLe32(b, 0);
        PutLe32(b, nameLength);
        return b;
    };
    // The declared length and the number of bytes present are separate, which lets a case choose
    // between a bad length and a name cut short.
    auto withName = [&](int nameLength, int present) {
        Bytes b = record(nameLength);
        b.insert(b.end(), static_cast<size_t>(present), 0x41);
        return b;
    };
    // The header promises two extensions and the first is good, so the failure falls on the
    // second, which the messages count as extension 1.
    auto withExtension = [](Bytes extensionBytes) {
        Bytes b = UnicodeHeader(0, 2, 0);
        PutExtension(b, u"TGA");
        b.insert(b.end(), extensionBytes.begin(), extensionBytes.end());
        return b;
    };
    Bytes negativeSize = UnicodeHeader(2, 0, 0);
    PutRecord(negativeSize, 100, 1, u"A");
    PutRecord(negativeSize, 101, -1, u"B");
    Bytes legacyFixedCut = LegacyHeader(1, 0, 0);
    legacyFixedCut.insert(legacyFixedCut.end(), {1, 2, 3, 4, 5});
    // The offsets go from 60 back to 50, so the size derived for file 0 is 50 - 60 = -10. The
    // record blamed is the one before the lower offset.
    Bytes legacyDescending = LegacyHeader(2, 0, 10);
    PutLegacyRecord(legacyDescending, 60, "A");
    PutLegacyRecord(legacyDescending, 50, "B");
    Bytes tooLongLegacyExtension = LegacyHeader(0, 1, 0);
    // The 260 bytes are really there, so the case fails for the length itself and not for missing
    // data.
    PutLe32(tooLongLegacyExtension, 260);
    tooLongLegacyExtension.insert(tooLongLegacyExtension.end(), 260, 'E');

    const std::u16string p = temp.Join(u"raw.cat");
    const std::u16string kVersion2 = u"catalog version 2, which this program does not read";
    const std::u16string kVersionMinus1 = u"catalog version -1, which this program does not read";
    // An 8-bit header takes 28 bytes, so 24 and 27 are both too short, although 24 would complete
    // a Unicode header. The version is a signed 16-bit field, so 0xFFFF is reported as -1.
    const struct {
        const char* what;
        Bytes bytes;
        std::u16string message;
        std::u16string reason;  // FailureReason, for a user's message
    } cases[] = {
        {"short Unicode header", Prefix(UnicodeHeader(0, 0, 0), 23),
         u"Error reading CatalogHeader for " + p + u"!", kNotACatalog},
        {"empty file", Bytes{}, u"Error reading CatalogHeader for " + p + u"!", kNotACatalog},
        {"8-bit header of 24 bytes", Prefix(LegacyHeader(0, 0, 0), 24),
         u"Error reading CatalogHeader for " + p + u"!", kNotACatalog},
        {"8-bit header of 27 bytes", Prefix(LegacyHeader(0, 0, 0), 27),
         u"Error reading CatalogHeader for " + p + u"!", kNotACatalog},
        {"version 2", UnicodeHeader(0, 0, 0, 2), p + u" is not a correct version! (2)", kVersion2},
        {"version -1", UnicodeHeader(0, 0, 0, 0xFFFF), p + u" is not a correct version! (-1)", kVersionMinus1},
        {"not a catalog", AsciiBytes("PK\x03\x04 this is a zip file, not a catalog"), p + u" is not a catalog file!",
         kNotACatalog},
        {"tag CATALOG", UnicodeHeader(0, 0, 0, 1, u"CATA"), p + u" is not a catalog file!", kNotACatalog},
        {"name length 260", withName(260, 260),
         u"Error while reading catalog " + p + u": invalid filename length 260!",
         DamagedDirectory(u"invalid filename length 260")},
        {"name length -2", withName(-2, 0), u"Error while reading catalog " + p + u": invalid filename length -2!",
         DamagedDirectory(u"invalid filename length -2")},
        {"name cut short", withName(10, 9), u"Error while reading catalog " + p + u": unable to read filename 0!",
         DamagedDirectory(u"unable to read filename 0")},
        {"fixed fields cut short", Prefix(record(0), 24 + 10),
         u"Error while reading catalog " + p + u": unable to read filename 0!", DamagedDirectory(u"unable to read filename 0")},
        {"8-bit fixed fields cut short", legacyFixedCut,
         u"Error while reading catalog " + p + u": unable to read filename 0!", DamagedDirectory(u"unable to read filename 0")},
        {"negative size", negativeSize, u"Error while reading catalog " + p + u": invalid size -1 of file 1!",
         DamagedDirectory(u"invalid size -1 of file 1")},
        {"8-bit offsets descending", legacyDescending,
         u"Error while reading catalog " + p + u": invalid size -10 of file 0!",
         DamagedDirectory(u"invalid size -10 of file 0")},
        {"extension length 260", withExtension([] { Bytes b; PutLe32(b, 260); b.insert(b.end(), 260, 0x41); return b; }()),
         u"Error while reading catalog " + p + u": invalid extension length 260!",
         DamagedDirectory(u"invalid extension length 260")},
        {"8-bit extension length 260", tooLongLegacyExtension,
         u"Error while reading catalog " + p + u": invalid extension length 260!",
         DamagedDirectory(u"invalid extension length 260")},
        {"extension cut short", withExtension([] { Bytes b; PutLe32(b, 8); b.insert(b.end(), 7, 0x41); return b; }()),
         u"Error while reading catalog " + p + u": unable to read extension 1!",
         DamagedDirectory(u"unable to read extension 1")},
        {"extension length field cut short", withExtension(Bytes{8, 0}),
         u"Error while reading catalog " + p + u": unable to read extension 1!",
         DamagedDirectory(u"unable to read extension 1")},
    };
    for (const auto& c : cases) {
        // Open a good catalog first, so that a failed Open is seen to leave nothing behind.
        CatalogWriter writer;
        writer.AddEntry(u"GOOD.TGA", Fill(3, 0));
        ASSERT_EQ(catalog.Open(Write(writer, u"good.cat").c_str()), 1);
        ASSERT_TRUE(WriteBytes(p, c.bytes));
        // Starts after the good catalog is open, so that the list compared below holds the
        // messages of the failing open alone. The comparison is exact: a second message would fail
        // it too.
        DebugCapture capture;
        EXPECT_EQ(catalog.Open(p.c_str()), 0) << c.what;
        EXPECT_EQ(capture.texts(), std::vector<std::u16string>{c.message}) << c.what;
        EXPECT_EQ(std::u16string(catalog.FailureReason()), c.reason) << c.what;
        EXPECT_FALSE(catalog.IsOpen()) << c.what;
        EXPECT_EQ(catalog.FileCount(), 0) << c.what;
        EXPECT_EQ(catalog.ExtensionCount(), 0) << c.what;
        EXPECT_EQ(catalog.Directories().count, 0) << c.what;
        // The name tree has to be emptied along with the lists, or a later search could reach
        // records that are gone.
        EXPECT_EQ(catalog.Tree().root, nullptr) << c.what;
        EXPECT_EQ(catalog.FileName(0), nullptr) << c.what;
        EXPECT_EQ(catalog.SelectRecord(0), 0) << c.what;
        // The file was closed: it can be replaced at once.
        EXPECT_TRUE(WriteBytes(p, Bytes{})) << c.what;
    }
}

TEST_F(CatalogFileTest, MissingFileCannotBeOpened) {
    const std::u16string p = temp.Join(u"missing.cat");
    DebugCapture capture;
    EXPECT_EQ(catalog.Open(p.c_str()), 0);
    EXPECT_TRUE(capture.Saw(u"Unable to open catalog file " + p + u"!"));
    EXPECT_FALSE(catalog.IsOpen());
    // A file that cannot be opened gets a reason of its own, apart from the one for a file that is
    // there but is no catalog.
    EXPECT_EQ(std::u16string(catalog.FailureReason()), u"cannot be opened");
}

TEST_F(CatalogFileTest, NameLengthOf259IsAccepted) {
    Bytes bytes = UnicodeHeader(1, 0, 0);
    PutLe32(bytes, 0);
    PutLe32(bytes, 0);
    // The length counts bytes: 129 code units make 258, and one odd byte makes 259, the longest
    // length accepted. The file holds no terminator, so the reader has to end the name itself.
    PutLe32(bytes, 259);
    for (int i = 0; i < 129; ++i) PutLe16(bytes, u'a' + i % 26);
    bytes.push_back(0);  // the odd last byte is not part of any code unit
    ASSERT_EQ(catalog.Open(WriteRaw(bytes).c_str()), 1);
    EXPECT_EQ(StrLength(catalog.Record(0)->name), 129);
    EXPECT_EQ(catalog.Record(0)->name[0], u'A');
}

TEST_F(CatalogFileTest, NameEndsAtItsFirstZeroAndExtensionsAreCutTo255) {
    Bytes bytes = LegacyHeader(1, 1, 0);
    PutLe32(bytes, 0);
    // The declared length covers both zeros, so the reader must pass over all 6 bytes to find the
    // extension, yet the name it keeps ends at the first zero.
    PutLe32(bytes, 6);
    bytes.insert(bytes.end(), {'a', 'b', 0, 'c', 'd', 0});
    // With its terminator this is 259 bytes, which is accepted; a length of 260 is refused. The
    // text is then kept to 255 characters instead of failing the open.
    PutLegacyText(bytes, std::string(258, 'x'));
    ASSERT_EQ(catalog.Open(WriteRaw(bytes).c_str()), 1);
    EXPECT_EQ(std::u16string(catalog.Record(0)->name), u"AB");
    EXPECT_EQ(StrLength(catalog.Extension(0)), 255);
}

TEST_F(CatalogFileTest, EmptyAndNegativeCountsGiveAnEmptyCatalog) {
    // Counts of -3 and -1 are taken as zero, so these headers open like an empty catalog and are
    // not reported as damaged.
    for (const Bytes& bytes : {UnicodeHeader(0, 0, 0), UnicodeHeader(-3, -1, 0), LegacyHeader(0, 0, 0)}) {
        ASSERT_EQ(catalog.Open(WriteRaw(bytes).c_str()), 1);
        EXPECT_EQ(catalog.FileCount(), 0);
        EXPECT_EQ(catalog.ExtensionCount(), 0);
        EXPECT_EQ(catalog.FileName(0), nullptr);
        EXPECT_EQ(catalog.SelectRecord(0), 0);
        EXPECT_EQ(catalog.OpenEntry(), nullptr);
    }
}

TEST_F(CatalogFileTest, TooManyRecordsForTheListFailOpen) {
    // 65535 records cannot be reserved; growth from 8 slots refuses record 32768.
    Bytes bytes = UnicodeHeader(65535, 0, 0);
    // Writes records 0 to 32768, 32769 in all, so the last one is the first that the list refuses.
    // Names of length 0 are accepted and keep the fixture small.
    for (int i = 0; i <= 32768; ++i) {
        PutLe32(bytes, 0);
        PutLe32(bytes, 0);
        PutLe32(bytes, 0);
    }
    DebugCapture capture;
    EXPECT_EQ(catalog.Open(WriteRaw(bytes).c_str()), 0);
    EXPECT_EQ(capture.texts(), std::vector<std::u16string>{u"Unable to append new file header to the header list!"});
}

TEST_F(CatalogFileTest, SameNameTwiceSelectsTheFirstRecord) {
    CatalogWriter writer;
    const Bytes first = Fill(4, 10), second = Fill(6, 50);
    writer.AddEntry(u"DUP.TGA", first);
    writer.AddEntry(u"dup.tga", second);
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);
    // Both names become DUP.TGA once upper-cased. Selecting record 1 goes by name and ends at
    // record 0, so the current size is 4 and not 6.
    ASSERT_EQ(catalog.SelectRecord(1), 1);
    EXPECT_EQ(Name(catalog.FileName(1)), u"DUP.TGA");
    EXPECT_EQ(catalog.GetCurrentSize(), 4);
    EXPECT_EQ(ReadCurrent(), first);
}

TEST_F(CatalogFileTest, FindFileWalksTheDirectoryList) {
    CatalogWriter writer;
    writer.AddEntry(u"A\\B\\OTHER.TGA", Fill(1, 1));  // lists A\B before B
    writer.AddEntry(u"B\\F.TGA", Fill(2, 2));
    writer.AddEntry(u"TEXTURES\\GRASS.TGA", Fill(3, 3));
    writer.AddEntry(u"F.TGA", Fill(4, 4));
    writer.AddEntry(u"NOEXT", Fill(5, 5));
    writer.AddEntry(u"DATA.XHTML", Fill(6, 6));
    writer.AddEntry(u"SKY.PCX", Fill(7, 7));
    writer.AddExtension(u"XHTML");
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);

    // Directories are listed as A\B, B, TEXTURES, and the first that matches the tail of the path
    // decides. For X\A\B\F.TGA that is A\B, where F.TGA is missing; B is not tried, so the root
    // F.TGA of 4 bytes is found and not the 2-byte B\F.TGA. A miss in the tree leaves no current
    // entry, while an extension that is not served leaves the old one.
    const struct {
        const char16_t* path;
        const char16_t* extension;
        int found;
        int size;  // of the current entry afterwards: 0 for none, 1 for the one selected before
    } cases[] = {
        {u"TEXTURES\\GRASS.TGA", u"TGA", 1, 3},
        {u"DATA\\TEXTURES\\GRASS.TGA", u"TGA", 1, 3},
        {u"C:\\GAME\\TEXTURES\\GRASS.TGA", u"TGA", 1, 3},
        {u"XTEXTURES\\GRASS.TGA", u"TGA", 1, 3},  // a tail match needs no "\" boundary
        {u"B\\F.TGA", u"TGA", 1, 2},
        {u"X\\A\\B\\F.TGA", u"TGA", 1, 4},      // A\B misses, the walk stops, F.TGA alone is found
        {u"C:\\X\\F.TGA", u"TGA", 1, 4},
        {u"GRASS.TGA", u"TGA", 0, 0},
        {u"SKY.PCX", u"PCX", 1, 7},
        {u"SKY.PCX", u"TGA", 1, 7},              // only whether the extension is served counts
        {u"NOEXT", u"", 0, 1},                   // no extension is ever served
        {u"DATA.XHTML", u"XHTML", 1, 6},         // served and stored: the tree finds it
        {u"F.TGA", u"BMP", 0, 1},                // not served: fails before the tree
    };
    for (const auto& c : cases) {
        // Record 0 has 1 byte and no case finds it, so a size of 1 afterwards means that the
        // search left the current entry alone.
        catalog.SelectRecord(0);  // some current entry
        EXPECT_EQ(catalog.FindFile(c.path, c.extension), c.found) << Narrow(c.path);
        EXPECT_EQ(catalog.GetCurrentSize(), c.size) << Narrow(c.path);
    }

    // An extension the catalog does not serve fails at once and keeps the current entry.
    catalog.SelectRecord(2);
    EXPECT_EQ(catalog.FindFile(u"B\\F.TGA", u"BMP"), 0);
    EXPECT_EQ(catalog.GetCurrentSize(), 3);
}

TEST_F(CatalogFileTest, FindFileFindsARootNameForAnyDirectory) {
    CatalogWriter writer;
    writer.AddEntry(u"grass.tga", Fill(9, 1));
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);
    // With no directories to walk, the search falls back to the bare file name, so any folder in
    // front of GRASS.TGA leads to the root entry.
    EXPECT_EQ(catalog.Directories().count, 0);
    EXPECT_EQ(catalog.FindFile(u"C:\\X\\GRASS.TGA", u"TGA"), 1);
    EXPECT_EQ(catalog.GetCurrentSize(), 9);
    catalog.Close();
    EXPECT_EQ(catalog.FindFile(u"GRASS.TGA", u"TGA"), 0);
}

TEST_F(CatalogFileTest, HandlesReadTheirOwnBytesWhenInterleaved) {
    CatalogWriter writer;
    const Bytes a = Fill(50, 3), b = Fill(41, 99);
    writer.AddEntry(u"A.DAT", a);
    writer.AddEntry(u"B.DAT", b);
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);
    catalog.SelectRecord(0);
    CatalogEntryHandle* ha = catalog.OpenEntry();
    // Selecting another record does not disturb ha: a handle takes its range from the current
    // entry when it is opened and keeps it.
    catalog.SelectRecord(1);
    CatalogEntryHandle* hb = catalog.OpenEntry();
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);
    EXPECT_EQ(catalog.OpenEntryCount(), 2);
    // Ids advance in steps of 0x10000, leaving the low 16 bits zero. The sum is done unsigned
    // because overflow of a signed integer would be undefined.
    EXPECT_EQ(hb->id, static_cast<int32_t>(static_cast<uint32_t>(ha->id) + 0x10000u));
    EXPECT_EQ(ha->id & 0xFFFF, 0);
    EXPECT_EQ(ha->owner, &catalog);
    EXPECT_EQ(catalog.LastHandleId(), hb->id);

    Bytes gotA, gotB;
    unsigned char buffer[3];
    // Forty rounds are more than either entry needs: 50 bytes by 3 take 17 reads and 41 bytes by 2
    // take 21. The remaining reads return 0 and add nothing.
    for (int round = 0; round < 40; ++round) {
        int n = catalog.ReadEntry(ha, buffer, 3);
        gotA.insert(gotA.end(), buffer, buffer + (n > 0 ? n : 0));
        if (round % 5 == 0) {  // a raw read moves the descriptor too
            unsigned char tag[8];
            EXPECT_EQ(catalog.ReadRaw(0, tag, 8), 8);
            // The raw read leaves no handle as the last user of the descriptor, so the next handle
            // read cannot assume that the file position is still its own.
            EXPECT_EQ(catalog.LastHandleId(), -1);
        }
        n = catalog.ReadEntry(hb, buffer, 2);
        gotB.insert(gotB.end(), buffer, buffer + (n > 0 ? n : 0));
    }
    EXPECT_EQ(gotA, a);
    EXPECT_EQ(gotB, b);
    catalog.CloseEntry(ha);
    catalog.CloseEntry(hb);
    // A null handle is accepted and must not lower the count a second time.
    catalog.CloseEntry(nullptr);
    EXPECT_EQ(catalog.OpenEntryCount(), 0);
}

TEST_F(CatalogFileTest, ReadPastTheEndAndSeeks) {
    CatalogWriter writer;
    const Bytes first = Fill(8, 1), data = Fill(20, 5);
    writer.AddEntry(u"FIRST.DAT", first);
    writer.AddEntry(u"E.DAT", data);
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);
    catalog.SelectRecord(1);
    CatalogEntryHandle* h = catalog.OpenEntry();
    ASSERT_NE(h, nullptr);
    const int32_t start = h->start;
    EXPECT_EQ(start, writer.EntryOffset(1));
    EXPECT_EQ(h->size, 20);

    unsigned char buffer[64] = {};
    // Seeks return the absolute position in the catalog file, not one inside the entry, hence the
    // start in the expected values.
    EXPECT_EQ(catalog.SeekEntry(h, 15, 0), start + 15);
    EXPECT_EQ(catalog.ReadEntry(h, buffer, 64), 5);  // only what is left
    EXPECT_EQ(Bytes(buffer, buffer + 5), Bytes(data.begin() + 15, data.end()));
    EXPECT_EQ(catalog.ReadEntry(h, buffer, 64), 0);
    EXPECT_EQ(h->position, start + 20);

    // The handle stood at the entry's end, so 20 - 12 gives 8.
    EXPECT_EQ(catalog.SeekEntry(h, -12, 1), start + 8);
    EXPECT_EQ(catalog.SeekEntry(h, 100, 2), start + 8);  // no seek from the end
    EXPECT_EQ(h->position, start + 8);
    EXPECT_EQ(catalog.ReadEntry(h, buffer, 2), 2);
    EXPECT_EQ(buffer[0], data[8]);
    // Position 30 lies beyond the 20-byte entry but is still stored; the read that follows gives 0
    // bytes and does not run into whatever the file holds there.
    EXPECT_EQ(catalog.SeekEntry(h, 30, 0), start + 30);  // not clamped
    EXPECT_EQ(catalog.ReadEntry(h, buffer, 4), 0);

    // The directory lies between the 24-byte header and the first data. E.DAT starts after the 8
    // bytes of FIRST.DAT, so both lengths are taken off its start.
    const int32_t directoryLength = start - 8 - 24;
    Bytes block(static_cast<size_t>(directoryLength));
    EXPECT_EQ(catalog.ReadRaw(24, block.data(), directoryLength), directoryLength);
    const Bytes file = ReadBytes(temp.Join(u"test.cat"));
    EXPECT_EQ(block, Bytes(file.begin() + 24, file.begin() + 24 + directoryLength));
    catalog.CloseEntry(h);
}

TEST_F(CatalogFileTest, AStoredFileCutShortByTheFileReadsShort) {
    Bytes bytes = UnicodeHeader(1, 1, 100);
    // The offset is 24 + 24 + 12 = 60, right after the extension. The record claims 100 bytes but
    // six follow, and a handle returns those six and then 0.
    PutRecord(bytes, 24 + (12 + 12) + (4 + 8), 100, u"A.TGA");
    PutExtension(bytes, u"TGA");
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(catalog.Open(WriteRaw(bytes).c_str()), 1);  // the data area is not checked
    catalog.SelectRecord(0);
    EXPECT_EQ(ReadCurrent(), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(CatalogFileTest, CloseWithAnOpenHandleReportsItAndCloses) {
    CatalogWriter writer;
    writer.AddEntry(u"A.DAT", Fill(4, 0));
    const std::u16string path = Write(writer);
    ASSERT_EQ(catalog.Open(path.c_str()), 1);
    catalog.SelectRecord(0);
    CatalogEntryHandle* h = catalog.OpenEntry();
    DebugCapture capture;
    // An open handle does not stop the close: the catalog reports it, drops its records and closes
    // the file, while the handle itself stays for the caller to release.
    catalog.Close();
    EXPECT_EQ(capture.texts(),
              std::vector<std::u16string>{u"Catalog file " + path + u" is still in use! (OpenFileCount = 1)"});
    EXPECT_FALSE(catalog.IsOpen());
    EXPECT_EQ(catalog.FileCount(), 0);
    EXPECT_EQ(catalog.OpenEntryCount(), 1);  // kept
    EXPECT_EQ(std::u16string(catalog.Path()), path);
    catalog.CloseEntry(h);                // released; not counted while closed
    EXPECT_EQ(catalog.OpenEntryCount(), 1);
    // Clears the count left over from the handle that was released after the close; without this
    // the next Close would report the catalog as still in use.
    catalog.ForgetOpenEntries();
    capture.Clear();
    catalog.Close();
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(CatalogFileTest, OpenOnAnOpenCatalogClosesTheFirst) {
    CatalogWriter one, two;
    one.AddEntry(u"ONE.A", Fill(1, 0));
    two.AddEntry(u"TWO.B", Fill(2, 0));
    two.AddEntry(u"THREE.B", Fill(3, 0));
    const std::u16string first = Write(one, u"one.cat"), second = Write(two, u"two.cat");
    ASSERT_EQ(catalog.Open(first.c_str()), 1);
    ASSERT_EQ(catalog.Open(second.c_str()), 1);
    EXPECT_EQ(catalog.FileCount(), 2);
    ASSERT_EQ(catalog.SelectRecord(0), 1);
    EXPECT_EQ(Name(catalog.FileName(0)), u"TWO.B");
    // The first catalog's descriptor is closed: it can be written again.
    EXPECT_TRUE(WriteBytes(first, Bytes{}));

    // The constructor opens the path itself and has no result to return, so IsOpen() is how a
    // caller learns of a failure. The file is also still open in the fixture's catalog, which
    // shows that two readers can share it.
    CatalogFile constructed(second.c_str());
    EXPECT_TRUE(constructed.IsOpen());
    CatalogFile missing(temp.Join(u"none.cat").c_str());
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(CatalogFileTest, CountAndListFilesOfADirectory) {
    CatalogWriter writer;
    writer.AddEntry(u"MAPS\\ONE.MAP", Fill(1, 0));
    writer.AddEntry(u"MAPS\\TWO.MAP", Fill(1, 0));
    writer.AddEntry(u"MAPS\\README.TXT", Fill(1, 0));
    writer.AddEntry(u"MAPS\\SUB\\THREE.MAP", Fill(1, 0));
    writer.AddEntry(u"ROOT.MAP", Fill(1, 0));
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);
    const CatalogFile& reader = catalog;  // counting and listing only query the catalog

    // Counts cover the named directory alone: MAPS gives 2 because THREE.MAP belongs to MAPS\SUB.
    // Directory and extension match in either letter case.
    EXPECT_EQ(reader.CountFiles(u"MAPS", u"MAP"), 2);
    EXPECT_EQ(reader.CountFiles(u"maps", u"map"), 2);
    EXPECT_EQ(reader.CountFiles(u"MAPS\\SUB", u"MAP"), 1);
    EXPECT_EQ(reader.CountFiles(u"MAPS", u"TXT"), 1);
    EXPECT_EQ(reader.CountFiles(u"MAPS", u"BMP"), 0);
    EXPECT_EQ(reader.CountFiles(u"SOUNDS", u"MAP"), 0);
    EXPECT_EQ(reader.CountFiles(u".\\", u"MAP"), 0);  // root files are never counted

    StringPool pool;
    pool.Allocate(100);
    // Listed names lose their directory, and each call adds to what the pool already holds. The
    // last argument keeps the extension when 0 and cuts it off when 1. The third call, for the
    // root, adds nothing.
    reader.ListFiles(&pool, u"MAPS", u"MAP", 0);
    reader.ListFiles(&pool, u"MAPS", u"MAP", 1);
    reader.ListFiles(&pool, u".\\", u"MAP", 0);
    std::vector<std::u16string> listed;
    for (pool.Rewind(); pool.HasCurrent(); pool.Next()) listed.emplace_back(pool.Current());
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"ONE.MAP", u"TWO.MAP", u"ONE", u"TWO"}));
    catalog.Close();
    EXPECT_EQ(reader.CountFiles(u"MAPS", u"MAP"), 0);
}

TEST_F(CatalogFileTest, SharedEntriesReadInsideTheirTarget) {
    CatalogWriter writer;
    const Bytes big = Fill(100, 7);
    writer.AddEntry(u"BIG.DAT", big);
    // Names 20 bytes starting at byte 10 of entry 0, so the read below must give bytes 10 to 29 of
    // BIG.DAT and no new data is stored.
    writer.AddSharedEntry(u"PART.DAT", 0, 10, 20);
    writer.AddEntry(u"NEXT.DAT", Fill(3, 1));
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);
    EXPECT_EQ(catalog.IsSharedData(0), 0);
    EXPECT_EQ(catalog.IsSharedData(1), 1);
    EXPECT_EQ(catalog.IsSharedData(2), 0);
    catalog.SelectRecord(1);
    EXPECT_EQ(catalog.IsCurrentShared(), 1);
    EXPECT_EQ(ReadCurrent(), Bytes(big.begin() + 10, big.begin() + 30));
    catalog.SelectRecord(2);
    EXPECT_EQ(catalog.IsCurrentShared(), 0);
}

// ---------------------------------------------------------------------------------------------
// Entries as values

TEST_F(CatalogFileTest, EntriesKeepTheStoredSpellingOffsetsAndSharing) {
    struct Case {
        CatalogWriter::Layout layout;
        const char16_t* file;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {CatalogWriter::Layout::kUnicode, u"new.cat", {u"maps\\Level1.map", u"B.TXT", u"c.Txt"}},
        {CatalogWriter::Layout::kLegacy, u"old.cat", {u"K\u00e4se.dat", u"b.dat", u"C.DAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.names[0]));
        CatalogWriter writer(c.layout);
        writer.AddEntry(c.names[0].c_str(), Fill(5, 1));
        writer.AddEntry(c.names[1].c_str(), Fill(8, 2));
        const bool unicode = c.layout == CatalogWriter::Layout::kUnicode;
        // The 8-bit layout takes a record's size from the next offset, so it cannot hold this
        // entry: a third record starting 2 bytes into the second would cut the second from 8 bytes
        // to 2.
        if (unicode) writer.AddSharedEntry(c.names[2].c_str(), 1, 2, 3);
        else writer.AddEntry(c.names[2].c_str(), Fill(3, 3));
        ASSERT_EQ(catalog.Open(Write(writer, c.file).c_str()), 1);
        const std::vector<CatalogEntry> entries = catalog.Entries();
        ASSERT_EQ(entries.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(entries[i].index, i);
            // Entries keep the spelling found in the file, while Record() gives the upper-cased
            // name used for searching.
            EXPECT_EQ(entries[i].storedName, c.names[i]);
            EXPECT_EQ(entries[i].offset, catalog.Record(i)->offset);
            EXPECT_EQ(entries[i].size, catalog.Record(i)->size);
        }
        EXPECT_FALSE(entries[1].shared);
        EXPECT_EQ(entries[2].shared, unicode);
        if (unicode) {
            EXPECT_EQ(entries[2].offset, writer.EntryOffset(1) + 2);
        }
        // Out-of-range indexes give an empty optional, so a caller has to test the result before
        // using the entry.
        EXPECT_FALSE(catalog.Entry(-1).has_value());
        EXPECT_FALSE(catalog.Entry(3).has_value());
        catalog.Close();
        EXPECT_TRUE(catalog.Entries().empty());
    }
}

TEST_F(CatalogFileTest, LookupFindsWhatFindFileFindsAndLeavesTheCurrentEntry) {
    CatalogWriter writer;
    writer.AddEntry(u"A\\B\\OTHER.TGA", Fill(1, 1));
    writer.AddEntry(u"textures\\Grass.tga", Fill(6, 2));
    writer.AddEntry(u"Root.tga", Fill(4, 3));
    writer.AddEntry(u"ROOT.TGA", Fill(9, 4));  // the first of a name is found
    writer.AddEntry(u"Plain.dat", Fill(2, 5));
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);
    struct Case {
        const char16_t* path;
        const char16_t* extension;
        int index;  // -1: not found
    };
    const Case cases[] = {
        {u"TEXTURES\\GRASS.TGA", u"TGA", 1},   {u"C:\\GAME\\TEXTURES\\GRASS.TGA", u"TGA", 1},
        {u"X\\ROOT.TGA", u"TGA", 2},           {u"ROOT.TGA", u"TGA", 2},
        {u"X\\A\\B\\GRASS.TGA", u"TGA", -1},   {u"PLAIN.DAT", u"BMP", -1},
        {u"PLAIN.DAT", u"DAT", 4},             {u"MISSING.TGA", u"TGA", -1},
    };
    // PLAIN.DAT has 2 bytes, a size no other entry has, so the check in the loop notices if a
    // lookup changes the current entry.
    ASSERT_EQ(catalog.SelectRecord(4), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        const std::optional<CatalogEntry> found = catalog.Lookup(c.path, c.extension);
        EXPECT_EQ(catalog.GetCurrentSize(), 2);  // still PLAIN.DAT
        ASSERT_EQ(found.has_value(), c.index >= 0);
        // FindFile replaces the current entry, so the comparison uses a second reader of the same
        // file. A new one for each case also keeps a failed search from affecting the next.
        CatalogFile probe;
        ASSERT_EQ(probe.Open(catalog.Path()), 1);
        ASSERT_EQ(probe.FindFile(c.path, c.extension), c.index >= 0 ? 1 : 0);
        if (!found) continue;
        EXPECT_EQ(found->index, c.index);
        EXPECT_EQ(found->offset, catalog.Record(c.index)->offset);
        EXPECT_EQ(found->size, probe.GetCurrentSize());
    }
    catalog.Close();
    EXPECT_FALSE(catalog.Lookup(u"ROOT.TGA", u"TGA").has_value());
}

TEST_F(CatalogFileTest, ExactReadsGiveEveryByteOrFail) {
    CatalogWriter writer;
    const Bytes a = Fill(10, 1), b = Fill(6, 2);
    writer.AddEntry(u"A.DAT", a);
    writer.AddEntry(u"B.DAT", b);
    const std::u16string path = Write(writer);
    const int64_t fileSize = static_cast<int64_t>(ReadBytes(path).size());
    ASSERT_EQ(catalog.Open(path.c_str()), 1);
    const CatalogEntry entryB = *catalog.Entry(1);
    struct Case {
        int64_t offset;  // into B
        int count;
        int expected;
    };
    // A range must lie within the entry's 6 bytes: 2 + 4 reaches the end and passes, 2 + 5 does
    // not. Reading 0 bytes is fine at offset 6 but not at 7. Unlike ReadEntry, nothing is cut
    // short: the result is 1 for the full count, else 0.
    const Case inEntry[] = {{0, 6, 1}, {2, 4, 1}, {6, 0, 1}, {2, 5, 0}, {-1, 2, 0}, {7, 0, 0}, {0, -1, 0}};
    for (const Case& c : inEntry) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.count);
        unsigned char buffer[16] = {};
        EXPECT_EQ(catalog.ReadEntryAt(entryB, c.offset, buffer, c.count), c.expected);
        if (c.expected && c.count > 0) {
            EXPECT_EQ(Bytes(buffer, buffer + c.count), Bytes(b.begin() + c.offset, b.begin() + c.offset + c.count));
        }
    }
    // B is the last data in the file, so fileSize - 6 is its first byte, and asking for 7 bytes
    // from there runs one past the end.
    const Case inFile[] = {{fileSize - 6, 6, 1}, {fileSize - 6, 7, 0}, {fileSize, 0, 1}, {-1, 1, 0}};
    for (const Case& c : inFile) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.count);
        unsigned char buffer[16] = {};
        EXPECT_EQ(catalog.ReadExactAt(c.offset, buffer, c.count), c.expected);
    }
    // An entry whose record claims more than the file holds is never read whole.
    CatalogEntry longer = entryB;
    // The entry is a plain value and can be altered freely. Seven bytes fit the altered entry, so
    // it is the end of the file that makes this read fail.
    longer.size += 1;
    unsigned char buffer[16];
    EXPECT_EQ(catalog.ReadEntryAt(longer, 0, buffer, longer.size), 0);

    // A handle reading after an exact read goes back to its own position.
    ASSERT_EQ(catalog.SelectRecord(0), 1);
    CatalogEntryHandle* handle = catalog.OpenEntry();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(catalog.ReadEntry(handle, buffer, 3), 3);
    // Moves the shared descriptor into B between two reads of A. The handle has to return to its
    // own byte 3, or the next three bytes would come from the wrong place.
    ASSERT_EQ(catalog.ReadEntryAt(entryB, 0, buffer, 6), 1);
    EXPECT_EQ(catalog.LastHandleId(), -1);
    ASSERT_EQ(catalog.ReadEntry(handle, buffer, 3), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes(a.begin() + 3, a.begin() + 6));
    catalog.CloseEntry(handle);
    catalog.Close();
    EXPECT_EQ(catalog.ReadExactAt(0, buffer, 1), 0);
}

TEST_F(CatalogFileTest, EntryPiecesComeInOrderAndStopWhereAsked) {
    CatalogWriter writer;
    const Bytes big = Fill(150000, 3);  // three pieces
    writer.AddEntry(u"BIG.DAT", big);
    writer.AddEntry(u"EMPTY.DAT", Bytes{});
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);
    Bytes read;
    int pieces = 0;
    // A nonzero return asks for the next piece. The bytes are copied out during the call, so
    // nothing relies on the buffer afterwards.
    const auto collect = [&](const unsigned char* bytes, int count) {
        read.insert(read.end(), bytes, bytes + count);
        ++pieces;
        return 1;
    };
    ASSERT_EQ(catalog.ReadEntryPieces(*catalog.Entry(0), collect), 1);
    EXPECT_EQ(read, big);
    EXPECT_EQ(pieces, 3);

    read.clear();
    pieces = 0;
    // An empty entry succeeds without a single call, so a caller cannot count on being called at
    // least once.
    EXPECT_EQ(catalog.ReadEntryPieces(*catalog.Entry(1), collect), 1);
    EXPECT_EQ(pieces, 0);
    // Returns 1 for the first piece and 0 for the second, so the third is not delivered. The
    // result 0 is the same as for a failed read; a caller that stops early has to remember it did.
    EXPECT_EQ(catalog.ReadEntryPieces(*catalog.Entry(0), [&](const unsigned char*, int) { return ++pieces < 2; }), 0);
    EXPECT_EQ(pieces, 2);

    // An entry running past the file's end reads nothing at all: not even the pieces before the
    // end when it spans several (BIG ends exactly where the file does).
    for (const int n : {1, 0}) {
        CatalogEntry longer = *catalog.Entry(n);
        longer.size += 1;
        pieces = 0;
        EXPECT_EQ(catalog.ReadEntryPieces(longer, collect), 0) << n;
        // Zero calls show that the range is checked before the first piece is handed out, so a
        // callback never acts on part of an entry that cannot be completed.
        EXPECT_EQ(pieces, 0) << n;
    }
}

TEST_F(CatalogFileTest, AnEntryIsCopiedWholeToADescriptor) {
    CatalogWriter writer;
    const Bytes a = Fill(3000, 4), b = Fill(5, 8);
    writer.AddEntry(u"A.DAT", a);
    writer.AddEntry(u"B.DAT", b);
    ASSERT_EQ(catalog.Open(Write(writer).c_str()), 1);
    const std::u16string outPath = temp.Join(u"out.bin");
    const int out = PlatFileOpen(outPath.c_str(), kPlatWrite | kPlatCreate | kPlatTruncate, kPlatShareAll);
    ASSERT_GE(out, 0);
    // Copies go to the descriptor's current position, one after another, so the output holds B and
    // then A.
    EXPECT_EQ(catalog.CopyEntryTo(*catalog.Entry(1), out), 1);
    EXPECT_EQ(catalog.CopyEntryTo(*catalog.Entry(0), out), 1);
    CatalogEntry longer = *catalog.Entry(1);
    longer.size += 1;  // the file ends one byte early
    EXPECT_EQ(catalog.CopyEntryTo(longer, out), 0);
    // A failed write gives -1 and a failed read of the catalog gives 0, so a caller can tell which
    // side went wrong.
    EXPECT_EQ(catalog.CopyEntryTo(*catalog.Entry(0), -1), -1);
    ASSERT_EQ(PlatFileClose(out), 1);
    Bytes expected = b;
    expected.insert(expected.end(), a.begin(), a.end());
    const Bytes written = ReadBytes(outPath);
    // The file may be longer than expected, since the failed copy of the altered entry can have
    // written some bytes first. Just the leading part is compared.
    ASSERT_GE(written.size(), expected.size());
    EXPECT_EQ(Prefix(written, expected.size()), expected);
    // Taken before the close, because a closed catalog gives no entries. The copy below then
    // returns 0 and not -1, so the closed state is noticed before the bad descriptor is used.
    const CatalogEntry first = *catalog.Entry(0);
    catalog.Close();
    EXPECT_EQ(catalog.CopyEntryTo(first, -1), 0);  // closed: nothing is tried
}

}  // namespace
