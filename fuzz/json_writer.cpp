// Fuzz target: the JSON writer. Any text (UTF-16 units from the input, unpaired surrogates and
// control characters included) written as a JSON string, alone and as a member of an object
// inside an array, is read back by an independent reader of JSON strings to the same units (a
// surrogate without its other half as U+FFFD), and nothing outside a string is changed by what
// is in it; the same holds for an object written as a document, one member a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/json_text.h"

namespace {

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads the JSON string that starts at text[at] (its opening quote); the units it stands for,
// with at moved past its closing quote. Aborts on anything JSON does not allow in a string.
std::u16string ReadString(const std::u16string& text, size_t& at) {
    if (at >= text.size() || text[at] != u'"') std::abort();
    std::u16string out;
    for (++at; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c == u'"') {
            ++at;
            return out;
        }
        if (c < 0x20) std::abort();  // a control character must be escaped
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++at >= text.size()) std::abort();
        switch (text[at]) {
            case u'"': out += u'"'; break;
            case u'\\': out += u'\\'; break;
            case u'/': out += u'/'; break;
            case u'b': out += u'\b'; break;
            case u'f': out += u'\f'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u': {
                if (at + 4 >= text.size()) std::abort();
                int value = 0;
                for (int i = 1; i <= 4; ++i) {
                    const int digit = HexValue(text[at + i]);
                    if (digit < 0) std::abort();
                    value = value * 16 + digit;
                }
                out += static_cast<char16_t>(value);
                at += 4;
                break;
            }
            default: std::abort();
        }
    }
    std::abort();  // no closing quote
}

// The text with each surrogate that lacks its other half as U+FFFD, as JSON can carry it.
std::u16string AsJsonCarriesIt(const std::u16string& text) {
    std::u16string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        const bool high = out[i] >= 0xD800 && out[i] <= 0xDBFF, low = out[i] >= 0xDC00 && out[i] <= 0xDFFF;
        if (high && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
            ++i;  // a pair stays
        } else if (high || low) {
            out[i] = 0xFFFD;
        }
    }
    return out;
}

// Skips the spaces and line ends JSON allows between tokens.
void SkipSpace(const std::u16string& text, size_t& at) {
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\n' || text[at] == u'\r' || text[at] == u'\t')) ++at;
}

void Expect(const std::u16string& text, size_t& at, char16_t c) {
    SkipSpace(text, at);
    if (at >= text.size() || text[at] != c) std::abort();
    ++at;
}

// A member's key and its colon, with the space around them.
void ExpectKey(const std::u16string& text, size_t& at, const std::u16string& key) {
    SkipSpace(text, at);
    if (ReadString(text, at) != key) std::abort();
    Expect(text, at, u':');
    SkipSpace(text, at);
}

// A value written as it is: a number or a literal.
void ExpectWord(const std::u16string& text, size_t& at, const std::u16string& word) {
    if (text.compare(at, word.size(), word) != 0) std::abort();
    at += word.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    const std::u16string carried = AsJsonCarriesIt(text);
    const std::u16string alone = JsonString(text);
    size_t at = 0;
    if (ReadString(alone, at) != carried || at != alone.size()) std::abort();

    // [{"name": TEXT, "size": N}]: the text stays inside its string, the rest is as written.
    JsonObject object;
    object.Add(u"name", text).Add(u"size", static_cast<int64_t>(size));
    const std::u16string array = JsonArray({object.Inline()});
    at = 0;
    Expect(array, at, u'[');
    Expect(array, at, u'{');
    ExpectKey(array, at, u"name");
    if (ReadString(array, at) != carried) std::abort();
    Expect(array, at, u',');
    ExpectKey(array, at, u"size");
    std::u16string number;
    for (char c : std::to_string(size)) number += static_cast<char16_t>(c);
    ExpectWord(array, at, number);
    Expect(array, at, u'}');
    Expect(array, at, u']');
    SkipSpace(array, at);
    if (at != array.size()) std::abort();

    // The same as a document, one member a line: {"name": TEXT, "odd": true|false}.
    const bool odd = size % 2 != 0;
    JsonObject document;
    document.Add(u"name", text).Add(u"odd", odd);
    const std::u16string whole = document.Document();
    at = 0;
    Expect(whole, at, u'{');
    ExpectKey(whole, at, u"name");
    if (ReadString(whole, at) != carried) std::abort();
    Expect(whole, at, u',');
    ExpectKey(whole, at, u"odd");
    ExpectWord(whole, at, odd ? u"true" : u"false");
    Expect(whole, at, u'}');
    if (at == whole.size() || whole.back() != u'\n') std::abort();  // the document ends its line
    SkipSpace(whole, at);
    if (at != whole.size()) std::abort();
    return 0;
}
