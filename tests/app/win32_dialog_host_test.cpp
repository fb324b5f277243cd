// The Win32 dialog: the real program shows its window (under Wine with an X display), and this
// test process finds the controls by id, presses them with BM_CLICK and sends keys through the
// dialog manager.
#ifdef _WIN32
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/dialog_host.h"
#include "dialog_test_support.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace {

// Both character types are 16 bits wide on Windows, so the cast changes no data. The pointer is
// valid only while text lives; a temporary passed here lasts until the end of the caller's full
// expression.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The text of a window of another process (GetWindowText would not ask an edit control).
std::u16string WindowText(HWND window) {
    // Filled with zeros first, so a window that does not answer in time reads as an empty string.
    // Texts are cut to 511 characters, because the count of 512 includes the terminator.
    wchar_t buffer[512] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 5000, &copied);
    return reinterpret_cast<const char16_t*>(buffer);
}

std::u16string ClassOf(HWND window) {
    wchar_t buffer[64] = {};
    GetClassNameW(window, buffer, 64);
    return reinterpret_cast<const char16_t*>(buffer);
}

// The build folder as a Windows path (under Wine, "/x/y" is "Z:\x\y").
std::u16string OutputFolder() {
    std::u16string folder = U16(TestOutputFolder());
    // An absolute Unix path needs the drive before the slashes are turned, for example "/out/t"
    // becomes "Z:/out/t" and then "Z:\out\t". A path that already starts with a drive letter gets
    // no prefix.
    if (!folder.empty() && folder[0] == u'/') folder = u"Z:" + folder;
    for (char16_t& c : folder)
        if (c == u'/') c = u'\\';
    return folder;
}

// Saves what the screen shows of window as a 24-bit BMP file.
bool SaveScreenshot(HWND window, const std::u16string& path) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old object
    // goes back before the pixels are read. DeleteDC also needs the bitmap to be out of it.
    SelectObject(memory, old);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height asks for the rows from bottom to top, which is the order a BMP file stores
    // them in, so the pixels can be written unchanged.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of colour, and (15
    // + 3) & ~3 is 16.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
    const int rows = GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // Checked after the handles are released, so a failed read leaves no bitmap or device context
    // behind.
    if (rows != height) return false;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, since a 24-bit image needs no colour table. The
    // headers take 14 and 40 bytes, so the pixels start at 54.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    Bytes bytes(file.bfSize);
    std::memcpy(bytes.data(), &file, sizeof file);
    std::memcpy(bytes.data() + sizeof file, &info, sizeof info);
    std::memcpy(bytes.data() + file.bfOffBits, pixels.data(), pixels.size());
    return WriteBytes(path, bytes);
}

// Polls until done() holds or the time is up.
template <typename Done>
bool WaitFor(Done done, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // The unsigned difference stays right when the tick counter wraps. The condition is tried
        // before the time, so it runs at least once, and a slow condition can stretch the wait
        // beyond the limit.
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(50);
    }
    return true;
}

