// info, end to end.
#include "json_parser.h"
#include "patch/patch_bytes.h"
#include "patch_pair.h"

namespace {

using CliInfoTest = PatchPairTest;

TEST_F(CliInfoTest, ShowsTheFieldsRecordsAndCarriedBytes) {
    CreatePatch();
    const Bytes patch = ReadBytes(At(u"game\\update.pat"));
    ProgramResult result = Cli({u"info", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    const std::string expected =
        "patch:           game/update.pat (" + std::to_string(patch.size()) + " bytes)\n"
        "tag:             PAT\n"
        "version:         1\n"
        "reserved:        0\n"
        "fileCount:       5\n"
        "extensionCount:  2\n"
        "dataSize:        " + std::to_string(NewCatalog().TotalSize() - FirstDataOffset(newBytes)) + "\n"
        "catalogName:     DATA (rebuilds DATA.CAT)\n"
        "destinationSize: " + std::to_string(newBytes.size()) + "\n"
        "directoryLength: " + std::to_string(FirstDataOffset(newBytes) - 24) + "\n"
        "unchanged:       2\n"
        "changed:         2\n"
        "shared:          1\n"
        "carried bytes:   14\n";
    EXPECT_EQ(expected, result.output);
    EXPECT_EQ("", result.errors);
}

TEST_F(CliInfoTest, JsonDocumentHasTheSameFields) {
    CreatePatch();
    const Bytes patch = ReadBytes(At(u"game\\update.pat"));
    ProgramResult result = Cli({u"info", u"--json", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ("", result.errors);
    JsonValue doc;
    ASSERT_TRUE(ParseJsonOutput(result.output, doc));
    ASSERT_EQ(JsonValue::Kind::kObject, doc.kind);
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
                               {u"shared", 1},
                               {u"carriedBytes", 14},
                               {u"trailingBytes", 0},
                           });
    EXPECT_EQ(u"game/update.pat", doc[u"patch"].text);
    EXPECT_EQ(u"PAT", doc[u"tag"].text);
    EXPECT_EQ(u"DATA", doc[u"catalogName"].text);
    EXPECT_EQ(u"DATA.CAT", doc[u"catalogFile"].text);
    EXPECT_EQ(17u, doc.members.size());

    // A patch info cannot read gives no document, only the reason.
    Put(u"text.pat", AsciiBytes("hello, this is no patch at all"));
    result = Cli({u"info", u"text.pat", u"--json"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("", result.output);
    EXPECT_EQ("quillmend-cli: text.pat: not a patch (the tag is not \"PAT\")\n", result.errors);
}

TEST_F(CliInfoTest, ADamagedPatchIsNamedWithItsOffset) {
    PatchBytes patch(newBytes, u"DATA");
    patch.Unchanged(u"A.TXT").Code(9);
    Put(u"bad.pat", patch.bytes());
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

}  // namespace
