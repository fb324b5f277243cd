// The helpers every command opens its catalogs with: a catalog file beyond the 32 bits a
// catalog's offsets and sizes hold is refused by each command that reads one, with the same
// line, before anything is written.
#include "tools/cli_files.h"

#include "patch_pair.h"

namespace {

using CliFilesTest = PatchPairTest;

TEST_F(CliFilesTest, EveryCommandRefusesACatalogBeyondTheFormatsLimits) {
    // A real catalog whose file goes on, as a hole, to 2 GiB: one byte more than offsets reach.
    const Bytes small = ReadBytes(At(u"new.cat"));
    if (!WriteSparseFile(At(u"big.cat"), int64_t{1} << 31, "Z", std::string(small.begin(), small.end())))
        GTEST_SKIP() << "no sparse file here";
    const std::string line = "quillmend-cli: big.cat: larger than the 2147483647 bytes a catalog can hold\n";
    const std::vector<std::u16string> commands[] = {
        {u"list", u"big.cat"},
        {u"list", u"--json", u"big.cat"},
        {u"extract", u"big.cat", u"-C", u"out"},
        {u"create", u"big.cat", u"new.cat", u"p.pat"},
        {u"create", u"game/DATA.CAT", u"big.cat", u"p.pat"},
        {u"update-diff", u"big.cat", u"new.cat", u"d.lst"},
        {u"update-diff", u"game/DATA.CAT", u"big.cat", u"d.lst"},
    };
    for (const auto& args : commands) {
        ProgramResult result = Cli(args);
        EXPECT_EQ(1, result.exitCode) << Narrow(args[0]);
        EXPECT_EQ(line, result.errors) << Narrow(args[0]);
        EXPECT_EQ("", result.output) << Narrow(args[0]);
    }
    for (const char16_t* name : {u"out", u"p.pat", u"p.out", u"d.lst"}) {
        PlatPathStat info;
        EXPECT_EQ(0, PlatPathInfo(At(name).c_str(), &info)) << Narrow(name);
    }
}

// At exactly 2147483647 bytes a catalog is within the limits: every command reads it.
TEST_F(CliFilesTest, ACatalogOfExactlyTheFormatsLimitIsRead) {
    const Bytes small = ReadBytes(At(u"new.cat"));
    if (!WriteSparseFile(At(u"big.cat"), INT32_MAX, "Z", std::string(small.begin(), small.end())))
        GTEST_SKIP() << "no sparse file here";
    const ProgramResult listed = Cli({u"list", u"big.cat"});
    EXPECT_EQ(0, listed.exitCode);
    EXPECT_EQ(Cli({u"list", u"new.cat"}).output, listed.output);
    EXPECT_EQ("", listed.errors);
}

}  // namespace
