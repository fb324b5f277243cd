// Delta patches as a whole: the bytes one fixed pair gives (the same on every target), a patch
// of the first delta form kept as bytes, the refusal of a reader that knows only the plain
// format, damaged or cut-short delta patches, which never put a wrong catalog in the old one's
// place, and hostile ones, which never make the rebuilt catalog larger than they promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "create_support.h"
#include "delta/match_bytes.h"
#include "delta/record_stream.h"
#include "delta/piece_window_coder.h"
#include "filemanager/checksum64.h"
#include "patch/patch_apply.h"
#include "catalog/catalog_file.h"
#include "patch/delta_patch.h"
#include "patch/patch_create.h"
#include "patch/patch_file.h"
#include "patch/patch_trailer.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/run_program.h"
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
    Bytes Create(bool verify, uint32_t codec = kCodecSuffixMatch) {
        PatchCreateOptions options;
        options.delta = true;
        options.verify = verify;
        options.codec = codec;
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
    EXPECT_EQ(patch.size(), 1940u);
    EXPECT_EQ(ChecksumText(Checksum64Of(patch.data(), patch.size())), u"1BC8FDD826261F8C");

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

// The compact form of the same pair, codec 2 named: one patch, byte for byte, on every target.
// Read against the old catalog, its records are the ones the pair calls for, each coded record
// (the new E.DAT too) a Delta whose base is found by name.
TEST_F(DeltaPatchTest, OneFixedPairGivesTheSameCompactBytesOnEveryTarget) {
    PatchCreateOptions options;
    options.delta = true;
    options.compact = true;
    options.codec = kCodecSuffixMatch;
    ASSERT_EQ(CreatePatchFile(u"DATA.CAT", u"new\\DATA.CAT", u"update.pat", u"", options), 1);
    const Bytes patch = ReadBytes(u"update.pat");
    ASSERT_GT(patch.size(), 28u);
    EXPECT_EQ(Bytes(patch.begin(), patch.begin() + 8), Bytes({0x50, 0, 0x54, 0, 0x4B, 0, 0, 0}));
    EXPECT_EQ(Bytes(patch.begin() + 24, patch.begin() + 28), Bytes({2, 0, 0, 0}));
    EXPECT_EQ(patch.size(), 1768u);
    EXPECT_EQ(ChecksumText(Checksum64Of(patch.data(), patch.size())), u"C884587AFE8C9E86");

    CatalogFile old;
    ASSERT_EQ(old.Open(u"DATA.CAT"), 1);
    PatchFile reader;
    ASSERT_EQ(reader.Open(u"update.pat"), 1);
    EXPECT_EQ(reader.IsCompact(), 1);
    ASSERT_EQ(reader.ReadPreamble(), 1);
    ASSERT_EQ(reader.CheckDirectory(), 1);
    reader.UseOldCatalog(OldCatalogOf(old));
    ASSERT_EQ(reader.CopyDirectory(-1), 1) << Narrow(reader.Problem().text);
    std::vector<PatchRecordCode> codes;
    std::vector<std::u16string> names;
    PatchRecordView record;
    while (reader.NextRecord(record)) {
        codes.push_back(record.code);
        names.push_back(record.name);
        if (record.code == PatchRecordCode::Delta) {
            EXPECT_EQ(reader.DecodeRecordData(OldCatalogOf(old), OldEntry{}, [](const void*, int) { return 1; }),
                      DeltaDecodeResult::kDone);
        }
    }
    EXPECT_EQ(reader.AtEnd(), 1) << Narrow(reader.Problem().text);
    reader.Close();
    old.Close();
    const std::vector<PatchRecordCode> expected = {PatchRecordCode::Unchanged, PatchRecordCode::Delta,
                                                   PatchRecordCode::Shared,    PatchRecordCode::Delta,
                                                   PatchRecordCode::Delta,     PatchRecordCode::Delta};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A.TXT", u"B.DAT", u"C.TXT", u"MAPS\\M.DAT", u"E.DAT", u"G.DAT"}));
    EXPECT_EQ(ApplyAndCheck(patch), 1);
}

// Many entries, few changed: a compact patch costs a few bytes per unchanged entry, where the
// other delta form pays a record, a name and (verified) 24 trailer bytes for each.
TEST_F(DeltaPatchTest, ACompactPatchCostsAFewBytesPerUnchangedEntry) {
    constexpr int kEntries = 2000, kChanged = 20;
    CatalogWriter old, updated;
    for (int i = 0; i < kEntries; ++i) {
        const std::u16string name = u"DATA\\FILE" + U16(std::to_string(i)) + u".BIN";
        Bytes data = Filled(64, static_cast<unsigned>(i));
        old.AddEntry(name, data);
        if (i % (kEntries / kChanged) == 0) data[10] ^= 0xFF;
        updated.AddEntry(name, data);
    }
    ASSERT_FALSE(WriteCatalog(old, u"DATA.CAT").empty());
    const Bytes destination = WriteCatalog(updated, u"new\\DATA.CAT");
    const auto created = [&](bool compact) {
        PatchCreateOptions options;
        options.delta = true;
        options.compact = compact;
        EXPECT_EQ(CreatePatchFile(u"DATA.CAT", u"new\\DATA.CAT", u"update.pat", u"", options), 1);
        return ReadBytes(u"update.pat").size();
    };
    const size_t named = created(false), compact = created(true);
    EXPECT_GT(named, size_t{24} * (kEntries - kChanged));
    EXPECT_LT(compact, size_t{2} * kEntries);
    EXPECT_EQ(ApplyPatchFile(u"update.pat", u""), 1);
    EXPECT_EQ(ReadBytes(u"DATA.CAT"), destination);
}

// A reader that follows the plain format takes the tag as text up to its first NUL and wants
// "PAT" in any letter case: a delta patch's "PTC" is refused at the header, before anything is
// created, so no such reader can rebuild a catalog from it.
TEST_F(DeltaPatchTest, AReaderOfThePlainFormatRefusesItAtItsHeader) {
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify);
        const Bytes patch = Create(verify);
        ASSERT_GE(patch.size(), 24u);
        EXPECT_EQ(Bytes(patch.begin(), patch.begin() + 8), Bytes({0x50, 0, 0x54, 0, 0x43, 0, 0, 0}));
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

// A verified delta patch of either codec with any byte damaged is refused before the temporary
// file is created (the log never says "Patching"): by the codec id, by the record stream, whose
// preamble is read first, or by the patch's own checksum.
TEST_F(DeltaPatchTest, AVerifiedPatchWithADamagedByteIsRefusedFirst) {
    const std::u16string ending = FailedEnding();
    int byChecksum = 0;
    for (const uint32_t codec : {kCodecWindowZstd, kCodecSuffixMatch, kCodecSolidMatch}) {
        SCOPED_TRACE(codec);
        const Bytes plain = Create(false, codec);
        const Bytes patch = Create(true, codec);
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
    }
    EXPECT_GT(byChecksum, 0);
}

// A delta patch of the first form (tag "PTD", no codec id), as a release before codec ids wrote
// it, with its trailer, from a DATA.CAT of A.TXT ("alpha") and B.DAT (3000 bytes of Lcg(7)) to a
// catalog of A.TXT, B.DAT with ten bytes inserted at 100 and byte 2500 flipped (a Delta record
// coded against the old entry's window), D.TXT sharing A.TXT's data, and N.TXT ("november").
// Its first 212 bytes are the same patch without the trailer.
constexpr const char* kFirstFormatPatch =
    "5000540044000000010000000400000002000000cf0b0000b800000028b52ffd"
    "04505d050082481e28904d6b66f7e6c5f9105efea7689c80f7d1ee404610645e"
    "6e563538ed6aca3461eb694c10126eb2538342373b1c46c379389ba7cf806dfd"
    "004b31ad34903ccd14e160c134d457290279381a8c856226ec77829b51214659"
    "f690f4f05eff9bfc3e56b6e512787fd15fb7d7e5f48f7fe00ffd9f8f97e975fa"
    "161100430c0842b95e248f824018920fd4754674929fab30877e8008af334b30"
    "178c02c64d25c30e8189770eaf5f055c373cb866514d56455249465901000000"
    "02000000d4000000000000005d065d47bb0393f85f0c0000000000000ccd6715"
    "8d1ea59e000000000100000005000000000000005aab25f6b50369be01000000"
    "02000000b80b000000000000a187ac3dbe01a7a07800000000000000ab4c4272"
    "742829f5514d564552494659";
constexpr size_t kFirstFormatRecordsEnd = 212;

Bytes FromHex(const char* hex) {
    Bytes bytes;
    for (const char* p = hex; p[0] && p[1]; p += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return bytes;
}

Bytes Lcg(uint32_t seed, size_t size) {
    Bytes bytes(size);
    for (unsigned char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(seed >> 16);
    }
    return bytes;
}

class FirstFormatDeltaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PlatCreateDir(u"new"), 1);
        const Bytes oldB = Lcg(7, 3000);
        Bytes newB = oldB;
        newB[2500] ^= 0xFF;
        const Bytes digits = AsciiBytes("0123456789");
        newB.insert(newB.begin() + 100, digits.begin(), digits.end());
        CatalogWriter old;
        old.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        old.AddEntry(u"B.DAT", oldB);
        source = WriteCatalog(old, u"DATA.CAT");
        CatalogWriter updated;
        const int a = updated.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        updated.AddEntry(u"B.DAT", newB);
        updated.AddSharedEntry(u"D.TXT", a, 0, 5);
        updated.AddEntry(u"N.TXT", AsciiBytes("november"));
        destination = WriteCatalog(updated, u"new\\DATA.CAT");
        ASSERT_FALSE(source.empty());
        ASSERT_FALSE(destination.empty());
    }

    TempDir temp;
    FileManagerScope files;
    Bytes source, destination;
};

