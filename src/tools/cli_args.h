// The command line of quillmend-cli, GNU style: options may stand anywhere among the operands,
// "--" ends the options, a long option takes its value as "--log=FILE" or "--log FILE", a short
// one as "-C DIR" or "-CDIR", and short flags may be grouped ("-ab").
#pragma once

#include <string>
#include <vector>

// One option a command accepts.
struct OptionSpec {
    const char16_t* longName;  // without the leading "--"
    char16_t shortName;        // 0 when it has none
    bool takesValue;
    const char16_t* valueName = u"VALUE";  // how a command's help names the value
};

struct ParsedArgs {
    std::vector<std::u16string> operands;
    // Each option given, by its long name, with its value ("" for a flag), in order.
    std::vector<std::pair<std::u16string, std::u16string>> options;

    bool Has(const char16_t* longName) const;
    // The value of the last occurrence, or null when the option was not given.
    const std::u16string* Value(const char16_t* longName) const;
};

// Parses args[first..] against specs. 1 on success; 0 with message set to the reason (an
// unknown option, a missing value, a value given to a flag).
int ParseArgs(const std::vector<std::u16string>& args, size_t first, const std::vector<OptionSpec>& specs,
              ParsedArgs& parsed, std::u16string& message);

// An argument of a POSIX command line: UTF-8, decoded without the C library's locale; a byte
// that does not start a valid sequence stands for itself (Latin-1).
std::u16string DecodeUtf8Argument(const char* text);
