/*
 * Checks which catalog layouts are accepted as ones a patch can rebuild exactly, and the message
 * given for each refusal. A small valid catalog is written once, and each refused case is a copy
 * of it with a few bytes changed, added or removed. Every case goes through a file on disk and
 * must still open as a catalog, so that the refusal comes from the layout check and not from
 * opening. A refusal is result 0 with a message; acceptance is 1 with an empty one.
 */
#include "patch/rebuild_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_file.h"
#include "catalog/catalog_format.h"
#include "catalog/catalog_writer.h"
#include "support/test_files.h"

namespace {

// A.BIN and B.BIN of 10 bytes each, C.BIN sharing 4 bytes of A.BIN. Names of equal length put
// record i at byte 24 + 24 i: its offset there, its size 4 bytes further.
Bytes BaseCatalog() {
    CatalogWriter w;
    const Bytes ten = AsciiBytes("0123456789");
    const int a = w.AddEntry(u"A.BIN", ten);
    w.AddEntry(u"B.BIN", AsciiBytes("abcdefghij"));
    // C.BIN covers bytes 2 to 5 of A.BIN and adds no data of its own.
    w.AddSharedEntry(u"C.BIN", a, 2, 4);
    EXPECT_TRUE(w.Write(u"base.cat"));
    return ReadBytes(u"base.cat");
}

int32_t Field(const Bytes& b, size_t offset) { return ReadLe32(b.data() + offset); }

// Takes the bytes by value, so the base stays unchanged and calls can be nested to set two fields.
Bytes WithField(Bytes b, size_t offset, int32_t value) {
    WriteLe32(b.data() + offset, value);
    return b;
}

std::u16string Check(const Bytes& bytes, int& result) {
    EXPECT_TRUE(WriteBytes(u"case.cat", bytes));
    CatalogFile catalog(u"case.cat");
    EXPECT_TRUE(catalog.IsOpen()) << "the case must open as a catalog";
    std::u16string problem;
    result = CheckRebuildsExactly(catalog, problem);
    return problem;
}

std::string N(int64_t value) { return std::to_string(value); }

TEST(RebuildLayoutTest, RefusesEveryLayoutAPatchCannotRebuild) {
    TempDir temp;
    const Bytes base = BaseCatalog();
    // A.BIN's offset is where the data begins. Two entries of 10 bytes make 20, as the shared one
    // adds none.
    const int32_t start = Field(base, 24), end = start + 20;  // the data area
    ASSERT_EQ(static_cast<int64_t>(base.size()), end);

    // Offset 48 is B.BIN's start field (24 + 24 * 1). The extra byte at the end keeps the moved
    // entry within the file, so the gap is the only fault.
    Bytes gap = WithField(base, 48, start + 11);  // B.BIN one byte further on
    gap.push_back('+');
    Bytes trailing = base;
    trailing.insert(trailing.end(), {1, 2, 3});
    Bytes cut = base;
    // B.BIN still claims to run to end, which now lies one byte past the file.
    cut.resize(cut.size() - 1);
    Bytes lowerTag = base;
    lowerTag[0] = 'c';
    Bytes reserved = base;
    reserved[10] = 5;
    // C.BIN's record is at 24 + 24 * 2 = 72, its size at 76. With size 19 it runs from start + 2
    // to start + 21, one byte past the data. Offset 30 lies inside the first directory record. The
    // header case also sets A.BIN's size to 0, so even an entry without bytes may not start there.
    const struct Case {
        const char* label;
        Bytes bytes;
        std::string problem;
    } cases[] = {
        {"a gap between entries", gap,
         "entry 1 (B.BIN) starts at byte " + N(start + 11) + ", but the data before it ends at byte " + N(start + 10)},
        {"shared data past the data before it", WithField(base, 72 + 4, 19),
         "entry 2 (C.BIN) shares bytes " + N(start + 2) + " to " + N(start + 21) +
             ", outside the data before it (bytes " + N(start) + " to " + N(end) + ")"},
        {"shared data inside the directory", WithField(base, 72, 30),
         "entry 2 (C.BIN) shares bytes 30 to 34, outside the data before it (bytes " + N(start) + " to " + N(end) + ")"},
        {"bytes after the last entry", trailing, "3 bytes follow the last entry's data"},
        {"an entry past the end of the file", cut,
         "entry 1 (B.BIN) runs to byte " + N(end) + ", past the end of the file (" + N(end - 1) + " bytes)"},
        {"the first entry inside the header", WithField(WithField(base, 24, 10), 28, 0),
         "entry 0 (A.BIN) starts at byte 10, inside the header"},
        {"a tag in lower case", lowerTag, "its tag is not \"CAT\" in capitals as four UTF-16 code units"},
        {"a reserved word", reserved, "the reserved word of its header is 5, not 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starting at -1 shows that the check itself sets the result.
        int result = -1;
        EXPECT_EQ(Narrow(Check(c.bytes, result)), c.problem);
        EXPECT_EQ(result, 0);
    }
}

TEST(RebuildLayoutTest, AcceptsWhatAPatchRebuilds) {
    TempDir temp;
    int result = -1;
    EXPECT_EQ(Narrow(Check(BaseCatalog(), result)), "");
    EXPECT_EQ(result, 1);

    // Empty entries, an entry sharing all of the one before it, and a catalog without entries.
    CatalogWriter w;
    // Empty entries stand first and last, where they add no bytes and must not be taken for a gap
    // or an overrun.
    w.AddEntry(u"EMPTY.BIN", Bytes{});
    const int whole = w.AddEntry(u"WHOLE.BIN", AsciiBytes("whole"));
    // Offset 0 and size 5 cover all of "whole", the limit of what may be shared.
    w.AddSharedEntry(u"SAME.BIN", whole, 0, 5);
    w.AddEntry(u"LAST.BIN", Bytes{});
    ASSERT_TRUE(w.Write(u"edges.cat"));
    EXPECT_EQ(Narrow(Check(ReadBytes(u"edges.cat"), result)), "");
    EXPECT_EQ(result, 1);
    // With no entries there is no first offset to go by, and the catalog must still be accepted.
    ASSERT_TRUE(CatalogWriter().Write(u"none.cat"));
    EXPECT_EQ(Narrow(Check(ReadBytes(u"none.cat"), result)), "");
    EXPECT_EQ(result, 1);
}

}  // namespace
