// The version of the programs: the build's one version (the CMake project version), as text.
#pragma once

#include <string>

// "PROGRAM MAJOR.MINOR.PATCH", the line both programs print for --version.
std::u16string ProgramVersionText(const char16_t* program);
