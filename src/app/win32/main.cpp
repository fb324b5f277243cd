// The program's entry on Windows: a GUI-subsystem program, so an updater that starts it shows no
// console.
#include <windows.h>

#include "app/command_line.h"
#include "app/quillmend_app.h"
#include "app/win32/win32_dialog_host.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Win32AppHost host;
    CQuillmend2App app(TextAfterProgramName(reinterpret_cast<const char16_t*>(GetCommandLineW())), false, &host);
    app.InitInstance();
    return app.ExitCode();
}
