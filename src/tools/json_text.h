// JSON text for list --json.
#pragma once

#include <string>

// text as a JSON string with its quotes: '"' and '\' escaped, control characters and unpaired
// surrogates as \uXXXX, everything else as it is.
std::u16string JsonString(const std::u16string& text);
