// list, end to end: the text lines and the JSON document, parsed here.
#include <algorithm>

#include "cli_fixture.h"
#include "json_parser.h"

namespace {

// Gives its tests x.cat, a catalog of three entries, one of which shares data. Mixed case, a
// backslash, a space and quotes in the names exercise both the text lines and the JSON escapes.
class CliListTest : public CliTest {
protected:
    void SetUp() override {
        CatalogWriter w;
        w.AddEntry(u"maps\\Level1.map", AsciiBytes("mike"));
        const int b = w.AddEntry(u"B.txt", AsciiBytes("bravo"));
        // Points at 3 bytes from byte 1 of entry b, the "rav" of "bravo". It stores nothing of its
        // own.
        w.AddSharedEntry(u"say \"hi\".txt", b, 1, 3);
        WriteCatalog(w, u"x.cat");
        // Taken from the writer once all entries are added, so the expected offsets do not come
        // from the command under test. The shared entry starts one byte into entry 1.
        offsets = {w.EntryOffset(0), w.EntryOffset(1), w.EntryOffset(1) + 1};
    }
    // The expected data offset of each entry in x.cat, by entry index.
    std::vector<int64_t> offsets;
};

TEST_F(CliListTest, OneLinePerEntry) {
    ProgramResult result = Cli({u"list", u"x.cat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    // Roomy for the three lines: with columns at their widths they take 3 * 36 characters, 32 of
    // names and 3 line ends, 143 in all.
    char expected[512];
    // The columns are index, offset, size, "shared" or "-", and name. The name comes last and
    // unquoted, so spaces and quotes in it need no escape in the text form.
    std::snprintf(expected, sizeof expected,
                  "%6d %10lld %10d %-6s %s\n%6d %10lld %10d %-6s %s\n%6d %10lld %10d %-6s %s\n", 0,
                  static_cast<long long>(offsets[0]), 4, "-", "maps\\Level1.map", 1, static_cast<long long>(offsets[1]),
                  5, "-", "B.txt", 2, static_cast<long long>(offsets[2]), 3, "shared", "say \"hi\".txt");
    EXPECT_EQ(expected, result.output);
    EXPECT_EQ("", result.errors);
}

// A name with control characters is listed on its own line, its controls escaped.
TEST_F(CliListTest, ControlCharactersOfNamesAreEscaped) {
    CatalogWriter w;
    // The name imitates a second line of the listing after its CR LF and ends with a terminal
    // escape sequence. Printed raw, it would show an entry that does not exist.
    w.AddEntry(u"A\r\n     1          0          0 -      FAKE.TXT\x1B[2J", AsciiBytes("x"));
    WriteCatalog(w, u"hostile.cat");
    ProgramResult result = Cli({u"list", u"hostile.cat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_TRUE(Contains(result.output, " A<U+000D><U+000A>     1          0          0 -      FAKE.TXT<U+001B>[2J\n"))
        << result.output;
    // One entry must give one line end. The search above would still succeed if a further line
    // were printed, and this count would not.
    EXPECT_EQ(1, std::count(result.output.begin(), result.output.end(), '\n'));
}

TEST_F(CliListTest, JsonDocumentParses) {
    ProgramResult result = Cli({u"list", u"--json", u"x.cat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    JsonParser parser;
    JsonValue doc;
    // Uses the parser directly so that a failure can show the position where parsing stopped.
    ASSERT_TRUE(parser.Parse(result.output, doc)) << result.output << " at " << parser.where();
    ASSERT_EQ(JsonValue::Kind::kObject, doc.kind);
    EXPECT_EQ(u"x.cat", doc[u"catalog"].text);
    EXPECT_EQ(u"unicode", doc[u"layout"].text);
    EXPECT_EQ(3, doc[u"fileCount"].number);
    // Two for three entries, since both .txt names count under one extension, shown in capitals
    // below.
    EXPECT_EQ(2, doc[u"extensionCount"].number);
    EXPECT_EQ(9, doc[u"dataSize"].number);  // the shared entry stores no bytes
    ASSERT_EQ(2u, doc[u"extensions"].items.size());
    EXPECT_EQ(u"MAP", doc[u"extensions"].items[0].text);
    EXPECT_EQ(u"TXT", doc[u"extensions"].items[1].text);

    const std::vector<JsonValue>& entries = doc[u"entries"].items;
    // The loop indexes up to entry 2, so a shorter list has to stop the test here.
    ASSERT_EQ(3u, entries.size());
    const std::u16string names[] = {u"maps\\Level1.map", u"B.txt", u"say \"hi\".txt"};
    const int sizes[] = {4, 5, 3};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<double>(i), entries[i][u"index"].number);
        EXPECT_EQ(static_cast<double>(offsets[i]), entries[i][u"offset"].number);
        EXPECT_EQ(sizes[i], entries[i][u"size"].number);
        // "shared" is written for entries without shared data as well, and the kind tells a
        // written false from a missing member.
        EXPECT_EQ(JsonValue::Kind::kBool, entries[i][u"shared"].kind);
        EXPECT_EQ(i == 2, entries[i][u"shared"].boolean);
        EXPECT_EQ(names[i], entries[i][u"name"].text);
    }
}

// The list must be present as an empty array, not missing or null. The text form of the same
// catalog prints nothing, not even a heading.
TEST_F(CliListTest, AnEmptyCatalogIsAnEmptyJsonList) {
    WriteCatalog(CatalogWriter(), u"empty.cat");
    ProgramResult result = Cli({u"list", u"empty.cat", u"-j"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    JsonParser parser;
    JsonValue doc;
    ASSERT_TRUE(parser.Parse(result.output, doc)) << result.output;
    EXPECT_EQ(JsonValue::Kind::kArray, doc[u"entries"].kind);
    EXPECT_TRUE(doc[u"entries"].items.empty());
    EXPECT_EQ("", Cli({u"list", u"empty.cat"}).output);
}

TEST_F(CliListTest, FailuresNameTheFile) {
    Put(u"junk.cat", AsciiBytes("this is not a catalog at all"));
    PlatCreateDir(At(u"folder.cat").c_str());
    Bytes damaged = ReadBytes(At(u"x.cat"));
    // The length is read low byte first: 44 + 1 * 256 = 300.
    damaged[24 + 8] = 44;  // record 0's name length becomes 300
    damaged[24 + 9] = 1;
    Put(u"damaged.cat", damaged);
    const struct {
        const char16_t* file;
        const char* message;
    } cases[] = {
        {u"missing.cat", "quillmend-cli: missing.cat: no such file\n"},
        {u"junk.cat", "quillmend-cli: junk.cat: not a catalog, or its directory is damaged\n"},
        {u"folder.cat", "quillmend-cli: folder.cat: is a folder\n"},
        {u"damaged.cat", "quillmend-cli: damaged.cat: its directory is damaged: invalid filename length 300\n"},
    };
    // Runs with --json to show that a failure leaves standard output empty, with no half-written
    // document. The two kinds of bad file get different messages: junk.cat is not recognised as a
    // catalog, while damaged.cat is and has the faulty length named.
    for (const auto& c : cases) {
        ProgramResult result = Cli({u"list", c.file, u"--json"});
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ(c.message, result.errors);
        EXPECT_EQ("", result.output);
    }
}

}  // namespace
