/*
 * Sends a command's text to stdout or stderr through one function, Print, which picks the
 * installed sink or else the platform console. The sink, the verbosity and the JSON switch are
 * variables of the whole process, so a change affects only what is printed after it. In JSON mode
 * PrintErr turns its text into JSON lines, which still end in Print on stderr. Fail and UsageError
 * print through PrintErr and hand back the exit status for the command to return.
 */
#include "tools/cli_output.h"

#include "foundation/paths.h"
#include "platform/platform.h"
#include "tools/json_text.h"

namespace {

CliTextSink g_sink = nullptr;
Verbosity g_verbosity = Verbosity::kNormal;
bool g_jsonErrors = false;

void Print(int stream, const std::u16string& text) {
    if (g_sink) g_sink(stream, text);
    else PlatWriteConsole(stream, text.c_str());
}

}  // namespace

void PrintOut(const std::u16string& text) { Print(kPlatStdout, text); }

void PrintErr(const std::u16string& text) {
    if (g_jsonErrors) PrintJsonLines(u"error", text);
    else Print(kPlatStderr, text);
}

void SetVerbosity(Verbosity verbosity) { g_verbosity = verbosity; }

Verbosity CurrentVerbosity() { return g_verbosity; }

void PrintSummary(const std::u16string& text) {
    if (g_verbosity != Verbosity::kQuiet) PrintOut(text);
}

void PrintDetail(const std::u16string& text) {
    if (g_verbosity == Verbosity::kVerbose) PrintOut(text);
}

void SetJsonErrors(bool json) { g_jsonErrors = json; }

bool JsonErrors() { return g_jsonErrors; }

void PrintJsonLine(const std::u16string& json) { Print(kPlatStderr, json + u"\n"); }

void PrintJsonLines(const char16_t* key, const std::u16string& text) {
    // "a\nb\n" has size 4: end is 1, then 3, and start becomes 4, so the final newline adds no
    // empty object. An empty line in the middle still gets one.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        PrintJsonLine(JsonObject().Add(key, text.substr(start, end - start)).Inline());
        start = end + 1;
    }
}

CliTextSink SetCliTextSink(CliTextSink sink) {
    CliTextSink previous = g_sink;
    g_sink = sink;
    return previous;
}

std::u16string SystemReason() {
    // Callers clear the last error just before their own operation, or an earlier call's error
    // would be given as its reason.
    const int error = PlatLastError();
    // An error the platform cannot name says nothing a user can act on: the message stands alone.
    if (error == kPlatErrNone || error == kPlatErrNotFound || error == kPlatErrExists || error == kPlatErrOther)
        return u"";
    return PlatErrorText(error);
}

std::u16string WithSystemReason(const std::u16string& reason) {
    const std::u16string system = SystemReason();
    return system.empty() ? reason : reason + u": " + system;
}

int Fail(const std::u16string& file, const std::u16string& reason) {
    PrintErr(u"quillmend-cli: " + file + u": " + reason + u"\n");
    return kExitFailure;
}

int UsageError(const std::u16string& message) {
    PrintErr(u"quillmend-cli: " + message + u"\nTry 'quillmend-cli --help' for more information.\n");
    return kExitUsage;
}

CliPath MakeCliPath(const std::u16string& argument) { return CliPath{argument, PathUseBackslashes(argument)}; }

std::u16string ShownPath(const CliPath& path, const std::u16string& core) {
    const bool slash = path.shown.find(u'/') != std::u16string::npos;
    const bool backslash = path.shown.find(u'\\') != std::u16string::npos;
    // A path with both separators, or with neither, takes the platform's.
    const char16_t separator = slash && !backslash ? u'/' : backslash && !slash ? u'\\' : PlatUserPathSeparator();
    size_t same = 0;
    // Compared with path.core, as path.shown may have "/" where core has "\". With shown "out/a"
    // and core "out\a\b", same stops at 5 and the result is "out/a/b".
    while (same < core.size() && same < path.core.size() && same < path.shown.size() && core[same] == path.core[same])
        ++same;
    std::u16string shown = path.shown.substr(0, same);
    for (size_t i = same; i < core.size(); ++i) shown += core[i] == u'\\' ? separator : core[i];
    return shown;
}
