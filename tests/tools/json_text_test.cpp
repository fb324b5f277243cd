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
    // Surrogates out of a pair, also next to a unit just outside the other half's range.
    EXPECT_EQ(u"\"\\udbff\uE000\\udc00\"", JsonString(std::u16string{u'\xDBFF', u'\xE000', u'\xDC00'}));
    EXPECT_EQ(u"\"\uD7FF\\udc00\"", JsonString(std::u16string{u'\xD7FF', u'\xDC00'}));
}

TEST(JsonTextTest, EveryTextParsesBackToItself) {
    const std::u16string texts[] = {u"", u"plain", u"maps\\level1.map", u"q\"uote", u"\x1f\x7f",
                                    u"\u00e9\u20ac", u"\U0001F600", std::u16string(1, u'\xD800') + u"x",
                                    std::u16string(1, u'\xDC00')};
    for (const std::u16string& text : texts) {
        JsonParser parser;
        JsonValue value;
        const std::string json = Utf8ForTest(JsonString(text));
        ASSERT_TRUE(parser.Parse(json, value)) << json << " at " << parser.where();
        EXPECT_EQ(JsonValue::Kind::kString, value.kind);
        EXPECT_EQ(text, value.text) << json;
    }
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
