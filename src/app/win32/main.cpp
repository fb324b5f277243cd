// The program's entry on Windows: a GUI-subsystem program, so an updater that starts it shows no
// console.
#include <windows.h>
#include <commctrl.h>

#include "app/command_line.h"
#include "app/quillmend_app.h"

namespace {

// The Windows side of the start-up: the classic common controls and the instance handle.
class Win32Host : public AppHost {
public:
    void RegisterControls() override {
        INITCOMMONCONTROLSEX controls;
        controls.dwSize = sizeof controls;  // 8
        controls.dwICC = 0xFF;              // every classic common control class
        InitCommonControlsEx(&controls);
    }
    void* InstanceHandle() override { return GetModuleHandleW(nullptr); }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Win32Host host;
    CQuillmend2App app(TextAfterProgramName(reinterpret_cast<const char16_t*>(GetCommandLineW())), false, &host);
    app.InitInstance();
    return app.ExitCode();
}
