/*
 * Runs the dialog modally from a resource template, turns its window messages into calls on the
 * controller, and carries out the controller's requests on the window's controls. RunModal sends
 * the host's own pointer through DialogBoxParamW; WM_INITDIALOG stores it in the window, where
 * later messages find it. The window handle is set only during that run, and the methods that work
 * on controls do nothing without it. The application host owns the dialog host and, for its own
 * lifetime, installs the window system implemented at the end, which gives the services message,
 * focus, placement and cursor calls.
 */
#include "app/win32/win32_dialog_host.h"

#include <commctrl.h>
#include <commdlg.h>

#include <vector>

#include "app/main_dialog.h"
#include "foundation/strings.h"
#include "framework/services.h"

namespace {

// wchar_t is 16 bits wide on Windows, so text goes to the API without conversion or copying, and a
// null pointer stays null.
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

}  // namespace

Win32DialogHost::Win32DialogHost(HINSTANCE instance) : instance_(instance) {
    icon_ = LoadIconW(instance_, MAKEINTRESOURCEW(kIdIcon));
}

Win32DialogHost::~Win32DialogHost() = default;  // icons from LoadIcon are shared, never destroyed

// Blocks until EndDialog supplies the result; DialogBoxParamW gives -1 when it cannot make the
// window. The host keeps only a pointer to dialog, which must live until this returns.
int Win32DialogHost::RunModal(CQuillmend2Dlg& dialog) {
    dialog_ = &dialog;
    const INT_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(kIdTemplate), nullptr, DialogProc,
                                           reinterpret_cast<LPARAM>(this));
    posted_.SetWindow(nullptr);
    dialog_ = nullptr;
    window_ = nullptr;
    busy_ = false;
    return static_cast<int>(result);
}

INT_PTR CALLBACK Win32DialogHost::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* host = reinterpret_cast<Win32DialogHost*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        host = reinterpret_cast<Win32DialogHost*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // Both must be set before OnInitDialog: it fills the fields through methods that do
        // nothing while window_ is null.
        host->window_ = window;
        host->posted_.SetWindow(window);
        // The bar's range matches SetProgress, which takes thousandths: 250 fills a quarter of it.
        SendDlgItemMessageW(window, kIdProgress, PBM_SETRANGE32, 0, 1000);
        DragAcceptFiles(window, TRUE);
        return host->dialog_->OnInitDialog(window) ? TRUE : FALSE;
    }
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, while the stored pointer is
    // still zero; they get the default handling.
    if (!host || !host->dialog_) return FALSE;
    switch (message) {
        case WM_COMMAND:
            return host->dialog_->OnCommand(wParam, lParam) ? TRUE : FALSE;
        case WM_PAINT: {
            // Returning before BeginPaint leaves the update region intact, so the default handling
            // can paint the window.
            if (!IsIconic(window)) return FALSE;
            PAINTSTRUCT paint;
            // The device context is valid only until EndPaint, so DrawIcon works only during the
            // OnPaint call below.
            host->paintDc_ = BeginPaint(window, &paint);
            const int painted = host->dialog_->OnPaint();
            EndPaint(window, &paint);
            host->paintDc_ = nullptr;
            return painted ? TRUE : FALSE;
        }
        case WM_QUERYDRAGICON:
            // The icon shown while the minimised window is dragged.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(host->icon_));
            // For this message the dialog manager takes the answer from the return value itself.
            return reinterpret_cast<INT_PTR>(host->icon_);
        case kRunPostedMessage:
            host->posted_.RunPosted();
            return TRUE;
        case WM_DROPFILES:
            host->OnDropFiles(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_SETCURSOR:
            // While an operation runs: the arrow with the busy sign, which still takes clicks.
            if (!host->busy_) return FALSE;
            SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
            // This message's result travels through DWLP_MSGRESULT; TRUE stops further processing,
            // which would otherwise set the ordinary cursor again.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_DESTROY:
            // The queue lets go of the window first. DestroyWindow can still read the fields,
            // because a parent gets WM_DESTROY before its child controls are destroyed and window_
            // is still set.
            host->posted_.SetWindow(nullptr);
            host->dialog_->DestroyWindow();
            return FALSE;
        default:
            return FALSE;
    }
}

void Win32DialogHost::EndDialog(int result) {
    // The leading :: reaches the API function; the bare name would call this method again. Windows
    // closes the dialog only after the dialog procedure returns, so the handle stays usable until
    // then.
    if (window_) ::EndDialog(window_, result);
}

void Win32DialogHost::SetIcons() {
    if (!window_) return;
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
}

void Win32DialogHost::SetFieldText(int id, const char16_t* text) {
    if (window_) SetDlgItemTextW(window_, id, Wide(text));
}

void Win32DialogHost::Repaint() {
    if (!window_) return;
    InvalidateRect(window_, nullptr, TRUE);
    // Sends WM_PAINT at once instead of waiting until the message queue is empty.
    UpdateWindow(window_);
}

