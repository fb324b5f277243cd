/*
 * Runs the main dialog through the program's own start-up with a fake window system in place of a
 * real one. RunDialog builds the fake host, InitInstance opens the option file and runs the dialog
 * on it, and RunModal plays the window's life from OnInitDialog to DestroyWindow with the test's
 * script in between. A script that starts patch or list work has to call Settle, because the work
 * posts its tasks from another thread and they run only there. Checks after RunDialog read what
 * the host recorded and the files that were left. Relative names such as Quillmend.ini resolve in
 * the TempDir, so each test that runs the dialog creates that first.
 */
#include "app/main_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/quillmend_app.h"
#include "dialog_test_support.h"
#include "filemanager/file_functions.h"
#include "foundation/directories.h"
#include "framework/services.h"
#include "options/option_ini_file.h"
#include "patch/patch_progress.h"
#include "platform/platform.h"
#include "support/test_files.h"

namespace {

// One file dialog as the controller asked for it.
struct FileDialogCall {
    bool save = false;
    std::u16string filter;  // the first description
    uint32_t flags = 0;
    std::u16string defaultExtension;
    std::u16string offered;            // the file buffer's content when the dialog opened
    std::u16string initialDirectory;
    std::u16string title;
    uint32_t structSize = 0;
};

// A window system in memory. The test's script runs inside the modal run, like a user; the file
// dialogs take their answers from a queue (nullopt: cancel).
class FakeHost : public DialogHost {
public:
    using Script = std::function<void(FakeHost&, CQuillmend2Dlg&)>;

    explicit FakeHost(Script script) : script_(std::move(script)) {}

