#include "tools/cli_args.h"

bool ParsedArgs::Has(const char16_t* longName) const { return Value(longName) != nullptr; }

const std::u16string* ParsedArgs::Value(const char16_t* longName) const {
    const std::u16string* found = nullptr;
    for (const auto& option : options)
        if (option.first == longName) found = &option.second;
    return found;
}

namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::u16string& name) {
    for (const OptionSpec& spec : specs)
        if (name == spec.longName) return &spec;
    return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char16_t name) {
    for (const OptionSpec& spec : specs)
        if (spec.shortName && spec.shortName == name) return &spec;
    return nullptr;
}

}  // namespace

int ParseArgs(const std::vector<std::u16string>& args, size_t first, const std::vector<OptionSpec>& specs,
              ParsedArgs& parsed, std::u16string& message) {
    bool optionsEnded = false;
    for (size_t i = first; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != u'-') {
            parsed.operands.push_back(arg);  // "-" alone is an operand too
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == u'-') {
            const size_t equals = arg.find(u'=');
            const std::u16string name = arg.substr(2, equals == std::u16string::npos ? std::u16string::npos : equals - 2);
            const OptionSpec* spec = FindLong(specs, name);
            if (!spec) {
                message = u"unknown option '--" + name + u"'";
                return 0;
            }
            if (!spec->takesValue) {
                if (equals != std::u16string::npos) {
                    message = u"option '--" + name + u"' takes no value";
                    return 0;
                }
                parsed.options.emplace_back(spec->longName, u"");
            } else if (equals != std::u16string::npos) {
                parsed.options.emplace_back(spec->longName, arg.substr(equals + 1));
            } else if (i + 1 < args.size()) {
                parsed.options.emplace_back(spec->longName, args[++i]);
            } else {
                message = u"option '--" + name + u"' needs a value";
                return 0;
            }
            continue;
        }
        // A group of short options; one that takes a value ends the group.
        for (size_t k = 1; k < arg.size(); ++k) {
            const OptionSpec* spec = FindShort(specs, arg[k]);
            if (!spec) {
                message = u"unknown option '-" + std::u16string(1, arg[k]) + u"'";
                return 0;
            }
            if (!spec->takesValue) {
                parsed.options.emplace_back(spec->longName, u"");
                continue;
            }
            if (k + 1 < arg.size()) {
                parsed.options.emplace_back(spec->longName, arg.substr(k + 1));
            } else if (i + 1 < args.size()) {
                parsed.options.emplace_back(spec->longName, args[++i]);
            } else {
                message = u"option '-" + std::u16string(1, arg[k]) + u"' needs a value";
                return 0;
            }
            break;
        }
    }
    return 1;
}

std::u16string DecodeUtf8Argument(const char* text) {
    std::u16string out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s) {
        const unsigned char lead = *s;
        const int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : 0;
        char32_t c = lead;
        bool valid = lead < 0x80 || extra > 0;
        if (extra) {
            c = lead & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k) {
                if ((s[k] & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                c = (c << 6) | (s[k] & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
            if (valid && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                          (c >= 0xD800 && c <= 0xDFFF)))
                valid = false;
        }
        if (!valid) {
            out += static_cast<char16_t>(lead);
            ++s;
            continue;
        }
        s += 1 + extra;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::u16string ToCorePath(std::u16string path) {
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    return path;
}