// Returns an empty string when the window or the control is missing, or the field is empty. The
// buffer has one place more than the reported length for the terminator (5 characters: 6 places),
// and the result ends at the first terminator, since Windows may report a length larger than the
// text.
std::u16string Win32DialogHost::GetFieldText(int id) {
    if (!window_) return std::u16string();
    HWND field = GetDlgItem(window_, id);
    const int length = field ? GetWindowTextLengthW(field) : 0;
    std::vector<char16_t> text(static_cast<size_t>(length) + 1, u'\0');
    if (length > 0) GetWindowTextW(field, Wide(text.data()), length + 1);
    return std::u16string(text.data());
}

int Win32DialogHost::IsChecked(int id) { return window_ && IsDlgButtonChecked(window_, id) == BST_CHECKED ? 1 : 0; }

void Win32DialogHost::Post(std::function<void()> task) { posted_.Post(std::move(task)); }

// Walks the window's direct children: controls meant for a running operation are shown or hidden,
// and the others are disabled or enabled, except static text and the result line.
void Win32DialogHost::SetBusy(int busy) {
    if (!window_) return;
    busy_ = busy != 0;
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // A control id of -1 can come back as 65535; the cast to 16 bits makes it -1 again and
        // leaves an id such as 1002 unchanged.
        const int id = static_cast<short>(GetDlgCtrlID(child));
        if (ShownOnlyWhileBusy(id)) ShowWindow(child, busy ? SW_SHOW : SW_HIDE);
        else if (id != kIdStatic && id != kIdResult) EnableWindow(child, !busy);
    }
    // The control that had the focus may just have been disabled, which would leave the keyboard
    // without a target. WM_NEXTDLGCTL also keeps the default button's state right, which SetFocus
    // does not; TRUE says that wParam is a window handle.
    if (busy) SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window_, kIdStopWork)), TRUE);
    // Changes the cursor now; WM_SETCURSOR would do so only when the mouse next moves.
    SetCursor(LoadCursorW(nullptr, busy ? IDC_APPSTARTING : IDC_ARROW));
}

void Win32DialogHost::SetProgress(int permille) {
    if (window_) SendDlgItemMessageW(window_, kIdProgress, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
}

void Win32DialogHost::SetResult(const char16_t* text, int canOpenReport) {
    if (!window_) return;
    SetDlgItemTextW(window_, kIdResult, Wide(text));
    ShowWindow(GetDlgItem(window_, kIdOpenReport), canOpenReport ? SW_SHOW : SW_HIDE);
}

void Win32DialogHost::OpenFile(const char16_t* path) {
    ShellExecuteW(window_, L"open", Wide(path), nullptr, nullptr, SW_SHOWNORMAL);
}

// Puts the first dropped file's path into the field under the drop point. Other files of the same
// drop are ignored, as is a drop on anything but an enabled field; this keeps the paths unchanged
// while SetBusy has the fields disabled.
void Win32DialogHost::OnDropFiles(HDROP drop) {
    POINT at = {};
    DragQueryPoint(drop, &at);  // in the window's client area
    HWND target = ChildWindowFromPointEx(window_, at, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
    const int id = target ? static_cast<short>(GetDlgCtrlID(target)) : 0;
    const DialogControl* control = FindDialogControl(id);
    wchar_t path[MAX_PATH] = {};
    if (control && control->kind == ControlKind::kField && IsWindowEnabled(target) &&
        DragQueryFileW(drop, 0, path, MAX_PATH))
        SetWindowTextW(target, path);
    // Reached on every path, because it frees the memory Windows allocated for the drop.
    DragFinish(drop);
}

int Win32DialogHost::IsMinimized() { return window_ && IsIconic(window_) ? 1 : 0; }

void Win32DialogHost::GetClientSize(int* width, int* height) {
    RECT client = {};
    if (window_) GetClientRect(window_, &client);
    *width = client.right - client.left;
    *height = client.bottom - client.top;
}

void Win32DialogHost::GetIconSize(int* width, int* height) {
    *width = GetSystemMetrics(SM_CXICON);
    *height = GetSystemMetrics(SM_CYICON);
}

void Win32DialogHost::DrawIcon(int x, int y) {
    if (!window_ || !paintDc_) return;
    // The background goes first, or it would cover the icon.
    SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paintDc_), 0);
    ::DrawIcon(paintDc_, x, y, icon_);
}

