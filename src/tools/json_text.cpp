/*
 * Builds JSON by joining strings, with no tree behind it. Each Add overload turns its value into
 * JSON text and passes it to AddJson, which stores a finished "key": value member. Inline and
 * Document differ just in the white space they put between those members. Text passed to AddJson
 * or JsonArray goes in unchanged, so it must be valid JSON already.
 */
#include "tools/json_text.h"

#include "foundation/format.h"

std::u16string JsonString(const std::u16string& text) {
    std::u16string out = u"\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The surrogate halves have separate ranges, so each unit can be judged by one neighbour:
        // a high half needs a low one after it, a low half a high one before it.
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c == u'\n') {
            out += u"\\n";
        } else if (c == u'\t') {
            out += u"\\t";
        } else if (c < 0x20) {
            out += FormatString(u"\\u%04x", static_cast<unsigned>(c));
        } else if ((high && !(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)) ||
                   (low && !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF))) {
            // A surrogate without its other half is no character: strict parsers refuse its
            // escape, so it becomes the replacement character.
            out += u'\uFFFD';
        } else {
            // Both halves of a proper pair, such as D83D DE00, arrive here one after the other and
            // are copied unescaped.
            out += c;
        }
    }
    return out + u"\"";
}

JsonObject& JsonObject::Add(const char16_t* key, const std::u16string& text) { return AddJson(key, JsonString(text)); }

JsonObject& JsonObject::Add(const char16_t* key, int64_t number) {
    return AddJson(key, FormatString(u"%d", static_cast<long long>(number)));
}

JsonObject& JsonObject::Add(const char16_t* key, bool value) { return AddJson(key, value ? u"true" : u"false"); }

// The key is escaped here for every overload. Repeated keys are not merged: each call appends
// another member.
JsonObject& JsonObject::AddJson(const char16_t* key, const std::u16string& json) {
    members_.push_back(JsonString(key) + u": " + json);
    return *this;
}

std::u16string JsonObject::Inline() const {
    std::u16string out = u"{";
    for (size_t i = 0; i < members_.size(); ++i) out += (i ? u", " : u"") + members_[i];
    return out + u"}";
}

std::u16string JsonObject::Document() const {
    std::u16string out = u"{";
    for (size_t i = 0; i < members_.size(); ++i) out += (i ? u",\n  " : u"\n  ") + members_[i];
    return out + u"\n}\n";
}

std::u16string JsonArray(const std::vector<std::u16string>& items) {
    if (items.empty()) return u"[]";
    std::u16string out = u"[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? u",\n    " : u"\n    ") + items[i];
    return out + u"\n  ]";
}
