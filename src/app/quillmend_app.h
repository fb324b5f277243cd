// The application object: decides the run mode from the command line and does the work of one
// run inside InitInstance, which always returns false (no message loop is ever entered). The
// service framework is up from before the decision until after the work, on every path.
#pragma once

#include <memory>
#include <string>

#include "app/run_modes.h"
#include "patch/signing_key.h"

class OptionIniFile;

// The option file that serves this run, or null: set by InitInstance, read by the main dialog
// while it runs, destroyed (and the pointer cleared) before the services stop.
extern OptionIniFile* g_pOptionFile;

// What one run does.
enum class RunWork {
    kNone,        // nothing (the option file could not be allocated)
    kLogHeader,   // append the dated header to "Update.log"
    kVersion,     // print the version line on the standard output ("--version")
    kHelp,        // print the usage on the standard output ("--help")
    kApplyPatch,  // apply patchPath with logPath
    kApplyPatchInWindow,  // the same with a window that shows it ("--window PATCH", the desktop's)
    kDialog,      // run the main dialog on g_pOptionFile
};

struct RunPlan {
    RunWork work = RunWork::kNone;
    std::u16string patchPath;  // kApplyPatch
    std::u16string logPath;    // kApplyPatch
    TrustedKeys trusted;       // kApplyPatch: the option file's trusted keys (patch mode: those of
                               // ".\Quillmend.ini", when it has any)
};

class CQuillmend2App {
public:
    // commandLine: the text after the program name (see command_line.h). separatorsToConvert:
    // when true, "/" in a text taken as a path becomes "\" (POSIX command lines). host: the GUI
    // host, or null for none.
    CQuillmend2App(std::u16string commandLine, bool separatorsToConvert, AppHost* host = nullptr);

    // Runs the chosen mode; always false.
    bool InitInstance();

    // The process exit status the run asks for: 0 unless a patch failed to apply or the dialog
    // could not be shown.
    int ExitCode() const { return exitCode_; }

    // The mode decision without the work: with the services started, decides from the command
    // line, opens the option file into g_pOptionFile where the mode has one, and chooses the
    // work (reading "ApplyPatch" and "LogFile" from the option file).
    RunPlan PlanRun();

    // Closes and frees g_pOptionFile, if any, and clears the pointer.
    static void CloseOptionFile();

private:
    std::u16string commandLine_;
    bool separatorsToConvert_;
    AppHost* host_;
    int exitCode_ = 0;
};
