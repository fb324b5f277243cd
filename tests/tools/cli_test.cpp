// The command line as a whole, through the real program: help, version and usage errors.
#include "tools/cli.h"

#include "cli_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using CliCommandLineTest = CliTest;

TEST_F(CliCommandLineTest, HelpAndVersionGoToStdoutWithStatusZero) {
    ProgramResult help = Cli({u"--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_TRUE(Contains(help.output, "Usage: quillmend-cli COMMAND"));
    for (const char* command : {"create", "update-diff", "apply", "info", "check", "list", "extract", "pack"})
        EXPECT_TRUE(Contains(help.output, std::string("\n  ") + command + " "));
    EXPECT_EQ("", help.errors);

    ProgramResult version = Cli({u"--version"});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ(Narrow(CliVersionText()) + "\n", version.output);
    EXPECT_EQ("quillmend-cli " + std::to_string(QM_VERSION_MAJOR) + "." + std::to_string(QM_VERSION_MINOR) + "." +
                  std::to_string(QM_VERSION_PATCH) + "\n",
              version.output);

    ProgramResult commandHelp = Cli({u"extract", u"--help"});
    EXPECT_EQ(0, commandHelp.exitCode);
    EXPECT_TRUE(Contains(commandHelp.output, "Usage: quillmend-cli extract CATALOG [NAME...] [-C DIR]"));
}

// "help COMMAND" is "COMMAND --help": the command's usage, what it does and every option it
// takes, those of every command (-q, -v) included.
TEST_F(CliCommandLineTest, HelpOfACommandListsItsOptions) {
    const struct {
        const char16_t* command;
        std::vector<std::string> options;
    } cases[] = {
        {u"create", {"  -d, --diff LIST\n", "      --delta\n", "      --no-verify\n", "  -f, --force\n",
                     "      --progress=json\n"}},
        {u"apply", {"  -l, --log FILE\n", "      --progress=json\n"}},
        {u"extract", {"  -C, --directory DIR\n"}},
        {u"update-diff", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.command));
        ProgramResult help = Cli({u"help", c.command});
        EXPECT_EQ(0, help.exitCode);
        EXPECT_EQ("", help.errors);
        EXPECT_EQ(Cli({c.command, u"--help"}).output, help.output);
        EXPECT_EQ(0u, help.output.find("Usage: quillmend-cli " + Narrow(c.command) + " "));
        std::vector<std::string> options = c.options;
        for (const char* common : {"  -h, --help\n", "  -q, --quiet\n", "  -v, --verbose\n"}) options.push_back(common);
        for (const std::string& option : options) EXPECT_TRUE(Contains(help.output, option));
    }
    EXPECT_TRUE(Contains(Cli({u"help"}).output, "Usage: quillmend-cli COMMAND"));
}

TEST_F(CliCommandLineTest, UsageErrorsGiveStatusTwoOnStderr) {
    const struct {
        std::vector<std::u16string> args;
        const char* message;
    } cases[] = {
        {{}, "quillmend-cli: missing command\n"},
        {{u"frobnicate"}, "quillmend-cli: unknown command 'frobnicate'\n"},
        {{u"--frob"}, "quillmend-cli: unknown option '--frob'\n"},
        {{u"list", u"--frob", u"a.cat"}, "quillmend-cli: list: unknown option '--frob'\n"},
        {{u"create", u"a.cat", u"b.cat"}, "quillmend-cli: create: missing operand\n"},
        {{u"info", u"a.pat", u"b.pat"}, "quillmend-cli: info: too many operands\n"},
        {{u"apply", u"a.pat", u"--log"}, "quillmend-cli: apply: option '--log' needs a value\n"},
        {{u"list", u""}, "quillmend-cli: list: empty operand\n"},
        {{u"help", u"frobnicate"}, "quillmend-cli: help: unknown command 'frobnicate'\n"},
        {{u"help", u"create", u"apply"}, "quillmend-cli: help: too many operands\n"},
        {{u"apply", u"a.pat", u"--progress=bar"}, "quillmend-cli: apply: --progress takes 'json', not 'bar'\n"},
        {{u"info", u"a.pat", u"--progress=json"}, "quillmend-cli: info: unknown option '--progress'\n"},
    };
    for (const auto& c : cases) {
        ProgramResult result = Cli(c.args);
        EXPECT_EQ(2, result.exitCode) << c.message;
        EXPECT_EQ("", result.output);
        EXPECT_TRUE(Contains(result.errors, c.message));
        EXPECT_TRUE(Contains(result.errors, "Try 'quillmend-cli --help' for more information.\n"));
    }
}

#ifndef _WIN32
// The files the commands write get the usual mode of a new file (0666 less the umask), so that a
// patch can be served and extracted files read by others; a rebuilt catalog keeps the old one's.
TEST_F(CliCommandLineTest, WrittenFilesGetTheUsualModeAndARebuiltCatalogKeepsItsOwn) {
    auto native = [this](const std::u16string& name) {
        std::string path = Narrow(At(name));
        for (char& c : path)
            if (c == '\\') c = '/';
        return path;
    };
    auto modeOf = [&native](const std::u16string& name) {
        struct stat st;
        return stat(native(name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    Put(u"old\\a.txt", AsciiBytes("alpha"));
    Put(u"new\\a.txt", AsciiBytes("alpha, changed"));
    const mode_t saved = umask(027);
    const std::vector<std::vector<std::u16string>> runs = {
        {u"pack", u"old", u"OLD.CAT"},
        {u"pack", u"new", u"NEW.CAT"},
        {u"create", u"OLD.CAT", u"NEW.CAT", u"up.pat", u"--diff", u"up.lst"},
        {u"extract", u"NEW.CAT", u"-C", u"out"},
    };
    for (const auto& args : runs) {
        const ProgramResult result = Cli(args);
        EXPECT_EQ(0, result.exitCode) << Narrow(args[0]) << ": " << result.errors;
    }
    Put(u"game\\x", {});
    ASSERT_EQ(0, chmod(native(u"OLD.CAT").c_str(), 0604));
    ASSERT_EQ(1, PlatMoveFile(At(u"OLD.CAT").c_str(), At(u"game\\OLD.CAT").c_str()));
    ASSERT_EQ(1, PlatMoveFile(At(u"up.pat").c_str(), At(u"game\\up.pat").c_str()));
    const ProgramResult applied = Cli({u"apply", u"game/up.pat", u"--log", u"update.log"});
    umask(saved);
    EXPECT_EQ(0, applied.exitCode) << applied.errors;

    for (const char16_t* name : {u"NEW.CAT", u"game\\up.pat", u"up.out", u"up.lst", u"out\\a.txt", u"update.log"})
        EXPECT_EQ(0640, modeOf(name)) << Narrow(name);
    EXPECT_EQ(0604, modeOf(u"game\\OLD.CAT"));
    EXPECT_EQ(ReadBytes(At(u"NEW.CAT")), ReadBytes(At(u"game\\OLD.CAT")));
}
#endif

}  // namespace