// The program with its dialog, started in a folder; killed if a test leaves it running.
class RunningDialog {
public:
    // Returns once a visible dialog is found, the program has ended, or 30 seconds are up. A
    // caller must check window() for null before using it. If the program cannot be started, the
    // process handle stays null and Wait() gives -1.
    RunningDialog(const std::u16string& folder, const std::u16string& args = u"", const wchar_t* caption = L"Quillmend2")
        : caption_(caption) {
        std::u16string line = u"\"" + BuiltProgram(u"quillmend") + u"\"";
        if (!args.empty()) line += u" " + args;
        // CreateProcessW may write into its command line, so it gets a writable copy with its own
        // terminator instead of the string's buffer.
        std::vector<wchar_t> command(line.begin(), line.end());
        command.push_back(L'\0');
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        // A null environment gives the program a copy of this process's variables as they are now.
        // Variables meant for it must therefore be set before the object is constructed, and
        // changing them later does not reach it.
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, Wide(folder), &startup,
                            &process_))
            return;
        // Only the process handle is needed from here on. Keeping it open also keeps the process
        // id from being reused, which Find() relies on.
        CloseHandle(process_.hThread);
        WaitFor([this] { return (window_ = Find()) != nullptr || Exited(); }, 30000);
    }
    ~RunningDialog() {
        if (!process_.hProcess) return;
        // A failed ASSERT leaves the test early with the dialog still open; ending the program
        // here keeps it from staying on the shared display.
        if (!Exited()) TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hProcess);
    }
    HWND window() const { return window_; }
    bool Exited() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }
    // Waits for the program to end; its exit code, or -1.
    int Wait() {
        if (WaitForSingleObject(process_.hProcess, 15000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<int>(code);
    }
    // Presses a button the way a click does; returns when its handler has run.
    bool Click(int id) {
        HWND button = GetDlgItem(window_, id);
        DWORD_PTR ignored = 0;
        // BM_CLICK is sent, not posted, so a slow handler holds this call for up to 15 seconds.
        // Work that the handler starts elsewhere may still be running on return, which is why
        // callers poll for the result text.
        return button && SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, 15000, &ignored);
    }
    // A key pressed in a control, through the dialog's message loop.
    bool Key(int id, WPARAM key) {
        HWND control = GetDlgItem(window_, id);
        // True means only that both messages were queued. They are posted because a sent message
        // would go straight to the control and skip the loop where the dialog manager turns Escape
        // and Enter into commands.
        return control && PostMessageW(control, WM_KEYDOWN, key, 1) && PostMessageW(control, WM_KEYUP, key, 0xC0000001);
    }

private:
    HWND Find() const {
        // The class name is the system's own for dialogs, so other programs' windows can match it.
        // The search resumes after w each time until a window of this process turns up.
        for (HWND w = FindWindowW(L"#32770", caption_); w; w = FindWindowExW(nullptr, w, L"#32770", caption_)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            // A dialog that exists but is not yet shown is passed over, so the constructor's
            // polling goes on until it is visible.
            if (pid == process_.dwProcessId && IsWindowVisible(w)) return w;
        }
        return nullptr;
    }

    // The pointer is kept, not the text, so the caption must outlive the object; string literals
    // do.
    const wchar_t* caption_;
    PROCESS_INFORMATION process_ = {};
    HWND window_ = nullptr;
};

// The real-window tests run one at a time (ctest starts them in parallel; they share the
// display). Without an X display Wine shows no window, and the tests are skipped.
class Win32RealWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        char display[64];
        if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display))
            GTEST_SKIP() << "DISPLAY is not set: the real window needs an X display under Wine (scripts/test.sh starts Xvfb)";
        // Created without ownership, so the first process and later ones take it the same way, by
        // the wait below. The name is what makes separate test processes share one mutex.
        lock_ = CreateMutexW(nullptr, FALSE, L"Local\\QuillmendRealWindowTest");
        ASSERT_NE(nullptr, lock_);
        const DWORD waited = WaitForSingleObject(lock_, 120000);
        // An abandoned mutex means its last owner ended without releasing it. The wait still
        // grants ownership then, so one crashed test does not block the rest.
        ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED);
        // GoogleTest runs TearDown even after a skip or a failed assertion in SetUp. This flag
        // keeps it from releasing a mutex that was never obtained.
        owned_ = true;
    }
    void TearDown() override {
        // Tests in one process share its environment, so the next dialog would otherwise start
        // with this test's answers.
        SetEnvironmentVariableW(L"QUILLMEND_DIALOG_ANSWERS", nullptr);
        if (owned_) ReleaseMutex(lock_);
        if (lock_) CloseHandle(lock_);
    }

private:
    HANDLE lock_ = nullptr;
    bool owned_ = false;
};

