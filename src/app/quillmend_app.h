// The application object: decides the run mode from the command line and does the work of one
// run inside InitInstance, which always returns false (no message loop is ever entered).
#pragma once

#include <string>

class CQuillmend2App {
public:
    // commandLine: the text after the program name (see command_line.h). separatorsToConvert:
    // when true, "/" in a text taken as a path becomes "\" (POSIX command lines).
    CQuillmend2App(std::u16string commandLine, bool separatorsToConvert);

    // Runs the chosen mode; always false.
    bool InitInstance();

    // The process exit status the run asks for: 0 unless a patch failed to apply.
    int ExitCode() const { return exitCode_; }

private:
    std::u16string commandLine_;
    bool separatorsToConvert_;
    int exitCode_ = 0;
};
