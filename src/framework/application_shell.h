// The application shell ("APP"): the program's main window and standard folders. It offers
// window management (foreground, placement, minimise, restore, the mouse cursor), an activation
// rule for full-screen versus windowed operation, a non-blocking message pump with per-message
// callbacks, and the executable's name, the start directory and three data folders.
//
// The window operations go through appWindowSystem, which a GUI host provides; without one there
// are no windows and no messages, and every window operation is refused quietly.
#pragma once

#include <cstdint>

#include "foundation/linked_list.h"
#include "foundation/strings.h"
#include "framework/lock.h"

// A screen rectangle.
struct AppRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The six-word record of the application's handles; only the last two are ever written.
struct AppHandlesRecord {
    uintptr_t reserved[4];
    void* instance;  // g_hInstance
    void* window;    // g_hWnd
};

extern AppHandlesRecord AppHandles;
extern void*& g_hInstance;  // the application instance handle, stored after InitServices
extern void*& g_hWnd;       // the main window, stored when the dialog initialises
extern int g_nMonitors;     // display monitors counted at the end of start-up

// A per-message callback's function: the message's two parameters.
using MessageFunction = void (*)(uintptr_t wParam, uintptr_t lParam);

struct MessageCallback {
    uint32_t id = 0;
    MessageFunction function = nullptr;
};

// What a GUI host does for the shell. The defaults describe a machine without a window system.
class appWindowSystem {
public:
    enum ShowMode : int { kShowNormal = 0, kShowMaximized = 1, kShowMinimized = 2 };

    virtual ~appWindowSystem() = default;
    // Takes the next pending message for window (for every window of the thread when null)
    // without waiting; 0 when there is none. isQuit is 1 for the platform's quit message.
    virtual int TakeMessage(void* window, uint32_t* id, uintptr_t* wParam, uintptr_t* lParam, int* isQuit);
    // Dispatches the message last taken to its window procedure.
    virtual void DispatchTaken() {}
    virtual void* ForegroundWindow() { return nullptr; }
    // Joins the foreground thread's input with ours, makes window the foreground window with the
    // keyboard focus, and separates the two threads again.
    virtual void MakeForeground(void*) {}
    virtual void ShowWindow(void*, int /*ShowMode*/) {}
    virtual void Repaint(void*) {}
    // Moves and sizes window, topmost, shown, with its frame recomputed.
    virtual void PlaceWindow(void*, int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
    // The window's screen rectangle; 0 (rectangle untouched) when there is none.
    virtual int GetWindowRect(void*, AppRect*) { return 0; }
    virtual void GetScreenSize(int* width, int* height);
    virtual void* CurrentCursor() { return nullptr; }
    virtual void SelectCursor(void*) {}
    // Raises (show) or lowers the cursor display counter by one; returns the new counter.
    virtual int ShowCursor(int show);

private:
    int cursorCounter_ = 0;
};

// The virtual operations in their fixed slot order.
class appIApplicationShellClass {
public:
    virtual int appProcessMessages() = 0;  // 1 to keep running, 0 to end
    virtual void appQuit() = 0;
    virtual int appIsActive() = 0;
    virtual void appSetActive(int active) = 0;
    virtual const char16_t* appGetModuleName() = 0;
    virtual const char16_t* appGetStartDirectory() = 0;
    virtual const char16_t* appGetUserDataPath() = 0;
    virtual const char16_t* appGetSavedGamesPath() = 0;
    virtual const char16_t* appGetCommonDataPath() = 0;
    virtual void appSetUserDataPath(const char16_t* path) = 0;
    virtual void appSetSavedGamesPath(const char16_t* path) = 0;
    virtual void appSetWindowed(int windowed) = 0;
    virtual int appIsWindowed() = 0;
    virtual void appSetForeground(int show) = 0;
    virtual void appSetWindowPos(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void appGetWindowRect(AppRect* rect) = 0;
    virtual void appMinimize() = 0;
    virtual void appRestoreWindow() = 0;
    virtual void appGetScreenSize(int* width, int* height) = 0;
    virtual void appShowCursor(int show) = 0;
    virtual void appSetText(const char16_t* text) = 0;
    virtual int appHasText() = 0;
    virtual void* appGetWindow() = 0;
    virtual void* appGetInstance() = 0;
    virtual AppHandlesRecord* appGetHandles() = 0;
    virtual void appReserved26() = 0;
    virtual void appReserved27() = 0;
    virtual void appAddMessageCallback(uint32_t id, MessageFunction function) = 0;
    virtual void appRemoveMessageCallback(uint32_t id, MessageFunction function) = 0;
};

class appApplicationShellClass : public appIApplicationShellClass {
public:
    static constexpr int kTextSize = 1024;

