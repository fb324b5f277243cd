// info, end to end.
#include <cstdio>

#include "filemanager/checksum64.h"
#include "json_parser.h"
#include "patch/patch_bytes.h"
#include "patch/patch_create.h"
#include "patch_pair.h"

namespace {

using CliInfoTest = PatchPairTest;

// A checksum as info shows it.
std::string Hex(uint64_t value) {
    // Sixteen hexadecimal digits and the terminating NUL. With a smaller buffer snprintf would cut
    // the text short without an error.
    char text[17];
    // %llX expects an unsigned long long, and uint64_t is a different type on some targets, hence
    // the cast. Zeros pad on the left, so 0x1F becomes 000000000000001F.
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// Hashes the first length bytes and not necessarily the whole buffer, which lets a test leave the
// trailer out. length must not exceed bytes.size().
std::string Checksum(const Bytes& bytes, size_t length) { return Hex(Checksum64Of(bytes.data(), length)); }

// Compares the complete text output, so a changed label, order or column of spaces in info fails
// here. Sizes and checksums are worked out from the patch and the fixture's catalogs, while the
// record counts are written out for this pair of catalogs.
TEST_F(CliInfoTest, ShowsTheFieldsRecordsAndCarriedBytes) {
    CreatePatch();
    // The file is read back through its real path with a backslash, while the command gets a
    // forward slash. The output is expected to repeat the path as it was typed.
    const Bytes patch = ReadBytes(At(u"game\\update.pat"));
    ProgramResult result = Cli({u"info", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    // 72 + 24 * 2 = 120 bytes. Another unchanged entry in the fixture would add 24 more.
    const size_t trailer = 72 + 24 * 2;  // head, foot and the two unchanged entries
    // The counts have to agree with each other: 2 copied, 2 carried and 1 shared make the 5
    // entries. The directory is counted from byte 24 up to the first stored data, and the stored
    // data from there to the end. The patch checksum covers what comes before the trailer, so its
    // length is patch.size() - 120.
    const std::string expected =
        "Patch:             game/update.pat, " + std::to_string(patch.size()) + " bytes\n"
        "Kind:              a plain patch (tag PAT, format version 1)\n"
        "Rebuilds:          DATA.CAT, " + std::to_string(newBytes.size()) +
        " bytes, from the old catalog of that name beside the patch\n"
        "Entries:           5 entries in the new catalog, under 2 extensions, " +
        std::to_string(NewCatalog().TotalSize() - FirstDataOffset(newBytes)) + " bytes of stored data\n"
        "Directory:         " + std::to_string(FirstDataOffset(newBytes) - 24) + " bytes\n"
        "Copied:            2 entries copied unchanged from the old catalog\n"
        "Carried:           2 entries carried by the patch, 14 bytes\n"
        "Shared:            1 entry sharing the data of another entry\n"
        "Verified:          yes, by a trailer of " + std::to_string(trailer) + " bytes at its end\n"
        "  Patch checksum:  " + Checksum(patch, patch.size() - trailer) + ", of the " +
        std::to_string(patch.size() - trailer) + " bytes before the trailer\n"
        "  New catalog:     " + std::to_string(newBytes.size()) + " bytes, checksum " +
        Checksum(newBytes, newBytes.size()) + "\n"
        "  Old entries:     2 entries of the old catalog, each checked before it is used\n"
        "    A.TXT (record 0): 5 bytes, checksum " + Checksum(AsciiBytes("alpha"), 5) + "\n"
        "    MAPS\\M.DAT (record 3): 4 bytes, checksum " + Checksum(AsciiBytes("mike"), 4) + "\n"
        "Signed:            no\n";
    EXPECT_EQ(expected, result.output);
    EXPECT_EQ("", result.errors);

    // The plain patch: the same fields, and no trailer.
    Put(u"plain\\update.pat", Bytes(patch.begin(), patch.end() - static_cast<std::ptrdiff_t>(trailer)));
    // The file put here is the first patch without its last 120 bytes, so what differs in the
    // report comes from the missing trailer and the new path.
    result = Cli({u"info", u"plain/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    // Keeps the lines ahead of "Verified:". They do not depend on the trailer, apart from the path
    // and file size on the first line.
    std::string plain = expected.substr(0, expected.find("Verified:"));
    // Swaps path and size in one step, with the length taken from the same text that was searched
    // for. If the first line no longer held that text, find would give npos and replace would
    // throw.
    plain.replace(plain.find("game/update.pat, " + std::to_string(patch.size())),
                  std::string("game/update.pat, " + std::to_string(patch.size())).size(),
                  "plain/update.pat, " + std::to_string(patch.size() - trailer));
    EXPECT_EQ(plain + "Verified:          no, the patch has no verification trailer\nSigned:            no\n",
              result.output);

    // A trailer that does not hold is what info says.
    Bytes damaged = patch;
    // Flips one bit inside the 120-byte trailer, 70 bytes before the end of the file. The patch
    // ahead of the trailer stays intact, so the failure can come from the trailer alone. XOR with
    // 1 changes the byte whatever its value was.
    damaged[patch.size() - trailer + 50] ^= 1;
    Put(u"damaged.pat", damaged);
    result = Cli({u"info", u"damaged.pat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: damaged.pat: the verification trailer of damaged.pat is damaged: its checksum does not "
              "match\n",
              result.errors);
    // A damaged trailer ends in an error with nothing on standard output, not in a report of the
    // fields that could still be read.
    EXPECT_EQ("", result.output);
}

// Reads the same patch as the text test through --json and compares parsed values, so the layout
// of the document may change without breaking it. Names, types and the number of members may not.
TEST_F(CliInfoTest, JsonDocumentHasTheSameFields) {
    CreatePatch();
    const Bytes patch = ReadBytes(At(u"game\\update.pat"));
    ProgramResult result = Cli({u"info", u"--json", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ("", result.errors);
    JsonValue doc;
    ASSERT_TRUE(ParseJsonOutput(result.output, doc));
    ASSERT_EQ(JsonValue::Kind::kObject, doc.kind);
    // JsonValue holds numbers as double, so sizes are cast before they are compared. The three
    // record counts again add up to fileCount: 2 + 2 + 1 = 5. deltas is 0 because this is a plain
    // patch.
    ExpectJsonNumbers(doc, {
                               {u"fileSize", static_cast<double>(patch.size())},
                               {u"version", 1},
                               {u"reserved", 0},
                               {u"fileCount", 5},
                               {u"extensionCount", 2},
                               {u"dataSize", static_cast<double>(NewCatalog().TotalSize() - FirstDataOffset(newBytes))},
                               {u"destinationSize", static_cast<double>(newBytes.size())},
                               {u"directoryLength", static_cast<double>(FirstDataOffset(newBytes) - 24)},
                               {u"unchanged", 2},
                               {u"changed", 2},
                               {u"deltas", 0},
                               {u"shared", 1},
                               {u"carriedBytes", 14},
                               {u"trailingBytes", 72 + 24 * 2},  // the trailer: head, foot, two entries
                           });
    EXPECT_EQ(u"game/update.pat", doc[u"patch"].text);
    EXPECT_EQ(u"PAT", doc[u"tag"].text);
    EXPECT_EQ(u"DATA", doc[u"catalogName"].text);
    EXPECT_EQ(u"DATA.CAT", doc[u"catalogFile"].text);
    EXPECT_TRUE(doc[u"verified"].boolean);
    const JsonValue& trailer = doc[u"trailer"];
    // patchSize leaves the 120 trailer bytes out, while fileSize above counts them.
    EXPECT_EQ(static_cast<double>(patch.size() - (72 + 24 * 2)), trailer[u"patchSize"].number);
    EXPECT_EQ(U16(Checksum(newBytes, newBytes.size())), trailer[u"catalogChecksum"].text);
    // Stops the test here if the count is wrong, since the next line indexes the list.
    ASSERT_EQ(2u, trailer[u"sourceEntries"].items.size());
    const JsonValue& second = trailer[u"sourceEntries"].items[1];
    // The backslash has to be escaped in the document and come back as one character after
    // parsing.
    EXPECT_EQ(u"MAPS\\M.DAT", second[u"name"].text);
    EXPECT_EQ(3, second[u"record"].number);
    EXPECT_EQ(U16(Checksum(AsciiBytes("mike"), 4)), second[u"checksum"].text);
    // The kind is checked first because a member that is absent also reads as false. Together the
    // two lines prove that "signed" was written, with the value false.
    EXPECT_EQ(JsonValue::Kind::kBool, doc[u"signed"].kind);
    EXPECT_FALSE(doc[u"signed"].boolean);
    EXPECT_TRUE(doc[u"recordsCounted"].boolean);
    // The 14 numbers above and 8 others: patch, tag, catalogName, catalogFile, verified, trailer,
    // signed and recordsCounted. A member added to the document must raise this count and the 21
    // below.
    EXPECT_EQ(22u, doc.members.size());

    // Without a trailer, "trailer" is absent (not null) and "verified" false, as the manual says.
    ASSERT_EQ(0, Cli({u"create", u"game/DATA.CAT", u"new.cat", u"plain.pat", u"--no-verify"}).exitCode);
    result = Cli({u"info", u"--json", u"plain.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    // Searches the raw text because the parsed document cannot tell an absent member from a null
    // one: both read as kNull. The quotes are part of the search, so the word has to stand as a
    // complete JSON string.
    EXPECT_EQ(std::string::npos, result.output.find("\"trailer\""));
    JsonValue plain;
    ASSERT_TRUE(ParseJsonOutput(result.output, plain));
    EXPECT_FALSE(plain[u"verified"].boolean);
    EXPECT_EQ(JsonValue::Kind::kBool, plain[u"verified"].kind);
    // One fewer than the 22 above, the difference being "trailer".
    EXPECT_EQ(21u, plain.members.size());

    // A patch info cannot read gives no document, only the reason.
    Put(u"text.pat", AsciiBytes("hello, this is no patch at all"));
    // The option stands after the file name here and before it in the calls above. Both orders
    // have to work.
    result = Cli({u"info", u"text.pat", u"--json"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("", result.output);
    EXPECT_EQ("quillmend-cli: text.pat: not a patch (the tag is not \"PAT\")\n", result.errors);
}

// PatchBytes builds the patch record by record, which allows a record code that the create command
// would not be asked for. The message must give both the record's number and its byte.
TEST_F(CliInfoTest, ADamagedPatchIsNamedWithItsOffset) {
    PatchBytes patch(newBytes, u"DATA");
    // Record 0 is well formed, so the unknown code 9 belongs to record 1. This shows that the
    // reader got past a good record and kept its position.
    patch.Unchanged(u"A.TXT").Code(9);
    Put(u"bad.pat", patch.bytes());
    // The directory length is part of the sum, so the expected byte follows the fixture's catalog
    // if its names or entries change. 552 and 524 do not vary with newBytes.
    const int64_t second = 552 + (FirstDataOffset(newBytes) - 24) + 524;
    ProgramResult result = Cli({u"info", u"bad.pat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: bad.pat: record 1 at byte " + std::to_string(second) + ": unknown record code 9\n",
              result.errors);
    EXPECT_EQ("", result.output);

    Put(u"text.pat", AsciiBytes("hello, this is no patch at all"));
    result = Cli({u"info", u"text.pat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: text.pat: not a patch (the tag is not \"PAT\")\n", result.errors);
    EXPECT_EQ("quillmend-cli: nope.pat: no such file\n", Cli({u"info", u"nope.pat"}).errors);
}

// A delta patch's info counts its deltas, and its trailer marks the old entries they are coded
// against. A compact one's records can be read only with the old catalog: info says so, and
// counts none.
TEST_F(CliInfoTest, DeltaPatchCountsItsDeltas) {
    // The command's --delta gives the compact form with the tag PTK. The form with the tag PTC is
    // made further down through the library.
    ProgramResult result = Cli({u"create", u"game/DATA.CAT", u"new.cat", u"game/compact.pat", u"--delta"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    result = Cli({u"info", u"game/compact.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    // Looks for single lines instead of the whole output. Each fragment ends in a line end, so
    // extra words after it would fail too.
    for (const char* line : {"Kind:              a compact delta patch (tag PTK, format version 1)\n",
                             "Records:           coded against the old catalog, which info does not read: check PATCH\n",
                             "  Old entries:     none vouched for one by one; the new catalog's checksum stands for them\n"})
        EXPECT_TRUE(Contains(result.output, line)) << line << result.output;
    EXPECT_FALSE(Contains(result.output, "Copied:")) << result.output;
    result = Cli({u"info", u"--json", u"game/compact.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    JsonValue compact;
    ASSERT_TRUE(ParseJsonOutput(result.output, compact));
    EXPECT_EQ(u"PTK", compact[u"tag"].text);
    EXPECT_FALSE(compact[u"recordsCounted"].boolean);

    // The delta form that names its records, as the library still writes it.
    PatchCreateOptions options;
    // The same delta request gives a PTC patch when CreatePatchFile is called directly, which is
    // why this part bypasses the command line.
    options.delta = true;
    {
        // The library is called inside this test program, so the test provides the file manager
        // itself. The block ends its lifetime before the next command runs.
        FileManagerScope files;
        // Success is 1 here, unlike the exit code 0 of the commands. The temporary strings from At
        // live until the call is over, so their c_str() pointers stay valid for it.
        ASSERT_EQ(1, CreatePatchFile(At(u"game\\DATA.CAT").c_str(), At(u"new.cat").c_str(),
                                     At(u"game\\update.pat").c_str(), u"", options));
    }
    result = Cli({u"info", u"--json", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    JsonValue doc;
    ASSERT_TRUE(ParseJsonOutput(result.output, doc));
    EXPECT_EQ(u"PTC", doc[u"tag"].text);
    // The delta is one of the 2 changed entries and not a further one, so the total is still 2 + 2
    // + 1 = 5. carriedBytes is 14, as for the plain patch: coding an entry as a delta does not
    // lower it.
    ExpectJsonNumbers(doc, {{u"unchanged", 2}, {u"changed", 2}, {u"deltas", 1}, {u"shared", 1}, {u"carriedBytes", 14}});
    const JsonValue& entries = doc[u"trailer"][u"sourceEntries"];
    ASSERT_EQ(3u, entries.items.size());  // A.TXT, B.TXT (its delta's old entry), MAPS\M.DAT
    EXPECT_EQ(u"B.TXT", entries.items[1][u"name"].text);
    EXPECT_TRUE(entries.items[1][u"deltaBase"].boolean);
    // The checksum is of the 9 old bytes of B.TXT, those the delta is coded against, and not of
    // its new content.
    EXPECT_EQ(U16(Checksum(AsciiBytes("bravo-old"), 9)), entries.items[1][u"checksum"].text);
    EXPECT_FALSE(entries.items[0][u"deltaBase"].boolean);  // present only where true
    EXPECT_EQ(JsonValue::Kind::kNull, entries.items[0][u"deltaBase"].kind);

    // In words: the kind, the deltas among the carried entries, and the old entry of the delta.
    result = Cli({u"info", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    // The list holds std::string because the last text is put together at run time. The second
    // text spans two lines, so the line about deltas must directly follow "Carried:".
    for (const std::string& line :
         {std::string("Kind:              a delta patch (tag PTC, format version 1)\n"),
          std::string("Carried:           2 entries carried by the patch, 14 bytes\n"
                      "                   1 of them coded as deltas against the old entries\n"),
          "    B.TXT (record 1): 9 bytes, checksum " + Checksum(AsciiBytes("bravo-old"), 9) +
              ", the old entry its delta is coded against\n"})
        EXPECT_TRUE(Contains(result.output, line)) << line << result.output;
}

// A small delta patch that claims 500,000 records: info and check refuse it by its count, before
// a record is kept, and applying refuses it before anything is created.
TEST_F(CliInfoTest, APatchOfMoreRecordsThanACatalogHoldsIsRefusedByItsCount) {
    CreatePatch();
    PatchBytes many(newBytes, u"DATA");
    for (int i = 0; i < 500000; ++i) many.Shared();
    // Writes the claimed count at byte 12, the place the message of info names below. It equals
    // the number of records added, so the count is truthful and merely too large.
    many.Patch32(12, 500000);
    const Bytes patch = DeltaPatchOf(many.bytes());
    // Half a million records fit in less than 65,536 bytes here, so a small file says nothing
    // about how many records it unpacks to.
    EXPECT_LT(patch.size(), 64u * 1024);
    Put(u"game\\many.pat", patch);
    ProgramResult info = Cli({u"info", u"game/many.pat"});
    EXPECT_EQ(1, info.exitCode);
    EXPECT_EQ("quillmend-cli: game/many.pat: at byte 12: fileCount 500000 is more records than the 65534 entries a "
              "catalog can hold\n",
              info.errors);
    // check reports the same limit in the words of applying, with the path as typed, whereas info
    // names the byte and the field.
    ProgramResult check = Cli({u"check", u"game/many.pat"});
    EXPECT_EQ(1, check.exitCode);
    EXPECT_EQ("quillmend-cli: game/many.pat: applying would fail: game/many.pat holds 500000 records, more than the "
              "65534 entries a catalog can hold\n",
              check.errors);
    ProgramResult apply = Cli({u"apply", u"game/many.pat", u"--log", u"many.log"});
    EXPECT_EQ(1, apply.exitCode);
    // The log is UTF-16 text with CR LF line ends and shows the full path, unlike the console
    // messages. The comparison is of the entire log, so a further step logged after the refusal
    // would fail it.
    EXPECT_EQ(u"Applying patch " + At(u"game\\many.pat") + u"\r\nError! " + At(u"game\\many.pat") +
                  u" holds 500000 records, more than the 65534 entries a catalog can hold!\r\n" + FailedEnding(),
              ReadUtf16Text(At(u"many.log")));
    // The old catalog must be the same byte for byte after the refused apply.
    EXPECT_EQ(oldBytes, ReadBytes(At(u"game\\DATA.CAT")));
}

}  // namespace