    // Stands in for the modal loop: initialise, run the script, close, destroy, all in one call on
    // the test's thread. The return value is what EndDialog was given.
    int RunModal(CQuillmend2Dlg& dialog) override {
        // Press needs this pointer, so the user's actions work only while the script runs; it is
        // null again once the modal run is over.
        dialog_ = &dialog;
        // The start folder is taken before OnInitDialog, so a change of directory made by the
        // initialisation itself is caught as well.
        DirGetCurrent(startFolder_, kMaxPath);
        initResult = dialog.OnInitDialog(&window_);
        ExpectFolderUnchanged();
        script_(*this, dialog);
        // A script may simply return with the dialog open; it is then closed by Cancel, as a user
        // would do it. Cancel during running work only stops that work, which is why scripts
        // settle first.
        if (!ended) Press(kIdCancel);
        dialog.DestroyWindow();
        ExpectFolderUnchanged();
        destroyed = true;
        dialog_ = nullptr;
        return result;
    }
    // Only records the request. The script keeps running after it and can still look at the
    // dialog, and RunModal sees from the flag that no further Cancel is needed.
    void EndDialog(int r) override {
        ended = true;
        result = r;
    }
    void SetIcons() override { iconsSet = true; }
    // The dialog and the user's Type write to the same map, so whichever wrote last is what
    // GetFieldText returns.
    void SetFieldText(int id, const char16_t* text) override { fields[id] = text; }
    // The lookup inserts an empty string for a field that was never set, so an unknown field reads
    // as empty text instead of failing.
    std::u16string GetFieldText(int id) override { return fields[id]; }
    // A box the test never touched is inserted as 0, which means unchecked.
    int IsChecked(int id) override { return checked[id]; }
    // From any thread: queued for the test's thread, which runs it in Settle.
    void Post(std::function<void()> task) override {
        // The lock guards the queue alone, and Post and Settle are the two places that take it.
        std::lock_guard<std::mutex> lock(postedLock_);
        posted_.push_back(std::move(task));
        postedSignal_.notify_one();
    }
    // The changes are kept as a history, not as one flag, so a test can demand exactly one switch
    // on and one switch off.
    void SetBusy(int on) override { busyChanges.push_back(on); }
    void SetProgress(int permille) override {
        progress.push_back(permille);
        // The hook waits for a value above zero, so it acts when some of the work has been done
        // and not at the opening report of 0.
        if (onProgress && permille > 0) onProgress(*this);
    }
    void SetResult(const char16_t* text, int canOpenReport) override {
        resultLine = text;
        reportOffered = canOpenReport;
    }
    // The path is only noted; no viewer is started during the tests.
    void OpenFile(const char16_t* path) override { opened.push_back(path); }
    // Runs what the operation's thread posts until the operation has ended.
    void Settle(CQuillmend2Dlg& dialog) {
        // The busy state is asked again after each task, since a task may be the one that ends the
        // operation. The wait has no time limit: an operation that stayed busy without posting
        // anything would hang the test here.
        while (dialog.IsBusy()) {
            std::function<void()> task;
            {
                // The lock covers only the removal of the task. It is released before the task
                // runs, so the working thread can go on posting and a task that itself posts does
                // not deadlock.
                std::unique_lock<std::mutex> lock(postedLock_);
                // The condition is tested before sleeping, so a task queued before this call is
                // not missed, and a wake-up with an empty queue goes back to sleep.
                postedSignal_.wait(lock, [this] { return !posted_.empty(); });
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }
    void Repaint() override { ++repaints; }
    int GetOpenFileName(FileDialogRecord& record) override { return Answer(record, false); }
    int GetSaveFileName(FileDialogRecord& record) override { return Answer(record, true); }
    int IsMinimized() override { return minimized; }
    // The height is odd on purpose of the centring check: with a 32 high icon the rest is 49,
    // where rounding up gives 25 and rounding down would give 24. The width leaves an even 68,
    // which gives 34 either way.
    void GetClientSize(int* width, int* height) override { *width = 100, *height = 81; }
    void GetIconSize(int* width, int* height) override { *width = *height = 32; }
    void DrawIcon(int x, int y) override { drawnAt = {x, y}; }

    // The user's actions.
    void Press(int id) {
        // The upper half of the first argument is zero, which marks a button press; a field's
        // notification carries a non-zero code there.
        dialog_->OnCommand(static_cast<uintptr_t>(id), 0);
        ExpectFolderUnchanged();
    }
    // The dialog never moves the process's current directory.
    void ExpectFolderUnchanged() {
        // The directory is read afresh and compared with the one noted at the start of the modal
        // run. Press and both file dialogs come through here, so a change shows up at the action
        // that caused it.
        char16_t here[kMaxPath];
        DirGetCurrent(here, kMaxPath);
        EXPECT_EQ(std::u16string(startFolder_), here);
    }
    // Changes the field's text without notifying the dialog, so the dialog learns of it only when
    // it next reads the field.
    void Type(int id, const std::u16string& text) { fields[id] = text; }
    // The Enter key as the dialog manager handles it: a focused push button is pressed;
    // otherwise the default push button is, and without one the OK command is sent.
    void PressEnter(int focus) {
        // An edit field is found here but is no button, so Enter in a field goes on to the search
        // for the default button below.
        const DialogControl* focused = FindDialogControl(focus);
        if (focused && (focused->kind == ControlKind::kButton || focused->kind == ControlKind::kDefaultButton)) {
            Press(focus);
            return;
        }
        // The OK command remains the answer when the table has no default button. If it had
        // several, the last one would win.
        int id = kIdOk;
        for (int i = 0; i < kDialogControlCount; ++i)
            if (kDialogControls[i].kind == ControlKind::kDefaultButton) id = kDialogControls[i].id;
        Press(id);
    }

    // One entry is used up per file dialog, from the front, so the order must match the order of
    // the presses. Once the queue is empty, further dialogs are cancelled.
    std::deque<std::optional<std::u16string>> answers;
    std::vector<FileDialogCall> calls;
    std::map<int, std::u16string> fields;
    std::map<int, int> checked;
    std::vector<int> busyChanges, progress;
    std::function<void(FakeHost&)> onProgress;  // on the first progress above zero, and after
    std::u16string resultLine;
    int reportOffered = 0;
    std::vector<std::u16string> opened;
    // The initial -1 differs from the 1 that a successful OnInitDialog returns, so a skipped
    // initialisation cannot pass for a good one.
    int initResult = -1, repaints = 0, result = 0, minimized = 0;
    bool ended = false, destroyed = false, iconsSet = false;
    // A position of -1 means that no icon has been drawn yet.
    std::pair<int, int> drawnAt = {-1, -1};
    // Only the address matters: it serves as the window handle, and the tests compare it with
    // g_hWnd and with the owner of each file dialog.
    int window_ = 0;

private:
    // Serves both kinds of file dialog. It returns 1 with the chosen path in the record's buffer,
    // or 0 with the buffer as it was, which is how a cancel looks to the caller.
    int Answer(FileDialogRecord& record, bool save) {
        FileDialogCall call;
        call.save = save;
        // The assignment stops at the first zero character, so of a filter list with several parts
        // only the leading description is kept.
        call.filter = record.filter;
        call.flags = record.flags;
        // The default extension and the title may be null and are then recorded as empty text. The
        // filter and the initial folder are read without such a test, so the dialog must supply
        // both.
        call.defaultExtension = record.defaultExtension ? record.defaultExtension : u"";
        // This copy has to be taken before the answer is written, because the offered name and the
        // chosen path share one buffer.
        call.offered = record.file;
        call.initialDirectory = record.initialDirectory;
        call.title = record.title ? record.title : u"";
        call.structSize = record.structSize;
        calls.push_back(call);
        ExpectFolderUnchanged();
        EXPECT_EQ(&window_, record.owner);
        EXPECT_EQ(static_cast<uint32_t>(kMaxPath), record.fileSize);
        // An empty queue and a queued nullopt both cancel, but only the nullopt is there to be
        // removed.
        if (answers.empty() || !answers.front()) {
            if (!answers.empty()) answers.pop_front();
            return 0;
        }
        // The copy is bounded by the size the caller gave for its buffer.
        StrCopy(record.file, answers.front()->c_str(), static_cast<int>(record.fileSize));
        answers.pop_front();
        return 1;
    }

    Script script_;
    std::mutex postedLock_;
    std::condition_variable postedSignal_;
    std::deque<std::function<void()>> posted_;
    CQuillmend2Dlg* dialog_ = nullptr;
    char16_t startFolder_[kMaxPath] = {};
};

// The start-up with the fake host: InitInstance runs the dialog on the option file it opened.
class FakeAppHost : public AppHost {
public:
    explicit FakeAppHost(FakeHost& host) : host_(host) {}
    // The dialog keeps working on the host it is given here, so the host has to outlive it.
    // RunDialog sees to that by owning the host itself and returning it after the application
    // object has finished.
    std::unique_ptr<MainDialog> CreateMainDialog() override { return std::make_unique<CQuillmend2Dlg>(host_); }

private:
    FakeHost& host_;
};

// Runs the program's start-up with commandLine and the script as the user; returns the host.
std::unique_ptr<FakeHost> RunDialog(const std::u16string& commandLine, FakeHost::Script script,
                                    std::deque<std::optional<std::u16string>> answers = {}) {
    // The host lives on the heap, so its address stays the same when ownership passes to the test,
    // which reads the records after start-up and dialog are over.
    auto host = std::make_unique<FakeHost>(std::move(script));
    host->answers = std::move(answers);
    FakeAppHost appHost(*host);
    // The false leaves the separators of the command line as they are; the tests already write
    // backslashes.
    CQuillmend2App app(commandLine, false, &appHost);
    app.InitInstance();
    return host;
}

// The keys come in the order in which they are added to a new option file. Tests compare whole
// files with this text, so changing the order here or in the program breaks them.
std::u16string Settings(const std::u16string& src, const std::u16string& dst, const std::u16string& out,
                        const std::u16string& srcFile, const std::u16string& dstFile, const std::u16string& patch,
                        const std::u16string& diff) {
    return SettingLine(u"SrcDirectory", src) + SettingLine(u"DstDirectory", dst) +
           SettingLine(u"OutDirectory", out) + SettingLine(u"SrcFilename", srcFile) +
           SettingLine(u"DstFilename", dstFile) + SettingLine(u"PatchFilename", patch) +
           SettingLine(u"DiffFilename", diff);
}

// Section "Quillmend" as Save writes it: the header, the keys, an empty line.
std::u16string Section(const std::u16string& settings) { return u"[Quillmend]\r\n" + settings + u"\r\n"; }

// The file name of a path.
std::u16string NameOf(const std::u16string& path) { return path.substr(path.rfind(u'\\') + 1); }

// An option file (8-bit text) holding the given settings.
void WriteOptionFile(const std::u16string& path, const std::u16string& settings) {
    ASSERT_TRUE(WriteBytes(path, AsciiBytes("[Quillmend]\r\n" + Narrow(settings))));
}

TEST(MainDialogTest, FirstRunStoresTheStartFolderAndEmptyFilesInTheDefaultOptionFile) {
    TempDir dir;
    // The file is read once inside the script and once after the dialog has closed. Without the
    // first reading, a save that happened only on closing would also satisfy the test.
    std::u16string savedAtInit;
    auto host = RunDialog(u"", [&](FakeHost& h, CQuillmend2Dlg&) {
        savedAtInit = ReadText(u"Quillmend.ini");
        EXPECT_EQ(dir.path(), g_dialogSettings.startDirectory);
        EXPECT_EQ(dir.path(), g_dialogSettings.SrcDirectory);
        EXPECT_EQ(dir.path(), g_dialogSettings.OutDirectory);
        EXPECT_EQ(u"", h.fields[kIdSourceField]);
        EXPECT_EQ(g_hWnd, &h.window_);
    });
    EXPECT_EQ(1, host->initResult);
    EXPECT_TRUE(host->iconsSet);
    EXPECT_GE(host->repaints, 1);
    EXPECT_TRUE(host->destroyed);
    // Comparing the whole file proves more than the values: the order of the keys is right and no
    // other key or section was added.
    const std::u16string expected = Section(Settings(dir.path(), dir.path(), dir.path(), u"", u"", u"", u""));
    EXPECT_EQ(expected, savedAtInit);  // saved when the dialog initialised
    EXPECT_EQ(expected, ReadText(u"Quillmend.ini"));
}

TEST(MainDialogTest, SettingsFillTheFieldsAndAnOptionFileNamedOnTheCommandLineReceivesThemOnClose) {
    TempDir dir;
    ASSERT_TRUE(WriteCatalogPair(dir.path()));
    const std::u16string source = dir.Join(u"source.cat"), destination = dir.Join(u"destination.cat");
    // Only two of the seven keys are present, and not in the usual order, so the final comparison
    // can tell kept keys from added ones.
    ASSERT_TRUE(WriteBytes(u"job.ini", AsciiBytes("[Quillmend]\r\nDstFilename=old.cat\r\nDiffFilename=names.lst\r\n")));
    auto host = RunDialog(
        u"job.ini",
        [&](FakeHost& h, CQuillmend2Dlg&) {
            EXPECT_EQ(u"old.cat", h.fields[kIdDestinationField]);
            EXPECT_EQ(u"names.lst", h.fields[kIdDiffField]);
            h.Press(kIdBrowseSource);
            EXPECT_EQ(source, h.fields[kIdSourceField]);
            // The script closes the dialog itself; RunModal then finds it ended and sends no
            // second Cancel.
            h.Press(kIdCancel);
        },
        {source});
    EXPECT_TRUE(host->ended);
    EXPECT_EQ(kIdCancel, host->result);
    // A named option file gets no defaults at initialisation: its keys keep their order and the
    // missing ones follow when the dialog closes.
    EXPECT_EQ(Section(SettingLine(u"DstFilename", u"old.cat") + SettingLine(u"DiffFilename", u"names.lst") +
                      SettingLine(u"SrcDirectory", dir.path()) + SettingLine(u"DstDirectory", dir.path()) +
                      SettingLine(u"OutDirectory", dir.path()) + SettingLine(u"SrcFilename", source) +
                      SettingLine(u"PatchFilename", u"")),
              ReadText(u"job.ini"));
}

// Each file dialog opens in its remembered folder, given to it as a full path (a relative
// setting is taken from the start folder), and says what it asks for.
TEST(MainDialogTest, EachButtonOpensItsFileDialogInItsFolder) {
    TempDir dir;
    for (const char16_t* sub : {u"src", u"dst", u"out"}) ASSERT_EQ(1, PlatCreateDir(dir.Join(sub).c_str()));
    // The destination folder is given as a relative name, and the expected folder below is the
    // full path made from it and the start folder.
    WriteOptionFile(u"Quillmend.ini", Settings(dir.Join(u"src"), u"dst", dir.Join(u"out"), u"a.cat", u"b.cat",
                                               u"p.pat", u"d.lst"));
    // The rows hold three rules. The diff list is browsed for in the destination folder, as it has
    // no folder setting, while a new list named d.lst is saved from the start folder. The dialogs
    // that open a file offer an empty name, those that save one offer the present setting. Only
    // the saving ones carry a default extension.
    struct Case {
        int button;
        bool save;
        std::u16string filter;
        uint32_t flags;
        std::u16string defaultExtension;
        std::u16string offered;
        std::u16string folder;
        std::u16string title;
    } cases[] = {
        {kIdBrowseSource, false, u"Catalog Files (*.cat)", 0x81804, u"", u"", dir.Join(u"src"),
         u"Choose the Source Catalog"},
        {kIdBrowseDestination, false, u"Catalog Files (*.cat)", 0x81804, u"", u"", dir.Join(u"dst"),
         u"Choose the Destination Catalog"},
        {kIdBrowseDiff, false, u"Diff Files (*.lst)", 0x81804, u"", u"", dir.Join(u"dst"), u"Choose the Diff List"},
        {kIdCreatePatch, true, u"Patch Files (*.pat)", 0x80006, u"PAT", u"p.pat", dir.Join(u"out"),
         u"Save the Patch As"},
        {kIdUpdateDiff, true, u"Diff Files (*.lst)", 0x80006, u"LST", u"d.lst", dir.path(), u"Save the Diff List As"},
    };
    auto host = RunDialog(u"", [&](FakeHost& h, CQuillmend2Dlg&) {
        for (const Case& c : cases) h.Press(c.button);  // every dialog is cancelled
    });
    // The number of calls is asserted first, because the loop below indexes the calls by the
    // number of the case.
    ASSERT_EQ(std::size(cases), host->calls.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const FileDialogCall& call = host->calls[i];
        EXPECT_EQ(c.save, call.save) << c.button;
        EXPECT_EQ(c.filter, call.filter) << c.button;
        EXPECT_EQ(c.flags, call.flags) << c.button;
        EXPECT_EQ(c.defaultExtension, call.defaultExtension) << c.button;
        EXPECT_EQ(c.offered, call.offered) << c.button;
        EXPECT_EQ(c.folder, call.initialDirectory) << c.button;
        EXPECT_EQ(c.title, call.title) << c.button;
        EXPECT_EQ(88u, call.structSize) << c.button;
    }
}

// Cancelling a browse changes nothing (the previous choice is kept, not emptied); a choice
// stores the file and, for the catalogs, its folder.
TEST(MainDialogTest, CancelledBrowseKeepsTheSettingAndAChoiceStoresFileAndFolder) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"new").c_str()));
    // The folders are stored as empty values and not left out. The expected file shows that such
    // values survive the run unchanged, so the one folder that was chosen stands out.
    WriteOptionFile(u"Quillmend.ini", Settings(u"", u"", u"", u"a.cat", u"b.cat", u"", u"d.lst"));
    const std::u16string chosen = dir.Join(u"new\\c.cat");
    auto host = RunDialog(
        u"",
        [&](FakeHost& h, CQuillmend2Dlg&) {
            // The three presses use up the three answers in this order: two cancels, then the
            // chosen catalog.
            h.Press(kIdBrowseSource);       // cancelled
            h.Press(kIdBrowseDiff);         // cancelled
            h.Press(kIdBrowseDestination);  // chosen
        },
        {std::nullopt, std::nullopt, chosen});
    EXPECT_EQ(u"a.cat", host->fields[kIdSourceField]);
    EXPECT_EQ(chosen, host->fields[kIdDestinationField]);
    EXPECT_EQ(Section(Settings(u"", dir.Join(u"new"), u"", u"a.cat", chosen, u"", u"d.lst")),
              ReadText(u"Quillmend.ini"));
}

