// Interruption on POSIX: SIGINT, SIGTERM and SIGHUP remove the files still registered, say so
// and end the process. The handler only reads a fixed table and calls unlink, write and _exit,
// which are safe in a signal handler; a slot is published to it by an atomic state once its
// path is complete, and withdrawn before the slot is used again.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/native_path.h"
#include "platform/utf8.h"

namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

Slot g_slots[kPlatInterruptPaths];
thread_local int t_holds = 0;

// The signals the handler takes.
sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}
char g_message[1024];
std::atomic<size_t> g_messageLength{0};

void OnInterrupt(int signal) {
    bool removed = false;
    for (Slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) != kReady) continue;
        unlink(slot.path);
        removed = true;
    }
    // With nothing registered the run had not begun its work, or had finished it: the message,
    // which speaks of work undone, is not said.
    const size_t length = removed ? g_messageLength.load(std::memory_order_acquire) : 0;
    for (size_t done = 0; done < length;) {
        const ssize_t n = write(STDERR_FILENO, g_message + done, length - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    _exit(128 + signal);
}

// The full native form of path: the current folder before a relative one.
std::string FullNativePath(const char16_t* path) {
    std::string native = posix::NativePath(path);
    if (!native.empty() && native[0] == '/') return native;
    char current[PATH_MAX];
    if (!getcwd(current, sizeof current)) return std::string();
    return std::string(current) + "/" + native;
}

}  // namespace

void PlatHandleInterrupts(const char16_t* message) {
    const std::string text = Utf16ToUtf8(message ? message : u"");
    const size_t length = text.size() < sizeof g_message ? text.size() : sizeof g_message;
    g_messageLength.store(0, std::memory_order_release);
    std::memcpy(g_message, text.data(), length);
    g_messageLength.store(length, std::memory_order_release);

    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_mask = HandledSignals();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int PlatRemoveOnInterrupt(const char16_t* path, int) {
    if (!path || !*path) return 0;
    const std::string full = FullNativePath(path);
    if (full.empty() || full.size() >= PATH_MAX) return 0;
    for (Slot& slot : g_slots)
        if (slot.state.load(std::memory_order_acquire) == kReady && full == slot.path) return 1;
    for (Slot& slot : g_slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
        std::memcpy(slot.path, full.c_str(), full.size() + 1);
        slot.state.store(kReady, std::memory_order_release);
        return 1;
    }
    return 0;
}

void PlatForgetOnInterrupt(const char16_t* path) {
    if (!path || !*path) return;
    const std::string full = FullNativePath(path);
    for (Slot& slot : g_slots)
        if (slot.state.load(std::memory_order_acquire) == kReady && full == slot.path)
            slot.state.store(kFree, std::memory_order_release);
}

// A signal that comes while the calling thread holds them back stays pending for it; the
// process's other threads (a dialog's, which never hold) could take it meanwhile, as they could
// before the hold.
void PlatHoldInterrupts() {
    if (t_holds++ > 0) return;
    const sigset_t set = HandledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void PlatReleaseInterrupts() {
    if (t_holds == 0 || --t_holds > 0) return;
    const sigset_t set = HandledSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
