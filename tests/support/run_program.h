// Runs one of the project's own programs (from the build's bin folder) in a given folder and
// waits for it, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int exitCode = -1;     // -1 when the program could not be started
    std::string output;    // what it wrote to stdout
    std::string errors;    // what it wrote to stderr
};

// The full path of a program of the build ("quillmend", "quillmend-cli"; ".exe" is added on
// Windows), found beside the running test program's build tree.
std::u16string BuiltProgram(const std::u16string& name);

// Runs program with args (each passed as one argument) in folder, with no standard input.
ProgramResult RunProgram(const std::u16string& program, const std::vector<std::u16string>& args,
                         const std::u16string& folder);

// Sets name to value in the environment that programs started from now on inherit; an empty
// value removes it.
void SetChildEnvironment(const char* name, const std::string& value);
