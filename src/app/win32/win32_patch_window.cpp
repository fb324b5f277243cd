/*
 * Shows a modal dialog that applies one patch in the background and reports how it went. Run
 * blocks in DialogBoxParamW, WM_INITDIALOG hands over to Start, and the work's tasks come back
 * through posted_, which the dialog procedure empties on kRunPostedMessage. The completion
 * callback sets done_ and applied_: the first unlocks closing, the second becomes Run's result.
 */
#include "app/win32/win32_patch_window.h"

#include <commctrl.h>

#include "foundation/directories.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "patch/patch_apply.h"

namespace {

// Works without conversion because wchar_t on Windows is a 16-bit UTF-16 unit, like char16_t.
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// A path as a full one, taken from the current folder when it is relative.
std::u16string FullFromHere(const std::u16string& path) {
    char16_t here[kMaxPath], full[kMaxPath];
    DirGetCurrent(here, kMaxPath);
    if (PathIsAbsolute(path.c_str())) return path;
    PathResolve(here, path.c_str(), full, kMaxPath);
    return full;
}

}  // namespace

int Win32PatchWindow::Run(const std::u16string& patchPath, const std::u16string& logPath) {
    patchPath_ = patchPath;
    logPath_ = logPath;
    done_ = false;
    applied_ = 0;
    const INT_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(103), nullptr, DialogProc,
                                           reinterpret_cast<LPARAM>(this));
    // The queue lets go of the window before the work is destroyed, so a task posted in between is
    // dropped instead of reaching a dead window.
    posted_.SetWindow(nullptr);
    work_.reset();
    return result == -1 ? -1 : applied_;
}

void Win32PatchWindow::Start(HWND window) {
    SetDlgItemTextW(window, kIdPatchName, Wide((u"Applying " + FullFromHere(patchPath_)).c_str()));
    SetDlgItemTextW(window, kIdPatchLog, Wide((u"The log: " + FullFromHere(logPath_)).c_str()));
    SendDlgItemMessageW(window, kIdPatchProgress, PBM_SETRANGE32, 0, 1000);
    // This comes before the work starts, as Post drops tasks while the queue has no window.
    posted_.SetWindow(window);
    work_ = std::make_unique<BackgroundWork>([this](std::function<void()> task) { posted_.Post(std::move(task)); });
    // The paths are copied into the job, so it reads no members from another thread.
    work_->Start(
        [patch = patchPath_, log = logPath_] {
            WorkOutcome outcome;
            outcome.succeeded = ApplyPatchFile(patch.c_str(), log.c_str());
            return outcome;
        },
        [window](int permille) { SendDlgItemMessageW(window, kIdPatchProgress, PBM_SETPOS, permille, 0); },
        [this, window](const WorkOutcome& outcome) {
            done_ = true;
            applied_ = outcome.succeeded;
            if (applied_) SendDlgItemMessageW(window, kIdPatchProgress, PBM_SETPOS, 1000, 0);
            SetDlgItemTextW(window, kIdPatchResult,
                            applied_ ? L"The patch was applied." : L"The patch was not applied; the log says why.");
            HWND close = GetDlgItem(window, IDCANCEL);
            EnableWindow(close, TRUE);
            // Follows EnableWindow, since a disabled button cannot take the focus.
            SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(close), TRUE);
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        });
}

INT_PTR CALLBACK Win32PatchWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32PatchWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<Win32PatchWindow*>(lParam)->Start(window);
        return TRUE;
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG has stored the pointer.
    if (!self) return FALSE;
    switch (message) {
        case kRunPostedMessage:
            self->posted_.RunPosted();
            return TRUE;
        case WM_COMMAND:
            // Close, Escape and the window's close box end it, once the patch has been applied.
            if (LOWORD(wParam) == IDCANCEL && self->done_) EndDialog(window, 0);
            return TRUE;
        case WM_SETCURSOR:
            if (self->done_) return FALSE;
            SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
            // A dialog procedure passes a message's result through DWLP_MSGRESULT; TRUE stops
            // further cursor handling.
            SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        default:
            return FALSE;
    }
}
