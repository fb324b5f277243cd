// The patch reader: the header's codec, the files a catalog name resolves to, and the walk over
// the records (its damage texts are checked through ScanPatch in tests/tools/patch_scan_test.cpp).
#include "patch/patch_file.h"

#include <gtest/gtest.h>

#include <string>

#include "patch/delta_patch.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/test_files.h"

namespace {

// Takes one hand-written header through decode and encode, so a field moved in only one direction
// shows up as a byte difference. The 24 bytes are little-endian: the tag fills bytes 0 to 7 as
// four UTF-16 units, the file count starts at 12, the extension count at 16 and the data size at
// 20, where 0, 0x10, 0, 0 reads as 4096.
TEST(PatchHeaderCodec, DecodesTheExampleAndEncodesItBack) {
    // 3 entries, 2 extensions, 4096 bytes of data.
    const unsigned char example[kPatchHeaderSize] = {0x50, 0, 0x41, 0, 0x54, 0, 0, 0, 1, 0, 0, 0,
                                                     3,    0, 0,    0, 2,    0, 0, 0, 0, 0x10, 0, 0};
    PatchHeader header;
    DecodePatchHeader(example, header);
    EXPECT_EQ(u"PAT", PatchTagText(header));
    EXPECT_EQ(1, HasPatchTag(header));
    EXPECT_EQ(1, header.version);
    EXPECT_EQ(0, header.reserved);
    EXPECT_EQ(3, header.fileCount);
    EXPECT_EQ(2, header.extensionCount);
    EXPECT_EQ(4096, header.dataSize);
    unsigned char bytes[kPatchHeaderSize];
    EncodePatchHeader(header, bytes);
    EXPECT_EQ(Bytes(example, example + kPatchHeaderSize), Bytes(bytes, bytes + kPatchHeaderSize));

    // A default header is what creating writes before the counts are filled in.
    EncodePatchHeader(PatchHeader{}, bytes);
    // Compares 12 bytes only: tag, version and reserved come from the defaults, while the three
    // counts after them differ from the example.
    EXPECT_EQ(Bytes(example, example + 12), Bytes(bytes, bytes + 12));

    // The tag still matches with a lower-case first letter, but its fourth unit has to stay a
    // terminator.
    header.magic[0] = u'p';
    EXPECT_EQ(1, HasPatchTag(header));
    header.magic[3] = u'C';  // "PATC": more than the tag
    EXPECT_EQ(0, HasPatchTag(header));
}

TEST(PatchNameCodec, CutAtTheFirstNulAndAlwaysTerminated) {
    unsigned char bytes[kPatchNameBytes];
    EncodePatchName(u"MAPS\\M.DAT", bytes);
    // The name has 10 characters, so its terminator is unit 10 at bytes 20 and 21. Byte 24 belongs
    // to unit 12 and must not reach the decoded name.
    bytes[2 * 12] = 'X';  // after the terminator: ignored
    char16_t name[kMaxPath];
    DecodePatchName(bytes, name);
    EXPECT_EQ(u"MAPS\\M.DAT", std::u16string(name));

    for (unsigned char& b : bytes) b = 'A';  // no terminator at all
    DecodePatchName(bytes, name);
    // With every unit 0x4141, decoding keeps kMaxPath - 1 of them and gives the last place in the
    // buffer to the terminator.
    EXPECT_EQ(std::u16string(kMaxPath - 1, u'\x4141'), std::u16string(name));
}

// Gives each test its own directory and the bytes of a four-entry destination catalog, from which
// PatchBytes builds the patches. A complete patch therefore needs four records.
class PatchFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, FourEntryDestination().Write(dir.Join(u"new.cat").c_str()));
        catalog = ReadBytes(dir.Join(u"new.cat"));
    }

    // Every call replaces the same p.pat, so a test has one patch file at a time. EXPECT is used
    // because a fatal ASSERT cannot return from a function with a result.
    std::u16string Write(const Bytes& bytes) {
        EXPECT_TRUE(WriteBytes(dir.Join(u"p.pat"), bytes));
        return dir.Join(u"p.pat");
    }

    TempDir dir;
    Bytes catalog;
};