// Names in the settings that are not full paths are found in the patch's folder; the process's
// folder stays where it was (FakeHost checks it after every action).
TEST(MainDialogTest, CreatePatchFindsRelativeNamesInThePatchFolderAndWritesTheDiffListWhenNamed) {
    TempDir dir;
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"out").c_str()));
    // The catalogs exist only in the out folder, while every stored folder is the start folder.
    // The relative names can therefore be found only through the folder of the patch chosen in the
    // dialog.
    ASSERT_TRUE(WriteCatalogPair(dir.Join(u"out")));
    WriteOptionFile(u"Quillmend.ini",
                    Settings(dir.path(), dir.path(), dir.path(), u"source.cat", u"destination.cat", u"", u"names.lst"));
    RunDialog(
        u"",
        [&](FakeHost& h, CQuillmend2Dlg& dialog) {
            h.Press(kIdCreatePatch);
            // The work must be over before the script returns, or the closing Cancel would stop
            // it.
            h.Settle(dialog);
        },
        {dir.Join(u"out\\new.pat")});
    EXPECT_NE(std::u16string::npos, ReadText(dir.Join(u"out\\new.out")).find(u"Patch file successfully created!"))
        << Narrow(ReadText(dir.Join(u"out\\new.out")));
    EXPECT_TRUE(FileExistsForTest(dir.Join(u"out\\new.pat")));
    EXPECT_EQ(u"CHANGE.TXT\r\nADDED.TXT\r\n", ReadText(dir.Join(u"out\\names.lst")));
    // The list named by a relative setting belongs beside the patch. This check would catch one
    // written to the process's own folder.
    EXPECT_FALSE(FileExistsForTest(u"names.lst"));
    // The patch folder is remembered; the option file is saved where it was read.
    EXPECT_NE(std::u16string::npos,
              ReadText(u"Quillmend.ini").find(SettingLine(u"OutDirectory", dir.Join(u"out"))));
    EXPECT_NE(std::u16string::npos,
              ReadText(u"Quillmend.ini").find(SettingLine(u"PatchFilename", dir.Join(u"out\\new.pat"))));
}

