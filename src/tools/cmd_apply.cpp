// apply PATCH [--log FILE] [--key PUBLIC...]: ApplyPatchFile as the program's patch mode runs it,
// trusting the keys of the --key files. Without --log,
// the core writes its log to a new file beside the patch (the one folder applying needs to
// write in), whose lines are then copied to stderr and which is removed.
#include "foundation/format.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utf16le.h"
#include "patch/patch_apply.h"
#include "platform/platform.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/progress.h"
#include "tools/signing_options.h"

namespace {

// The text of a UTF-16LE log file without its byte-order mark, CR LF as "\n".
std::u16string ReadLogText(const std::u16string& path) {
    const int fd = PlatFileOpen(path.c_str(), kPlatRead, kPlatShareAll);
    if (fd < 0) return std::u16string();
    std::string bytes;
    char chunk[4096];
    for (int n; (n = PlatFileRead(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
    PlatFileClose(fd);
    std::u16string text = DecodeUtf16Le(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                        Utf16LeZero::kIsText);
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) out += text[i];
    return out;
}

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
    std::u16string logPath, temporaryLog;
    if (logArgument) {
        logPath = PathUseBackslashes(*logArgument);
        if (logPath.empty() || static_cast<int>(logPath.size()) >= kMaxPath || IsFolder(logPath))
            return Fail(*logArgument, u"cannot be a log file");
    } else {
        char16_t folder[kMaxPath];
        PathGetDirectory(patchPath.c_str(), folder, kMaxPath);
        temporaryLog = CreateNewFile(JoinPath(folder, u"quillmend-cli"), u".log");
        logPath = temporaryLog;
    }

    int applied;
    ApplyOutcome outcome;
    {
        PatchProgressBar bar;
        applied = ApplyPatchFile(patchPath.c_str(), logPath.c_str(), &trusted, &outcome);
    }

    if (!temporaryLog.empty()) {
        PrintErr(ReadLogText(temporaryLog));
        PlatDeleteFile(temporaryLog.c_str());
    }
    if (applied) return kExitSuccess;
    // The log's lines reached stderr unless the log went to a file of its own.
    std::u16string why;
    if (temporaryLog.empty() && !outcome.problem.empty()) why += u": " + outcome.problem;
    if (!outcome.reason.empty()) why += u": " + outcome.reason;
    return Fail(patch.shown, u"not applied" + why + u"; the old catalog is as it was");
}