TEST_F(Win32RealWindowTest, CreatePatchThroughTheRealWindow) {
    TempDir dir;
    ASSERT_TRUE(WriteCatalogPair(dir.path()));
    // One line is used up by each question for a file name, in order: the two browse buttons take
    // the catalogs, the first create takes "update" and the second takes "bad.pat".
    ASSERT_TRUE(WriteBytes(dir.Join(u"answers.txt"), AsciiBytes(Narrow(dir.Join(u"source.cat") + u"\n" +
                                                                       dir.Join(u"destination.cat") + u"\n" +
                                                                       dir.Join(u"update") + u"\n" + dir.Join(u"bad.pat") +
                                                                       u"\n"))));
    SetEnvironmentVariableW(L"QUILLMEND_DIALOG_ANSWERS", Wide(dir.Join(u"answers.txt")));
    RunningDialog dialog(dir.path());
    HWND window = dialog.window();
    ASSERT_NE(nullptr, window) << "no dialog window appeared; exit code " << dialog.Wait();

    // The controls in template order, with their ids, texts and classes, then the work controls.
    std::vector<DialogControl> all(kDialogControls, kDialogControls + kDialogControlCount);
    // The work controls follow the template's in the window's child order, so a single walk over
    // the children can check both tables.
    all.insert(all.end(), kWorkControls, kWorkControls + kWorkControlCount);
    HWND child = GetWindow(window, GW_CHILD);
    for (size_t i = 0; i < all.size(); ++i, child = GetWindow(child, GW_HWNDNEXT)) {
        const DialogControl& c = all[i];
        ASSERT_NE(nullptr, child) << i;
        EXPECT_EQ(std::u16string(c.text), WindowText(child)) << i;
        // Control ids may come back as unsigned 16-bit values; the cast to short turns 65535 back
        // into -1.
        EXPECT_EQ(c.id, static_cast<int>(static_cast<short>(GetDlgCtrlID(child)))) << i;
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        EXPECT_EQ(c.tabStop != 0, (style & WS_TABSTOP) != 0) << i;
        switch (c.kind) {
            case ControlKind::kField:
                EXPECT_EQ(u"Edit", ClassOf(child)) << i;
                EXPECT_TRUE(style & ES_AUTOHSCROLL) << i;
                break;
            case ControlKind::kDefaultButton:
                EXPECT_EQ(BS_DEFPUSHBUTTON, style & 0xF) << i;
                break;
            case ControlKind::kButton:
                EXPECT_EQ(u"Button", ClassOf(child)) << i;
                break;
            case ControlKind::kLabelRight:
                EXPECT_EQ(SS_RIGHT, style & 0x1F) << i;
                break;
            case ControlKind::kLabel:
                EXPECT_EQ(u"Static", ClassOf(child)) << i;
                break;
            case ControlKind::kCheckBox:
                EXPECT_EQ(BS_AUTOCHECKBOX, style & 0xF) << i;
                break;
            case ControlKind::kProgress:
                EXPECT_EQ(u"msctls_progress32", ClassOf(child)) << i;
                break;
        }
        const bool hidden = ShownOnlyWhileBusy(c.id) || c.id == kIdOpenReport;
        EXPECT_EQ(!hidden, IsWindowVisible(child) != 0) << i;
    }
    // The walk must end exactly with the tables; a child left over here would be a control that
    // neither table lists.
    EXPECT_EQ(nullptr, child);
    EXPECT_EQ(0, GetWindowLongW(window, GWL_STYLE) & WS_SYSMENU);
    EXPECT_NE(0, GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    ASSERT_TRUE(dialog.Click(kIdBrowseSource));
    ASSERT_TRUE(dialog.Click(kIdBrowseDestination));
    EXPECT_EQ(dir.Join(u"source.cat"), WindowText(GetDlgItem(window, kIdSourceField)));
    EXPECT_EQ(dir.Join(u"destination.cat"), WindowText(GetDlgItem(window, kIdDestinationField)));
    UpdateWindow(window);
    // The screenshot copies pixels from the screen, not from the window, so the new field texts
    // need time to be drawn.
    Sleep(300);
    const std::u16string shot = OutputFolder() + u"\\win32_dialog.bmp";
    EXPECT_TRUE(SaveScreenshot(window, shot));

    ASSERT_TRUE(dialog.Click(kIdCreatePatch));
    EXPECT_TRUE(WaitFor([&] { return WindowText(GetDlgItem(window, kIdResult)).rfind(u"Patch created: update.PAT, ", 0) == 0; }, 20000))
        << Narrow(WindowText(GetDlgItem(window, kIdResult)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kIdOpenReport)));
    Sleep(200);
    EXPECT_TRUE(SaveScreenshot(window, OutputFolder() + u"\\win32_dialog_success.bmp"));
    EXPECT_TRUE(FileExistsForTest(dir.Join(u"update.PAT")));  // the default extension was added
    EXPECT_NE(std::u16string::npos, ReadText(dir.Join(u"update.out")).find(u"Patch file successfully created!"));

    // A typed source that is not a catalog: the failure and its reason.
    SendMessageW(GetDlgItem(window, kIdSourceField), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(dir.Join(u"answers.txt"))));
    ASSERT_TRUE(dialog.Click(kIdCreatePatch));
    EXPECT_TRUE(WaitFor([&] { return WindowText(GetDlgItem(window, kIdResult)).rfind(u"Patch not created: the source catalog", 0) == 0; }, 20000))
        << Narrow(WindowText(GetDlgItem(window, kIdResult)));
    Sleep(200);
    EXPECT_TRUE(SaveScreenshot(window, OutputFolder() + u"\\win32_dialog_failure.bmp"));
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"bad.pat")));
    ASSERT_TRUE(dialog.Key(kIdCancel, VK_ESCAPE));
    EXPECT_EQ(0, dialog.Wait());
    EXPECT_TRUE(FileExistsForTest(shot));
    const std::u16string saved = ReadText(dir.Join(u"Quillmend.ini"));
    // The settings keep the names used last, even though that create failed and bad.pat was never
    // written.
    EXPECT_NE(std::u16string::npos, saved.find(SettingLine(u"PatchFilename", dir.Join(u"bad.pat")))) << Narrow(saved);
    EXPECT_NE(std::u16string::npos, saved.find(SettingLine(u"SrcFilename", dir.Join(u"answers.txt")))) << Narrow(saved);
}