TEST_F(FirstFormatDeltaTest, APatchOfTheFirstFormStillAppliesAndIsStillWritten) {
    const Bytes verified = FromHex(kFirstFormatPatch);
    ASSERT_EQ(verified.size(), 332u);
    const Bytes unverified(verified.begin(), verified.begin() + kFirstFormatRecordsEnd);
    for (const Bytes* patch : {&verified, &unverified}) {
        SCOPED_TRACE(patch->size());
        ASSERT_TRUE(WriteBytes(u"DATA.CAT", source));
        ASSERT_TRUE(WriteBytes(u"update.pat", *patch));
        PatchFile reader;
        ASSERT_EQ(reader.Open(u"update.pat"), 1);
        EXPECT_EQ(reader.CodecId(), kCodecWindowZstd);
        reader.Close();
        EXPECT_EQ(ApplyPatchFile(u"update.pat", u""), 1);
        EXPECT_EQ(ReadBytes(u"DATA.CAT"), destination);
    }
    // Codec 1 is still written in that form, byte for byte.
    ASSERT_TRUE(WriteBytes(u"DATA.CAT", source));
    PatchCreateOptions options;
    options.delta = true;
    options.codec = kCodecWindowZstd;
    EXPECT_EQ(CreatePatchFile(u"DATA.CAT", u"new\\DATA.CAT", u"again.pat", u"", options), 1);
    EXPECT_EQ(ReadBytes(u"again.pat"), verified);
}

