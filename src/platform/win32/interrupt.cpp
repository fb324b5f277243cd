// Interruption on Windows: Ctrl-C, Ctrl-Break and the console closed reach the console control
// handler on a thread of its own, while the program goes on. The handler first stops the thread
// that installed it (once that thread holds no interruption back), so that nothing more is
// written, renamed or created; then it closes what holds each registered file (a file opened
// without shared deletion cannot be removed while it is held), removes the files, says so and
// ends the process at once. With the other thread stopped it may hold any lock, so the handler
// uses the heap and the C runtime's locks not at all: the message is made ready beforehand, and
// files are closed by their system handles. A slot is published to it by an atomic state once its
// path is complete, and withdrawn before the slot is used again.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/platform.h"
#include "platform/win32/interrupt.h"

namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };

constexpr DWORD kFullPath = 2048;

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<int> fd{-1};
    std::atomic<HANDLE> handle{nullptr};
    wchar_t path[kFullPath];
};

Slot g_slots[kPlatInterruptPaths];
std::atomic<int> g_holds{0};
std::atomic<HANDLE> g_worker{nullptr};  // the thread that installed the handler
wchar_t g_message[1024];
std::atomic<DWORD> g_messageLength{0};
constexpr UINT kInterruptedStatus = 130;

std::wstring FullPath(const char16_t* path) {
    std::wstring full(kFullPath, L'\0');
    const DWORD n = GetFullPathNameW(reinterpret_cast<const wchar_t*>(path), kFullPath, &full[0], nullptr);
    if (n == 0 || n >= kFullPath) return std::wstring();
    full.resize(n);
    return full;
}

// Stops the installing thread at a moment it holds no interruption back; waits a bounded time
// for that (a closed console leaves the handler a few seconds only).
void StopWorker() {
    HANDLE worker = g_worker.load();
    if (!worker) return;
    for (int waited = 0; waited < 2000; waited += 5) {
        if (SuspendThread(worker) == static_cast<DWORD>(-1)) return;
        // SuspendThread only asks; reading the thread's context waits until it has stopped.
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(worker, &context);
        if (g_holds.load() == 0) return;
        ResumeThread(worker);
        Sleep(5);
    }
}

void WriteMessage() {
    const DWORD length = g_messageLength.load();
    if (length == 0) return;
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
    DWORD mode, written;
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, g_message, length, &written, nullptr);
        return;
    }
    char utf8[sizeof g_message * 3 / sizeof(wchar_t)];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, g_message, static_cast<int>(length), utf8, sizeof utf8, nullptr,
                                          nullptr);
    if (bytes > 0) WriteFile(h, utf8, static_cast<DWORD>(bytes), &written, nullptr);
}

BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    StopWorker();
    bool removed = false;
    for (Slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) != kReady) continue;
        removed = true;
        const int fd = slot.fd.exchange(-1);
        if (fd >= 0) {
            const intptr_t h = _get_osfhandle(fd);
            if (h != -1) CloseHandle(reinterpret_cast<HANDLE>(h));
        }
        if (HANDLE h = slot.handle.exchange(nullptr)) CloseHandle(h);
        DeleteFileW(slot.path);
    }
    // With nothing registered the run had not begun its work, or had finished it: the message,
    // which speaks of work undone, is not said.
    if (removed) WriteMessage();
    TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
    return TRUE;
}

int Register(const char16_t* path, int fd, HANDLE handle) {
    if (!path || !*path) return 0;
    const std::wstring full = FullPath(path);
    if (full.empty()) return 0;
    for (Slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) == kReady && lstrcmpiW(full.c_str(), slot.path) == 0) {
            slot.fd.store(fd);
            slot.handle.store(handle);
            return 1;
        }
    }
    for (Slot& slot : g_slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
        lstrcpynW(slot.path, full.c_str(), static_cast<int>(kFullPath));
        slot.fd.store(fd);
        slot.handle.store(handle);
        slot.state.store(kReady, std::memory_order_release);
        return 1;
    }
    return 0;
}

}  // namespace

void PlatHandleInterrupts(const char16_t* message) {
    g_messageLength.store(0);
    lstrcpynW(g_message, reinterpret_cast<const wchar_t*>(message ? message : u""),
              static_cast<int>(sizeof g_message / sizeof g_message[0]));
    g_messageLength.store(static_cast<DWORD>(lstrlenW(g_message)));
    if (!g_worker.load()) {
        HANDLE self = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                            THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, 0))
            g_worker.store(self);
    }
    SetConsoleCtrlHandler(OnControl, TRUE);
}

int PlatRemoveOnInterrupt(const char16_t* path, int fd) { return Register(path, fd, nullptr); }

void PlatForgetOnInterrupt(const char16_t* path) {
    if (!path || !*path) return;
    const std::wstring full = FullPath(path);
    for (Slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) != kReady || lstrcmpiW(full.c_str(), slot.path) != 0)
            continue;
        slot.state.store(kFree, std::memory_order_release);
        slot.fd.store(-1);
        slot.handle.store(nullptr);
    }
}

namespace win32 {

int RemoveHeldOnInterrupt(const char16_t* path, HANDLE handle) { return Register(path, -1, handle); }

}  // namespace win32

void PlatHoldInterrupts() { ++g_holds; }

void PlatReleaseInterrupts() {
    if (g_holds.load() > 0) --g_holds;
}
