// apply, end to end: create -> check -> apply rebuilds the destination byte for byte, as the
// program's patch mode does.
#include <algorithm>

#include "json_parser.h"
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

// -q: no log lines, no progress; a failure still says why in its one line.
TEST_F(CliApplyTest, QuietApplySaysOnlyWhatWentWrong) {
    CreatePatch();
    Put(u"game\\bad.pat", AsciiBytes("not a patch at all"));
    ProgramResult failed = Cli({u"apply", u"-q", u"game/bad.pat"});
    EXPECT_EQ(1, failed.exitCode);
    EXPECT_EQ("quillmend-cli: game/bad.pat: not applied: " + Narrow(At(u"game\\bad.pat")) +
                  " is too short for a patch; the old catalog is as it was\n",
              failed.errors);
    ProgramResult applied = Cli({u"apply", u"--quiet", u"game/update.pat"});
    EXPECT_EQ(0, applied.exitCode);
    EXPECT_EQ("", applied.errors);
    EXPECT_EQ("", applied.output);
    EXPECT_EQ(newBytes, ReadBytes(At(u"game\\DATA.CAT")));
}

// --progress=json: every line on stderr is one JSON object: the log's lines, the progress of the
// phase (entries and bytes done of their totals, never going back, at most every hundredth of the
// work and the end), an error line, and last the result.
TEST_F(CliApplyTest, JsonProgressIsOneObjectALine) {
    CatalogWriter before, after;
    for (int i = 0; i < 300; ++i) {
        const std::u16string name = u"F" + U16(std::to_string(i)) + u".BIN";
        Bytes bytes(1000 + i, static_cast<unsigned char>(i));
        before.AddEntry(name, bytes);
        if (i % 3) bytes[0] ^= 0xFF;
        after.AddEntry(name, bytes);
    }
    WriteCatalog(before, u"game\\DATA.CAT");
    WriteCatalog(after, u"new.cat");
    const struct {
        std::vector<std::u16string> args;
        const char16_t* phase;
        int status;
    } cases[] = {
        {{u"create", u"game/DATA.CAT", u"new.cat", u"game/update.pat", u"--progress=json"}, u"create", 0},
        {{u"apply", u"game/update.pat", u"--progress=json"}, u"apply", 0},
        {{u"apply", u"game/bad.pat", u"--progress", u"json"}, u"apply", 1},
    };
    Put(u"game\\bad.pat", AsciiBytes("not a patch at all"));
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.args[0]) + " " + std::to_string(c.status));
        ProgramResult result = Cli(c.args);
        EXPECT_EQ(c.status, result.exitCode);
        std::vector<JsonValue> lines;
        for (size_t start = 0; start < result.errors.size();) {
            const size_t end = result.errors.find('\n', start);
            ASSERT_NE(std::string::npos, end);
            JsonParser parser;
            JsonValue value;
            ASSERT_TRUE(parser.Parse(result.errors.substr(start, end - start), value)) << result.errors.substr(start, end - start);
            ASSERT_EQ(JsonValue::Kind::kObject, value.kind);
            lines.push_back(value);
            start = end + 1;
        }
        ASSERT_FALSE(lines.empty());
        const JsonValue& last = lines.back();
        EXPECT_EQ(c.status ? u"failure" : u"success", last[u"result"].text);
        EXPECT_EQ(c.status, last[u"status"].number);
        double bytes = -1;
        int progress = 0, errors = 0;
        const JsonValue* end = nullptr;
        for (const JsonValue& line : lines) {
            if (line[u"error"].kind == JsonValue::Kind::kString) ++errors;
            if (line[u"phase"].kind != JsonValue::Kind::kString) continue;
            EXPECT_EQ(c.phase, line[u"phase"].text);
            EXPECT_GE(line[u"bytesDone"].number, bytes);
            EXPECT_LE(line[u"bytesDone"].number, line[u"bytesTotal"].number);
            bytes = line[u"bytesDone"].number;
            ++progress;
            end = &line;
        }
        EXPECT_EQ(c.status ? 1 : 0, errors);
        if (c.status) continue;
        EXPECT_GT(progress, 10);
        EXPECT_LE(progress, 102);
        ASSERT_NE(nullptr, end);
        EXPECT_EQ((*end)[u"bytesTotal"].number, (*end)[u"bytesDone"].number);
        EXPECT_EQ(300, (*end)[u"entriesDone"].number);
        EXPECT_EQ(300, (*end)[u"entriesTotal"].number);
        if (c.args[0] == u"apply") {
            EXPECT_EQ(u"Applying patch " + At(u"game\\update.pat"), lines[0][u"log"].text);
            EXPECT_EQ(u"Patch Successful! number of files changed=200", lines[lines.size() - 3][u"log"].text);
        }
    }
}

