/*
 * Gathers the names of a section's keys that match a prefix, then looks up each by name and adds
 * the values that are not empty.
 */
#include "app/trusted_keys.h"

#include <string>
#include <vector>

#include "foundation/strings.h"
#include "options/option_ini_file.h"

namespace {

constexpr char16_t kTrustedKeyPrefix[] = u"TrustedKey";
// The terminator is not counted: "TrustedKey2" matches on its first 10 characters.
constexpr int kTrustedKeyPrefixLength = 10;

}  // namespace

void ReadTrustedKeys(OptionIniFile& file, const char16_t* section, TrustedKeys& keys) {
    // The names first: reading a value moves the section's key cursor.
    std::vector<std::u16string> names;
    const int count = file.KeyCount(section);
    // A count of zero or less, or a nonzero result from FirstKey, leaves keys untouched.
    if (count <= 0 || file.FirstKey(section) != 0) return;
    for (int i = 0; i < count; ++i, file.NextKey(section)) {
        char16_t name[kMaxPath] = {};
        file.CurrentKeyName(section, name, kMaxPath);
        if (StrEqualsN(name, kTrustedKeyPrefix, kTrustedKeyPrefixLength, 0)) names.emplace_back(name);
    }
    for (const std::u16string& name : names) {
        char16_t value[kMaxPath] = {};
        file.GetString(section, name.c_str(), u"", value, kMaxPath, 0);
        if (!StrIsEmpty(value)) keys.AddText(value);  // an empty value sets no key
    }
}
