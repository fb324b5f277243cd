// apply PATCH [--log FILE] [--key PUBLIC...]: ApplyPatchFile as the program's patch mode runs it,
// trusting the keys of the --key files. The log is appended to FILE, or without --log written to
// stderr line by line as the run goes; no file is made for it anywhere.
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "patch/patch_apply.h"
#include "platform/platform.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/progress.h"
#include "tools/signing_options.h"

namespace {

// The progress bar of the run, around which the log's lines are written.
PatchProgressBar* g_bar = nullptr;

void EchoLog(const char16_t* text) { g_bar->Print(text); }

}  // namespace

int RunApply(const ParsedArgs& args) {
    const CliPath patch = MakeCliPath(args.operands[0]);
    if (!CheckFileOrFail(patch)) return kExitFailure;
    // The log names the patch by its full path, as an updater's run names it.
    const std::u16string patchPath = AbsolutePath(patch.core);
    if (static_cast<int>(patchPath.size()) >= kMaxPath) return Fail(patch.shown, u"path too long");

    TrustedKeys trusted;
    if (!ReadKeyOptionsOrFail(args, trusted)) return kExitFailure;

    const std::u16string* logArgument = args.Value(u"log");
    std::u16string logPath;
    if (logArgument) {
        logPath = PathUseBackslashes(*logArgument);
        if (logPath.empty() || static_cast<int>(logPath.size()) >= kMaxPath || IsFolder(logPath))
            return Fail(*logArgument, u"cannot be a log file");
    }

    PlatHandleInterrupts((u"quillmend-cli: " + patch.shown + u": interrupted; the old catalog is as it was\n").c_str());
    int applied;
    ApplyOutcome outcome;
    {
        PatchProgressBar bar(u"apply");
        g_bar = &bar;
        applied = ApplyPatchFile(patchPath.c_str(), logPath.c_str(), &trusted, &outcome, logArgument ? nullptr : EchoLog);
        g_bar = nullptr;
    }
    if (applied) return kExitSuccess;
    // The log's lines reached stderr unless the log went to a file of its own or -q kept them back.
    std::u16string why;
    if ((logArgument || CurrentVerbosity() == Verbosity::kQuiet) && !outcome.problem.empty())
        why += u": " + outcome.problem;
    if (!outcome.reason.empty()) why += u": " + outcome.reason;
    return Fail(patch.shown, u"not applied" + why + u"; the old catalog is as it was");
}
