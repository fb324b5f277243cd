/*
 * Keeps the state of the program's main window and passes window operations to the appWindowSystem
 * in windows_, which is never null because SetWindowSystem falls back to noWindows_. Those
 * operations act on the global g_hWnd, while window_ is just the copy that appGetWindow returns.
 * appInit comes before AttachWindow, since it clears the handle copies. After that the host calls
 * appProcessMessages repeatedly: each call drains the pending messages, runs the matching
 * callbacks and dispatches, and its result says whether to go on. The lock has to be recursive
 * because locked methods call one another.
 */
#include "framework/application_shell.h"

#include <new>
#include <vector>

#include "foundation/debug_print.h"
#include "foundation/directories.h"
#include "foundation/paths.h"
#include "platform/platform.h"

AppHandlesRecord AppHandles = {};
// References into the record, not copies: a store to g_hWnd is a store to AppHandles.window.
void*& g_hInstance = AppHandles.instance;
void*& g_hWnd = AppHandles.window;
int g_nMonitors = 0;

int appWindowSystem::TakeMessage(void*, uint32_t*, uintptr_t*, uintptr_t*, int*) { return 0; }

void appWindowSystem::GetScreenSize(int* width, int* height) {
    if (width) *width = 0;
    if (height) *height = 0;
}

// The counter must really move even without a window system, because the loops in appShowCursor
// end only when it crosses zero.
int appWindowSystem::ShowCursor(int show) {
    cursorCounter_ += show ? 1 : -1;
    return cursorCounter_;
}

// The shell never deletes a window system, so the caller keeps it alive while it is installed. The
// returned pointer may be the built-in noWindows_.
appWindowSystem* appApplicationShellClass::SetWindowSystem(appWindowSystem* windows) {
    LockHold hold(lock_);
    appWindowSystem* before = windows_;
    windows_ = windows ? windows : &noWindows_;
    return before;
}

void appApplicationShellClass::appInit() {
    LockHold hold(lock_);
    active_ = windowed_ = textSet_ = quitRequested_ = 0;
    window_ = instance_ = nullptr;
    appRemoveAllMessageCallbacks();
    StrClear(startDirectory_);
    StrClear(text_);
    // This is the cursor appShowCursor(1) selects later, so the window system has to be installed
    // before appInit; the default one yields null.
    cursor_ = windows_->CurrentCursor();

    char16_t exe[kMaxPath];
    PlatExecutablePath(exe, kMaxPath);
    PathGetTitle(exe, moduleName_, kMaxPath);
    DirGetCurrent(startDirectory_, kMaxPath);

    if (PlatOsMajorVersion() >= 6) {
        PlatStandardFolder(kPlatFolderLocalAppData, userDataPath_, kMaxPath);
        char16_t profile[kMaxPath];
        StrClear(savedGamesPath_);
        // Without a profile folder "Saved Games" would land in the current directory; the path
        // stays empty instead, like any folder that cannot be determined.
        if (PlatStandardFolder(kPlatFolderProfile, profile, kMaxPath) && !StrIsEmpty(profile)) {
            PathJoin(u"Saved Games", profile, savedGamesPath_, kMaxPath);
            if (!DirExists(savedGamesPath_)) DirCreate(savedGamesPath_);
        }
    } else {
        PlatStandardFolder(kPlatFolderAppData, userDataPath_, kMaxPath);
        PlatStandardFolder(kPlatFolderDocuments, savedGamesPath_, kMaxPath);
    }
    PlatStandardFolder(kPlatFolderCommonAppData, commonDataPath_, kMaxPath);
}

void appApplicationShellClass::AttachWindow(void* window, void* instance, AppHandlesRecord* handles) {
    window_ = window;
    instance_ = instance;
    handles_ = handles;
    LockHold hold(lock_);
    // The rectangle is read through the global, not the window argument, so g_hWnd must be stored
    // before this call. appRestoreWindow later puts the window back here.
    windows_->GetWindowRect(g_hWnd, &savedRect_);
}

void appApplicationShellClass::ClearHandles() {
    window_ = nullptr;
    instance_ = nullptr;
}

// The lock is held while callbacks and window procedures run: they may call the shell from this
// thread, but other threads wait until the queue is drained.
int appApplicationShellClass::appProcessMessages() {
    LockHold hold(lock_);
    int quitSeen = 0;
    uint32_t id = 0;
    uintptr_t wParam = 0, lParam = 0;
    int isQuit = 0;
    std::vector<MessageFunction> calls;
    while (windows_->TakeMessage(g_hWnd, &id, &wParam, &lParam, &isQuit)) {
        // The matching callbacks are collected first, so that a callback may add or remove
        // callbacks (even delete the list) without disturbing the walk.
        calls.clear();
        // Tested again for each message, since a callback run for the previous one may have
        // deleted the list.
        if (callbacks_) {
            for (LinkedListNode* n = callbacks_->head; n; n = n->next) {
                auto* entry = static_cast<MessageCallback*>(n->item);
                if (entry && entry->id == id) calls.push_back(entry->function);
            }
        }
        // These are copies of the function pointers, so a callback removed by an earlier one for
        // the same message still runs this once.
        for (MessageFunction call : calls) call(wParam, lParam);
        windows_->DispatchTaken();
        // The quit message has had its callbacks and its dispatch by now; messages behind it stay
        // in the queue.
        if (isQuit) {
            quitSeen = 1;
            break;
        }
    }
    // quitSeen lasts for this call only, while quitRequested_ keeps the result at 0 until appInit
    // clears it.
    return quitSeen || quitRequested_ ? 0 : 1;
}

