// Delta patches as a whole: the bytes one fixed pair gives (the same on every target), the
// refusal of a reader that knows only the plain format, and damaged or cut-short delta patches,
// which never put a wrong catalog in the old one's place.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "create_support.h"
#include "filemanager/checksum64.h"
#include "patch/patch_apply.h"
#include "patch/patch_create.h"
#include "patch/patch_file.h"
#include "patch/patch_trailer.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/test_files.h"

namespace {

// The old catalog, and a new one with every kind of record a delta patch holds: an unchanged
// entry, one changed in one byte, one that shares data, one grown by a byte, one new, and one
// with bytes inserted near its start, whose frame is coded against the old entry's window.
struct DeltaPair {
    Bytes oldB = Filled(2000, 2), oldG = Filled(6000, 4);
    Bytes newB, newG;
    Bytes source, destination;

    DeltaPair() {
        newB = oldB;
        newB[1500] ^= 0xFF;
        newG = oldG;
        const Bytes inserted = Filled(1100, 5);
        newG.insert(newG.begin() + 100, inserted.begin(), inserted.end());

        CatalogWriter old;
        old.AddEntry(u"A.TXT", Filled(500, 1));
        old.AddEntry(u"B.DAT", oldB);
        old.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mike"));
        old.AddEntry(u"G.DAT", oldG);
        source = WriteCatalog(old, u"DATA.CAT");

        CatalogWriter updated;
        updated.AddEntry(u"A.TXT", Filled(500, 1));
        const int b = updated.AddEntry(u"B.DAT", newB);
        updated.AddSharedEntry(u"C.TXT", b, 10, 100);
        updated.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mike!"));
        updated.AddEntry(u"E.DAT", Filled(300, 3));
        updated.AddEntry(u"G.DAT", newG);
        destination = WriteCatalog(updated, u"new\\DATA.CAT");
    }
};

class DeltaPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PlatCreateDir(u"new"), 1);
        pair = std::make_unique<DeltaPair>();
        ASSERT_FALSE(pair->source.empty());
        ASSERT_FALSE(pair->destination.empty());
    }

    // The delta patch from the old catalog to the new one.
    Bytes Create(bool verify) {
        PatchCreateOptions options;
        options.delta = true;
        options.verify = verify;
        EXPECT_EQ(CreatePatchFile(u"DATA.CAT", u"new\\DATA.CAT", u"update.pat", u"", options), 1);
        return ReadBytes(u"update.pat");
    }

    // Applies patch to a fresh copy of the old catalog; what it leaves must be the new catalog
    // after a success and the old one, with no temporary file, after a failure.
    int ApplyAndCheck(const Bytes& patch) {
        EXPECT_TRUE(WriteBytes(u"DATA.CAT", pair->source));
        EXPECT_TRUE(WriteBytes(u"update.pat", patch));
        const int applied = ApplyPatchFile(u"update.pat", u"");
        EXPECT_EQ(ReadBytes(u"DATA.CAT"), applied ? pair->destination : pair->source);
        EXPECT_FALSE(FileExistsForTest(u"DATA.TMP"));
        return applied;
    }

    TempDir temp;
    FileManagerScope files;
    std::unique_ptr<DeltaPair> pair;
};

// The same library, parameters and single-threaded coding on both targets: one fixed pair gives
// one patch, byte for byte, whichever target wrote it. The records are those the pair calls for.
TEST_F(DeltaPatchTest, OneFixedPairGivesTheSameBytesOnEveryTarget) {
    const Bytes plain = Create(false);
    const Bytes patch = Create(true);
    // The trailer follows the bytes the patch has without it.
    ASSERT_GT(patch.size(), plain.size());
    EXPECT_EQ(Bytes(patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(plain.size())), plain);
    EXPECT_EQ(patch.size(), 1899u);
    EXPECT_EQ(ChecksumText(Checksum64Of(patch.data(), patch.size())), u"93836E3A879EDB5F");

    PatchFile reader;
    ASSERT_EQ(reader.Open(u"update.pat"), 1);
    EXPECT_EQ(reader.IsDelta(), 1);
    ASSERT_EQ(reader.ReadPreamble(), 1);
    ASSERT_EQ(reader.CheckDirectory(), 1);
    ASSERT_EQ(reader.SkipDirectory(), 1);
    std::vector<PatchRecordCode> codes;
    PatchRecordView record;
    while (reader.NextRecord(record)) codes.push_back(record.code);
    EXPECT_EQ(reader.AtEnd(), 1) << Narrow(reader.Problem().text);
    reader.Close();
    const std::vector<PatchRecordCode> expected = {PatchRecordCode::Unchanged, PatchRecordCode::Delta,
                                                   PatchRecordCode::Shared,    PatchRecordCode::Delta,
                                                   PatchRecordCode::Changed,   PatchRecordCode::Delta};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(ApplyAndCheck(patch), 1);
}

