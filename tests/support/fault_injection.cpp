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

int ForEachInjectedFault(const std::function<void()>& setUp, const std::function<int()>& run,
                         const std::function<void(int, int)>& check, int error, bool persistent) {
    int cases = 0;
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
            check(call, result);
            ++cases;
        }
    }
    return cases;
}

::testing::AssertionResult ForcedToStorageBeforeTheLastRename(const std::vector<int>& calls,
                                                              const std::vector<int>& kinds) {
    size_t rename = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == kPlatCallRename) rename = i;
    if (rename == calls.size()) return ::testing::AssertionFailure() << "no rename";
    size_t write = 0;
    for (size_t i = 0; i < rename; ++i)
        if (calls[i] == kPlatCallWrite) write = i;
    for (int kind : kinds) {
        bool seen = false;
        for (size_t i = write; i < rename; ++i) seen = seen || calls[i] == kind;
        if (!seen) return ::testing::AssertionFailure() << "no " << CallName(kind) << " between the last write and the rename";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FlushedBeforeEachClose(const std::vector<int>& calls) {
    bool written = false;
    int closes = 0;
    for (const int call : calls) {
        if (call == kPlatCallWrite) written = true;
        if (call == kPlatCallFlush) written = false;
        if (call != kPlatCallClose) continue;
        ++closes;
        if (written) return ::testing::AssertionFailure() << "close " << closes << " follows a write without a flush";
    }
    if (written) return ::testing::AssertionFailure() << "a write without a flush at the end";
    return ::testing::AssertionSuccess();
}
