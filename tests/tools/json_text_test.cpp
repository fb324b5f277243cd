#include "tools/json_text.h"

#include <gtest/gtest.h>

#include "json_parser.h"
#include "support/test_files.h"

namespace {

TEST(JsonTextTest, EscapesWhatJsonRequires) {
    EXPECT_EQ(u"\"maps\\\\a.map\"", JsonString(u"maps\\a.map"));
    EXPECT_EQ(u"\"say \\\"hi\\\"\"", JsonString(u"say \"hi\""));
    EXPECT_EQ(u"\"a\\nb\\tc\\u0001\"", JsonString(u"a\nb\tc\x01"));
    EXPECT_EQ(u"\"K\u00e4se\"", JsonString(u"K\u00e4se"));
}

TEST(JsonTextTest, EveryTextParsesBackToItself) {
    const std::u16string texts[] = {u"", u"plain", u"maps\\level1.map", u"q\"uote", u"\x1f\x7f",
                                    u"\u00e9\u20ac", u"\U0001F600"};
    for (const std::u16string& text : texts) {
        JsonParser parser;
        JsonValue value;
        const std::string json = Utf8ForTest(JsonString(text));
        ASSERT_TRUE(parser.Parse(json, value)) << json << " at " << parser.where();
        EXPECT_EQ(JsonValue::Kind::kString, value.kind);
        EXPECT_EQ(text, value.text) << json;
    }
}

// A surrogate without its other half (a name no UTF-16 decoder would make, but a catalog may
// hold) is written as U+FFFD, which every parser reads; its pair, where it has one, is kept.
TEST(JsonTextTest, LoneSurrogatesBecomeTheReplacementCharacter) {
    const struct {
        std::u16string text;
        std::u16string json;
    } cases[] = {
        {std::u16string(1, u'\xD800') + u"x", u"\"\uFFFDx\""},
        {u"a" + std::u16string(1, u'\xDC00'), u"\"a\uFFFD\""},
        {std::u16string(1, u'\xDC00') + std::u16string(1, u'\xD800'), u"\"\uFFFD\uFFFD\""},
        {u"\U0001F600", u"\"\U0001F600\""},
        // next to a unit just outside the other half's range
        {std::u16string{u'\xDBFF', u'\xE000', u'\xDC00'}, u"\"\uFFFD\uE000\uFFFD\""},
        {std::u16string{u'\xD7FF', u'\xDC00'}, u"\"\uD7FF\uFFFD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json, JsonString(c.text));
}

TEST(JsonTextTest, ObjectsKeepTheOrderOfTheirMembers) {
    JsonObject inner;
    inner.Add(u"n", 3).Add(u"big", static_cast<int64_t>(5000000000)).Add(u"yes", true).Add(u"s", u"a\"b");
    EXPECT_EQ(u"{\"n\": 3, \"big\": 5000000000, \"yes\": true, \"s\": \"a\\\"b\"}", inner.Inline());
    EXPECT_EQ(u"{}", JsonObject().Inline());

    JsonObject doc;
    doc.Add(u"no", false).AddJson(u"list", JsonArray({inner.Inline(), u"1"})).AddJson(u"none", JsonArray({}));
    const std::u16string text = doc.Document();
    EXPECT_EQ(u"{\n  \"no\": false,\n  \"list\": [\n    " + inner.Inline() + u",\n    1\n  ],\n  \"none\": []\n}\n",
              text);
    JsonParser parser;
    JsonValue value;
    ASSERT_TRUE(parser.Parse(Utf8ForTest(text), value)) << Utf8ForTest(text) << " at " << parser.where();
    EXPECT_EQ(5000000000.0, value[u"list"].items[0][u"big"].number);
}

}  // namespace

#ifndef _WIN32
#include "cli_fixture.h"

namespace {

// Every JSON output of quillmend-cli, with names no file system would give (control characters,
// quotes, backslashes, a lone surrogate), read by jq as well as by the test's own parser: the
// documents of list, info and check, and the lines of --progress=json.
class JsonOutputsTest : public CliTest {
protected:
    // Writes text to name, then runs jq with args on it; jq's output, or "jq failed" with its errors.
    std::string Jq(const std::string& text, const std::u16string& name, const std::vector<std::u16string>& args) {
        Put(name, Bytes(text.begin(), text.end()));
        std::vector<std::u16string> all = args;
        all.push_back(NativeForm(At(name)));
        const ProgramResult result = RunProgram(u"\\usr\\bin\\jq", all, dir.path());
        return result.exitCode == 0 ? result.output : "jq failed: " + result.errors;
    }
};

TEST_F(JsonOutputsTest, JqReadsEveryOutputWithHostileNames) {
    if (!FileExistsForTest(u"\\usr\\bin\\jq")) GTEST_SKIP() << "jq is not installed";
    const std::vector<std::u16string> names = {u"TAB\tAND\nLINE.TXT", u"Q\"UOTE\\BACK.TXT", u"BELL\x07\x1b.TXT",
                                               u"LONE" + std::u16string(1, u'\xD800') + u".TXT", u"CAF\u00c9.TXT"};
    CatalogWriter before, after;
    for (size_t i = 0; i < names.size(); ++i) {
        before.AddEntry(names[i], AsciiBytes("old " + std::to_string(i)));
        after.AddEntry(names[i], AsciiBytes(i % 2 ? "new " + std::to_string(i) : "old " + std::to_string(i)));
    }
    ASSERT_EQ(1, PlatCreateDir(At(u"game").c_str()));
    WriteCatalog(before, u"game\\DATA.CAT");
    WriteCatalog(after, u"new.cat");
    // What jq prints for each name: UTF-8, the lone surrogate as U+FFFD.
    std::string expectedNames;
    for (const std::u16string& name : names) expectedNames += Utf8ForTest(name) + "\n";

    ProgramResult create = Cli({u"create", u"game/DATA.CAT", u"new.cat", u"game/update.pat", u"--progress=json"});
    ASSERT_EQ(0, create.exitCode) << create.errors;
    EXPECT_EQ("\"success\"\n", Jq(create.errors, u"create.json", {u"-s", u".[-1].result"}));

    const ProgramResult list = Cli({u"list", u"new.cat", u"--json"});
    ASSERT_EQ(0, list.exitCode);
    EXPECT_EQ(expectedNames, Jq(list.output, u"list.json", {u"-j", u".entries[] | .name + \"\\n\""}));

    const ProgramResult info = Cli({u"info", u"game/update.pat", u"--json"});
    ASSERT_EQ(0, info.exitCode);
    EXPECT_EQ("3\n", Jq(info.output, u"info.json", {u".trailer.sourceEntries | length"}));

    const ProgramResult check = Cli({u"check", u"game/update.pat", u"--json"});
    ASSERT_EQ(0, check.exitCode);
    EXPECT_EQ("true\n", Jq(check.output, u"check.json", {u".wouldApply"}));

    // A check and an apply that fail on a hostile name: it is in their JSON too.
    CatalogWriter missing;
    for (size_t i = 1; i < names.size(); ++i) missing.AddEntry(names[i], AsciiBytes("old " + std::to_string(i)));
    WriteCatalog(missing, u"game\\DATA.CAT");
    const ProgramResult failedCheck = Cli({u"check", u"game/update.pat", u"--json"});
    EXPECT_EQ(1, failedCheck.exitCode);
    EXPECT_EQ(Utf8ForTest(names[0]) + "\n", Jq(failedCheck.output, u"failed.json", {u"-r", u".problems[0].name"}));
    const ProgramResult apply = Cli({u"apply", u"game/update.pat", u"--progress=json"});
    EXPECT_EQ(1, apply.exitCode);
    const std::string logs = Jq(apply.errors, u"apply.json", {u"-r", u"select(.log) | .log"});
    EXPECT_TRUE(Contains(logs, "TAB<U+0009>AND<U+000A>LINE.TXT")) << logs;  // as the log escapes it
    EXPECT_EQ("\"failure\"\n", Jq(apply.errors, u"apply.json", {u"-s", u".[-1].result"}));
}

}  // namespace
#endif