// The same patch with its codec named: tag "PTC" and the id after the header. A known id reads as
// that codec; an unknown one, or an id cut short, is refused at the header, and a reader of the
// plain format refuses the tag.
TEST_F(FirstFormatDeltaTest, ACodecIdAfterTheHeaderNamesTheCoder) {
    const Bytes first = FromHex(kFirstFormatPatch);
    const Bytes unverified(first.begin(), first.begin() + kFirstFormatRecordsEnd);
    auto withId = [&](uint32_t id) {
        Bytes patch(unverified.begin(), unverified.begin() + 24);
        patch[4] = 0x43;  // "PTC"
        for (int i = 0; i < 4; ++i) patch.push_back(static_cast<unsigned char>(id >> (8 * i)));
        patch.insert(patch.end(), unverified.begin() + 24, unverified.end());
        return patch;
    };
    const Bytes named = withId(kCodecWindowZstd);
    const struct {
        const char* what;
        Bytes patch;
        int opens;
    } cases[] = {
        {"codec 1 named", named, 1},
        {"an unknown codec", withId(99), 0},
        {"no codec", withId(0), 0},
        {"the id cut short", Bytes(named.begin(), named.begin() + 26), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(u"DATA.CAT", source));
        ASSERT_TRUE(WriteBytes(u"update.pat", c.patch));
        PatchFile reader;
        EXPECT_EQ(reader.Open(u"update.pat"), c.opens) << Narrow(reader.Problem().text);
        reader.Close();
        PatchFile plainReader;
        plainReader.SetDeltaSupport(false);
        EXPECT_EQ(plainReader.Open(u"update.pat"), 0);
        EXPECT_EQ(plainReader.Problem().damage, PatchDamage::kNotAPatch);
        plainReader.Close();
        EXPECT_EQ(ApplyPatchFile(u"update.pat", u""), c.opens);
        EXPECT_EQ(ReadBytes(u"DATA.CAT"), c.opens ? destination : source);
        EXPECT_FALSE(FileExistsForTest(u"DATA.TMP"));
    }
}

