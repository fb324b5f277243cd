// JSON text for the --json output of list, info and check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// text as a JSON string with its quotes: '"' and '\' escaped, control characters as \uXXXX
// (\n and \t as such), a surrogate without its other half as U+FFFD, everything else as it is.
std::u16string JsonString(const std::u16string& text);

// A JSON object whose members keep the order they were added in.
class JsonObject {
public:
    JsonObject& Add(const char16_t* key, const std::u16string& text);  // a string member
    JsonObject& Add(const char16_t* key, const char16_t* text) { return Add(key, std::u16string(text)); }
    JsonObject& Add(const char16_t* key, int64_t number);
    JsonObject& Add(const char16_t* key, int number) { return Add(key, static_cast<int64_t>(number)); }
    JsonObject& Add(const char16_t* key, bool value);
    // A member whose value is JSON text already (an array or an object).
    JsonObject& AddJson(const char16_t* key, const std::u16string& json);

    // On one line: {"a": 1, "b": "x"}.
    std::u16string Inline() const;
    // One member a line, indented by two spaces, and a line end after the closing brace.
    std::u16string Document() const;

private:
    std::vector<std::u16string> members_;  // each "\"key\": value"
};

// The JSON texts of items as an array: [] when empty, else one item a line indented by four spaces.
std::u16string JsonArray(const std::vector<std::u16string>& items);