// A create of a large pair shows its progress while the window answers; Cancel stops it and no
// patch is left. (QUILLMEND_DIALOG_HOLD keeps the work at its first entry until Cancel is
// pressed, so the work cannot end first.)
TEST_F(Win32RealWindowTest, CancelStopsALargeCreateAndLeavesNoPatch) {
    TempDir dir;
    ASSERT_TRUE(WriteLargeCatalogPair(dir.path()));
    // With both catalogs already set from the option file, the create asks just for the patch
    // name, so one answer is enough.
    ASSERT_TRUE(WriteBytes(dir.Join(u"Quillmend.ini"),
                           AsciiBytes(Narrow(u"[Quillmend]\r\nSrcFilename=" + dir.Join(u"source.cat") +
                                             u"\r\nDstFilename=" + dir.Join(u"destination.cat") + u"\r\n"))));
    ASSERT_TRUE(WriteBytes(dir.Join(u"answers.txt"), AsciiBytes(Narrow(dir.Join(u"large.pat") + u"\n"))));
    ASSERT_TRUE(WriteBytes(dir.Join(u"hold"), AsciiBytes("")));
    SetEnvironmentVariableW(L"QUILLMEND_DIALOG_ANSWERS", Wide(dir.Join(u"answers.txt")));
    SetEnvironmentVariableW(L"QUILLMEND_DIALOG_HOLD", Wide(dir.Join(u"hold")));
    RunningDialog dialog(dir.path());
    // The program has its own copy of the variable by now. Clearing it here keeps later dialogs
    // from being held.
    SetEnvironmentVariableW(L"QUILLMEND_DIALOG_HOLD", nullptr);
    HWND window = dialog.window();
    ASSERT_NE(nullptr, window) << "no dialog window appeared; exit code " << dialog.Wait();

    ASSERT_TRUE(dialog.Click(kIdCreatePatch));
    HWND bar = GetDlgItem(window, kIdProgress);
    // Holds the last position the poll read, so it can be compared after the wait. PBM_GETPOS
    // returns it as the message result, with no memory to share between the processes.
    int position = 0;
    EXPECT_TRUE(WaitFor([&] {
        DWORD_PTR pos = 0;
        SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 5000, &pos);
        position = static_cast<int>(pos);
        return IsWindowVisible(bar) && position > 0;
    }, 20000));
    EXPECT_LT(position, 500);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kIdStopWork)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kIdCreatePatch)));
    // The window's thread is free: it answers at once while the work runs.
    DWORD_PTR answered = 0;
    // WM_NULL does nothing by itself, so a reply shows just that the window's thread is taking
    // messages.
    EXPECT_NE(0, SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 15000, &answered));
    Sleep(300);
    EXPECT_TRUE(SaveScreenshot(window, OutputFolder() + u"\\win32_dialog_progress.bmp"));

    ASSERT_TRUE(dialog.Click(kIdStopWork));
    EXPECT_TRUE(WaitFor([&] { return WindowText(GetDlgItem(window, kIdResult)) == u"Stopped: no patch was written."; }, 20000))
        << Narrow(WindowText(GetDlgItem(window, kIdResult)));
    EXPECT_FALSE(IsWindowVisible(bar));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kIdCreatePatch)));
    Sleep(200);
    EXPECT_TRUE(SaveScreenshot(window, OutputFolder() + u"\\win32_dialog_stopped.bmp"));
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"large.pat")));
    ASSERT_TRUE(dialog.Key(kIdCancel, VK_ESCAPE));
    EXPECT_EQ(0, dialog.Wait());
}

