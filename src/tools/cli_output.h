// What quillmend-cli prints: results on stdout, errors on stderr as "quillmend-cli: FILE: reason".
#pragma once

#include <string>

#include "foundation/format.h"

// Writes text to stdout / stderr as it is (to the sink instead, while one is installed).
void PrintOut(const std::u16string& text);
void PrintErr(const std::u16string& text);

// Receives what PrintOut (kPlatStdout) and PrintErr (kPlatStderr) would write, for tests that
// run a command in their own process.
using CliTextSink = void (*)(int stream, const std::u16string& text);

// Installs (or with null removes) the sink; returns the one installed before.
CliTextSink SetCliTextSink(CliTextSink sink);

// What the system said of the last failed file call since PlatClearLastError ("no space left on
// the device"), or "" when none failed or the platform cannot name the error. A missing file or a
// name taken already is left out: those are the answers of the existence checks a run makes on
// its way, not why it failed.
std::u16string SystemReason();

// reason + ": " + SystemReason(), or reason alone when that is empty.
std::u16string WithSystemReason(const std::u16string& reason);

// How much a command says beyond its result: -q, nothing but errors; -v, also the details.
enum class Verbosity : int { kQuiet = -1, kNormal = 0, kVerbose = 1 };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// A command's account of what it did (a summary line): to stdout, unless quiet.
void PrintSummary(const std::u16string& text);

// A detail of what a command did (each entry written): to stdout, when verbose.
void PrintDetail(const std::u16string& text);

// With --progress=json every line on stderr is one JSON object: an error line is written as
// {"error": "LINE"}, and JSON lines (PrintJsonLine) as they are.
void SetJsonErrors(bool json);
bool JsonErrors();
void PrintJsonLine(const std::u16string& json);

// Each line of text (split at "\n") as its own JSON line {"KEY": "LINE"}.
void PrintJsonLines(const char16_t* key, const std::u16string& text);

// Formats and writes to stdout.
template <class... Args>
void PrintOutF(const char16_t* format, const Args&... args) {
    PrintOut(FormatString(format, args...));
}

// "quillmend-cli: FILE: reason" on stderr; returns 1, the status of a failed operation.
int Fail(const std::u16string& file, const std::u16string& reason);

// "quillmend-cli: message" and a pointer to --help on stderr; returns 2, the status of a
// usage error.
int UsageError(const std::u16string& message);

// The exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A path as the user wrote it (for messages) and as the core takes it ("\" separators).
struct CliPath {
    std::u16string shown;
    std::u16string core;
};

CliPath MakeCliPath(const std::u16string& argument);

// A core path the program made from path.core (a file below that folder, or the same file with
// another extension) as the user would write it: the part it shares with path.core as the user
// wrote it, and every separator after that as the user's path writes them ("/" or "\"), or as
// the system's users do when the user's path has none.
std::u16string ShownPath(const CliPath& path, const std::u16string& core);
