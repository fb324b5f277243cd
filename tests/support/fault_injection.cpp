#include "support/fault_injection.h"

#include <gtest/gtest.h>

namespace {

std::vector<int> g_trace;

void Record(int call) { g_trace.push_back(call); }

}  // namespace

CallCounts CountCalls(const std::function<void()>& run) {
    PlatResetCalls();
    run();
    CallCounts counts{};
    for (int call = 0; call < kPlatCallKinds; ++call) counts[call] = PlatCallCount(call);
    PlatResetCalls();
    return counts;
}

const char* CallName(int call) {
    static const char* const names[kPlatCallKinds] = {"open", "read", "write", "flush", "sync", "rename", "close"};
    return call >= 0 && call < kPlatCallKinds ? names[call] : "?";
}

InjectedFault::InjectedFault(int call, int nth, int error, bool persistent) {
    PlatResetCalls();
    PlatFailCall(call, nth, error, persistent ? 1 : 0);
}

InjectedFault::~InjectedFault() { PlatResetCalls(); }

CallTrace::CallTrace() {
    g_trace.clear();
    PlatSetCallObserver(Record);
}

CallTrace::~CallTrace() { PlatSetCallObserver(nullptr); }

const std::vector<int>& CallTrace::calls() const { return g_trace; }

void ForEachInjectedFault(const std::function<void()>& setUp, const std::function<int()>& run,
                          const std::function<void(const std::string&, int)>& check, int error, bool persistent) {
    setUp();
    const CallCounts counts = CountCalls([&] { run(); });
    for (int call = 0; call < kPlatCallKinds; ++call) {
        for (int nth = 1; nth <= counts[call]; ++nth) {
            const std::string what = std::string(CallName(call)) + " " + std::to_string(nth);
            SCOPED_TRACE(what);
            setUp();
            int result;
            {
                InjectedFault fault(call, nth, error, persistent);
                result = run();
            }
            check(what, result);
        }
    }
}