void appApplicationShellClass::appSetActive(int active) {
    LockHold hold(lock_);
    if (!g_hWnd) return;
    if (active) {
        appSetForeground(0);
        if (!windowed_) appShowCursor(0);
    } else {
        // active_ still holds the previous state here, so a full-screen window is minimised only
        // on the change from active to inactive, not on a repeated appSetActive(0). With two or
        // more monitors it stays up.
        if (active_ && !windowed_ && g_nMonitors <= 1) appMinimize();
        appShowCursor(1);
    }
    active_ = active;
}

void appApplicationShellClass::appSetForeground(int show) {
    LockHold hold(lock_);
    if (!g_hWnd) return;
    DebugPrint(u"appSetForeground: attempting to bring g_hWnd to the foreground...");
    if (windows_->ForegroundWindow() != g_hWnd) windows_->MakeForeground(g_hWnd);
    else DebugPrint(u"...we're already foreground!");
    // Independent of the foreground test above: a window already in front is still shown and
    // repainted.
    if (show) {
        DebugPrint(u"appSetForeground: calling ShowWindow...");
        windows_->ShowWindow(g_hWnd, windowed_ ? appWindowSystem::kShowNormal : appWindowSystem::kShowMaximized);
        windows_->Repaint(g_hWnd);
    }
}

void appApplicationShellClass::appSetWindowPos(int32_t x, int32_t y, int32_t width, int32_t height) {
    LockHold hold(lock_);
    windows_->PlaceWindow(g_hWnd, x, y, width, height);
}

void appApplicationShellClass::appGetWindowRect(AppRect* rect) {
    LockHold hold(lock_);
    if (rect) windows_->GetWindowRect(g_hWnd, rect);
}

void appApplicationShellClass::appMinimize() { windows_->ShowWindow(g_hWnd, appWindowSystem::kShowMinimized); }

void appApplicationShellClass::appRestoreWindow() {
    {
        LockHold hold(lock_);
        // PlaceWindow takes a size, not a corner: left 100 and right 740 give a width of 640.
        windows_->PlaceWindow(g_hWnd, savedRect_.left, savedRect_.top, savedRect_.right - savedRect_.left,
                              savedRect_.bottom - savedRect_.top);
    }
    appSetForeground(1);
}

void appApplicationShellClass::appGetScreenSize(int* width, int* height) { windows_->GetScreenSize(width, height); }

void appApplicationShellClass::appShowCursor(int show) {
    LockHold hold(lock_);
    if (show) {
        windows_->SelectCursor(cursor_);
        // Steps the counter until the cursor is visible: from -3 the calls return -2, -1 and 0,
        // then the loop ends. At least one call is made, so showing at 0 leaves 1.
        while (windows_->ShowCursor(1) < 0) {
        }
    } else {
        windows_->SelectCursor(nullptr);
        // Undoes however many shows have piled up: from 2 the calls return 1, 0 and -1, and the
        // cursor is hidden.
        while (windows_->ShowCursor(0) >= 0) {
        }
    }
}

// A text that does not fit leaves the field empty rather than cut.
void appApplicationShellClass::CopyLimited(char16_t* field, const char16_t* text, int size) {
    // The terminator needs a place too, so a field of 1024 takes at most 1023 units.
    if (StrLength(text) >= size) StrClear(field);
    else StrCopy(field, text, size);
}

void appApplicationShellClass::appSetUserDataPath(const char16_t* path) { CopyLimited(userDataPath_, path, kMaxPath); }

void appApplicationShellClass::appSetSavedGamesPath(const char16_t* path) {
    CopyLimited(savedGamesPath_, path, kMaxPath);
}

void appApplicationShellClass::appSetText(const char16_t* text) {
    textSet_ = 1;
    CopyLimited(text_, text, kTextSize);
}

void appApplicationShellClass::appAddMessageCallback(uint32_t id, MessageFunction function) {
    LockHold hold(lock_);
    if (!callbacks_) {
        callbacks_ = new (std::nothrow) LinkedList;
        if (!callbacks_) return;
    }
    for (LinkedListNode* n = callbacks_->head; n; n = n->next) {
        auto* entry = static_cast<MessageCallback*>(n->item);
        // Only the same pair of id and function is a duplicate; one id may have several functions.
        if (entry && entry->id == id && entry->function == function) {
            DebugPrint(u"Duplicate message callback! MsgID = %d", static_cast<int>(id));
            return;
        }
    }
    auto* entry = new (std::nothrow) MessageCallback;
    if (!entry) return;
    entry->id = id;
    entry->function = function;
    // The list takes over the entry only when Append succeeds; otherwise it is freed here.
    if (!callbacks_->Append(entry)) delete entry;
}

void appApplicationShellClass::appRemoveMessageCallback(uint32_t id, MessageFunction function) {
    LockHold hold(lock_);
    if (!callbacks_) return;
    int index = 0;
    for (LinkedListNode* n = callbacks_->head; n; n = n->next, ++index) {
        auto* entry = static_cast<MessageCallback*>(n->item);
        if (entry && entry->id == id && entry->function == function) {
            // RemoveAtCursor works on the list's cursor, so node and index are set together. The
            // entry is freed separately, and the loop must stop because n has been removed.
            callbacks_->cursor = n;
            callbacks_->cursorIndex = index;
            callbacks_->RemoveAtCursor();
            delete entry;
            break;
        }
    }
    if (callbacks_->count == 0) {
        delete callbacks_;
        callbacks_ = nullptr;
    }
}

void appApplicationShellClass::appRemoveAllMessageCallbacks() {
    LockHold hold(lock_);
    if (!callbacks_) return;
    // The entries are reached through the nodes, so they go before the list does.
    for (LinkedListNode* n = callbacks_->head; n; n = n->next) delete static_cast<MessageCallback*>(n->item);
    delete callbacks_;
    callbacks_ = nullptr;
}
