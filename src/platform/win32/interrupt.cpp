// Interruption on Windows: Ctrl-C, Ctrl-Break and the console closed reach the console control
// handler, on a thread of their own, while the program goes on. The handler closes what holds
// each registered file (a file opened without shared deletion cannot be removed while it is
// held), removes the files, says so and ends the process at once. A slot is published to it by
// an atomic state once its path is complete, and withdrawn before the slot is used again.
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
std::u16string g_message;
constexpr UINT kInterruptedStatus = 130;

std::wstring FullPath(const char16_t* path) {
    std::wstring full(kFullPath, L'\0');
    const DWORD n = GetFullPathNameW(reinterpret_cast<const wchar_t*>(path), kFullPath, &full[0], nullptr);
    if (n == 0 || n >= kFullPath) return std::wstring();
    full.resize(n);
    return full;
}

BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // The program goes on meanwhile: a file being created is registered first. A closed console
    // gives the handler a few seconds only, so the wait is bounded.
    for (int waited = 0; g_holds.load() > 0 && waited < 2000; waited += 5) Sleep(5);
    for (Slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) != kReady) continue;
        const int fd = slot.fd.exchange(-1);
        if (fd >= 0) _close(fd);
        if (HANDLE h = slot.handle.exchange(nullptr)) CloseHandle(h);
        DeleteFileW(slot.path);
    }
    if (!g_message.empty()) PlatWriteConsole(kPlatStderr, g_message.c_str());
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
    g_message = message ? message : u"";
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
