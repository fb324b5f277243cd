/*
 * Checks how the program picks its work from the command line and the option file, and how the
 * start-up carries it out. PlanRun is called directly for the decision alone, InitInstance runs
 * against a host that logs each step in g_events, and the built program runs as a separate process
 * where its output, exit code and files count. A test that calls PlanRun has to start the services
 * first, and afterwards close the option file and stop the services; InitInstance does all of this
 * itself.
 */
#include "app/quillmend_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "framework/services.h"
#include "patch/patch_create.h"
#include "options/option_ini_file.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace {

const char kApplyJob[] = "[Quillmend]\r\nApplyPatch=C:\\Game\\update.pat\r\nLogFile=C:\\Game\\update.log\r\n";
const char kDialogJob[] = "[Quillmend]\r\nSourceCatalog=a.cat\r\n";
// Section and key are in lower case, while the program asks for Quillmend and ApplyPatch, so
// finding them shows that letter case is ignored. The missing LogFile key matters too: it leads to
// an empty log path.
const char kDefaultJob[] = "[quillmend]\r\napplypatch=next.pat\r\n";

// One command line with the plan expected from it. The paths stay empty where the chosen work does
// not use them.
struct ModeCase {
    const char* what;
    std::u16string commandLine;
    bool convertSeparators;
    const char* fileName;     // an option file to write first, or null
    const char* fileText;
    RunWork work;
    std::u16string patchPath;
    std::u16string logPath;
    std::u16string optionFile;  // the option file's resolved path; empty when there is none
};

const ModeCase kModes[] = {
    {"empty", u"", false, nullptr, nullptr, RunWork::kDialog, u"", u"", u".\\Quillmend.ini"},
    {"version", u"--version", false, nullptr, nullptr, RunWork::kVersion, u"", u"", u""},
    {"help", u"--help", false, nullptr, nullptr, RunWork::kHelp, u"", u"", u""},
    {"not quite the help", u"--help ", false, nullptr, nullptr, RunWork::kDialog, u"", u"", u".\\--help .INI"},
    {"not quite the version", u"--version2", false, nullptr, nullptr, RunWork::kDialog, u"", u"",
     u".\\--version2.INI"},
    {"log header", u"updating to 2.0", false, nullptr, nullptr, RunWork::kLogHeader, u"", u"", u""},
    {"too short for the log header", u"Updating", false, nullptr, nullptr, RunWork::kDialog, u"", u"",
     u".\\Updating.INI"},
    {"patch", u"C:\\Game\\update.PAT", false, nullptr, nullptr, RunWork::kApplyPatch, u"C:\\Game\\update.PAT",
     u"..\\Update.log", u""},
    {"quoted patch", u"\"C:\\Program Files\\Game\\update.pat\"", false, nullptr, nullptr, RunWork::kApplyPatch,
     u"C:\\Program Files\\Game\\update.pat", u"..\\Update.log", u""},
    {"pat inside the folder part", u"C:\\Game\\data.pat\\readme", false, nullptr, nullptr, RunWork::kDialog, u"",
     u"", u"C:\\Game\\data.pat\\readme.INI"},
    {"patch in a window", u"--window \"C:\\My Game\\update.pat\"", false, nullptr, nullptr,
     RunWork::kApplyPatchInWindow, u"C:\\My Game\\update.pat", u"..\\Update.log", u""},
    {"window flag alone", u"--window", false, nullptr, nullptr, RunWork::kDialog, u"", u"", u".\\--window.INI"},
    {"POSIX separators", u"sub/update.pat", true, nullptr, nullptr, RunWork::kApplyPatch, u"sub\\update.pat",
     u"..\\Update.log", u""},
    {"option file with ApplyPatch", u"job.ini", false, "job.ini", kApplyJob, RunWork::kApplyPatch,
     u"C:\\Game\\update.pat", u"C:\\Game\\update.log", u".\\job.ini"},
    {"option file without ApplyPatch", u"other", false, "other.INI", kDialogJob, RunWork::kDialog, u"", u"",
     u".\\other.INI"},
    {"default option file with ApplyPatch", u"", false, "Quillmend.ini", kDefaultJob, RunWork::kApplyPatch,
     u"next.pat", u"", u".\\Quillmend.ini"},
};