// Hostile delta patches: records that decode to far more than the catalog the patch promises
// (its destinationSize). Their bytes compress to almost nothing, so a small patch could fill the
// disk; each is refused with at most the promised bytes ever in the temporary file.
struct HostileRecord {
    PatchRecordCode code;
    int32_t size;  // Changed: bytes of zeros coded
};

// A delta patch of codec 1 over the bytes its fields and records give.
Bytes HostileDeltaPatch(int32_t destinationSize, int32_t directoryLength, const std::vector<HostileRecord>& records) {
    Bytes patch;
    const ByteSink sink = [&patch](const void* data, int count) {
        const auto* p = static_cast<const unsigned char*>(data);
        patch.insert(patch.end(), p, p + count);
        return 1;
    };
    PatchHeader header;
    header.magic[1] = u'T';
    header.magic[2] = u'D';
    header.fileCount = static_cast<int32_t>(records.size());
    unsigned char bytes[kPatchHeaderSize];
    EncodePatchHeader(header, bytes);
    sink(bytes, sizeof bytes);
    RecordStreamWriter stream(sink);
    PieceWindowCoder coder;
    EXPECT_TRUE(stream.WriteName(u"DATA") && stream.WriteInt32(destinationSize) && stream.WriteInt32(directoryLength));
    const Bytes zeros(1 << 16, 0);
    for (int32_t done = 0; done < directoryLength; done += static_cast<int32_t>(zeros.size()))
        stream.Write(zeros.data(), std::min(directoryLength - done, static_cast<int32_t>(zeros.size())));
    for (const HostileRecord& record : records) {
        stream.WriteInt32(static_cast<int32_t>(record.code));
        if (record.code == PatchRecordCode::Unchanged) {
            stream.WriteName(u"BIG.DAT");
            continue;
        }
        stream.WriteInt32(record.size);
        EntryToEncode entry;
        entry.readNew = [](int64_t, unsigned char* buffer, int count) {
            std::memset(buffer, 0, static_cast<size_t>(count));
            return 1;
        };
        entry.newSize = record.size;
        EXPECT_EQ(coder.Encode(entry, stream), 1);
    }
    EXPECT_EQ(stream.Finish(), 1);
    return patch;
}

// The largest size DATA.TMP has had at any file call since the observer was installed.
int64_t g_largestTemp = 0;
void WatchTemp(int) {
    PlatPathStat info;
    if (PlatPathInfo(u"DATA.TMP", &info) && info.size > g_largestTemp) g_largestTemp = info.size;
}

