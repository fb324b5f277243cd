/*
 * Splits a command line into operands and options according to the specs it is given. ParseArgs
 * walks the arguments once and files each option under its spec's long name, whether it was
 * written long or short, so lookups through Has and Value need just that one name. Repeated
 * options are all kept, in order. On failure, whatever was parsed before the bad argument remains
 * in the result.
 */
#include "tools/cli_args.h"

#include "platform/utf8.h"

// Tests for the entry, not its text: a flag is stored with an empty value and still counts as
// given.
bool ParsedArgs::Has(const char16_t* longName) const { return Value(longName) != nullptr; }

// Runs to the end instead of stopping at the first match, which makes the last occurrence win. The
// pointer refers into options, so adding another option can invalidate it. To see all the values
// of a repeated option, read options directly.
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

// The test for 0 keeps a spec without a short name from matching a null character.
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
        // The length test makes an empty argument an operand, as it does "-". After "--", even
        // "-x" is an operand.
        if (optionsEnded || arg.size() < 2 || arg[0] != u'-') {
            parsed.operands.push_back(arg);  // "-" alone is an operand too
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == u'-') {
            // Splits at the first "=", so "--log=a=b" has it at index 5, giving the name "log" (3
            // characters from index 2) and the value "a=b".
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
                // The next argument is taken as the value whatever it looks like: "--log -v" sets
                // log to "-v". Advancing i keeps it from being parsed again.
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
            // The rest of the group is the value: with create's options, "-qj4" sets quiet, then
            // gives jobs the value "4". With nothing left in the group, the next argument is used.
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

std::u16string DecodeUtf8Argument(const char* text) { return Utf8ToUtf16(text, Utf8Invalid::kKeepByte); }