// A reader that follows the plain format takes the tag as text up to its first NUL and wants
// "PAT" in any letter case: a delta patch's "PTD" is refused at the header, before anything is
// created, so no such reader can rebuild a catalog from it.
TEST_F(DeltaPatchTest, AReaderOfThePlainFormatRefusesItAtItsHeader) {
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify);
        const Bytes patch = Create(verify);
        ASSERT_GE(patch.size(), 24u);
        EXPECT_EQ(Bytes(patch.begin(), patch.begin() + 8), Bytes({0x50, 0, 0x54, 0, 0x44, 0, 0, 0}));
        PatchHeader header;
        DecodePatchHeader(patch.data(), header);
        EXPECT_EQ(HasPatchTag(header), 0);

        PatchFile plainReader;
        plainReader.SetDeltaSupport(false);
        EXPECT_EQ(plainReader.Open(u"update.pat"), 0);
        EXPECT_EQ(plainReader.Problem().damage, PatchDamage::kNotAPatch);
        EXPECT_EQ(plainReader.ReadPreamble(), 0);
    }
}

// Every byte after the header damaged in turn, and the patch cut at every length: each run either
// rebuilds exactly the new catalog or fails leaving the old one. Without a trailer, damage is
// found by the chunk lengths, the frames' own checksums and the record stream's checksum.
TEST_F(DeltaPatchTest, DamagedOrCutShortPatchesNeverReplaceTheCatalogWrongly) {
    const Bytes patch = Create(false);
    ASSERT_GT(patch.size(), 100u);
    int runs = 0, failed = 0;
    for (size_t at = 24; at < patch.size(); ++at) {
        SCOPED_TRACE(at);
        ++runs;
        failed += ApplyAndCheck(Flipped(patch, at, 0x41)) == 0;
        if (HasFailure()) return;
    }
    for (size_t length = 0; length < patch.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(ApplyAndCheck(CutTo(patch, length)), 0);
        if (HasFailure()) return;
    }
    // Nearly every damaged byte is found; one the formats leave unread may not be.
    EXPECT_GT(failed, runs * 95 / 100);
}

// A verified delta patch with any byte damaged is refused before the temporary file is created
// (the log never says "Patching"): by the record stream, whose preamble is read first, or by the
// patch's own checksum.
TEST_F(DeltaPatchTest, AVerifiedPatchWithADamagedByteIsRefusedFirst) {
    const Bytes plain = Create(false);
    const Bytes patch = Create(true);
    const std::u16string ending = FailedEnding();
    int byChecksum = 0;
    for (size_t at = 24; at < plain.size(); at += plain.size() / 17) {
        SCOPED_TRACE(at);
        PlatDeleteFile(u"log.txt");
        ASSERT_TRUE(WriteBytes(u"DATA.CAT", pair->source));
        ASSERT_TRUE(WriteBytes(u"update.pat", Flipped(patch, at, 0x08)));
        EXPECT_EQ(ApplyPatchFile(u"update.pat", u"log.txt"), 0);
        const std::u16string log = LogText(ReadBytes(u"log.txt"));
        EXPECT_EQ(log.find(u"Patching"), std::u16string::npos) << Narrow(log);
        ASSERT_GE(log.size(), ending.size());
        EXPECT_EQ(log.substr(log.size() - ending.size()), ending);
        byChecksum += log.find(u"do not match its verification trailer") != std::u16string::npos;
        EXPECT_EQ(ReadBytes(u"DATA.CAT"), pair->source);
    }
    EXPECT_GT(byChecksum, 0);
}

}  // namespace