TEST(MainDialogTest, CreatePatchWithoutADiffNameWritesNoDiffList) {
    TempDir dir;
    ASSERT_TRUE(WriteCatalogPair(dir.path()));
    WriteOptionFile(u"Quillmend.ini", Settings(dir.path(), dir.path(), dir.path(), dir.Join(u"source.cat"),
                                               dir.Join(u"destination.cat"), u"", u""));
    RunDialog(
        u"",
        [](FakeHost& h, CQuillmend2Dlg& dialog) {
            h.Press(kIdCreatePatch);
            h.Settle(dialog);
        },
        {dir.Join(u"new.pat")});
    EXPECT_TRUE(FileExistsForTest(dir.Join(u"new.pat")));
    EXPECT_NE(std::u16string::npos, ReadText(dir.Join(u"new.out")).find(u"Patch file successfully created!"));
    // The search covers the folder that also holds the catalogs and the patch, so a list under an
    // unexpected name would be found too.
    EXPECT_EQ(0, CountMatchingFiles(u"*.lst"));
}

// The field shows the chosen list at once, and the settings keep it.
TEST(MainDialogTest, UpdateDiffFileRewritesTheChosenListAndShowsItsName) {
    TempDir dir;
    ASSERT_TRUE(WriteCatalogPair(dir.path()));
    WriteOptionFile(u"Quillmend.ini", Settings(u"", u"", u"", dir.Join(u"source.cat"),
                                               dir.Join(u"destination.cat"), u"", u"old.lst"));
    auto host = RunDialog(
        u"",
        [](FakeHost& h, CQuillmend2Dlg& dialog) {
            h.Press(kIdUpdateDiff);
            h.Settle(dialog);
        },
        {dir.Join(u"new.lst")});
    EXPECT_EQ(u"CHANGE.TXT\r\nADDED.TXT\r\n", ReadText(dir.Join(u"new.lst")));
    EXPECT_EQ(dir.Join(u"new.lst"), host->fields[kIdDiffField]);
    // The line shows only the file name, although the field and the setting keep the full path.
    EXPECT_EQ(u"Diff list written: new.lst.", host->resultLine);
    EXPECT_NE(std::u16string::npos, ReadText(u"Quillmend.ini").find(SettingLine(u"DiffFilename", dir.Join(u"new.lst"))));
}