#ifndef _WIN32
// A large apply interrupted at several points, each a system call on the lock file or the
// temporary file at which strace sends the signal: the old catalog stays, and neither NAME.TMP
// nor NAME.LCK is left. What was logged so far is on stderr already, then one line on the
// interruption.
TEST_F(CliApplyTest, AnInterruptedApplyLeavesTheOldCatalogAlone) {
    if (!FileExistsForTest(u"\\usr\\bin\\strace")) GTEST_SKIP() << "strace is not installed";
    CatalogWriter before, after;
    for (int i = 0; i < 40; ++i) {
        const std::u16string name = u"F" + U16(std::to_string(i)) + u".BIN";
        Bytes bytes(200000, static_cast<unsigned char>(i));
        before.AddEntry(name, bytes);
        if (i % 2) bytes[bytes.size() / 2] ^= 0xFF;
        after.AddEntry(name, bytes);
    }
    WriteCatalog(before, u"game\\DATA.CAT");
    WriteCatalog(after, u"new.cat");
    CreatePatch();
    const Bytes old = ReadBytes(At(u"game\\DATA.CAT"));
    const std::u16string lock = NativeForm(At(u"game\\DATA.LCK")), temp = NativeForm(At(u"game\\DATA.TMP"));
    const struct {
        const char* point;
        std::u16string path;
        std::u16string inject;
        int status;
    } cases[] = {
        {"the lock taken", lock, u"inject=flock:signal=SIGINT:when=1", 130},
        {"the temporary file created", temp, u"inject=openat:signal=SIGINT:when=1", 130},
        {"the first write", temp, u"inject=write:signal=SIGINT:when=1", 130},
        {"some way in", temp, u"inject=write,copy_file_range:signal=SIGINT:when=12", 130},
        {"further in", temp, u"inject=write,copy_file_range:signal=SIGINT:when=30", 130},
        {"terminated", temp, u"inject=write,copy_file_range:signal=SIGTERM:when=20", 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        Put(u"game\\DATA.CAT", old);
        ProgramResult result = RunProgram(u"\\usr\\bin\\strace",
                                          {u"-f", u"-o", u"/dev/null", u"-P", c.path, u"-e", c.inject, u"-E",
                                           u"LSAN_OPTIONS=detect_leaks=0", NativeForm(BuiltProgram(u"quillmend-cli")),
                                           u"apply", u"game/update.pat"},
                                          dir.path());
        EXPECT_EQ(c.status, result.exitCode) << result.errors;
        EXPECT_EQ(old, ReadBytes(At(u"game\\DATA.CAT")));
        EXPECT_EQ((std::vector<std::u16string>{u"DATA.CAT", u"update.out", u"update.pat"}), GameFiles());
        EXPECT_EQ("Applying patch " + Narrow(At(u"game\\update.pat")) + "\n" +
                      (c.path == lock ? "" : "Patching DATA.CAT...\n") +
                      "quillmend-cli: game/update.pat: interrupted; the old catalog is as it was\n",
                  result.errors);
    }
    // Not interrupted, the same run rebuilds the new catalog.
    ASSERT_EQ(0, Cli({u"apply", u"game/update.pat"}).exitCode);
    EXPECT_EQ(ReadBytes(At(u"new.cat")), ReadBytes(At(u"game\\DATA.CAT")));
}
#endif

}  // namespace
