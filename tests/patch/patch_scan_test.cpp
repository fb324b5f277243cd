/*
 * Builds patch files byte by byte for a four-entry catalog, writes them to a temporary folder and
 * compares what ScanPatch reports with values worked out from those bytes. Well-formed patches
 * must return 1 with matching totals, and the callback must see the records in file order. Damaged
 * ones must return 0 with an exact message. The fixed offsets follow the patch layout: the record
 * count at byte 12, the catalog name at 24, the directory length at 548, the directory at 552 and
 * the records right after it.
 */
#include "patch/patch_scan.h"

#include <gtest/gtest.h>

#include "catalog/catalog_writer.h"
#include "patch/patch_bytes.h"
#include "support/test_files.h"

namespace {

// A destination catalog of four entries; its patch records are whatever each test lists.
class PatchScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on with an empty
        // catalog.
        ASSERT_EQ(1, FourEntryDestination().Write(dir.Join(u"new.cat").c_str()));
        catalog = ReadBytes(dir.Join(u"new.cat"));
    }

    // One record for each catalog entry, in order: unchanged, changed with 10 bytes, shared,
    // changed with 4 bytes. The expected totals and offsets in the tests depend on this order.
    PatchBytes Good() const {
        PatchBytes p(catalog, u"DATA");
        p.Unchanged(u"A.TXT").Changed(AsciiBytes("bravo-new!")).Shared().Changed(AsciiBytes("mike"));
        return p;
    }

    // Returns ScanPatch's own result. Each call rewrites the same p.pat, so a test can scan many
    // variants in turn. Leave records null when only the summary or the error matters.
    int Scan(const Bytes& bytes, PatchSummary& summary, std::u16string& error,
             std::vector<PatchRecord>* records = nullptr) {
        EXPECT_TRUE(WriteBytes(dir.Join(u"p.pat"), bytes));
        return ScanPatch(dir.Join(u"p.pat").c_str(), summary, error, [&](const PatchRecord& r) {
            if (records) records->push_back(r);
        });
    }

    TempDir dir;
    Bytes catalog;
};

TEST_F(PatchScanTest, ReadsEveryFieldAndRecord) {
    PatchSummary s;
    std::u16string error;
    std::vector<PatchRecord> records;
    const Bytes bytes = Good().bytes();
    ASSERT_EQ(1, Scan(bytes, s, error, &records)) << Narrow(error);
    EXPECT_EQ(u"PAT", s.magic);
    EXPECT_EQ(1, s.version);
    EXPECT_EQ(4, s.fileCount);
    EXPECT_EQ(u"DATA", s.catalogName);
    EXPECT_EQ(static_cast<int32_t>(catalog.size()), s.destinationSize);
    EXPECT_EQ(FirstDataOffset(catalog) - 24, s.directoryLength);
    EXPECT_EQ(1, s.unchanged);
    EXPECT_EQ(2, s.changed);
    EXPECT_EQ(1, s.shared);
    // Only the data of changed records counts: 10 for "bravo-new!" and 4 for "mike".
    EXPECT_EQ(14, s.changedBytes);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), s.fileSize);
    EXPECT_EQ(0, s.trailingBytes);

    ASSERT_EQ(4u, records.size());
    EXPECT_EQ(PatchRecordCode::Unchanged, records[0].code);
    EXPECT_EQ(u"A.TXT", records[0].name);
    EXPECT_EQ(552 + s.directoryLength, records[0].offset);
    EXPECT_EQ(PatchRecordCode::Changed, records[1].code);
    EXPECT_EQ(10, records[1].size);
    // An unchanged record takes 524 bytes, its 4-byte code and 520 bytes of stored name.
    EXPECT_EQ(records[0].offset + 524, records[1].offset);
    EXPECT_EQ(PatchRecordCode::Shared, records[2].code);
    EXPECT_EQ(3, records[3].index);
}

TEST_F(PatchScanTest, TakesTheTagInAnyCaseAndCountsTrailingBytes) {
    Bytes bytes = Good().Raw(AsciiBytes("xyz")).bytes();
    // Byte 0 is the low byte of the first UTF-16 unit, so one letter changes case, and the summary
    // must give the tag as stored.
    bytes[0] = 'p';
    PatchSummary s;
    std::u16string error;
    ASSERT_EQ(1, Scan(bytes, s, error)) << Narrow(error);
    EXPECT_EQ(u"pAT", s.magic);
    EXPECT_EQ(3, s.trailingBytes);
}

