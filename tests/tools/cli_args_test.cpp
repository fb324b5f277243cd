/*
 * Checks how ParseArgs splits a command line into operands and options, and how DecodeUtf8Argument
 * turns bytes into UTF-16. The parsing tests share one option table, kSpecs, and compare either
 * the parsed result or the exact error message.
 */
#include "tools/cli_args.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

// The last field tells whether the option takes a value. The table needs both sorts, since a group
// such as "-jhCd" is read as the flags j and h, then C with the rest, "d", as its value.
const std::vector<OptionSpec> kSpecs = {
    {u"help", u'h', false}, {u"json", u'j', false}, {u"log", u'l', true}, {u"directory", u'C', true}};

// The options are expected in the order given and under their long names, even when the short form
// was used; a flag comes with an empty value.
struct ParseCase {
    const char* what;
    std::vector<std::u16string> args;
    std::vector<std::u16string> operands;
    std::vector<std::pair<std::u16string, std::u16string>> options;
};

TEST(CliArgsTest, ParsesOptionsAmongOperands) {
    const ParseCase cases[] = {
        {"operands only", {u"a", u"b"}, {u"a", u"b"}, {}},
        {"flag after operands", {u"a", u"--json"}, {u"a"}, {{u"json", u""}}},
        {"long value separate", {u"--log", u"x.log", u"p"}, {u"p"}, {{u"log", u"x.log"}}},
        {"long value joined", {u"p", u"--log=x=y"}, {u"p"}, {{u"log", u"x=y"}}},
        {"short value separate", {u"-C", u"out", u"c"}, {u"c"}, {{u"directory", u"out"}}},
        {"short value joined", {u"-Cout", u"c"}, {u"c"}, {{u"directory", u"out"}}},
        {"grouped flags then a value", {u"-jhCd"}, {}, {{u"json", u""}, {u"help", u""}, {u"directory", u"d"}}},
        {"double dash ends options", {u"--", u"--json", u"-C"}, {u"--json", u"-C"}, {}},
        {"lone dash is an operand", {u"-"}, {u"-"}, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        ParsedArgs parsed;
        std::u16string message;
        ASSERT_EQ(1, ParseArgs(c.args, 0, kSpecs, parsed, message)) << Narrow(message);
        EXPECT_EQ(c.operands, parsed.operands);
        EXPECT_EQ(c.options, parsed.options);
    }
}

TEST(CliArgsTest, RefusesBadOptions) {
    const struct {
        std::vector<std::u16string> args;
        std::u16string message;
    } cases[] = {
        {{u"--nope"}, u"unknown option '--nope'"},
        {{u"-x"}, u"unknown option '-x'"},
        {{u"--log"}, u"option '--log' needs a value"},
        {{u"a", u"-C"}, u"option '-C' needs a value"},
        {{u"--json=1"}, u"option '--json' takes no value"},
    };
    // The message has to repeat the option as it was typed, short or long, with its dashes but
    // without a joined value: "--json=1" is reported as '--json'.
    for (const auto& c : cases) {
        ParsedArgs parsed;
        std::u16string message;
        EXPECT_EQ(0, ParseArgs(c.args, 0, kSpecs, parsed, message));
        EXPECT_EQ(c.message, message);
    }
}

TEST(CliArgsTest, LastValueWinsAndFirstArgumentsAreSkipped) {
    ParsedArgs parsed;
    std::u16string message;
    // Parsing starts at index 1, so "apply" must not turn up among the operands.
    ASSERT_EQ(1, ParseArgs({u"apply", u"--log=a", u"p", u"--log=b"}, 1, kSpecs, parsed, message));
    ASSERT_NE(nullptr, parsed.Value(u"log"));
    EXPECT_EQ(u"b", *parsed.Value(u"log"));
    EXPECT_EQ(std::vector<std::u16string>{u"p"}, parsed.operands);
    EXPECT_FALSE(parsed.Has(u"json"));
}

TEST(CliArgsTest, DecodesUtf8Arguments) {
    EXPECT_EQ(u"plain", DecodeUtf8Argument("plain"));
    EXPECT_EQ(u"K\u00e4se\u20ac", DecodeUtf8Argument("K\xc3\xa4se\xe2\x82\xac"));
    // One character of four bytes becomes a surrogate pair, two UTF-16 units.
    EXPECT_EQ(u"\U0001F600", DecodeUtf8Argument("\xf0\x9f\x98\x80"));
    // Bytes that start no valid sequence stand for themselves, and eat nothing after them.
    EXPECT_EQ(u"a\u00ffb", DecodeUtf8Argument("a\xff" "b"));
    // 0xC3 opens a sequence of two bytes, but "(" cannot continue it, so 0xC3 becomes U+00C3 and
    // "(" is kept.
    EXPECT_EQ(u"\u00c3(", DecodeUtf8Argument("\xc3("));
    EXPECT_EQ(u"\u00e0\u0080\u0080", DecodeUtf8Argument("\xe0\x80\x80"));  // overlong
    EXPECT_EQ(u"", DecodeUtf8Argument(nullptr));
}

}  // namespace
