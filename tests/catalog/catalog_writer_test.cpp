/*
 * Checks the exact bytes a CatalogWriter puts on disk, and the input it refuses. A test adds
 * entries, using the returned index to refer back to them, then calls Write, which lays out
 * header, records, extension list and data in that order. The result is compared with bytes built
 * by hand or opened again through CatalogFile. A refused add returns -1 and takes no index. A
 * refused or failed write returns 0 and must leave no file in the fixture's temporary folder.
 */
#include "catalog/catalog_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_file.h"
#include "catalog_bytes.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

class CatalogWriterTest : public ::testing::Test {
protected:
    TempDir temp;

    // Uses EXPECT because ASSERT returns without a value and would not compile in a function that
    // returns Bytes. After a failed write the read still runs. A second name lets a test write
    // twice without overwriting the first result.
    Bytes WriteAndRead(const CatalogWriter& writer, const std::u16string& name = u"out.cat") {
        const std::u16string path = temp.Join(name);
        EXPECT_EQ(writer.Write(path.c_str()), 1);
        return ReadBytes(path);
    }
};

TEST_F(CatalogWriterTest, WritesTheUnicodeLayoutByteForByte) {
    CatalogWriter writer;
    EXPECT_EQ(writer.AddEntry(u"d\\a.tga", AsciiBytes("xyz")), 0);
    EXPECT_EQ(writer.AddEntry(u"B.TGA", AsciiBytes("pq")), 1);
    // Shares two bytes from position 1 of entry 0, the "yz" of "xyz", so it gets a record but adds
    // no data.
    EXPECT_EQ(writer.AddSharedEntry(u"c.Map", 0, 1, 2), 2);
    EXPECT_EQ(writer.AddEntry(u"e", Bytes{}), 3);

    // Records: 12 + 16, 12 + 12, 12 + 12, 12 + 4; extensions "tga" and "Map": 4 + 8 each.
    const int dataStart = 24 + 28 + 24 + 24 + 16 + 12 + 12;
    // Four records, two extensions and 5 data bytes: "xyz" and "pq". The shared entry is not
    // counted in the data.
    Bytes expected = UnicodeHeader(4, 2, 5);
    PutRecord(expected, dataStart, 3, u"d\\a.tga");
    PutRecord(expected, dataStart + 3, 2, u"B.TGA");
    PutRecord(expected, dataStart + 1, 2, u"c.Map");
    // An empty entry still gets an offset, the end of the data so far: 3 + 2 = 5.
    PutRecord(expected, dataStart + 5, 0, u"e");
    PutExtension(expected, u"tga");  // first spelling of each extension, in order of appearance
    PutExtension(expected, u"Map");
    // Compares the hand sum, 140, with what the helpers really built. The offsets in the records
    // above rest on that sum, so a mismatch stops the test here.
    ASSERT_EQ(static_cast<int>(expected.size()), dataStart);
    for (char c : std::string("xyzpq")) expected.push_back(static_cast<unsigned char>(c));

    EXPECT_EQ(WriteAndRead(writer), expected);
    EXPECT_EQ(writer.TotalSize(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(writer.EntryOffset(2), dataStart + 1);
    // Index 4 is one past the last entry.
    EXPECT_EQ(writer.EntryOffset(4), -1);
    EXPECT_EQ(WriteAndRead(writer, u"again.cat"), expected);  // deterministic
}

TEST_F(CatalogWriterTest, WritesTheEightBitLayoutByteForByte) {
    CatalogWriter writer(CatalogWriter::Layout::kLegacy);
    // Unit 0xE9 fits in one byte and is stored as that byte.
    writer.AddEntry(u"x\\\xE9.pcx", AsciiBytes("12345"));
    writer.AddEntry(u"y.pcx", AsciiBytes("678"));
    EXPECT_EQ(writer.AddSharedEntry(u"z.pcx", 0, 0, 1), -1);  // no sharing in this layout
    EXPECT_EQ(writer.AddEntry(u"\x20AC.pcx", AsciiBytes("1")), -1);  // not a plain byte

    // Names take one byte for each character plus a zero: 7 + 1 for the first, 5 + 1 for the
    // second, and 3 + 1 for the extension both share. The sum is 28 + 16 + 14 + 8 = 66, and the
    // two refused entries leave no trace in it.
    const int dataStart = 28 + (8 + 8) + (8 + 6) + (4 + 4);
    Bytes expected = LegacyHeader(2, 1, 8);
    PutLegacyRecord(expected, dataStart, "x\\\xE9.pcx");
    PutLegacyRecord(expected, dataStart + 5, "y.pcx");
    PutLegacyText(expected, "pcx");
    for (char c : std::string("12345678")) expected.push_back(static_cast<unsigned char>(c));
    EXPECT_EQ(WriteAndRead(writer), expected);
}

TEST_F(CatalogWriterTest, GeneratedEntriesStreamTheirBytes) {
    const int32_t size = 700 * 1024 + 3;  // several chunks of the copy buffer
    // The value depends on the offset (0, 3, 7 for offsets 0, 1, 2), so bytes that land a little
    // off show up. It repeats after 2048 offsets, which is why the order of the chunks is checked
    // separately in the source.
    auto pattern = [](int64_t at) { return static_cast<unsigned char>((at * 31) >> 3); };
    int64_t expectedNext = 0;
    CatalogWriter writer;
    writer.AddEntry(u"HEAD.BIN", AsciiBytes("H"));
    // The lambda holds references to locals and runs during Write, so they must still be alive
    // then. expectedNext is not reset, so this writer can be written once.
    writer.AddGeneratedEntry(u"BIG.BIN", size, [&](int64_t offset, unsigned char* buffer, int count) {
        EXPECT_EQ(offset, expectedNext);  // in increasing offsets, without gaps
        expectedNext = offset + count;
        for (int i = 0; i < count; ++i) buffer[i] = pattern(offset + i);
        return 1;
    });
    const Bytes file = WriteAndRead(writer);
    EXPECT_EQ(expectedNext, size);
    // Must be an ASSERT: the loop below indexes the file up to the entry's end and would read
    // outside a shorter one.
    ASSERT_EQ(static_cast<int64_t>(file.size()), writer.TotalSize());
    const int64_t start = writer.EntryOffset(1);
    // One flag that stops at the first difference replaces some 700,000 separate expectations.
    bool same = true;
    for (int64_t i = 0; i < size && same; ++i) same = file[static_cast<size_t>(start + i)] == pattern(i);
    EXPECT_TRUE(same);
}

TEST_F(CatalogWriterTest, RejectsWhatTheFormatCannotHold) {
    CatalogWriter writer;
    // In the default layout 128 units is the longest name and 129 is refused.
    EXPECT_EQ(writer.AddEntry(std::u16string(128, u'N'), Bytes{}), 0);
    EXPECT_EQ(writer.AddEntry(std::u16string(129, u'N'), Bytes{}), -1);
    EXPECT_EQ(writer.AddEntry(u"", Bytes{}), -1);
    EXPECT_EQ(writer.AddEntry(u"NEG", nullptr, -1), -1);
    // Gets index 1 because the three refused adds before it used none.
    EXPECT_EQ(writer.AddEntry(u"T.DAT", AsciiBytes("abcd")), 1);
    // Shared ranges must lie inside an earlier entry that has bytes of its own.
    EXPECT_EQ(writer.AddSharedEntry(u"S", 1, 0, 4), 2);
    // The range 3 + 2 = 5 ends past the 4 bytes of entry 1.
    EXPECT_EQ(writer.AddSharedEntry(u"S", 1, 3, 2), -1);
    // A range that starts at the entry's end is refused even though it asks for no bytes.
    EXPECT_EQ(writer.AddSharedEntry(u"S", 1, 4, 0), -1);
    EXPECT_EQ(writer.AddSharedEntry(u"S", 0, 0, 0), -1);  // entry 0 has no bytes
    EXPECT_EQ(writer.AddSharedEntry(u"S", 2, 0, 1), -1);  // entry 2 is shared itself
    EXPECT_EQ(writer.AddSharedEntry(u"S", 9, 0, 1), -1);
    EXPECT_EQ(writer.AddExtension(u""), 0);
    // The three are the long name, T.DAT and the first S. Extensions do not count as entries.
    EXPECT_EQ(writer.Count(), 3);
    // The 8-bit layout holds 258 characters and the zero byte.
    CatalogWriter legacy(CatalogWriter::Layout::kLegacy);
    EXPECT_EQ(legacy.AddEntry(std::u16string(258, u'N'), Bytes{}), 0);
    EXPECT_EQ(legacy.AddEntry(std::u16string(259, u'N'), Bytes{}), -1);
}

// A catalog holds at most 65534 entries and 65534 extensions; with one more of either nothing is
// written. The largest ones read back whole.
TEST_F(CatalogWriterTest, EntriesAndExtensionsStopOneBelowTheListLimit) {
    const struct {
        int entries, extensions;
    } cases[] = {
        {kCatalogListLimit - 1, 0},
        {kCatalogListLimit, 0},
        {1, kCatalogListLimit - 1},
        {1, kCatalogListLimit},
    };
    // The file name comes from the sum, so the second and third cases both use many65535.cat. The
    // refused case has to come first: it expects no file, and the third case then creates it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.extensions) + " extensions");
        CatalogWriter writer;
        // Adding one entry too many still succeeds, as the limit is applied by Write. ASSERT ends
        // the test at the first wrong index instead of reporting thousands. The names have no dot,
        // so they bring no extension of their own.
        for (int i = 0; i < c.entries; ++i) ASSERT_EQ(writer.AddEntry(U16("N" + std::to_string(i)), Bytes{}), i);
        for (int j = 0; j < c.extensions; ++j) ASSERT_EQ(writer.AddExtension(U16("e" + std::to_string(j)).c_str()), 1);
        const std::u16string path = temp.Join(U16("many" + std::to_string(c.entries + c.extensions) + ".cat"));
        const bool fits = c.entries < kCatalogListLimit && c.extensions < kCatalogListLimit;
        EXPECT_EQ(writer.Write(path.c_str()), fits ? 1 : 0);
        EXPECT_EQ(FileExistsForTest(path), fits);
        if (fits) {
            CatalogFile catalog;
            ASSERT_EQ(catalog.Open(path.c_str()), 1);
            EXPECT_EQ(catalog.FileCount(), c.entries);
            EXPECT_EQ(catalog.Entry(c.entries - 1)->storedName, U16("N" + std::to_string(c.entries - 1)));
            ASSERT_EQ(catalog.ExtensionCount(), c.extensions);
            if (c.extensions > 0) {
                // Added as "e...", read back as "E...": the catalog gives extensions in upper
                // case.
                EXPECT_EQ(std::u16string(catalog.Extension(c.extensions - 1)), U16("E" + std::to_string(c.extensions - 1)));
            }
        }
    }
}

// Any file call of a write that fails, the close too (the first to report data that did not reach
// the disk on some file systems), fails the write and leaves no file.
TEST_F(CatalogWriterTest, AFailedFileCallLeavesNoFile) {
    CatalogWriter writer;
    writer.AddEntry(u"A.DAT", AsciiBytes("abc"));
    // One entry with stored bytes and one generated entry, so that faults can hit the writing of
    // both kinds.
    writer.AddGeneratedEntry(u"B.DAT", 5, [](int64_t, unsigned char* buffer, int count) {
        for (int i = 0; i < count; ++i) buffer[i] = 7;
        return 1;
    });
    const std::u16string path = temp.Join(u"faulted.cat");
    // The first callback deletes the file, so that one left by an earlier run cannot be taken for
    // this run's.
    const int cases = ForEachInjectedFault([&] { PlatDeleteFile(path.c_str()); }, [&] { return writer.Write(path.c_str()); },
                                           [&](int, int result) {
                                               EXPECT_EQ(result, 0);
                                               EXPECT_FALSE(FileExistsForTest(path));
                                           });
    EXPECT_GE(cases, 3);  // the open, a write and the close
}

// Found by fuzzing the round trip: a name holding a zero unit was cut at it and stored as
// another name.
TEST_F(CatalogWriterTest, ANameWithAZeroUnitIsRefused) {
    CatalogWriter writer;
    const char16_t units[] = {u'a', u'\\', u'b', u'\\', u'd', u'\u7075', 0, u'.', u't', u'g', u'a'};
    // The explicit length keeps the units after the zero at index 6. Built from the pointer alone,
    // the string would end there and the test would miss its case.
    EXPECT_EQ(writer.AddEntry(std::u16string(units, 11), AsciiBytes("abcd")), -1);
    EXPECT_EQ(writer.AddEntry(std::u16string(u"ok", 3), Bytes{}), -1);  // a trailing zero too
    EXPECT_EQ(writer.Count(), 0);
}

TEST_F(CatalogWriterTest, ACatalogBeyondTheOffsetRangeIsNotWritten) {
    CatalogWriter writer;
    int calls = 0;
    // Counts the call and reports success through the comma operator, so the source itself can
    // never be why the write fails.
    auto source = [&](int64_t, unsigned char*, int) { return ++calls, 1; };
    // Each size fits an int32_t, but together they make 2147483648, one more than INT32_MAX before
    // header and records are added.
    writer.AddGeneratedEntry(u"A.BIN", 0x40000000, source);
    writer.AddGeneratedEntry(u"B.BIN", 0x40000000, source);
    EXPECT_GT(writer.TotalSize(), INT32_MAX);
    const std::u16string path = temp.Join(u"huge.cat");
    EXPECT_EQ(writer.Write(path.c_str()), 0);
    // The size is checked before any source is asked for data.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(FileExistsForTest(path));
}

TEST_F(CatalogWriterTest, AFailingSourceRemovesThePartialFile) {
    CatalogWriter writer;
    // Fails at its first request, so the entry's data is never complete.
    writer.AddGeneratedEntry(u"A.BIN", 10, [](int64_t, unsigned char*, int) { return 0; });
    const std::u16string path = temp.Join(u"failed.cat");
    EXPECT_EQ(writer.Write(path.c_str()), 0);
    EXPECT_FALSE(FileExistsForTest(path));
}

}  // namespace
