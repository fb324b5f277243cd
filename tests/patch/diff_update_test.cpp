/*
 * Runs UpdateDiffFile on small catalogs and checks the diff list it leaves: which names, in what
 * order, and what becomes of the old list when a run fails. The fixture writes a source and a
 * destination catalog and keeps their bytes for later comparison. An update takes the names
 * already in the list as forced and then replaces the list with its result, so a test has to write
 * diff.lst before the call and read it back afterwards.
 */
#include "patch/diff_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_format.h"
#include "catalog/catalog_writer.h"
#include "create_support.h"
#include "patch/patch_create.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/test_files.h"

namespace {

class DiffUpdateTest : public ::testing::Test {
protected:
    TempDir temp;
    FileManagerScope files;
    const Bytes base = Filled(64, 1), other = Filled(16, 2);
    // KEEP.TGA is identical in both catalogs, so it can reach a result only by being forced.
    const Bytes oldDiff = TextFileBytes(u"KEEP.TGA\n");
    Bytes source, destination;

    // Source: base.tga, other.tga, keep.tga. Destination: base.tga unchanged, other.tga with its
    // first byte changed, a part sharing base.tga's data that differs from the source's part,
    // keep.tga unchanged, new.tga.
    void WritePair() {
        CatalogWriter s;
        s.AddEntry(u"base.tga", base);
        s.AddEntry(u"other.tga", other);
        s.AddEntry(u"part.tga", Filled(8, 3));
        s.AddEntry(u"keep.tga", Filled(4, 4));
        source = WriteCatalog(s, u"src.cat");
        CatalogWriter d;
        d.AddEntry(u"base.tga", base);
        Bytes changed = other;
        // One flipped bit keeps the size at 16 bytes, so only comparing the data can tell the two
        // entries apart.
        changed[0] ^= 0x40;
        d.AddEntry(u"other.tga", changed);
        // Entry 0 is base.tga, and the part covers its bytes 8 to 15. The source's part is also
        // eight bytes long, so again only the content differs.
        d.AddSharedEntry(u"part.tga", 0, 8, 8);
        d.AddEntry(u"keep.tga", Filled(4, 4));
        d.AddEntry(u"new.tga", Filled(5, 5));
        destination = WriteCatalog(d, u"dst.cat");
        ASSERT_FALSE(source.empty());
        ASSERT_FALSE(destination.empty());
    }
};

TEST_F(DiffUpdateTest, ListsChangedAndForcedEntriesAndSharedOnesThatDiffer) {
    WritePair();
    ASSERT_TRUE(WriteBytes(u"diff.lst", oldDiff));
    ASSERT_EQ(UpdateDiffFile(u"src.cat", u"dst.cat", u"diff.lst"), 1);
    const Bytes first = ReadBytes(u"diff.lst");
    // Names come in the destination's order and in upper case, with the forced KEEP.TGA in its
    // place there, not first. BASE.TGA is neither changed nor forced.
    EXPECT_EQ(first, DiffListBytes({u"OTHER.TGA", u"PART.TGA", u"KEEP.TGA", u"NEW.TGA"}));

    // Every name listed is forced the second time: the same file.
    ASSERT_EQ(UpdateDiffFile(u"src.cat", u"dst.cat", u"diff.lst"), 1);
    EXPECT_EQ(ReadBytes(u"diff.lst"), first);

    // Patch creation writes the shared part as Shared and leaves it out of its diff list.
    ASSERT_EQ(CreatePatchFile(u"src.cat", u"dst.cat", u"update.pat", u"diff.lst"), 1);
    EXPECT_EQ(ReadBytes(u"diff.lst"), DiffListBytes({u"OTHER.TGA", u"KEEP.TGA", u"NEW.TGA"}));
    const Bytes patch = ReadBytes(u"update.pat");
    // Offset of the third record: 552 bytes up to the directory, the directory itself (from byte
    // 24 of the catalog to its first data), 524 for the Unchanged base.tga, then code, size and 16
    // data bytes for the Changed other.tga. The code found there, 2, means Shared.
    const size_t records = 552 + static_cast<size_t>(FirstDataOffset(destination) - 24) + 524 + 8 + 16;
    ASSERT_GE(patch.size(), records + 4);
    EXPECT_EQ(ReadLe32(patch.data() + records), 2);
}

TEST_F(DiffUpdateTest, EmptyLineEndsTheForcedNames) {
    WritePair();
    ASSERT_TRUE(WriteBytes(u"diff.lst", TextFileBytes(u"base.tga\n\nKEEP.TGA\nOTHER.TGA\n")));
    ASSERT_EQ(UpdateDiffFile(u"src.cat", u"dst.cat", u"diff.lst"), 1);
    // BASE.TGA is unchanged but stands before the empty line, so it is forced. KEEP.TGA stands
    // after it and drops out, while OTHER.TGA is listed because its data changed.
    EXPECT_EQ(ReadBytes(u"diff.lst"), DiffListBytes({u"BASE.TGA", u"OTHER.TGA", u"PART.TGA", u"NEW.TGA"}));
}

TEST_F(DiffUpdateTest, EmptyDestinationGivesOnlyTheMark) {
    WritePair();
    CatalogWriter none;
    ASSERT_FALSE(WriteCatalog(none, u"none.cat").empty());
    ASSERT_TRUE(WriteBytes(u"diff.lst", oldDiff));
    ASSERT_EQ(UpdateDiffFile(u"src.cat", u"none.cat", u"diff.lst"), 1);
    // A forced name that the destination does not hold is not listed, which leaves the UTF-16
    // byte-order mark alone.
    EXPECT_EQ(ReadBytes(u"diff.lst"), (Bytes{0xFF, 0xFE}));
}

TEST_F(DiffUpdateTest, CatalogsThatDoNotOpenLeaveTheDiffList) {
    WritePair();
    ASSERT_TRUE(WriteBytes(u"diff.lst", oldDiff));
    ASSERT_TRUE(WriteBytes(u"junk.cat", AsciiBytes("no catalog here, none at all")));
    EXPECT_EQ(UpdateDiffFile(u"missing.cat", u"dst.cat", u"diff.lst"), 0);
    EXPECT_EQ(UpdateDiffFile(u"junk.cat", u"dst.cat", u"diff.lst"), 0);
    EXPECT_EQ(UpdateDiffFile(u"src.cat", u"junk.cat", u"diff.lst"), 0);
    EXPECT_EQ(ReadBytes(u"diff.lst"), oldDiff);
}

// A failure during the comparison leaves the diff list as it was, and no temporary file.
TEST_F(DiffUpdateTest, ShortEntryLeavesTheDiffListAsItWas) {
    for (bool truncateDestination : {true, false}) {
        SCOPED_TRACE(truncateDestination ? "destination" : "source");
        CatalogWriter s, d;
        s.AddEntry(u"other.tga", other);
        s.AddEntry(u"tail.tga", Filled(9, 6));
        // The first entry differs, so a name is already due for the list when the tail fails.
        d.AddEntry(u"other.tga", Filled(16, 7));
        d.AddEntry(u"tail.tga", Filled(9, 6));
        Bytes sourceBytes = WriteCatalog(s, u"src.cat"), destinationBytes = WriteCatalog(d, u"dst.cat");
        Bytes& cut = truncateDestination ? destinationBytes : sourceBytes;
        // The directory still promises nine bytes for tail.tga but eight remain, so the failure
        // comes while entries are compared, not on opening.
        cut.pop_back();
        ASSERT_TRUE(WriteBytes(truncateDestination ? u"dst.cat" : u"src.cat", cut));
        ASSERT_TRUE(WriteBytes(u"diff.lst", oldDiff));
        EXPECT_EQ(UpdateDiffFile(u"src.cat", u"dst.cat", u"diff.lst"), 0);
        EXPECT_EQ(ReadBytes(u"diff.lst"), oldDiff);
        EXPECT_FALSE(FileExistsForTest(u"diff.lst.tmp"));
    }
}

TEST_F(DiffUpdateTest, DiffListThatCannotBeCreatedStillComparesEverything) {
    WritePair();
    // A list that cannot be written still gives 1, unlike a catalog that cannot be read.
    EXPECT_EQ(UpdateDiffFile(u"src.cat", u"dst.cat", u"nofolder\\diff.lst"), 1);
    EXPECT_EQ(UpdateDiffFile(u"src.cat", u"dst.cat", u""), 1);
    // A diff list path naming one of the catalogs leaves that catalog as it is.
    EXPECT_EQ(UpdateDiffFile(u"src.cat", u"dst.cat", u"src.cat"), 1);
    // The other letter case must still be recognised as dst.cat.
    EXPECT_EQ(UpdateDiffFile(u"src.cat", u"dst.cat", u"DST.CAT"), 1);
    EXPECT_EQ(ReadBytes(u"src.cat"), source);
    EXPECT_EQ(ReadBytes(u"dst.cat"), destination);
    EXPECT_FALSE(FileExistsForTest(u"src.cat.tmp"));
}

}  // namespace