// Sets an environment variable that the program itself reads, for the life of the object.
class ProcessVariable {
public:
    ProcessVariable(const char* name, const std::string& value) : name_(name) { Set(value); }
    // An empty value removes the variable on both platforms: _putenv_s does so by itself, the
    // other branch calls unsetenv. A value it had before the object was made does not come back.
    ~ProcessVariable() { Set(""); }

private:
    void Set(const std::string& value) {
#ifdef _WIN32
        _putenv_s(name_.c_str(), value.c_str());
#else
        if (value.empty()) unsetenv(name_.c_str());
        else setenv(name_.c_str(), value.c_str(), 1);
#endif
    }
    std::string name_;
};

// What is typed into the fields is what the operations use, and what the settings keep.
TEST(MainDialogTest, CreatePatchUsesTheTypedNamesAndTheDeltaChoice) {
    TempDir dir;
    ASSERT_TRUE(WriteCatalogPair(dir.path()));
    // The stored names lead to no file, so a patch can be created only if the typed names are used
    // instead.
    WriteOptionFile(u"Quillmend.ini", Settings(dir.path(), dir.path(), dir.path(), u"missing.cat", u"missing.cat",
                                               u"", u""));
    // The option file is written once, before the loop, so the second round starts from the
    // settings that the first round saved.
    for (const bool delta : {false, true}) {
        const std::u16string patch = dir.Join(delta ? u"delta.pat" : u"plain.pat");
        auto host = RunDialog(
            u"",
            [&](FakeHost& h, CQuillmend2Dlg& dialog) {
                h.Type(kIdSourceField, dir.Join(u"source.cat"));
                h.Type(kIdDestinationField, u"destination.cat");  // found in the patch's folder
                h.checked[kIdDeltaPatch] = delta;
                h.Press(kIdCreatePatch);
                h.Settle(dialog);
            },
            {patch});
        const Bytes bytes = ReadBytes(patch);
        // The size is asserted before byte 4 is read. Each character takes two bytes, so P is at
        // 0, the second letter at 2 and the third, which tells the two kinds apart, at 4.
        ASSERT_GE(bytes.size(), 6u) << delta;
        EXPECT_EQ(delta ? 'K' : 'T', static_cast<char>(bytes[4])) << delta;  // "PTK" or "PAT" as UTF-16
        EXPECT_EQ((std::vector<int>{1, 0}), host->busyChanges);
        EXPECT_EQ(1000, host->progress.back());
        // A position of 0 means that the line begins with this text. What follows the comma is
        // left open.
        EXPECT_EQ(0u, host->resultLine.find(u"Patch created: " + NameOf(patch) + u", ")) << Narrow(host->resultLine);
        EXPECT_NE(std::u16string::npos, ReadText(u"Quillmend.ini").find(SettingLine(u"DstFilename", u"destination.cat")));
    }
}

