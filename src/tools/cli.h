// quillmend-cli: the patch tool's operations without a window, for content authors' build
// pipelines, scripts and Linux users.
#pragma once

#include <string>
#include <vector>

// Runs one command line (the arguments after the program name, paths in any separator form)
// and returns the exit status: 0 success, 1 the operation failed, 2 a usage error.
int RunCli(const std::vector<std::u16string>& args);

// "quillmend-cli 0.1.0".
std::u16string CliVersionText();
