// Patches created from seeded random catalog pairs rebuild the destination byte for byte when
// applied to the source, and their trailers vouch for exactly what the pair holds; so do the delta
// patches of the same pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog_format.h"
#include "catalog/catalog_writer.h"
#include "create_support.h"
#include "filemanager/checksum64.h"
#include "patch/patch_apply.h"
#include "patch/patch_create.h"
#include "patch/patch_file.h"
#include "patch/patch_trailer.h"
#include "platform/platform.h"
#include "support/test_files.h"
#include "support/test_random.h"

namespace {

using Random = TestRandom;

struct Entry {
    std::u16string name;
    Bytes bytes;      // own bytes; empty for a shared entry
    int shared = -1;  // the earlier entry whose bytes it lies in
    int32_t offsetInside = 0, size = 0;
};

std::u16string RandomName(Random& random) {
    static const char* const folders[] = {"", "", "textures\\", "TEXTURES\\", "maps\\", "sound\\fx\\", "fx\\"};
    static const char* const extensions[] = {".tga", ".map", ".wav", ".dat", "", ".TGA"};
    std::string name = folders[random.Below(7)];
    name += static_cast<char>('a' + random.Below(8));
    if (random.Chance(30)) name += static_cast<char>('0' + random.Below(3));
    name += extensions[random.Below(6)];
    return U16(name);
}

Bytes RandomBytes(Random& random, int maxSize) {
    Bytes out(static_cast<size_t>(random.Chance(10) ? 0 : random.Below(maxSize)));
    for (auto& b : out) b = static_cast<unsigned char>(random.Next());
    return out;
}

// A shared entry inside some earlier entry with bytes, when there is one.
bool AddShared(Random& random, std::vector<Entry>& entries, const std::u16string& name) {
    std::vector<int> candidates;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (entries[i].shared < 0 && !entries[i].bytes.empty()) candidates.push_back(i);
    if (candidates.empty()) return false;
    Entry e;
    e.name = name;
    e.shared = candidates[random.Below(static_cast<int>(candidates.size()))];
    const int size = static_cast<int>(entries[e.shared].bytes.size());
    e.offsetInside = random.Below(size);
    e.size = random.Below(size - e.offsetInside + 1);
    entries.push_back(e);
    return true;
}

Bytes Write(const std::vector<Entry>& entries, const std::u16string& path) {
    CatalogWriter writer;
    for (const Entry& e : entries) {
        if (e.shared >= 0)
            EXPECT_GE(writer.AddSharedEntry(e.name.c_str(), e.shared, e.offsetInside, e.size), 0);
        else
            EXPECT_GE(writer.AddEntry(e.name, e.bytes), 0);
    }
    return WriteCatalog(writer, path);
}

std::u16string Lower(std::u16string text) {
    for (auto& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return text;
}

// The destination: source entries kept, removed, resized, changed in one byte or turned into
// shared entries; new entries; names repeated with other bytes.
std::vector<Entry> Derive(Random& random, const std::vector<Entry>& source) {
    std::vector<Entry> out;
    for (const Entry& s : source) {
        if (random.Chance(15)) continue;  // removed
        if (random.Chance(15) && AddShared(random, out, s.name)) continue;
        Entry e;
        e.name = random.Chance(30) ? Lower(s.name) : s.name;
        e.bytes = s.shared >= 0 ? RandomBytes(random, 300) : s.bytes;
        const int roll = random.Below(100);
        if (roll < 15) {
            e.bytes.resize(static_cast<size_t>(random.Below(400)), 0x5A);  // resized
        } else if (roll < 30 && !e.bytes.empty()) {
            e.bytes[static_cast<size_t>(random.Below(static_cast<int>(e.bytes.size())))] ^= 0x01;
        }
        out.push_back(e);
        if (random.Chance(10)) out.push_back(Entry{RandomName(random), RandomBytes(random, 500)});
    }
    if (!out.empty() && random.Chance(25)) {  // a repeated name
        Entry e{out[static_cast<size_t>(random.Below(static_cast<int>(out.size())))].name, RandomBytes(random, 200)};
        out.push_back(e);
    }
    if (out.empty() || random.Chance(30)) out.push_back(Entry{RandomName(random), RandomBytes(random, 500)});
    if (out.front().shared >= 0) out.insert(out.begin(), Entry{RandomName(random), RandomBytes(random, 50)});
    return out;
}

// Adds up the patch's records by code and lists the Unchanged ones; false when the patch does
// not parse to its end.
bool CountRecords(const Bytes& patch, int* codes, std::vector<uint32_t>& unchanged) {
    auto at = [&](size_t offset) { return ReadLe32(patch.data() + offset); };
    if (patch.size() < 552) return false;
    const int32_t fileCount = at(12);
    size_t position = 552 + static_cast<size_t>(at(548));
    for (int32_t i = 0; i < fileCount; ++i) {
        if (position + 4 > patch.size()) return false;
        const int32_t code = at(position);
        position += 4;
        if (code == 0) position += 520, unchanged.push_back(static_cast<uint32_t>(i));
        else if (code == 1) position += 4 + static_cast<size_t>(at(position));
        else if (code != 2) return false;
        if (code >= 0 && code <= 2) ++codes[code];
    }
    return position == patch.size();
}

// The Delta records of a delta patch that reads to its end; -1000 when it does not.
int CountDeltaRecords(const char16_t* path) {
    PatchFile patch;
    if (!patch.Open(path) || !patch.IsDelta() || !patch.ReadPreamble() || !patch.CheckDirectory() ||
        !patch.SkipDirectory())
        return -1000;
    int deltas = 0;
    PatchRecordView record;
    while (patch.NextRecord(record)) deltas += record.code == PatchRecordCode::Delta;
    return patch.AtEnd() ? deltas : -1000;
}

TEST(RoundTripTest, AppliedPatchRebuildsTheDestination) {
    TempDir temp;
    FileManagerScope files;
    ASSERT_EQ(PlatCreateDir(u"new"), 1);
    int codes[3] = {}, forcedRuns = 0, deltaRecords = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        Random random(seed);
        std::vector<Entry> source;
        const int count = 1 + random.Below(12);
        for (int i = 0; i < count; ++i) {
            if (random.Chance(15) && AddShared(random, source, RandomName(random))) continue;
            source.push_back(Entry{RandomName(random), RandomBytes(random, 2000)});
        }
        if (random.Chance(20) && !source.empty()) source.push_back(Entry{source[0].name, RandomBytes(random, 100)});
        const std::vector<Entry> destination = Derive(random, source);

        const Bytes sourceBytes = Write(source, u"DATA.CAT");
        const Bytes destinationBytes = Write(destination, u"new\\DATA.CAT");
        ASSERT_FALSE(sourceBytes.empty());
        ASSERT_FALSE(destinationBytes.empty());
        PlatDeleteFile(u"diff.lst");
        if (random.Chance(40)) {
            std::u16string list;
            for (int i = random.Below(4); i > 0; --i) {
                const std::u16string name =
                    random.Chance(70) ? destination[static_cast<size_t>(random.Below(static_cast<int>(destination.size())))].name
                                      : RandomName(random);
                list += (random.Chance(50) ? Lower(name) : name) + u"\n";
            }
            ASSERT_TRUE(WriteBytes(u"diff.lst", TextFileBytes(list)));
            ++forcedRuns;
        }

        const Bytes forced = ReadBytes(u"diff.lst");  // the run rewrites it
        PatchCreateOptions plainOptions;
        plainOptions.verify = false;
        ASSERT_EQ(CreatePatchFile(u"DATA.CAT", u"new\\DATA.CAT", u"plain.pat", u"diff.lst", plainOptions), 1);
        PlatDeleteFile(u"diff.lst");
        if (!forced.empty()) {
            ASSERT_TRUE(WriteBytes(u"diff.lst", forced));
        }
        ASSERT_EQ(CreatePatchFile(u"DATA.CAT", u"new\\DATA.CAT", u"update.pat", u"diff.lst"), 1);
        const Bytes plain = ReadBytes(u"plain.pat"), verified = ReadBytes(u"update.pat");
        std::vector<uint32_t> unchanged;
        ASSERT_TRUE(CountRecords(plain, codes, unchanged));

        // The verified patch is the plain one and its trailer, which vouches for the plain bytes,
        // the destination and the source entry of each Unchanged record (the destination's own).
        ASSERT_GT(verified.size(), plain.size());
        ASSERT_EQ(Bytes(verified.begin(), verified.begin() + static_cast<std::ptrdiff_t>(plain.size())), plain);
        PatchTrailer trailer;
        std::u16string problem;
        ASSERT_EQ(DecodePatchTrailer(verified.data() + plain.size(), static_cast<int64_t>(verified.size() - plain.size()),
                                     static_cast<int64_t>(verified.size()), trailer, problem),
                  1)
            << Narrow(problem);
        EXPECT_EQ(trailer.patchSize, plain.size());
        EXPECT_EQ(trailer.patchChecksum, Checksum64Of(plain.data(), plain.size()));
        EXPECT_EQ(trailer.catalogSize, destinationBytes.size());
        EXPECT_EQ(trailer.catalogChecksum, Checksum64Of(destinationBytes.data(), destinationBytes.size()));
        ASSERT_EQ(trailer.entries.size(), unchanged.size());
        for (size_t k = 0; k < unchanged.size(); ++k) {
            const Bytes& data = destination[unchanged[k]].bytes;
            EXPECT_EQ(trailer.entries[k].record, unchanged[k]);
            EXPECT_EQ(trailer.entries[k].kind, TrailerEntryKind::SourceEntry);
            EXPECT_EQ(trailer.entries[k].size, data.size());
            EXPECT_EQ(trailer.entries[k].checksum, Checksum64Of(data.data(), data.size()));
        }
        ASSERT_EQ(ApplyPatchFile(u"update.pat", u""), 1);
        ASSERT_EQ(ReadBytes(u"DATA.CAT"), destinationBytes);

        // The delta patches of the same pair and forced list, of every codec, in both forms,
        // verified and not (the compact form with or without an entry per old stored file),
        // rebuild it too.
        for (const uint32_t codec : {kCodecWindowZstd, kCodecSuffixMatch, kCodecSolidMatch}) {
            for (const bool compact : {false, true}) {
                for (const int verify : {0, 1, 2}) {
                    if (verify == 2 && !compact) continue;
                    SCOPED_TRACE(codec * 100 + compact * 10 + verify);
                    PlatDeleteFile(u"diff.lst");
                    if (!forced.empty()) {
                        ASSERT_TRUE(WriteBytes(u"diff.lst", forced));
                    }
                    ASSERT_TRUE(WriteBytes(u"DATA.CAT", sourceBytes));
                    PatchCreateOptions deltaOptions;
                    deltaOptions.delta = true;
                    deltaOptions.compact = compact;
                    deltaOptions.verify = verify != 0;
                    deltaOptions.verifyEntries = verify == 2;
                    deltaOptions.codec = codec;
                    ASSERT_EQ(CreatePatchFile(u"DATA.CAT", u"new\\DATA.CAT", u"delta.pat", u"diff.lst", deltaOptions), 1);
                    if (!compact) deltaRecords += CountDeltaRecords(u"delta.pat");
                    ASSERT_EQ(ApplyPatchFile(u"delta.pat", u""), 1);
                    ASSERT_EQ(ReadBytes(u"DATA.CAT"), destinationBytes);
                }
            }
        }
    }
    // The pairs exercise every kind of record and the forced list.
    EXPECT_GT(codes[0], 300);
    EXPECT_GT(codes[1], 300);
    EXPECT_GT(codes[2], 50);
    EXPECT_GT(forcedRuns, 60);
    EXPECT_GT(deltaRecords, 600);
}

}  // namespace