TEST_F(PatchFileTest, WalksTheRecordsAndCopiesTheirData) {
    PatchBytes bytes(catalog, u"DATA");
    // One record for each of the four catalog entries, then 7 bytes that belong to no record.
    bytes.Unchanged(u"A.TXT").Changed(AsciiBytes("bravo-new!")).Shared().Shared();
    const Bytes patchBytes = bytes.Raw(AsciiBytes("trailer")).bytes();
    PatchFile patch;
    ASSERT_EQ(1, patch.Open(Write(patchBytes).c_str()));
    ASSERT_EQ(1, patch.ReadPreamble());
    EXPECT_EQ(u"DATA", std::u16string(patch.CatalogName()));
    EXPECT_EQ(static_cast<int32_t>(catalog.size()), patch.DestinationSize());
    ASSERT_EQ(1, patch.CheckDirectory());
    ASSERT_EQ(1, patch.SkipDirectory());
    // Records start after the 552-byte fixed preamble and the directory, whose length varies with
    // the catalog.
    const int64_t first = 552 + patch.DirectoryLength();

    const std::u16string out = dir.Join(u"data.bin");
    const int fd = PlatFileOpen(out.c_str(), kPlatWrite | kPlatCreate | kPlatTruncate, kPlatShareAll);
    ASSERT_GE(fd, 0);
    PatchRecordView record;
    ASSERT_EQ(1, patch.NextRecord(record));
    EXPECT_EQ(PatchRecordCode::Unchanged, record.code);
    EXPECT_EQ(u"A.TXT", std::u16string(record.name));
    EXPECT_EQ(first, record.offset);
    ASSERT_EQ(1, patch.NextRecord(record));
    EXPECT_EQ(PatchRecordCode::Changed, record.code);
    EXPECT_EQ(10, record.size);
    // The first record takes 524 bytes, its code and name. The second puts 8 bytes, code and size,
    // before its data.
    EXPECT_EQ(first + 524 + 8, record.dataOffset);
    // Has to run while the Changed record is the current one, before NextRecord moves on.
    EXPECT_EQ(1, patch.CopyRecordData(fd));
    ASSERT_EQ(1, patch.NextRecord(record));
    EXPECT_EQ(PatchRecordCode::Shared, record.code);
    EXPECT_EQ(2, record.index);
    ASSERT_EQ(1, patch.NextRecord(record));
    // NextRecord returns 0 both at the end and on damage, so AtEnd and Problem are needed to tell
    // the two apart.
    EXPECT_EQ(0, patch.NextRecord(record));
    EXPECT_EQ(1, patch.AtEnd());
    EXPECT_EQ(PatchDamage::kNone, patch.Problem().damage);
    PlatFileClose(fd);
    EXPECT_EQ(AsciiBytes("bravo-new!"), ReadBytes(out));

    // What follows the records is found from the end.
    EXPECT_EQ(static_cast<int64_t>(patchBytes.size()), patch.Size());
    // Reading stops right after the last record, leaving the 7 bytes of "trailer" unread, though
    // Size counts them.
    EXPECT_EQ(patch.Size() - 7, patch.Position());
}

// CopyRecordData is optional: NextRecord must step over data left unread, or it would take the
// text "alpha" for the next record's code. The last record is a Changed one, so the skip is also
// checked where no record follows.
TEST_F(PatchFileTest, ChangedDataNotCopiedIsSkipped) {
    PatchBytes bytes(catalog, u"DATA");
    bytes.Changed(AsciiBytes("alpha")).Changed(AsciiBytes("bravo")).Shared().Changed(AsciiBytes("mike"));
    PatchFile patch;
    ASSERT_EQ(1, patch.Open(Write(bytes.bytes()).c_str()));
    ASSERT_TRUE(patch.ReadPreamble() && patch.CheckDirectory() && patch.SkipDirectory());
    PatchRecordView record;
    int records = 0;
    while (patch.NextRecord(record)) ++records;
    EXPECT_EQ(4, records);
    EXPECT_EQ(1, patch.AtEnd());
    EXPECT_EQ(patch.Size(), patch.Position());
}