// The result line of each ending, and the report offered when there is one.
TEST(MainDialogTest, EachEndingShowsItsResultLine) {
    TempDir dir;
    ASSERT_TRUE(WriteCatalogPair(dir.path()));
    ASSERT_TRUE(WriteBytes(dir.Join(u"notes.txt"), AsciiBytes("not a catalog")));
    const struct Case {
        const char* what;
        int button;
        std::u16string source;
        std::u16string chosen;
        std::u16string line;    // the start of the result line
        std::u16string report;  // the report offered, or empty
    } cases[] = {
        {"created", kIdCreatePatch, u"source.cat", u"new.pat", u"Patch created: new.pat, ", u"new.out"},
        {"source is no catalog", kIdCreatePatch, u"notes.txt", u"bad.pat", u"Patch not created: the source catalog",
         u""},
        {"source is missing", kIdCreatePatch, u"gone.cat", u"gone.pat",
         u"Patch not created: the source catalog does not exist.", u""},
        {"diff list written", kIdUpdateDiff, u"source.cat", u"names.lst", u"Diff list written: names.lst.", u""},
        {"diff list not written", kIdUpdateDiff, u"gone.cat", u"other.lst",
         u"Diff list not written: the catalogs could not be opened or read.", u""},
    };
    for (const Case& c : cases) {
        // The settings are written anew for each case, because the dialog saves its choices on
        // closing and they would otherwise reach the next case.
        WriteOptionFile(u"Quillmend.ini", Settings(dir.path(), dir.path(), dir.path(), dir.Join(c.source),
                                                   dir.Join(u"destination.cat"), u"", u""));
        auto host = RunDialog(
            u"",
            [&](FakeHost& h, CQuillmend2Dlg& dialog) {
                h.Press(c.button);
                h.Settle(dialog);
                // The report button is pressed after every ending, also where no report was
                // offered; in those cases nothing may be opened.
                h.Press(kIdOpenReport);
            },
            {dir.Join(c.chosen)});
        EXPECT_EQ(0u, host->resultLine.find(c.line)) << c.what << ": " << Narrow(host->resultLine);
        EXPECT_EQ(!c.report.empty(), host->reportOffered != 0) << c.what;
        const std::vector<std::u16string> opened =
            c.report.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{dir.Join(c.report)};
        EXPECT_EQ(opened, host->opened) << c.what;
    }
}

