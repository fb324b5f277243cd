// How the program's command line becomes one text, on each platform.
#pragma once

#include <string>

// The Windows rule: everything after the program name (quoted or not), with the blanks that
// follow the name skipped; quotation marks and trailing blanks stay part of the text.
std::u16string TextAfterProgramName(const char16_t* fullCommandLine);

// The POSIX rule: the arguments after the program name, joined with single spaces.
std::u16string JoinArguments(int argc, char** argv);