// A delta patch's record stream ends with its last record: bytes of the stream after it are
// damage, not something to ignore.
TEST_F(PatchFileTest, ADeltaStreamWithBytesAfterItsLastRecordIsRefused) {
    // Records without data are laid out in the stream as in a plain patch.
    const Bytes plain = PatchBytes(catalog, u"DATA").Unchanged(u"A.TXT").Unchanged(u"B.TXT").Shared().Unchanged(u"MAPS\\M.DAT").bytes();
    for (const bool extra : {false, true}) {
        SCOPED_TRACE(extra ? "with bytes after the last record" : "ending after the last record");
        Bytes delta;
        // Collects the writer's output in memory; returning 1 reports success. The lambda holds a
        // reference, so delta is declared before the writer and outlives it.
        DeltaPatchWriter writer([&delta](const void* data, int count) {
            delta.insert(delta.end(), static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + count);
            return 1;
        });
        ASSERT_EQ(1, writer.IsReady());
        ASSERT_EQ(1, writer.WriteHeader(plain.data()));
        // The 24 header bytes went through WriteHeader, so the record stream takes the plain patch
        // from offset 24 on.
        ASSERT_EQ(1, writer.Records().Write(plain.data() + 24, static_cast<int>(plain.size() - 24)));
        if (extra) {
            // Four more bytes after the fourth record, enough to pass for another record code.
            ASSERT_EQ(1, writer.Records().WriteInt32(2));
        }
        // Must come before delta is written to disk, as the stream is complete only once finished.
        ASSERT_EQ(1, writer.Finish());
        PatchFile patch;
        ASSERT_EQ(1, patch.Open(Write(delta).c_str()));
        ASSERT_TRUE(patch.ReadPreamble() && patch.CheckDirectory() && patch.SkipDirectory());
        PatchRecordView record;
        int records = 0;
        while (patch.NextRecord(record)) ++records;
        // All four entries have their records in both runs, so only the surplus bytes can make
        // AtEnd return 0.
        EXPECT_EQ(extra ? 0 : 1, patch.AtEnd());
        if (extra) {
            EXPECT_NE(std::u16string::npos, patch.Problem().text.find(u"the record stream does not end after the last record"))
                << Narrow(patch.Problem().text);
        } else {
            EXPECT_EQ(4, records);
        }
    }
}

// Each case breaks one thing and expects the damage kind, the offending number and the zero-based
// record where it was met. Two Shared records followed by code 3, for example, give value 3 at
// record 2.
TEST_F(PatchFileTest, EachDamageStopsTheStepThatMeetsIt) {
    const Bytes good = PatchBytes(catalog, u"DATA").Shared().Shared().Shared().bytes();
    const struct {
        const char* what;
        Bytes bytes;
        PatchDamage damage;
        // The number read from the patch that was refused, or 0 where the damage is not about a
        // number.
        int32_t value;
        // -1 when the damage is met before the first record.
        int32_t record;
    } cases[] = {
        {"missing", {}, PatchDamage::kCannotOpen, 0, -1},
        {"short header", Bytes(good.begin(), good.begin() + 23), PatchDamage::kHeaderShort, 0, -1},
        {"other tag", PatchBytes(catalog, u"DATA").Patch32(0, 0x00410043).bytes(), PatchDamage::kNotAPatch, 0, -1},
        {"preamble cut", Bytes(good.begin(), good.begin() + 551), PatchDamage::kCutShort, 0, -1},
        {"negative count", PatchBytes(catalog, u"DATA").Shared().Patch32(12, -2).bytes(), PatchDamage::kFileCount, -2, -1},
        {"directory beyond the end", PatchBytes(catalog, u"DATA").Patch32(548, 1 << 20).bytes(),
         PatchDamage::kDirectoryLength, 1 << 20, -1},
        {"negative size", PatchBytes(catalog, u"DATA").Shared().Code(1).Code(-1).bytes(), PatchDamage::kChangedSize,
         -1, 1},
        {"data beyond the end", PatchBytes(catalog, u"DATA").Code(1).Code(9).bytes(),
         PatchDamage::kChangedDataShort, 9, 0},
        {"unknown code", PatchBytes(catalog, u"DATA").Shared().Shared().Code(3).bytes(), PatchDamage::kUnknownCode,
         3, 2},
        {"code cut", PatchBytes(catalog, u"DATA").Shared().Raw({2, 0}).bytes(), PatchDamage::kCutShort, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's patch, so "missing" holds wherever it stands in the table.
        PlatDeleteFile(dir.Join(u"p.pat").c_str());
        // Empty bytes mean no file at all, not a file of length zero.
        const std::u16string path = c.bytes.empty() ? dir.Join(u"p.pat") : Write(c.bytes);
        PatchFile patch;
        // The chain stops at the first step that fails, so Problem still describes that step when
        // it is checked below.
        int ok = patch.Open(path.c_str()) && patch.ReadPreamble() && patch.CheckDirectory() && patch.SkipDirectory();
        PatchRecordView record;
        // Reads on until a record fails; skipped when an earlier step already has.
        while (ok && patch.NextRecord(record)) {
        }
        EXPECT_EQ(0, patch.AtEnd());
        EXPECT_EQ(c.damage, patch.Problem().damage);
        EXPECT_EQ(c.value, patch.Problem().value);
        EXPECT_EQ(c.record, patch.Problem().record);
        EXPECT_FALSE(patch.Problem().text.empty());
        EXPECT_EQ(0, patch.NextRecord(record));  // a step after a failed one fails too
    }
}

}  // namespace
