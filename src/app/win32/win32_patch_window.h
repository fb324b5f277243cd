// The window that a patch is applied in when the program is asked for one ("--window PATCH"):
// the patch's name, a progress bar while it is applied (on a thread of its own), then the result
// and where the log is, until the user closes it. Dialog template 103.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "app/background_work.h"
#include "app/win32/win32_task_queue.h"

// Control ids of template 103.
enum PatchWindowId : int {
    kIdPatchName = 1101,
    kIdPatchProgress = 1102,
    kIdPatchResult = 1103,
    kIdPatchLog = 1104,
};

class Win32PatchWindow {
public:
    explicit Win32PatchWindow(HINSTANCE instance) : instance_(instance) {}
    Win32PatchWindow(const Win32PatchWindow&) = delete;
    Win32PatchWindow& operator=(const Win32PatchWindow&) = delete;

    // Applies the patch at patchPath with the log at logPath; 1 when it was applied, 0 when not,
    // -1 when the window cannot be made (nothing done).
    int Run(const std::u16string& patchPath, const std::u16string& logPath);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Start(HWND window);

    HINSTANCE instance_;
    std::u16string patchPath_, logPath_;
    Win32TaskQueue posted_;
    std::unique_ptr<BackgroundWork> work_;
    bool done_ = false;
    int applied_ = 0;
};