TEST_F(PatchScanTest, NamesWhereADamagedPatchGoesWrong) {
    const Bytes good = Good().bytes();
    const int32_t d = FirstDataOffset(catalog) - 24;
    // Records start right after the directory. A shared record is its 4-byte code alone, so after
    // two of them the third starts at records + 8. A changed record with no data takes 8 bytes,
    // code and size, so with two shared ones after it the fourth starts at records + 16.
    const int64_t records = 552 + d;
    // Numbers are little-endian: the raw bytes 00 01 00 00 are a size of 256, and the three codes
    // after them are the 12 bytes left. Negative sizes and counts must get the same messages as
    // ones that are too large.
    const struct {
        const char* what;
        Bytes bytes;
        std::u16string error;
    } cases[] = {
        {"no header", Bytes(good.begin(), good.begin() + 20), u"too short for a patch header (20 bytes)"},
        {"other tag", PatchBytes(catalog, u"DATA").Patch32(0, 0x00410043).bytes(), u"not a patch (the tag is not \"PAT\")"},
        {"name cut", Bytes(good.begin(), good.begin() + 100), u"at byte 24: catalogName cut short"},
        {"directory length negative", Good().Patch32(548, -1).bytes(),
         u"at byte 548: directoryLength -1 does not fit in the file"},
        {"directory beyond the file", Good().Patch32(548, 1 << 30).bytes(),
         u"at byte 548: directoryLength 1073741824 does not fit in the file"},
        {"more records than bytes", Good().Patch32(12, 0x7FFFFFFF).bytes(),
         u"at byte 12: fileCount 2147483647 is more records than the file can hold"},
        {"negative count", Good().Patch32(12, -3).bytes(), u"at byte 12: fileCount -3 is more records than the file can hold"},
        {"name record cut", Bytes(good.begin(), good.begin() + records + 100),
         u"record 0 at byte " + U16(std::to_string(records)) + u": stored name cut short"},
        {"changed data beyond the file", PatchBytes(catalog, u"DATA").Code(1).Raw({0x00, 0x01, 0, 0}).Code(0).Code(0).Code(0).bytes(),
         u"record 0 at byte " + U16(std::to_string(records)) + u": data of 256 bytes, but 12 bytes are left"},
        {"negative changed size", PatchBytes(catalog, u"DATA").Code(1).Code(-5).Code(2).Code(2).Code(2).bytes(),
         u"record 0 at byte " + U16(std::to_string(records)) + u": data of -5 bytes, but 12 bytes are left"},
        {"unknown code", PatchBytes(catalog, u"DATA").Shared().Shared().Code(7).Shared().bytes(),
         u"record 2 at byte " + U16(std::to_string(records + 8)) + u": unknown record code 7"},
        {"code cut", PatchBytes(catalog, u"DATA").Code(1).Code(0).Shared().Shared().Raw({2, 0}).bytes(),
         u"record 3 at byte " + U16(std::to_string(records + 16)) + u": record code cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatchSummary s;
        std::u16string error;
        EXPECT_EQ(0, Scan(c.bytes, s, error));
        EXPECT_EQ(c.error, error);
    }
}

// A patch may hold as many records as a catalog holds entries, and no more: its count is
// refused before any record is read, so that what a caller keeps of each stays bounded.
TEST_F(PatchScanTest, RefusesMoreRecordsThanACatalogHolds) {
    // At 4 bytes a record, 65535 shared records do fit in the file, so it is the catalog's limit
    // that refuses them and not the file's size.
    for (const int32_t count : {65534, 65535}) {
        SCOPED_TRACE(count);
        PatchBytes p(catalog, u"DATA");
        for (int32_t i = 0; i < count; ++i) p.Shared();
        p.Patch32(12, count);
        PatchSummary s;
        std::u16string error;
        const int scanned = Scan(p.bytes(), s, error);
        EXPECT_EQ(count < 65535 ? 1 : 0, scanned);
        EXPECT_EQ(count < 65535 ? u"" : u"at byte 12: fileCount 65535 is more records than the 65534 entries a catalog "
                                        u"can hold",
                  error);
        EXPECT_EQ(count < 65535 ? count : 0, s.shared);
    }
}

}  // namespace
