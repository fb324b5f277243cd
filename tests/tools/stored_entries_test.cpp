/*
 * Writes small catalogs to a temporary folder, opens them again and compares the entries and their
 * data with what was put in. ReadStoredEntries gives the list, and ReadEntryBytes passes the data
 * of one entry to a callback, here Collect. The catalog has to be written before it is opened, and
 * stay open while entries are read.
 */
#include "tools/stored_entries.h"

#include <gtest/gtest.h>

#include "catalog/catalog_file.h"
#include "catalog/catalog_writer.h"
#include "support/test_files.h"

namespace {

// Appends rather than assigns, so data delivered in several pieces is still put together. The
// context must point to a Bytes; the tests return 1 to let the read go on.
int Collect(void* context, const unsigned char* bytes, int count) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
    return 1;
}

TEST(StoredEntriesTest, KeepsTheStoredSpellingAndTheSharedFlag) {
    TempDir dir;
    CatalogWriter w;
    w.AddEntry(u"maps\\Level1.map", AsciiBytes("one"));
    const int b = w.AddEntry(u"B.txt", AsciiBytes("bravo"));
    w.AddSharedEntry(u"c.TXT", b, 1, 3);
    ASSERT_EQ(1, w.Write(dir.Join(u"x.cat").c_str()));

    CatalogFile catalog;
    ASSERT_EQ(1, catalog.Open(dir.Join(u"x.cat").c_str()));
    const std::vector<StoredEntry> entries = ReadStoredEntries(catalog);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(u"maps\\Level1.map", entries[0].name);
    EXPECT_EQ(u"B.txt", entries[1].name);
    EXPECT_EQ(u"c.TXT", entries[2].name);
    EXPECT_FALSE(entries[1].shared);
    EXPECT_TRUE(entries[2].shared);
    // The shared entry starts one byte into the data of B.txt and is three long, so "bravo" yields
    // "rav".
    EXPECT_EQ(w.EntryOffset(1) + 1, entries[2].offset);
    EXPECT_EQ(3, entries[2].size);

    Bytes shared;
    ASSERT_EQ(1, ReadEntryBytes(catalog, entries[2], Collect, &shared));
    EXPECT_EQ(AsciiBytes("rav"), shared);
}

TEST(StoredEntriesTest, ReadsNamesOfTheEightBitLayout) {
    TempDir dir;
    CatalogWriter w(CatalogWriter::Layout::kLegacy);
    w.AddEntry(u"K\u00e4se.dat", AsciiBytes("cheese"));
    w.AddEntry(u"b.dat", AsciiBytes("b"));
    ASSERT_EQ(1, w.Write(dir.Join(u"old.cat").c_str()));
    CatalogFile catalog;
    ASSERT_EQ(1, catalog.Open(dir.Join(u"old.cat").c_str()));
    const std::vector<StoredEntry> entries = ReadStoredEntries(catalog);
    ASSERT_EQ(2u, entries.size());
    // The non-ASCII letter must come back as the same UTF-16 unit from the legacy layout.
    EXPECT_EQ(u"K\u00e4se.dat", entries[0].name);
    EXPECT_EQ(6, entries[0].size);
    Bytes data;
    ASSERT_EQ(1, ReadEntryBytes(catalog, entries[1], Collect, &data));
    EXPECT_EQ(AsciiBytes("b"), data);
}

TEST(StoredEntriesTest, AnEntryBeyondTheFileIsNotRead) {
    TempDir dir;
    CatalogWriter w;
    w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    ASSERT_EQ(1, w.Write(dir.Join(u"x.cat").c_str()));
    CatalogFile catalog;
    ASSERT_EQ(1, catalog.Open(dir.Join(u"x.cat").c_str()));
    // A copy, so its size can be changed without touching the file.
    StoredEntry entry = ReadStoredEntries(catalog)[0];
    entry.size += 1;
    Bytes data;
    EXPECT_EQ(0, ReadEntryBytes(catalog, entry, Collect, &data));
    // The size is now 6 for 5 stored bytes. The read must fail before the callback gets anything,
    // not after a partial delivery.
    EXPECT_TRUE(data.empty());
}

}  // namespace