TEST_F(FirstFormatDeltaTest, HostileDataNeverMakesTheCatalogLargerThanPromised) {
    constexpr int32_t kMiB = 1 << 20;
    constexpr int32_t kPromised = 1000, kDirectory = 40;
    constexpr int32_t kRoom = kPromised - kPatchHeaderSize - kDirectory;
    const struct {
        const char* what;
        int32_t destinationSize;
        int32_t directoryLength;
        std::vector<HostileRecord> records;
    } cases[] = {
        {"one entry of 64 MiB", kPromised, kDirectory, {{PatchRecordCode::Changed, 64 * kMiB}}},
        {"one byte more than the room", kPromised, kDirectory, {{PatchRecordCode::Changed, kRoom + 1}}},
        {"the room, then more", kPromised, kDirectory,
         {{PatchRecordCode::Changed, kRoom}, {PatchRecordCode::Changed, 8 * kMiB}}},
        {"a directory of 64 MiB", kPromised, 64 * kMiB, {}},
        {"an old entry copied past the promise", kPromised, kDirectory,
         {{PatchRecordCode::Unchanged, 0}}},
        {"a negative promise", -1, kDirectory, {{PatchRecordCode::Changed, 10}}},
    };
    CatalogWriter old;
    old.AddEntry(u"BIG.DAT", Bytes(4096, 7));
    const Bytes oldCatalog = WriteCatalog(old, u"DATA.CAT");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes patch = HostileDeltaPatch(c.destinationSize, c.directoryLength, c.records);
        EXPECT_LT(patch.size(), 4096u);
        ASSERT_TRUE(WriteBytes(u"DATA.CAT", oldCatalog));
        ASSERT_TRUE(WriteBytes(u"update.pat", patch));
        g_largestTemp = 0;
        const PlatCallObserver before = PlatSetCallObserver(WatchTemp);
        const int applied = ApplyPatchFile(u"update.pat", u"");
        PlatSetCallObserver(before);
        EXPECT_EQ(applied, 0);
        EXPECT_LE(g_largestTemp, c.destinationSize < 0 ? 0 : c.destinationSize);
        EXPECT_EQ(ReadBytes(u"DATA.CAT"), oldCatalog);
        EXPECT_FALSE(FileExistsForTest(u"DATA.TMP"));
    }
    // The same records within the promise rebuild a catalog of exactly that size.
    const Bytes fitting = HostileDeltaPatch(kPromised, kDirectory, {{PatchRecordCode::Changed, kRoom}});
    ASSERT_TRUE(WriteBytes(u"update.pat", fitting));
    EXPECT_EQ(ApplyPatchFile(u"update.pat", u""), 1);
    EXPECT_EQ(ReadBytes(u"DATA.CAT").size(), static_cast<size_t>(kPromised));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Codec 2: references from anywhere in the old catalog.

namespace {

class SuffixMatchPatchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PlatCreateDir(u"new"), 1); }

    Bytes Create(uint32_t codec) {
        PatchCreateOptions options;
        options.delta = true;
        options.codec = codec;
        EXPECT_EQ(CreatePatchFile(u"DATA.CAT", u"new\\DATA.CAT", u"update.pat", u"", options), 1);
        return ReadBytes(u"update.pat");
    }

    TempDir temp;
    FileManagerScope files;
};

// Entries renamed, moved into another folder, and two old files merged into one are found in the
// old catalog: the patch is a small part of the entries it carries.
TEST_F(SuffixMatchPatchTest, RenamedMovedAndMergedEntriesAreFoundInTheOldCatalog) {
    const Bytes a = Lcg(1, 60000), b = Lcg(2, 50000), c = Lcg(3, 40000);
    CatalogWriter old;
    old.AddEntry(u"A.DAT", a);
    old.AddEntry(u"MAPS\\B.DAT", b);
    old.AddEntry(u"C.DAT", c);
    const Bytes source = WriteCatalog(old, u"DATA.CAT");
    Bytes merged = b;
    merged.insert(merged.end(), c.begin(), c.end());
    CatalogWriter updated;
    updated.AddEntry(u"RENAMED.DAT", a);
    updated.AddEntry(u"LEVELS\\B.DAT", b);
    updated.AddEntry(u"BC.DAT", merged);
    const Bytes destination = WriteCatalog(updated, u"new\\DATA.CAT");
    for (const uint32_t codec : {kCodecSuffixMatch, kCodecSolidMatch}) {
        SCOPED_TRACE(codec);
        ASSERT_TRUE(WriteBytes(u"DATA.CAT", source));
        const Bytes patch = Create(codec);
        EXPECT_LT(patch.size(), (a.size() + merged.size()) / 100);
        EXPECT_EQ(ApplyPatchFile(u"update.pat", u""), 1);
        EXPECT_EQ(ReadBytes(u"DATA.CAT"), destination);
    }
}

