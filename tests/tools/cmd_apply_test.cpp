// apply, end to end: create -> check -> apply rebuilds the destination byte for byte, as the
// program's patch mode does.
#include <algorithm>

#include "patch/patch_bytes.h"
#include "patch_pair.h"

namespace {

const std::string kDashes(70, '-');

class CliApplyTest : public PatchPairTest {
protected:
    // The file names in game\.
    std::vector<std::u16string> GameFiles() { return FileNamesIn(At(u"game")); }
};

TEST_F(CliApplyTest, CreateCheckApplyRebuildsTheDestination) {
    CreatePatch();
    ASSERT_EQ(0, Cli({u"check", u"game/update.pat"}).exitCode);
    ProgramResult result = Cli({u"apply", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ(newBytes, ReadBytes(At(u"game\\DATA.CAT")));
    // Without --log the log lines come on stderr, and no log file is left behind.
    EXPECT_EQ("Applying patch " + Narrow(At(u"game\\update.pat")) +
                  "\nPatching DATA.CAT...\nPatch Successful! number of files changed=2\n" + kDashes + "\n",
              result.errors);
    EXPECT_EQ("", result.output);
    EXPECT_EQ((std::vector<std::u16string>{u"DATA.CAT", u"update.out", u"update.pat"}), GameFiles());
}

TEST_F(CliApplyTest, LogsToTheNamedFileAsTheProgramDoes) {
    CreatePatch();
    // The program's patch mode in a copy of the game folder, for comparison.
    PlatCreateDir(At(u"copy").c_str());
    PlatCreateDir(At(u"copy\\game").c_str());
    Put(u"copy\\game\\DATA.CAT", oldBytes);
    Put(u"copy\\game\\update.pat", ReadBytes(At(u"game\\update.pat")));
    ProgramResult program = RunProgram(BuiltProgram(u"quillmend"), {At(u"copy\\game\\update.pat")}, At(u"copy\\game"));
    ASSERT_EQ(0, program.exitCode);

    PlatCreateDir(At(u"logs").c_str());
    ProgramResult result = Cli({u"apply", u"game/update.pat", u"--log", u"logs/update.log"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ("", result.errors);
    EXPECT_EQ(newBytes, ReadBytes(At(u"game\\DATA.CAT")));
    EXPECT_EQ(ReadBytes(At(u"copy\\game\\DATA.CAT")), ReadBytes(At(u"game\\DATA.CAT")));

    std::u16string programLog = ReadUtf16Text(At(u"copy\\Update.log"));
    const std::u16string programPath = At(u"copy\\game\\update.pat");
    programLog.replace(programLog.find(programPath), programPath.size(), At(u"game\\update.pat"));
    EXPECT_EQ(programLog, ReadUtf16Text(At(u"logs\\update.log")));
}

TEST_F(CliApplyTest, AFailedApplyLeavesTheOldCatalog) {
    PatchBytes patch(newBytes, u"DATA");
    patch.Unchanged(u"A.TXT").Changed(AsciiBytes("bravo-new!")).Shared().Unchanged(u"NOPE.DAT").Changed(AsciiBytes("e"));
    Put(u"game\\bad.pat", patch.bytes());
    ProgramResult result = Cli({u"apply", u"game/bad.pat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("Applying patch " + Narrow(At(u"game\\bad.pat")) +
                  "\nPatching DATA.CAT...\nError! unable to Find NOPE.DAT in DATA.CAT!\nPatch Failed!\n" + kDashes +
                  "\nquillmend-cli: game/bad.pat: not applied; the old catalog is as it was\n",
              result.errors);
    EXPECT_EQ(oldBytes, ReadBytes(At(u"game\\DATA.CAT")));
    EXPECT_EQ((std::vector<std::u16string>{u"DATA.CAT", u"bad.pat"}), GameFiles());

    result = Cli({u"apply", u"game/none.pat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/none.pat: no such file\n", result.errors);
}

}  // namespace
