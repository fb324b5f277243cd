/*
 * Exercises reading a patch's trailer back: the fields it decodes to, the verdict on a damaged
 * tail, and the side effects of reading. The fixture builds one small patch in memory, and the
 * tests either read it as it stands or change single bytes of a copy, write that to disk and
 * compare the verdict and its message. Changes meant to get past the checksum are resealed first,
 * so that the check behind it is the one that answers. The fixture and the file helper write by
 * relative names, and each test that uses them creates its TempDir beforehand.
 */
#include "patch/patch_trailer.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_writer.h"
#include "filemanager/checksum64.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/test_files.h"

namespace {

// A patch of three records, two of them Unchanged, with its trailer written field by field.
struct VerifiedPatch {
    // The destination catalog, the patch without its trailer, and the patch with it.
    Bytes catalog, plain, whole;
    // Offset in whole where the trailer begins, equal to the length of plain.
    size_t trailerStart = 0;

    // Uses EXPECT because gtest's ASSERT macros return from the function, which a constructor does
    // not allow.
    VerifiedPatch() {
        CatalogWriter w;
        w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        w.AddEntry(u"B.TXT", AsciiBytes("bravo"));
        w.AddEntry(u"C.TXT", AsciiBytes("charlie"));
        EXPECT_TRUE(w.Write(u"dst.cat"));
        catalog = ReadBytes(u"dst.cat");
        PatchBytes patch(catalog, u"DATA");
        // Records follow the catalog's order, so the Unchanged ones are 0 and 2, and the trailer
        // holds an entry for just those two.
        patch.Unchanged(u"A.TXT", AsciiBytes("alpha")).Changed(AsciiBytes("bravo")).Unchanged(u"C.TXT", AsciiBytes("charlie"));
        plain = patch.bytes();
        whole = patch.Verified(catalog);
        trailerStart = plain.size();
    }
};

// Stores the value with its lowest byte first whatever the host's byte order: 0x0102 becomes 02 01
// and six zeros. The eight bytes must already exist, since nothing is resized.
void Put64(Bytes& bytes, size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Writes a new trailer checksum over bytes [start, end - 16) of a trailer ending the file.
Bytes Resealed(Bytes bytes, size_t start) {
    // The foot opens with the 8-byte length, and the checksum follows at foot + 8. The sum
    // therefore covers head, entries and length, but neither itself nor the closing tag.
    const size_t foot = bytes.size() - kTrailerFootSize;
    Put64(bytes, foot + 8, Checksum64Of(bytes.data() + start, foot + 8 - start));
    return bytes;
}

TrailerRead ReadFile(const Bytes& bytes, PatchTrailer& trailer, std::u16string& problem) {
    EXPECT_TRUE(WriteBytes(u"file.pat", bytes));
    return ReadPatchTrailerOfFile(u"file.pat", trailer, problem);
}

TEST(PatchTrailerTest, DecodesTheDocumentedLayoutAndEncodesItBack) {
    TempDir temp;
    const VerifiedPatch p;
    PatchTrailer trailer;
    std::u16string problem;
    ASSERT_EQ(ReadFile(p.whole, trailer, problem), TrailerRead::kFound) << Narrow(problem);
    EXPECT_EQ(trailer.patchSize, p.plain.size());
    EXPECT_EQ(trailer.patchChecksum, Checksum64Of(p.plain.data(), p.plain.size()));
    EXPECT_EQ(trailer.catalogSize, p.catalog.size());
    EXPECT_EQ(trailer.catalogChecksum, Checksum64Of(p.catalog.data(), p.catalog.size()));
    // Three records give two entries, because the Changed record 1 has none.
    ASSERT_EQ(trailer.entries.size(), 2u);
    EXPECT_EQ(trailer.entries[0].record, 0u);
    EXPECT_EQ(trailer.entries[0].size, 5u);
    EXPECT_EQ(trailer.entries[0].checksum, Checksum64Of("alpha", 5));
    EXPECT_EQ(trailer.entries[1].record, 2u);
    EXPECT_EQ(trailer.entries[1].size, 7u);
    EXPECT_EQ(trailer.entries[1].checksum, Checksum64Of("charlie", 7));

    // Encoding must give the very bytes the fixture wrote, so a field that is decoded wrongly but
    // consistently would still show up here.
    EXPECT_EQ(EncodePatchTrailer(trailer), Bytes(p.whole.begin() + static_cast<std::ptrdiff_t>(p.trailerStart), p.whole.end()));

    // ASSERT stops the test on a null result, which the next line would dereference.
    ASSERT_NE(trailer.Find(2, TrailerEntryKind::SourceEntry), nullptr);
    EXPECT_EQ(trailer.Find(2, TrailerEntryKind::SourceEntry)->size, 7u);
    // Record 1 exists but has no entry, and record 3 is one past the last; both give null.
    EXPECT_EQ(trailer.Find(1, TrailerEntryKind::SourceEntry), nullptr);
    EXPECT_EQ(trailer.Find(3, TrailerEntryKind::SourceEntry), nullptr);
}

// A tail that does not end with the tag is no trailer; one that does must be whole, sealed by
// its checksum, of a version and with kinds this program reads, and fit the file.
TEST(PatchTrailerTest, TellsDamagedAndForeignTailsFromATrailer) {
    TempDir temp;
    const VerifiedPatch p;
    const size_t t = p.trailerStart;
    const size_t foot = p.whole.size() - kTrailerFootSize;
    // Returns a changed copy, so p.whole stays intact for the other cases. Flipping a bit with ^ 1
    // guarantees that the byte really differs.
    auto with = [&](size_t offset, unsigned char value) {
        Bytes b = p.whole;
        b[offset] = value;
        return b;
    };
    // Four bytes in front shift the trailer without altering it, so its checksum still holds and
    // only the count of preceding bytes, t + 4 instead of t, gives it away.
    Bytes prefixed = AsciiBytes("junk");
    prefixed.insert(prefixed.end(), p.whole.begin(), p.whole.end());
    Bytes swapped = p.whole;  // the two entries in the wrong order
    // The head takes 48 bytes and each entry 24, so this exchanges [t + 48, t + 72) with [t + 72,
    // t + 96). Record 2 then comes before record 0.
    std::swap_ranges(swapped.begin() + static_cast<std::ptrdiff_t>(t + 48), swapped.begin() + static_cast<std::ptrdiff_t>(t + 72),
                     swapped.begin() + static_cast<std::ptrdiff_t>(t + 72));
    Bytes cutEnd = p.whole;
    // Losing one byte means the file no longer ends with the full tag, hence absent and not
    // damaged.
    cutEnd.resize(cutEnd.size() - 1);
    Bytes longLength = p.whole, oddLength = p.whole;
    // A length one greater than the file would put the trailer's start before byte 0. Neither
    // length case is resealed, yet both expect the length message, so the length has to be checked
    // before the checksum.
    Put64(longLength, foot, p.whole.size() + 1);
    // Head and foot take 72 bytes and two entries 48, 120 in all. Storing 119 leaves 47 bytes for
    // entries, which is not a multiple of 24.
    Put64(oddLength, foot, 72 + 24 * 2 - 1);
    // A case without Resealed must be caught by the checksum or by a check that does not depend on
    // it; a resealed one has a valid checksum and must fail on its content. The wording of problem
    // counts only for kDamaged.
    const struct Case {
        const char* label;
        Bytes bytes;
        TrailerRead expected;
        std::u16string problem;
    } cases[] = {
        {"plain patch", p.plain, TrailerRead::kAbsent, u""},
        {"last byte of the tag", with(p.whole.size() - 1, 'X'), TrailerRead::kAbsent, u""},
        {"trailer cut by one byte", cutEnd, TrailerRead::kAbsent, u""},
        {"shorter than a foot", AsciiBytes("QMVERIFY"), TrailerRead::kAbsent, u""},
        {"a head byte", with(t + 20, p.whole[t + 20] ^ 1), TrailerRead::kDamaged, u"its checksum does not match"},
        {"an entry byte", with(t + 60, p.whole[t + 60] ^ 1), TrailerRead::kDamaged, u"its checksum does not match"},
        {"the stored checksum", with(foot + 8, p.whole[foot + 8] ^ 1), TrailerRead::kDamaged, u"its checksum does not match"},
        {"length beyond the file", longLength, TrailerRead::kDamaged, u"its length does not fit the file"},
        {"length not of whole entries", oddLength, TrailerRead::kDamaged, u"its length does not fit the file"},
        {"head tag", Resealed(with(t, 'q'), t), TrailerRead::kDamaged, u"it does not begin with its tag"},
        {"version 2", Resealed(with(t + 8, 2), t), TrailerRead::kDamaged,
         u"it is of version 2, which this program does not read"},
        {"a flag", Resealed(with(t + 10, 1), t), TrailerRead::kDamaged,
         u"it has flags 0x0001, which this program does not know"},
        {"entry count", Resealed(with(t + 12, 3), t), TrailerRead::kDamaged, u"its 3 entries do not fill its length"},
        {"unknown kind", Resealed(with(t + 48 + 4, 9), t), TrailerRead::kDamaged,
         u"its entry 0 is of kind 9 with flags 0x0000, which this program does not know"},
        {"entry flag", Resealed(with(t + 72 + 6, 1), t), TrailerRead::kDamaged,
         u"its entry 1 is of kind 1 with flags 0x0001, which this program does not know"},
        {"entries out of order", Resealed(swapped, t), TrailerRead::kDamaged, u"its entry 1 is out of order"},
        {"bytes before the patch", prefixed, TrailerRead::kDamaged,
         u"it vouches for " + U16(std::to_string(t)) + u" bytes before it, but " + U16(std::to_string(t + 4)) +
             u" bytes precede it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PatchTrailer trailer;
        std::u16string problem;
        EXPECT_EQ(ReadFile(c.bytes, trailer, problem), c.expected);
        if (c.expected == TrailerRead::kDamaged) {
            EXPECT_EQ(Narrow(problem), Narrow(c.problem));
        }
        // Whether absent or damaged, a rejected trailer must leave no entries behind that a caller
        // could take for verified ones.
        EXPECT_TRUE(trailer.entries.empty());
    }
}

TEST(PatchTrailerTest, ReadingLeavesTheFilePositionAndAMissingFileIsUnreadable) {
    TempDir temp;
    const VerifiedPatch p;
    ASSERT_TRUE(WriteBytes(u"update.pat", p.whole));
    const int fd = PlatFileOpen(u"update.pat", kPlatRead, kPlatDenyWrite);
    ASSERT_GE(fd, 0);
    // A position that is neither the start nor the end shows whether the reader restores it.
    ASSERT_EQ(PlatFileSeek(fd, 100, 0), 100);
    PatchTrailer trailer;
    std::u16string problem;
    EXPECT_EQ(ReadPatchTrailer(fd, trailer, problem), TrailerRead::kFound);
    // Seeking by 0 from the current position moves nothing and returns where the file stands.
    EXPECT_EQ(PlatFileSeek(fd, 0, 1), 100);
    PlatFileClose(fd);

    // A file that cannot be opened counts as damaged, not absent, so it is not mistaken for a
    // patch without a trailer.
    EXPECT_EQ(ReadPatchTrailerOfFile(u"missing.pat", trailer, problem), TrailerRead::kDamaged);
    EXPECT_EQ(Narrow(problem), "it cannot be read");
}

TEST(PatchTrailerTest, ChecksumTextHasSixteenDigits) {
    EXPECT_EQ(Narrow(ChecksumText(0x2D06800538D394C2ull)), "2D06800538D394C2");
    // Small values are padded with leading zeros: 0x1A gives fourteen zeros and then 1A.
    EXPECT_EQ(Narrow(ChecksumText(0x1Aull)), "000000000000001A");
}

}  // namespace