    appApplicationShellClass() = default;
    appApplicationShellClass(const appApplicationShellClass&) = delete;
    appApplicationShellClass& operator=(const appApplicationShellClass&) = delete;
    ~appApplicationShellClass() { appRemoveAllMessageCallbacks(); }

    int appProcessMessages() override;
    void appQuit() override { quitRequested_ = 1; }
    int appIsActive() override { return active_; }
    void appSetActive(int active) override;
    const char16_t* appGetModuleName() override { return moduleName_; }
    const char16_t* appGetStartDirectory() override { return startDirectory_; }
    const char16_t* appGetUserDataPath() override { return userDataPath_; }
    const char16_t* appGetSavedGamesPath() override { return savedGamesPath_; }
    const char16_t* appGetCommonDataPath() override { return commonDataPath_; }
    void appSetUserDataPath(const char16_t* path) override;
    void appSetSavedGamesPath(const char16_t* path) override;
    void appSetWindowed(int windowed) override { windowed_ = windowed; }
    int appIsWindowed() override { return windowed_; }
    void appSetForeground(int show) override;
    void appSetWindowPos(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void appGetWindowRect(AppRect* rect) override;
    void appMinimize() override;
    void appRestoreWindow() override;
    void appGetScreenSize(int* width, int* height) override;
    void appShowCursor(int show) override;
    void appSetText(const char16_t* text) override;
    int appHasText() override { return textSet_; }
    void* appGetWindow() override { return window_; }
    void* appGetInstance() override { return instance_; }
    AppHandlesRecord* appGetHandles() override { return handles_; }
    void appReserved26() override {}
    void appReserved27() override {}
    void appAddMessageCallback(uint32_t id, MessageFunction function) override;
    void appRemoveMessageCallback(uint32_t id, MessageFunction function) override;

    // Resets the state and takes the module name, the start directory and the data folders.
    void appInit();
    // The shell's part of AttachMainWindow: copies the handles and records the window's rectangle.
    void AttachWindow(void* window, void* instance, AppHandlesRecord* handles);
    // Forgets the window and instance copies (shut-down).
    void ClearHandles();
    // Frees every callback and the list.
    void appRemoveAllMessageCallbacks();

    // Replaces the window system (null: none); returns the one used before.
    appWindowSystem* SetWindowSystem(appWindowSystem* windows);

    // State, for inspection.
    const LinkedList* callbackList() const { return callbacks_; }
    const AppRect& savedRect() const { return savedRect_; }
    int quitRequested() const { return quitRequested_; }

private:
    static void CopyLimited(char16_t* field, const char16_t* text, int size);

    RecursiveLock lock_;
    int active_ = 0;
    int windowed_ = 0;
    int textSet_ = 0;
    void* window_ = nullptr;
    void* instance_ = nullptr;
    AppHandlesRecord* handles_ = nullptr;
    char16_t moduleName_[kMaxPath] = {};
    char16_t startDirectory_[kMaxPath] = {};
    char16_t userDataPath_[kMaxPath] = {};
    char16_t savedGamesPath_[kMaxPath] = {};
    char16_t commonDataPath_[kMaxPath] = {};
    void* cursor_ = nullptr;
    AppRect savedRect_;
    int quitRequested_ = 0;
    LinkedList* callbacks_ = nullptr;  // of MessageCallback*; null when empty
    char16_t text_[kTextSize] = {};
    appWindowSystem noWindows_;
    appWindowSystem* windows_ = &noWindows_;
};