// Returns nonzero when a file was chosen, with its path in record.file. An answer supplied in
// advance replaces the system's dialog: a negative result means there is none, 0 counts as
// cancelled, and a positive one means answer holds the path.
int Win32DialogHost::RunFileDialog(FileDialogRecord& record, bool save) {
    if (!record.file || record.fileSize == 0) return 0;
    const int size = static_cast<int>(record.fileSize);
    std::vector<char16_t> answer(size, u'\0');
    const int answered = TakeFileDialogAnswer(answer.data(), size);
    if (answered >= 0) {
        if (!answered) return 0;
        // The system's save dialog adds the extension itself through lpstrDefExt; a supplied
        // answer needs it added here.
        if (save) AddDefaultExtension(answer.data(), size, record.defaultExtension);
        StrCopy(record.file, answer.data(), size);
        return 1;
    }
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;  // 88 bytes: the full structure
    dialog.hwndOwner = static_cast<HWND>(record.owner);
    dialog.lpstrFilter = Wide(record.filter);
    // One buffer serves both ways: its text is offered as the initial name, and the choice
    // overwrites it.
    dialog.lpstrFile = Wide(record.file);
    dialog.nMaxFile = record.fileSize;
    dialog.lpstrFileTitle = Wide(record.fileTitle);
    dialog.nMaxFileTitle = record.fileTitle ? record.fileTitleSize : 0;
    dialog.lpstrInitialDir = Wide(record.initialDirectory);
    dialog.lpstrTitle = Wide(record.title);
    dialog.Flags = record.flags;
    dialog.lpstrDefExt = Wide(record.defaultExtension);
    return save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
}

// Members are initialised in declaration order, so instance_ must be declared before the two
// members that take it.
Win32AppHost::Win32AppHost() : instance_(GetModuleHandleW(nullptr)), dialogHost_(instance_), patchWindow_(instance_) {
    previous_ = SetAppWindowSystem(Win32WindowSystem());
}

Win32AppHost::~Win32AppHost() { SetAppWindowSystem(previous_); }

void Win32AppHost::RegisterControls() {
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;  // 8
    controls.dwICC = 0xFF;              // every classic common control class
    InitCommonControlsEx(&controls);
}

std::unique_ptr<MainDialog> Win32AppHost::CreateMainDialog() {
    // The dialog keeps a reference to dialogHost_, so it must be destroyed before this host.
    return std::make_unique<CQuillmend2Dlg>(dialogHost_);
}

// ---- The shell's window system ----

namespace {

class Win32Windows : public appWindowSystem {
public:
    // Never waits: with no message it returns 0 and leaves the outputs alone. The message is
    // removed from the queue and kept in taken_ for DispatchTaken, so it must be dispatched before
    // the next call overwrites it.
    int TakeMessage(void* window, uint32_t* id, uintptr_t* wParam, uintptr_t* lParam, int* isQuit) override {
        if (!PeekMessageW(&taken_, static_cast<HWND>(window), 0, 0, PM_REMOVE)) return 0;
        *id = taken_.message;
        *wParam = taken_.wParam;
        *lParam = static_cast<uintptr_t>(taken_.lParam);
        *isQuit = taken_.message == WM_QUIT;
        return 1;
    }
    void DispatchTaken() override { DispatchMessageW(&taken_); }
    void* ForegroundWindow() override { return GetForegroundWindow(); }
    // Windows restricts which process may take the foreground; sharing input state with the thread
    // that has it lets the request and the focus change through.
    void MakeForeground(void* window) override {
        HWND target = static_cast<HWND>(window);
        const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        const DWORD ourThread = GetCurrentThreadId();
        // There is nothing to join when no window is in the foreground (thread 0), and a thread
        // cannot be attached to itself.
        const bool join = foregroundThread && foregroundThread != ourThread;
        if (join) AttachThreadInput(foregroundThread, ourThread, TRUE);
        SetForegroundWindow(target);
        SetFocus(target);
        // Left attached, the two threads would go on sharing one input state, and a stall in one
        // could hold up the other.
        if (join) AttachThreadInput(foregroundThread, ourThread, FALSE);
    }
    void ShowWindow(void* window, int mode) override {
        const int show = mode == kShowMinimized ? SW_MINIMIZE : mode == kShowMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
        ::ShowWindow(static_cast<HWND>(window), show);
    }
    void Repaint(void* window) override { UpdateWindow(static_cast<HWND>(window)); }
    void PlaceWindow(void* window, int x, int y, int width, int height) override {
        // HWND_TOPMOST keeps the window above ordinary ones; SWP_FRAMECHANGED makes Windows
        // recalculate the frame, so a changed style takes effect.
        SetWindowPos(static_cast<HWND>(window), HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    }
    int GetWindowRect(void* window, AppRect* rect) override {
        RECT r;
        if (!window || !::GetWindowRect(static_cast<HWND>(window), &r)) return 0;
        rect->left = r.left;
        rect->top = r.top;
        rect->right = r.right;
        rect->bottom = r.bottom;
        return 1;
    }
    void GetScreenSize(int* width, int* height) override {
        *width = GetSystemMetrics(SM_CXSCREEN);
        *height = GetSystemMetrics(SM_CYSCREEN);
    }
    void* CurrentCursor() override { return GetCursor(); }
    void SelectCursor(void* cursor) override { SetCursor(static_cast<HCURSOR>(cursor)); }
    // Windows keeps a display count: each call moves it by one and returns the new value, and the
    // cursor shows while it is 0 or more. Each hide therefore needs its own show.
    int ShowCursor(int show) override { return ::ShowCursor(show ? TRUE : FALSE); }

private:
    MSG taken_ = {};
};

Win32Windows g_win32Windows;

}  // namespace

// The object is static, so the caller must not free it.
appWindowSystem* Win32WindowSystem() { return &g_win32Windows; }
