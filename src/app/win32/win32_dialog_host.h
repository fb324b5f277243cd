// The main dialog on Windows: the DIALOGEX template 102 run with DialogBoxParamW, the common
// file dialogs, files dropped on the fields, and the icon drawn while the window is minimised. Also the shell's window
// system over the Win32 window functions.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>

#include "app/dialog_host.h"
#include "app/win32/win32_patch_window.h"
#include "app/win32/win32_task_queue.h"
#include "app/run_modes.h"
#include "framework/application_shell.h"

class Win32DialogHost : public DialogHost {
public:
    explicit Win32DialogHost(HINSTANCE instance);
    ~Win32DialogHost() override;
    Win32DialogHost(const Win32DialogHost&) = delete;
    Win32DialogHost& operator=(const Win32DialogHost&) = delete;

    int RunModal(CQuillmend2Dlg& dialog) override;
    void EndDialog(int result) override;
    void SetIcons() override;
    void SetFieldText(int id, const char16_t* text) override;
    void Repaint() override;
    std::u16string GetFieldText(int id) override;
    int IsChecked(int id) override;
    void Post(std::function<void()> task) override;
    void SetBusy(int busy) override;
    void SetProgress(int permille) override;
    void SetResult(const char16_t* text, int canOpenReport) override;
    void OpenFile(const char16_t* path) override;
    int GetOpenFileName(FileDialogRecord& record) override { return RunFileDialog(record, false); }
    int GetSaveFileName(FileDialogRecord& record) override { return RunFileDialog(record, true); }
    int IsMinimized() override;
    void GetClientSize(int* width, int* height) override;
    void GetIconSize(int* width, int* height) override;
    void DrawIcon(int x, int y) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    int RunFileDialog(FileDialogRecord& record, bool save);
    // A file dropped on a field puts its path there.
    void OnDropFiles(HDROP drop);

    HINSTANCE instance_;
    HICON icon_ = nullptr;       // big (system icon size)
    HICON smallIcon_ = nullptr;  // small
    HWND window_ = nullptr;
    HDC paintDc_ = nullptr;  // while painting
    CQuillmend2Dlg* dialog_ = nullptr;
    bool busy_ = false;
    Win32TaskQueue posted_;
};

// The start-up's side: the classic common controls, the instance handle and the main dialog.
class Win32AppHost : public AppHost {
public:
    Win32AppHost();
    ~Win32AppHost() override;
    void RegisterControls() override;
    std::unique_ptr<MainDialog> CreateMainDialog() override;
    void* InstanceHandle() override { return instance_; }
    int ApplyPatchInWindow(const std::u16string& patchPath, const std::u16string& logPath) override {
        return patchWindow_.Run(patchPath, logPath);
    }

private:
    HINSTANCE instance_;
    Win32DialogHost dialogHost_;
    Win32PatchWindow patchWindow_;
    appWindowSystem* previous_ = nullptr;
};

// The shell's window system over the Win32 window functions.
appWindowSystem* Win32WindowSystem();