// "--window PATCH" applies the patch in a small window that shows the result and where the log
// is, and stays until it is closed.
TEST_F(Win32RealWindowTest, APatchAppliedInItsWindowShowsTheResultAndTheLog) {
    TempDir dir;
    // The patch runs in a subfolder because its log goes one level up: the program works in
    // "game", and Update.log is expected in the folder that holds it.
    const std::u16string game = dir.Join(u"game");
    ASSERT_TRUE(CreateDirectoryW(Wide(game), nullptr));
    ASSERT_TRUE(WriteCatalogPair(game));
    const ProgramResult created = RunProgram(BuiltProgram(u"quillmend-cli"),
                                             {u"create", game + u"\\source.cat", game + u"\\destination.cat",
                                              game + u"\\update.pat"}, dir.path());
    ASSERT_EQ(0, created.exitCode) << created.errors;
    const Bytes destination = ReadBytes(game + u"\\destination.cat");
    // The expected bytes are kept in memory and the file removed, so the program cannot find the
    // finished catalog lying beside the patch.
    ASSERT_TRUE(DeleteFileW(Wide(game + u"\\destination.cat")));
    for (const bool second : {false, true}) {  // the second run finds no catalog to patch
        if (second) {
            ASSERT_TRUE(DeleteFileW(Wide(game + u"\\source.cat")));
        }
        RunningDialog patching(game, u"--window update.pat", L"Quillmend");
        HWND window = patching.window();
        ASSERT_NE(nullptr, window) << "no window appeared; exit code " << patching.Wait();
        const std::u16string expected = second ? u"The patch was not applied; the log says why." : u"The patch was applied.";
        EXPECT_TRUE(WaitFor([&] { return WindowText(GetDlgItem(window, 1103)) == expected; }, 20000))
            << Narrow(WindowText(GetDlgItem(window, 1103)));
        EXPECT_EQ(u"The log: " + dir.Join(u"Update.log"), WindowText(GetDlgItem(window, 1104)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDCANCEL)));
        Sleep(200);
        EXPECT_TRUE(SaveScreenshot(window, OutputFolder() + (second ? u"\\win32_patch_window_failure.bmp"
                                                                    : u"\\win32_patch_window.bmp")));
        ASSERT_TRUE(patching.Click(IDCANCEL));
        EXPECT_EQ(second ? 1 : 0, patching.Wait());
        if (!second) {
            // The patch is applied in place: source.cat keeps its name and now holds the bytes of
            // the destination.
            EXPECT_EQ(destination, ReadBytes(game + u"\\source.cat"));
        }
        EXPECT_NE(std::u16string::npos, ReadText(dir.Join(u"Update.log")).find(u"update.pat")) << second;
    }
}

TEST_F(Win32RealWindowTest, EscapeClosesAndTheSettingsAreSaved) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(dir.Join(u"job.ini"), AsciiBytes("[Quillmend]\r\nSrcFilename=old.cat\r\n")));
    RunningDialog dialog(dir.path(), u"job.ini");
    ASSERT_NE(nullptr, dialog.window()) << "no dialog window appeared";
    EXPECT_EQ(u"old.cat", WindowText(GetDlgItem(dialog.window(), kIdSourceField)));
    ASSERT_TRUE(dialog.Key(kIdCancel, VK_ESCAPE));
    EXPECT_EQ(0, dialog.Wait());
    // The settings go back to the option file named on the command line. DstDirectory, which the
    // file lacked, is filled with the start folder, and DiffFilename is written although it is
    // empty.
    const std::u16string saved = ReadText(dir.Join(u"job.ini"));
    EXPECT_NE(std::u16string::npos, saved.find(SettingLine(u"SrcFilename", u"old.cat"))) << Narrow(saved);
    EXPECT_NE(std::u16string::npos, saved.find(SettingLine(u"DstDirectory", dir.path()))) << Narrow(saved);
    EXPECT_NE(std::u16string::npos, saved.find(SettingLine(u"DiffFilename", u""))) << Narrow(saved);
}

// Enter in a field presses the default button, "Close".
TEST_F(Win32RealWindowTest, EnterInAFieldPressesClose) {
    TempDir dir;
    RunningDialog dialog(dir.path());
    ASSERT_NE(nullptr, dialog.window()) << "no dialog window appeared";
    ASSERT_TRUE(dialog.Key(kIdDiffField, VK_RETURN));
    EXPECT_EQ(0, dialog.Wait());
    // No option file existed at the start, so finding one shows that Enter closed the dialog along
    // the path that saves the settings.
    EXPECT_TRUE(FileExistsForTest(dir.Join(u"Quillmend.ini")));
}

}  // namespace
#endif