TEST(QuillmendAppTest, ModeDecision) {
    for (const ModeCase& c : kModes) {
        // Each case gets its own folder, so an option file from one case cannot change the
        // decision in the next.
        TempDir dir;
        if (c.fileName) {
            ASSERT_TRUE(WriteBytes(dir.Join(U16(c.fileName)), AsciiBytes(c.fileText)));
        }
        InitServices();
        CQuillmend2App app(c.commandLine, c.convertSeparators);
        RunPlan plan = app.PlanRun();
        // The enumeration values are compared as integers so that a failure prints readable
        // numbers.
        EXPECT_EQ(static_cast<int>(c.work), static_cast<int>(plan.work)) << c.what;
        EXPECT_EQ(c.patchPath, plan.patchPath) << c.what;
        EXPECT_EQ(c.logPath, plan.logPath) << c.what;
        if (c.optionFile.empty()) {
            EXPECT_EQ(nullptr, g_pOptionFile) << c.what;
        } else {
            // The pointer is asserted, not just expected, because the next line reads through it.
            ASSERT_NE(nullptr, g_pOptionFile) << c.what;
            EXPECT_EQ(c.optionFile, g_pOptionFile->path()) << c.what;
        }
        // This runs for every case, including those that opened no option file, so it has to
        // accept a null g_pOptionFile.
        CQuillmend2App::CloseOptionFile();
        EXPECT_EQ(nullptr, g_pOptionFile);
        ExitServices();
    }
}

// The real program prints the build's version on its standard output (on Windows too, where it
// is a GUI program with no console of its own) and opens no window.
TEST(QuillmendAppTest, VersionGoesToTheStandardOutput) {
    TempDir dir;
    const ProgramResult result = RunProgram(BuiltProgram(u"quillmend"), {u"--version"}, dir.path());
    EXPECT_EQ(0, result.exitCode);
    // The expected text is put together from the build's own version numbers, so a new version
    // needs no change here. The comparison is exact, down to the single line end.
    EXPECT_EQ("quillmend " + std::to_string(QM_VERSION_MAJOR) + "." + std::to_string(QM_VERSION_MINOR) + "." +
                  std::to_string(QM_VERSION_PATCH) + "\n",
              result.output);
    EXPECT_EQ("", result.errors);
    // An argument that is no known switch would be taken as the name of an option file, and this
    // is the file that would result.
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"--version.INI")));
}

// The usage goes to the standard output; no option file "--help.INI" is made and no window opens.
TEST(QuillmendAppTest, HelpPrintsTheUsage) {
    TempDir dir;
    const ProgramResult result = RunProgram(BuiltProgram(u"quillmend"), {u"--help"}, dir.path());
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(0u, result.output.find("Usage: quillmend ")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("PATCH.pat")) << result.output;
    EXPECT_EQ("", result.errors);
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"--help.INI")));
}

// The default option file adds what it is asked for; the one named on the command line does not.
TEST(QuillmendAppTest, OnlyTheDefaultOptionFileAddsTheMissingLogFileKey) {
    TempDir dir;
    WriteBytes(u"Quillmend.ini", AsciiBytes(kDefaultJob));
    // Both files have the same text without a LogFile key, so the file's role is the only thing
    // that can make the two results differ.
    WriteBytes(u"named.ini", AsciiBytes(kDefaultJob));
    InitServices();
    struct {
        std::u16string commandLine;
        int hasLogFile;
    } cases[] = {{u"", 1}, {u"named.ini", 0}};
    for (const auto& c : cases) {
        CQuillmend2App app(c.commandLine, false);
        // Planning looks up LogFile as well as ApplyPatch. In the default file that lookup alone
        // adds the missing key, but only in memory, as the last check shows.
        app.PlanRun();
        ASSERT_NE(nullptr, g_pOptionFile);
        EXPECT_EQ(c.hasLogFile, g_pOptionFile->HasKey(u"Quillmend", u"LogFile")) << Narrow(c.commandLine);
        CQuillmend2App::CloseOptionFile();
    }
    ExitServices();
    EXPECT_EQ(AsciiBytes(kDefaultJob), ReadBytes(u"Quillmend.ini"));  // nothing saved
}

