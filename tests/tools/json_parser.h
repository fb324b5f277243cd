// A small strict JSON parser for tests (RFC 8259: objects, arrays, strings with every escape,
// numbers, true, false, null), so that machine output is checked by parsing it, on both targets.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/utf8.h"

// One parsed value of any kind. The kind says which field holds the content; a default value is
// null, and the parser relies on that for the word null.
struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
    bool boolean = false;
    double number = 0;
    std::u16string text;
    std::vector<JsonValue> items;
    std::map<std::u16string, JsonValue> members;

    // Looks up a member without failing: a missing key, or a value that is not an object, gives
    // one static null. Lookups can therefore be chained, and the reference stays valid after the
    // call. A missing member looks the same as one that is null.
    const JsonValue& operator[](const std::u16string& key) const {
        static const JsonValue none;
        auto it = members.find(key);
        return it == members.end() ? none : it->second;
    }
};

// UTF-8 of UTF-16 text (an unpaired surrogate becomes U+FFFD), for feeding the parser.
inline std::string Utf8ForTest(const std::u16string& text) { return Utf16ToUtf8(text.c_str()); }

// A recursive descent parser with one cursor over the text. Value looks at the next character and
// hands over to String or Number, or loops over members and items by calling itself. A false from
// a helper is passed straight up and the cursor is not rewound, which is what lets where() point
// near the error. The result is filled in, not cleared first, so Parse needs a fresh JsonValue.
class JsonParser {
public:
    // Parses one whole document (UTF-8); false on any error, with where() telling the byte.
    bool Parse(const std::string& input, JsonValue& out) {
        // Only a pointer is kept, so the text must outlive the call.
        s_ = &input;
        i_ = 0;
        if (!Value(out, 0)) return false;
        // Only white space may follow the value: "1 2" stops at byte 2 of 3 and is refused.
        Space();
        return i_ == s_->size();
    }
    size_t where() const { return i_; }

private:
    void Space() {
        while (i_ < s_->size() && ((*s_)[i_] == ' ' || (*s_)[i_] == '\t' || (*s_)[i_] == '\n' || (*s_)[i_] == '\r'))
            ++i_;
    }
    // Skips white space before comparing, and leaves it skipped even when the character is not
    // there.
    bool Eat(char c) {
        Space();
        if (i_ < s_->size() && (*s_)[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool Word(const char* w) {
        const std::string word(w);
        // compare() cuts the range at the end of the text, so a short tail such as "tru" is simply
        // unequal. What follows the word is left to the caller: in "truex" the x remains and is
        // refused there.
        if (s_->compare(i_, word.size(), word) != 0) return false;
        i_ += word.size();
        return true;
    }
    bool Hex4(unsigned& v) {
        if (i_ + 4 > s_->size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = (*s_)[i_++];
            // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xE, 0xE9.
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    bool String(std::u16string& out) {
        // Eat also skips the white space before a key, which is read without passing through
        // Value.
        if (!Eat('"')) return false;
        while (i_ < s_->size()) {
            // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then
            // fail the range tests below.
            unsigned char c = static_cast<unsigned char>((*s_)[i_++]);
            if (c == '"') return true;
            // Control characters are valid only as escapes.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (i_ >= s_->size()) return false;
                const char e = (*s_)[i_++];
                switch (e) {
                    case '"': out += u'"'; break;
                    case '\\': out += u'\\'; break;
                    case '/': out += u'/'; break;
                    case 'b': out += u'\b'; break;
                    case 'f': out += u'\f'; break;
                    case 'n': out += u'\n'; break;
                    case 'r': out += u'\r'; break;
                    case 't': out += u'\t'; break;
                    case 'u': {
                        unsigned v;
                        if (!Hex4(v)) return false;
                        // An escape is one UTF-16 unit, so a surrogate pair written as two escapes
                        // joins up by being appended in turn.
                        out += static_cast<char16_t>(v);
                        break;
                    }
                    default: return false;
                }
                continue;
            }
            // UTF-8 to UTF-16.
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            // A continuation byte cannot begin a character.
            if (c >= 0x80 && extra == 0) return false;
            // The mask keeps the payload bits of the lead byte. For E2 82 AC extra is 2 and the
            // mask 0x0F, so cp goes 0x2, 0x82, 0x20AC.
            char32_t cp = extra ? (c & (0x3F >> extra)) : c;
            for (int k = 0; k < extra; ++k) {
                if (i_ >= s_->size() || ((*s_)[i_] & 0xC0) != 0x80) return false;
                cp = (cp << 6) | ((*s_)[i_++] & 0x3F);
            }
            if (cp >= 0x10000) {
                // Beyond 16 bits a pair is needed: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
                // and 0xDE00.
                out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out += static_cast<char16_t>(cp);
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool Number(double& out) {
        const size_t start = i_;
        if (i_ < s_->size() && (*s_)[i_] == '-') ++i_;
        auto digits = [&] {
            const size_t from = i_;
            while (i_ < s_->size() && (*s_)[i_] >= '0' && (*s_)[i_] <= '9') ++i_;
            // At least one digit is required, so "1." and "1e" fail.
            return i_ > from;
        };
        // A leading zero stands alone: "01" ends after the 0, and the caller refuses the 1 that is
        // left.
        if (i_ < s_->size() && (*s_)[i_] == '0') ++i_;
        else if (!digits()) return false;
        if (i_ < s_->size() && (*s_)[i_] == '.') {
            ++i_;
            if (!digits()) return false;
        }
        if (i_ < s_->size() && ((*s_)[i_] == 'e' || (*s_)[i_] == 'E')) {
            ++i_;
            if (i_ < s_->size() && ((*s_)[i_] == '+' || (*s_)[i_] == '-')) ++i_;
            if (!digits()) return false;
        }
        // The grammar is checked before the conversion because stod alone would also take forms
        // such as "inf" or hexadecimal.
        out = std::stod(s_->substr(start, i_ - start));
        return true;
    }
    bool Value(JsonValue& v, int depth) {
        // Bounds the recursion; the outermost value has depth 0, so depth 64 is the last one
        // accepted.
        if (depth > 64) return false;
        Space();
        if (i_ >= s_->size()) return false;
        const char c = (*s_)[i_];
        if (c == '{') {
            ++i_;
            v.kind = JsonValue::Kind::kObject;
            // The empty object is settled before the loop, which demands a member after each
            // comma; "{\"a\":1,}" therefore fails.
            if (Eat('}')) return true;
            do {
                std::u16string key;
                JsonValue member;
                if (!String(key) || !Eat(':') || !Value(member, depth + 1)) return false;
                if (v.members.count(key)) return false;  // a duplicate key is an error here
                v.members.emplace(key, member);
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[') {
            ++i_;
            v.kind = JsonValue::Kind::kArray;
            // As with objects, a trailing comma fails: after it Value meets the bracket, which
            // Number refuses.
            if (Eat(']')) return true;
            do {
                JsonValue item;
                if (!Value(item, depth + 1)) return false;
                v.items.push_back(item);
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::kString;
            return String(v.text);
        }
        if (Word("true")) {
            v.kind = JsonValue::Kind::kBool;
            v.boolean = true;
            return true;
        }
        if (Word("false")) {
            v.kind = JsonValue::Kind::kBool;
            return true;
        }
        // The kind is already null by default.
        if (Word("null")) return true;
        // Whatever is left must be a number; Number refuses any other character.
        v.kind = JsonValue::Kind::kNumber;
        return Number(v.number);
    }

    const std::string* s_ = nullptr;
    size_t i_ = 0;
};

// Parses a command's JSON output into doc; a failure says where and shows the text.
inline ::testing::AssertionResult ParseJsonOutput(const std::string& output, JsonValue& doc) {
    JsonParser parser;
    if (parser.Parse(output, doc)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not one JSON document (byte " << parser.where() << "): " << output;
}

// Expects each key of doc to be a number of the given value.
struct JsonNumber {
    const char16_t* key;
    double value;
};

// A missing key reads as null and so fails the kind check. Values are compared exactly, which
// suits whole numbers up to 2^53. Keys should be ASCII, since the failure message narrows them
// unit by unit.
inline void ExpectJsonNumbers(const JsonValue& doc, std::initializer_list<JsonNumber> numbers) {
    for (const JsonNumber& n : numbers) {
        const std::u16string key = n.key;
        EXPECT_EQ(JsonValue::Kind::kNumber, doc[key].kind) << std::string(key.begin(), key.end());
        EXPECT_EQ(n.value, doc[key].number) << std::string(key.begin(), key.end());
    }
}
