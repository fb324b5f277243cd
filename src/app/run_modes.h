// The work of the run modes that other layers provide (ApplyPatchFile from the patch layer; the
// main dialog from a GUI host), and the seam through which a platform's GUI host takes part in
// the start-up.
#pragma once

#include <memory>
#include <string>

#include "patch/patch_apply.h"

// The main dialog as the start-up sees it: constructed before anything else is decided,
// destroyed as the start-up returns, run modally when an option file names no patch to apply.
class MainDialog {
public:
    virtual ~MainDialog() = default;
    // Runs the dialog until it is closed; returns its result, or -1 when it cannot be shown.
    virtual int DoModal() = 0;
};

// What a platform's GUI host does for the start-up. The defaults describe a program without a
// window system: no controls to register, no dialog, no instance handle.
class AppHost {
public:
    virtual ~AppHost() = default;
    // Registers the window classes the dialog needs (Windows: the common controls).
    virtual void RegisterControls() {}
    // The main dialog object, with no parent window; null when the host has none.
    virtual std::unique_ptr<MainDialog> CreateMainDialog() { return nullptr; }
    // The application's instance handle.
    virtual void* InstanceHandle() { return nullptr; }
    // Applies the patch at patchPath with the log at logPath while a small window shows the
    // progress, the result and where the log is, until the user closes it: 1 when the patch was
    // applied, 0 when not, -1 when no window can be shown (nothing was done).
    virtual int ApplyPatchInWindow(const std::u16string& /*patchPath*/, const std::u16string& /*logPath*/) {
        return -1;
    }
};
