// The checkpoint of the file-system calls and the last error; shared by both halves.
#include "platform/fault_seam.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

struct Fault {
    std::atomic<int> due{0};  // the count at which the fault fires; 0 when disarmed
    std::atomic<int> error{kPlatErrNone};
    std::atomic<int> persistent{0};
};

std::atomic<int> g_counts[kPlatCallKinds];
Fault g_faults[kPlatCallKinds];
std::atomic<PlatCallObserver> g_observer{nullptr};
std::atomic<PlatCallDetailObserver> g_detailObserver{nullptr};
thread_local int t_lastError = kPlatErrNone;

bool ValidCall(int call) { return call >= 0 && call < kPlatCallKinds; }

// A seam for tests that run two programs at once: with QUILLMEND_TEST_PAUSE set to
// "KIND NTH FOLDER", the NTH call of kind KIND (a PlatCall) of this process creates
// FOLDER/paused and then waits, before it is made, until FOLDER/resume exists (a minute at
// most). A test so holds one run at a chosen step while another runs. The files are reached
// through the C library, so the waiting passes no checkpoint.
struct Pause {
    int call = -1;
    int nth = 0;
    std::string folder;
};

const Pause& PauseAsked() {
    static const Pause pause = [] {
        Pause p;
        const char* text = std::getenv("QUILLMEND_TEST_PAUSE");
        int used = 0;
        if (text && std::sscanf(text, "%d %d %n", &p.call, &p.nth, &used) == 2 && text[used]) p.folder = text + used;
        else p.call = -1;
        return p;
    }();
    return pause;
}

void PauseIfAsked(int call, int count) {
    const Pause& pause = PauseAsked();
    if (call != pause.call || count != pause.nth) return;
    if (std::FILE* marker = std::fopen((pause.folder + "/paused").c_str(), "wb")) std::fclose(marker);
    for (int waited = 0; waited < 60000; waited += 10) {
        if (std::FILE* resume = std::fopen((pause.folder + "/resume").c_str(), "rb")) {
            std::fclose(resume);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

namespace plat {

int CheckCall(int call) {
    PlatCallDetail detail = {};
    detail.call = call;
    detail.fd = -1;
    return CheckCall(detail);
}

int CheckCall(const PlatCallDetail& detail) {
    const int call = detail.call;
    if (!ValidCall(call)) return kPlatErrNone;
    if (PlatCallObserver observer = g_observer.load()) observer(call);
    if (PlatCallDetailObserver observer = g_detailObserver.load()) observer(detail);
    const int count = ++g_counts[call];
    PauseIfAsked(call, count);
    const Fault& fault = g_faults[call];
    const int due = fault.due.load();
    if (due == 0 || count < due || (count > due && !fault.persistent.load())) return kPlatErrNone;
    return fault.error.load();
}

void RecordError(int error) { t_lastError = error; }

}  // namespace plat

int PlatLastError() { return t_lastError; }

void PlatClearLastError() { t_lastError = kPlatErrNone; }

const char16_t* PlatErrorText(int error) {
    switch (error) {
        case kPlatErrNone: return u"no error";
        case kPlatErrNotFound: return u"no such file or folder";
        case kPlatErrExists: return u"the file exists already";
        case kPlatErrAccess: return u"permission denied";
        case kPlatErrNoSpace: return u"no space left on the device";
        case kPlatErrIo: return u"input/output error";
        case kPlatErrBusy: return u"the file is in use by another program";
        case kPlatErrReadOnly: return u"read-only file system";
        case kPlatErrTooLong: return u"the name is too long";
        case kPlatErrTooLarge: return u"the file is too large";
        default: return u"unknown error";
    }
}

void PlatFailCall(int call, int nth, int error, int persistent) {
    if (!ValidCall(call)) return;
    Fault& fault = g_faults[call];
    fault.due = 0;
    if (nth <= 0) return;
    fault.error = error == kPlatErrNone ? kPlatErrIo : error;
    fault.persistent = persistent ? 1 : 0;
    fault.due = g_counts[call].load() + nth;
}

void PlatResetCalls() {
    g_observer = nullptr;
    g_detailObserver = nullptr;
    for (int call = 0; call < kPlatCallKinds; ++call) {
        g_faults[call].due = 0;
        g_counts[call] = 0;
    }
}

int PlatCallCount(int call) { return ValidCall(call) ? g_counts[call].load() : 0; }

PlatCallObserver PlatSetCallObserver(PlatCallObserver observer) { return g_observer.exchange(observer); }

PlatCallDetailObserver PlatSetCallDetailObserver(PlatCallDetailObserver observer) {
    return g_detailObserver.exchange(observer);
}
