// info, end to end.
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