// Cancel stops a create that is under way: no patch is left, the previous diff list stays, and
// neither Close nor Escape ends the dialog while the work runs (they stop it too).
TEST(MainDialogTest, CancelStopsTheWorkAndLeavesNoPatch) {
    TempDir dir;
    ASSERT_TRUE(WriteCatalogPair(dir.path()));
    ASSERT_TRUE(WriteBytes(dir.Join(u"names.lst"), AsciiBytes("KEEP.TXT\r\n")));
    ASSERT_TRUE(WriteBytes(dir.Join(u"hold"), AsciiBytes("")));
    ProcessVariable hold("QUILLMEND_DIALOG_HOLD", Narrow(dir.Join(u"hold")));
    WriteOptionFile(u"Quillmend.ini", Settings(dir.path(), dir.path(), dir.path(), dir.Join(u"source.cat"),
                                               dir.Join(u"destination.cat"), u"", dir.Join(u"names.lst")));
    for (const int stop : {kIdStopWork, kIdCancel}) {
        // It starts as true, so the test also fails when the stop was never pressed, not only when
        // the dialog ended too early.
        bool endedWhileBusy = true;
        auto host = RunDialog(
            u"",
            [&](FakeHost& h, CQuillmend2Dlg& dialog) {
                h.onProgress = [&](FakeHost& busy) {
                    busy.onProgress = nullptr;
                    busy.Press(stop);
                    endedWhileBusy = busy.ended;
                };
                h.Press(kIdCreatePatch);
                // This returns once the stopped work has ended. If the dialog is still open then,
                // RunModal closes it.
                h.Settle(dialog);
            },
            {dir.Join(u"stopped.pat")});
        EXPECT_FALSE(endedWhileBusy) << stop;
        EXPECT_EQ(u"Stopped: no patch was written.", host->resultLine) << stop;
        EXPECT_FALSE(FileExistsForTest(dir.Join(u"stopped.pat"))) << stop;
        EXPECT_EQ(AsciiBytes("KEEP.TXT\r\n"), ReadBytes(dir.Join(u"names.lst"))) << stop;
        ASSERT_FALSE(host->progress.empty());
        // A value above zero proves that the work had really advanced before it was stopped.
        EXPECT_GT(*std::max_element(host->progress.begin(), host->progress.end()), 0) << stop;
        EXPECT_EQ((std::vector<int>{1, 0}), host->busyChanges) << stop;
        EXPECT_FALSE(PatchCancelRequested()) << stop;  // the request ended with the work
    }
}