// A codec 2 or 3 patch of the one-entry catalog newCatalog whose entry (entrySize bytes, a name the
// old catalog does not hold) is coded as coded; header from the patch create wrote for it.
Bytes HandCodedPatch(const Bytes& created, const Bytes& newCatalog, int32_t entrySize, const Bytes& coded) {
    Bytes patch(created.begin(), created.begin() + kPatchHeaderSize + 4);  // header and codec id
    const ByteSink sink = [&patch](const void* data, int count) {
        const auto* p = static_cast<const unsigned char*>(data);
        patch.insert(patch.end(), p, p + count);
        return 1;
    };
    RecordStreamWriter stream(sink);
    const int32_t directory = static_cast<int32_t>(newCatalog.size()) - kPatchHeaderSize - entrySize;
    EXPECT_TRUE(stream.WriteName(u"DATA") && stream.WriteInt32(static_cast<int32_t>(newCatalog.size())) &&
                stream.WriteInt32(directory) && stream.Write(newCatalog.data() + kPatchHeaderSize, directory) &&
                stream.WriteInt32(static_cast<int32_t>(PatchRecordCode::Changed)) && stream.WriteInt32(entrySize) &&
                stream.Write(coded.data(), static_cast<int>(coded.size())) && stream.Finish());
    return patch;
}

// Coded data that lies: each is refused by applying, which leaves the old catalog and no
// temporary file, and by check alike; the honest coding applies and passes the check.
TEST_F(SuffixMatchPatchTest, HostileCodedDataIsRefusedByApplyAndCheckAlike) {
    using match_bytes::Bytes;
    using match_bytes::ControlOf;
    CatalogWriter old;
    old.AddEntry(u"A.DAT", Lcg(4, 3000));
    const Bytes source = WriteCatalog(old, u"DATA.CAT");
    const int64_t end = static_cast<int64_t>(source.size());
    // The new entry: the old catalog's last 8 bytes, under a new name.
    const Bytes tail(source.end() - 8, source.end());
    CatalogWriter updated;
    updated.AddEntry(u"N.DAT", tail);
    const Bytes destination = WriteCatalog(updated, u"new\\DATA.CAT");
    const Bytes zeros(8, 0);
    for (const uint32_t codec : {kCodecSuffixMatch, kCodecSolidMatch}) {
        SCOPED_TRACE(codec);
        // One block of codec 2's form or codec 3's, rebuilding result.
        const auto Block = [codec](const Bytes& control, const Bytes& diff, const Bytes& extra, const Bytes& result) {
            return codec == kCodecSuffixMatch ? match_bytes::Block(control, diff, extra, result)
                                              : match_bytes::SolidBlock(result.size(), control, diff, extra, result);
        };
        ASSERT_TRUE(WriteBytes(u"DATA.CAT", source));
        const Bytes created = Create(codec);
        const Bytes honest = Block(ControlOf({{0, 0, end - 8}, {8, 0, 0}}), zeros, {}, tail);
        const struct {
            const char* what;
            Bytes coded;
            int applies;
        } cases[] = {
            {"honest", honest, 1},
            {"a difference length past its stream", Block(ControlOf({{0, 0, end - 8}, {9, 0, 0}}), zeros, {}, tail), 0},
            {"a control number of eleven bytes", Block(Bytes(11, 0x80), zeros, {}, tail), 0},
            {"a reference past the old catalog's end", Block(ControlOf({{0, 0, end - 7}, {8, 0, 0}}), zeros, {}, tail),
             0},
            {"a seek past the old catalog's end", Block(ControlOf({{0, 0, end + 1}, {8, 0, 0}}), zeros, {}, tail), 0},
            {"the difference stream cut short", Bytes(honest.begin(), honest.begin() + 12), 0},
            {"an extra stream longer than promised",
             Block(ControlOf({{0, 0, end - 8}, {8, 0, 0}}), zeros, Bytes{1}, tail), 0},
            {"more bytes than the record's size", Block(ControlOf({{0, 16, 0}}), {}, Bytes(16, 7), Bytes(16, 7)), 0},
            {"another entry's checksum", Block(ControlOf({{0, 0, end - 8}, {8, 0, 0}}), zeros, {}, zeros), 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(WriteBytes(u"DATA.CAT", source));
            ASSERT_TRUE(WriteBytes(u"update.pat", HandCodedPatch(created, destination, 8, c.coded)));
            const ProgramResult checked =
                RunProgram(BuiltProgram(u"quillmend-cli"), {u"check", u"update.pat"}, temp.path());
            EXPECT_EQ(checked.exitCode, c.applies ? 0 : 1) << checked.errors;
            EXPECT_EQ(ApplyPatchFile(u"update.pat", u""), c.applies);
            EXPECT_EQ(ReadBytes(u"DATA.CAT"), c.applies ? destination : source);
            EXPECT_FALSE(FileExistsForTest(u"DATA.TMP"));
        }
    }
}

}  // namespace
