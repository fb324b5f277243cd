// info, end to end.
#include <cstdio>

#include "filemanager/checksum64.h"
#include "patch/patch_bytes.h"
#include "patch_pair.h"

namespace {

using CliInfoTest = PatchPairTest;

// A checksum as info shows it.
std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Checksum(const Bytes& bytes, size_t length) { return Hex(Checksum64Of(bytes.data(), length)); }

TEST_F(CliInfoTest, ShowsTheFieldsRecordsAndCarriedBytes) {
    CreatePatch();
    const Bytes patch = ReadBytes(At(u"game\\update.pat"));
    ProgramResult result = Cli({u"info", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    const size_t trailer = 72 + 24 * 2;  // head, foot and the two unchanged entries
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
        "carried bytes:   14\n"
        "verified:        yes (a trailer of " + std::to_string(trailer) + " bytes)\n"
        "patchChecksum:   " + Checksum(patch, patch.size() - trailer) + " (of the " +
        std::to_string(patch.size() - trailer) + " bytes before the trailer)\n"
        "catalogSize:     " + std::to_string(newBytes.size()) + "\n"
        "catalogChecksum: " + Checksum(newBytes, newBytes.size()) + "\n"
        "source entries:  2\n"
        "  record 0: A.TXT, 5 bytes, checksum " + Checksum(AsciiBytes("alpha"), 5) + "\n"
        "  record 3: MAPS\\M.DAT, 4 bytes, checksum " + Checksum(AsciiBytes("mike"), 4) + "\n";
    EXPECT_EQ(expected, result.output);
    EXPECT_EQ("", result.errors);

    // The plain patch: the same fields, and no trailer.
    Put(u"plain\\update.pat", Bytes(patch.begin(), patch.end() - static_cast<std::ptrdiff_t>(trailer)));
    result = Cli({u"info", u"plain/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    std::string plain = expected.substr(0, expected.find("verified:"));
    plain.replace(plain.find("game/update.pat (" + std::to_string(patch.size())),
                  std::string("game/update.pat (" + std::to_string(patch.size())).size(),
                  "plain/update.pat (" + std::to_string(patch.size() - trailer));
    EXPECT_EQ(plain + "verified:        no (the patch has no verification trailer)\n", result.output);

    // A trailer that does not hold is what info says.
    Bytes damaged = patch;
    damaged[patch.size() - trailer + 50] ^= 1;
    Put(u"damaged.pat", damaged);
    result = Cli({u"info", u"damaged.pat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: damaged.pat: its verification trailer is damaged: its checksum does not match\n",
              result.errors);
    EXPECT_EQ("", result.output);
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
