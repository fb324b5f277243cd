/*
 * Checks that NameAsText spells control characters and line separators out as <U+XXXX>, and leaves
 * backslashes, accents and angle brackets as they are.
 */
#include "foundation/name_text.h"

#include <gtest/gtest.h>

namespace {

TEST(NameTextTest, OnlyWhatBreaksALineIsEscaped) {
    const struct {
        std::u16string name, text;
    } cases[] = {
        {u"MAPS\\M.DAT", u"MAPS\\M.DAT"},
        {u"caf\u00E9 <1>.txt", u"caf\u00E9 <1>.txt"},
        {u"A\r\nB", u"A<U+000D><U+000A>B"},
        {u"\tTAB\x7F", u"<U+0009>TAB<U+007F>"},
        {u"C1\x85 LS\u2028 PS\u2029", u"C1<U+0085> LS<U+2028> PS<U+2029>"},
        {u"\x1F\x20\x9F\xA0", u"<U+001F> <U+009F>\u00A0"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, NameAsText(c.name));
    // A null pointer gives empty text, like an empty name.
    EXPECT_EQ(u"", NameAsText(static_cast<const char16_t*>(nullptr)));
}

}  // namespace
