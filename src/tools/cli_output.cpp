#include "tools/cli_output.h"

#include "platform/platform.h"
#include "tools/cli_args.h"

void PrintOut(const std::u16string& text) { PlatWriteConsole(kPlatStdout, text.c_str()); }

void PrintErr(const std::u16string& text) { PlatWriteConsole(kPlatStderr, text.c_str()); }

int Fail(const std::u16string& file, const std::u16string& reason) {
    PrintErr(u"quillmend-cli: " + file + u": " + reason + u"\n");
    return kExitFailure;
}

int UsageError(const std::u16string& message) {
    PrintErr(u"quillmend-cli: " + message + u"\nTry 'quillmend-cli --help' for more information.\n");
    return kExitUsage;
}

CliPath MakeCliPath(const std::u16string& argument) { return CliPath{argument, ToCorePath(argument)}; }