TEST(MainDialogTest, ProgressIsThousandthsOfBytesOrElseOfEntries) {
    // Bytes decide whenever their total is known: 1 of 3 bytes gives 333, although 2 of 3 entries
    // would give 666. Without a byte total, 3 of 4 entries give 750. Two zero totals give 0 and no
    // division, and 300 of 200 bytes would be 1500 but is held at 1000.
    const struct {
        int64_t entries, totalEntries, bytes, totalBytes;
        int permille;
    } cases[] = {
        {1, 4, 50, 200, 250}, {3, 4, 0, 0, 750}, {0, 0, 0, 0, 0}, {1, 1, 300, 200, 1000}, {2, 3, 1, 3, 333},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.permille, BackgroundWork::Permille(c.entries, c.totalEntries, c.bytes, c.totalBytes))
            << c.entries << " " << c.bytes;
}

TEST(MainDialogTest, EnterPressesCloseAndTheOkCommandIsIgnored) {
    TempDir dir;
    // It starts as true so that the check after the run fails if the script never reached the
    // assignment.
    bool endedByOk = true;
    auto host = RunDialog(u"", [&](FakeHost& h, CQuillmend2Dlg& dialog) {
        EXPECT_EQ(0, dialog.OnCommand(kIdOk, 0));
        EXPECT_EQ(0, dialog.OnCommand((0x0300u << 16) | kIdSourceField, 0));  // a field's notification
        endedByOk = h.ended;
        // Enter in a field presses the default button. The result below shows that this is Close,
        // which ends the dialog with the Cancel code.
        h.PressEnter(kIdSourceField);
    });
    EXPECT_FALSE(endedByOk);
    EXPECT_TRUE(host->ended);
    EXPECT_EQ(kIdCancel, host->result);
    EXPECT_TRUE(host->calls.empty());
}

TEST(MainDialogTest, MinimisedWindowGetsTheIconCentred) {
    TempDir dir;
    RunDialog(u"", [](FakeHost& h, CQuillmend2Dlg& dialog) {
        // An ordinary window is not painted by the dialog: the 0 reports the message as not
        // handled, and no icon is drawn.
        EXPECT_EQ(0, dialog.OnPaint());
        EXPECT_EQ(-1, h.drawnAt.first);
        h.minimized = 1;
        EXPECT_EQ(1, dialog.OnPaint());
        EXPECT_EQ(std::make_pair(34, 25), h.drawnAt);  // ((100 - 32 + 1) / 2, (81 - 32 + 1) / 2)
    });
}

}  // namespace
