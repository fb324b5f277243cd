/*
 * Copies a name unit by unit and replaces line-breaking characters with a visible code, so a tab
 * becomes "<U+0009>".
 */
#include "foundation/name_text.h"

#include "foundation/format.h"

namespace {

bool BreaksText(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::u16string NameAsText(const char16_t* name) {
    std::u16string text;
    // A null name gives an empty result.
    for (const char16_t* p = name ? name : u""; *p; ++p) {
        if (BreaksText(*p)) text += FormatString(u"<U+%04X>", static_cast<int>(*p));
        else text += *p;
    }
    return text;
}

std::u16string NameAsText(const std::u16string& name) { return NameAsText(name.c_str()); }