// A host that records what the start-up asks of it.
std::vector<std::string> g_events;
// Only its address is used, as a recognisable instance handle.
int g_instance = 0;

class RecordingDialog : public MainDialog {
public:
    ~RecordingDialog() override { g_events.push_back("dialog destroyed"); }
    // Notes the state of the globals while the dialog runs, because all but the instance handle
    // are cleared before InitInstance returns.
    int DoModal() override {
        g_events.push_back("modal");
        servicesUp = g_pFileManager != nullptr;
        hadOptionFile = g_pOptionFile != nullptr;
        instanceSet = g_hInstance == &g_instance;
        return 1;
    }
    // The flags are static because InitInstance destroys the dialog before the test can look at
    // it.
    static bool servicesUp, hadOptionFile, instanceSet;
};
bool RecordingDialog::servicesUp = false, RecordingDialog::hadOptionFile = false, RecordingDialog::instanceSet = false;

class RecordingHost : public AppHost {
public:
    void RegisterControls() override { g_events.push_back("controls"); }
    std::unique_ptr<MainDialog> CreateMainDialog() override {
        // The entry differs when the services are already up, so the expected plain "dialog"
        // proves that the dialog is created before they start.
        g_events.push_back(g_pFileManager ? "dialog after services" : "dialog");
        return std::make_unique<RecordingDialog>();
    }
    void* InstanceHandle() override { return &g_instance; }
};

TEST(QuillmendAppTest, InitInstanceRunsTheDialogInsideTheServices) {
    TempDir dir;
    // The log is shared by the tests of this file and would otherwise still hold the entries of an
    // earlier one.
    g_events.clear();
    RecordingHost host;
    CQuillmend2App app(u"", false, &host);
    // The result is false even though the run went well, so success has to be read from ExitCode.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ((std::vector<std::string>{"controls", "dialog", "modal", "dialog destroyed"}), g_events);
    EXPECT_TRUE(RecordingDialog::servicesUp);
    EXPECT_TRUE(RecordingDialog::hadOptionFile);
    EXPECT_TRUE(RecordingDialog::instanceSet);
    EXPECT_EQ(nullptr, g_pFileManager);  // stopped afterwards
    EXPECT_EQ(nullptr, g_pOptionFile);
    EXPECT_EQ(0, app.ExitCode());
}

TEST(QuillmendAppTest, InitInstanceAppliesThePatchAnOptionFileNamesWithoutTheDialog) {
    TempDir dir;
    g_events.clear();
    WriteBytes(u"job.ini", AsciiBytes("[Quillmend]\r\nApplyPatch=missing.pat\r\nLogFile=run.log\r\n"));
    RecordingHost host;
    CQuillmend2App app(u"job.ini", false, &host);
    app.InitInstance();
    // The dialog is created before the work is decided, so it appears and is destroyed here too;
    // the absence of "modal" shows that it was never run.
    EXPECT_EQ((std::vector<std::string>{"controls", "dialog", "dialog destroyed"}), g_events);
    EXPECT_EQ(1, app.ExitCode());  // the patch does not exist
    EXPECT_TRUE(FileExistsForTest(dir.Join(u"run.log")));
}

