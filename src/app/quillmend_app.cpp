#include "app/quillmend_app.h"

#include <new>
#include <string_view>
#include <utility>

#include "app/command_line.h"
#include "app/log_header.h"
#include "app/trusted_keys.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/version.h"
#include "framework/services.h"
#include "options/option_ini_file.h"
#include "platform/platform.h"

OptionIniFile* g_pOptionFile = nullptr;

namespace {

constexpr char16_t kDefaultOptionFile[] = u".\\Quillmend.ini";
constexpr char16_t kSection[] = u"Quillmend";
constexpr char16_t kPatchLog[] = u"..\\Update.log";
constexpr int kExtraChars = 61440;
// The launcher's request: the patch that follows is applied with a window that shows it.
constexpr std::u16string_view kWindowFlag = u"--window ";

AppHost g_noHost;

constexpr char16_t kUsage[] =
    u"Usage: quillmend [OPTION-FILE | PATCH.pat | Updating to TEXT]\n"
    u"  (nothing)         the dialog that creates patches; its settings: Quillmend.ini here\n"
    u"  OPTION-FILE       applies the patch its key \"ApplyPatch\" names (the log: key \"LogFile\"),\n"
    u"                    or runs the dialog with the file as its settings\n"
    u"  PATCH.pat         applies the patch without a window; the log: Update.log one folder up\n"
    u"  --window PATCH    applies the patch the same way in a small window that shows the progress,\n"
    u"                    the result and where the log is (the desktop's launcher asks for it)\n"
    u"  Updating to TEXT  appends TEXT and the date to Update.log\n"
    u"  --help            prints this text\n"
    u"  --version         prints the version\n"
    u"quillmend-cli creates, applies and checks patches from a terminal.\n";

// The command line as a path: one pair of double quotes around the whole text is removed (an
// updater quotes a path with spaces: "C:\Program Files\Game\update.pat"), and "/" becomes "\"
// where the command line came from a POSIX shell.
std::u16string AsPath(const std::u16string& text, bool separatorsToConvert) {
    std::u16string path = text;
    if (path.size() >= 2 && path.front() == u'"' && path.back() == u'"') path = path.substr(1, path.size() - 2);
    if (separatorsToConvert) path = PathUseBackslashes(path);
    return path;
}

// A new option file on path, or null when the object cannot be allocated.
OptionIniFile* OpenOptionFile(const char16_t* path, int addDefaults) {
    auto* file = new (std::nothrow) OptionIniFile;
    if (file) file->Open(path, addDefaults, 0, kExtraChars);
    return file;
}

}  // namespace

CQuillmend2App::CQuillmend2App(std::u16string commandLine, bool separatorsToConvert, AppHost* host)
    : commandLine_(std::move(commandLine)), separatorsToConvert_(separatorsToConvert), host_(host ? host : &g_noHost) {}

RunPlan CQuillmend2App::PlanRun() {
    RunPlan plan;
    const char16_t* text = commandLine_.c_str();
    char16_t patchPath[kMaxPath] = {};
    char16_t logPath[kMaxPath] = {};

    if (StrIsEmpty(text)) {
        g_pOptionFile = OpenOptionFile(kDefaultOptionFile, 1);
    } else if (commandLine_ == u"--version" || commandLine_ == u"--help") {
        // Exactly these texts ask for the version or the usage; any other text starting with "-"
        // is still a path.
        plan.work = commandLine_ == u"--version" ? RunWork::kVersion : RunWork::kHelp;
        return plan;
    } else if (commandLine_.starts_with(kWindowFlag) && commandLine_.size() > kWindowFlag.size()) {
        // Only the desktop's launcher asks for the window; an updater names the patch alone.
        const std::u16string path = AsPath(commandLine_.substr(kWindowFlag.size()), separatorsToConvert_);
        plan.work = RunWork::kApplyPatchInWindow;
        plan.patchPath = path.substr(0, kMaxPath - 1);
        plan.logPath = kPatchLog;
        return plan;
    } else if (StrEqualsN(text, u"Updating to", 11, 0)) {
        plan.work = RunWork::kLogHeader;
        return plan;
    } else {
        const std::u16string path = AsPath(commandLine_, separatorsToConvert_);
        char16_t extension[kMaxPath];
        PathGetExt(path.c_str(), extension, kMaxPath);
        if (StrEquals(extension, u"pat", 0)) {
            StrCopy(patchPath, path.c_str(), kMaxPath);
            StrCopy(logPath, kPatchLog, kMaxPath);
            plan.work = RunWork::kApplyPatch;
            // The updater's own option file may name the keys its patches must be signed with.
            if (OptionIniFile* settings = OpenOptionFile(kDefaultOptionFile, 0)) {
                ReadTrustedKeys(*settings, kSection, plan.trusted);
                settings->Close();
                delete settings;
            }
        } else {
            g_pOptionFile = OpenOptionFile(path.c_str(), 0);
        }
    }

    if (g_pOptionFile) {
        if (g_pOptionFile->HasKey(kSection, u"ApplyPatch")) {
            g_pOptionFile->GetString(kSection, u"ApplyPatch", u"", patchPath, kMaxPath, 0);
            g_pOptionFile->GetString(kSection, u"LogFile", u"", logPath, kMaxPath, 0);
            ReadTrustedKeys(*g_pOptionFile, kSection, plan.trusted);
            plan.work = RunWork::kApplyPatch;
        } else {
            plan.work = RunWork::kDialog;
        }
    }
    // Without an option file object (no memory) only the patch mode has work to do.
    plan.patchPath = patchPath;
    plan.logPath = logPath;
    return plan;
}

void CQuillmend2App::CloseOptionFile() {
    if (!g_pOptionFile) return;
    g_pOptionFile->Close();
    delete g_pOptionFile;
    g_pOptionFile = nullptr;
}

bool CQuillmend2App::InitInstance() {
    host_->RegisterControls();
    std::unique_ptr<MainDialog> dialog = host_->CreateMainDialog();
    InitServices();
    g_hInstance = host_->InstanceHandle();

    const RunPlan plan = PlanRun();
    switch (plan.work) {
        case RunWork::kLogHeader:
            WriteLogHeader(commandLine_.c_str());  // the text as given, unconverted
            break;
        case RunWork::kVersion:
            // A Windows program without a console writes it to the console it was started from.
            PlatWriteConsole(kPlatStdout, (ProgramVersionText(u"quillmend") + u"\n").c_str());
            break;
        case RunWork::kHelp:
            PlatWriteConsole(kPlatStdout, kUsage);
            break;
        case RunWork::kApplyPatchInWindow: {
            // Without a window system the patch is applied as in the patch mode.
            const int applied = host_->ApplyPatchInWindow(plan.patchPath, plan.logPath);
            if (applied >= 0) {
                exitCode_ = applied ? 0 : 1;
                break;
            }
            [[fallthrough]];
        }
        case RunWork::kApplyPatch:
            // Interrupted (Ctrl-C where it was started from a terminal), the run leaves the old
            // catalog and no temporary or lock file.
            PlatHandleInterrupts(u"quillmend: interrupted; the old catalog is as it was\n");
            exitCode_ = ApplyPatchFile(plan.patchPath.c_str(), plan.logPath.c_str(), &plan.trusted) ? 0 : 1;
            break;
        case RunWork::kDialog:
            // A dialog that cannot be shown at all (no window system) ends the run with 1.
            if (dialog && dialog->DoModal() == -1) exitCode_ = 1;
            break;
        case RunWork::kNone:
            break;
    }

    CloseOptionFile();
    ExitServices();
    dialog.reset();
    return false;
}
