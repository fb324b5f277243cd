// update-diff, end to end.
#include "patch/create_support.h"
#include "patch_pair.h"

namespace {

using CliUpdateDiffTest = PatchPairTest;

TEST_F(CliUpdateDiffTest, RewritesTheListAndCountsItsNames) {
    Put(u"changes.lst", DiffListBytes({u"maps\\m.dat"}));
    ProgramResult result = Cli({u"update-diff", u"game/DATA.CAT", u"new.cat", u"changes.lst"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    // The shared entry differs from the source's C.TXT (there is none) and is listed here.
    EXPECT_EQ(DiffListBytes({u"B.TXT", u"C.TXT", u"MAPS\\M.DAT", u"D\\E.DAT"}), ReadBytes(At(u"changes.lst")));
    EXPECT_EQ("changes.lst: 4 names\n", result.output);
}

TEST_F(CliUpdateDiffTest, AFailureLeavesTheListAsItWas) {
    const Bytes list = DiffListBytes({u"KEEP.TXT"});
    Put(u"changes.lst", list);
    ProgramResult result = Cli({u"update-diff", u"nope.cat", u"new.cat", u"changes.lst"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: nope.cat: no such file\n", result.errors);
    EXPECT_EQ(list, ReadBytes(At(u"changes.lst")));

    PlatCreateDir(At(u"folder.lst").c_str());
    result = Cli({u"update-diff", u"game/DATA.CAT", u"new.cat", u"folder.lst"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: folder.lst: is a folder\n", result.errors);
}

// A list the run cannot put in place is a failure with its own line, and the old list stays.
TEST_F(CliUpdateDiffTest, AListThatCannotBeWrittenIsAFailure) {
    for (const std::u16string& list : ListsThatCannotBeReplaced())
        ExpectListRefused(Cli({u"update-diff", u"game/DATA.CAT", u"new.cat", list}), list);
    EXPECT_FALSE(FileExistsForTest(At(u"taken.lst.100.tmp")));
}

}  // namespace