// End to end: an updater passes a quoted path; the patch is applied (here: it is missing) and
// logged to "..\Update.log" beside the folder the program started in.
TEST(QuillmendAppTest, QuotedPatchPathIsAppliedEndToEnd) {
    TempDir dir;
    const std::u16string run = dir.Join(u"run");
    // The program starts one folder down, so that its log in the parent folder still lands inside
    // the temporary folder.
    ASSERT_EQ(1, PlatCreateDir(run.c_str()));
#ifdef _WIN32
    const std::u16string arg = u"my update.pat";  // a path with a blank is passed in quotes
#else
    const std::u16string arg = u"\"my update.pat\"";  // the quotes an updater's shell line keeps
#endif
    ProgramResult result = RunProgram(BuiltProgram(u"quillmend"), {arg}, run);
    EXPECT_EQ(1, result.exitCode);
    Bytes log = ReadBytes(dir.Join(u"Update.log"));
    std::u16string text;
    // Skips the first two bytes and joins each following pair, low byte first, so 0x41 0x00
    // becomes the letter A. The loop condition ignores an odd byte at the end.
    for (size_t i = 2; i + 1 < log.size(); i += 2) text += static_cast<char16_t>(log[i] | (log[i + 1] << 8));
    EXPECT_NE(std::u16string::npos, text.find(u"Applying patch my update.pat\r\n")) << Narrow(text);
    EXPECT_FALSE(FileExistsForTest(run + u"\\debug.out"));
}

#ifndef _WIN32
// The program's patch mode interrupted (strace sends SIGINT at its first write of the rebuilt
// catalog): the old catalog stays, no DATA.TMP or DATA.LCK is left, and it says so.
TEST(QuillmendAppTest, AnInterruptedPatchRunLeavesTheOldCatalog) {
    if (!FileExistsForTest(u"\\usr\\bin\\strace")) GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    CatalogWriter before, after;
    before.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    after.AddEntry(u"A.TXT", AsciiBytes("alpha, changed"));
    ASSERT_EQ(1, PlatCreateDir(u"game"));
    ASSERT_EQ(1, before.Write(u"game\\DATA.CAT"));
    ASSERT_EQ(1, after.Write(u"new.cat"));
    // Creating the patch needs the services in this process. They are stopped again before the
    // program is run on the same files.
    InitServices();
    ASSERT_EQ(1, CreatePatchFile(u"game\\DATA.CAT", u"new.cat", u"game\\update.pat", u""));
    ExitServices();
    const Bytes old = ReadBytes(u"game\\DATA.CAT");
    // strace takes POSIX paths.
    const auto posix = [](std::u16string path) {
        for (char16_t& c : path)
            if (c == u'\\') c = u'/';
        return path;
    };
    // The options make strace follow all threads, watch only DATA.TMP and send the signal at the
    // first write to it. The trace goes to /dev/null so that the error output holds the program's
    // own words alone. Leak detection is turned off because it does not work in a traced process.
    const ProgramResult result = RunProgram(
        u"\\usr\\bin\\strace",
        {u"-f", u"-o", u"/dev/null", u"-P", posix(dir.Join(u"game\\DATA.TMP")), u"-e",
         u"inject=write:signal=SIGINT:when=1", u"-E", u"LSAN_OPTIONS=detect_leaks=0", posix(BuiltProgram(u"quillmend")),
         u"update.pat"},
        dir.Join(u"game"));
    // 130 is 128 plus 2, the number of SIGINT, the usual exit code after an interrupt.
    EXPECT_EQ(130, result.exitCode);
    EXPECT_EQ("quillmend: interrupted; the old catalog is as it was\n", result.errors);
    EXPECT_EQ(old, ReadBytes(u"game\\DATA.CAT"));
    // The complete list of names is compared, so any leftover file would fail the test, not only
    // the temporary and the lock file.
    EXPECT_EQ((std::vector<std::u16string>{u"DATA.CAT", u"update.out", u"update.pat"}), FileNamesIn(dir.Join(u"game")));
}
#endif

}  // namespace
