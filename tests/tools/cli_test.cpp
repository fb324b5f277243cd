// The command line as a whole, through the real program: help, version and usage errors.
#include "tools/cli.h"

#include "cli_fixture.h"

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
    EXPECT_TRUE(Contains(version.output, "quillmend-cli "));

    ProgramResult commandHelp = Cli({u"extract", u"--help"});
    EXPECT_EQ(0, commandHelp.exitCode);
    EXPECT_TRUE(Contains(commandHelp.output, "Usage: quillmend-cli extract CATALOG [NAME...] [-C DIR]"));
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
    };
    for (const auto& c : cases) {
        ProgramResult result = Cli(c.args);
        EXPECT_EQ(2, result.exitCode) << c.message;
        EXPECT_EQ("", result.output);
        EXPECT_TRUE(Contains(result.errors, c.message));
        EXPECT_TRUE(Contains(result.errors, "Try 'quillmend-cli --help' for more information.\n"));
    }
}

}  // namespace
