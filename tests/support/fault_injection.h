// Tests through the platform's fault-injection seam: a fault armed for one scope, the calls a
// clean run makes, and the order of the calls.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

// The calls of each kind that run makes with no fault armed.
using CallCounts = std::array<int, kPlatCallKinds>;
CallCounts CountCalls(const std::function<void()>& run);

// "open", "read", "write", "flush", "sync", "rename", "close".
const char* CallName(int call);

// Arms one fault for the life of the object; every fault and count is cleared at both ends.
class InjectedFault {
public:
    InjectedFault(int call, int nth, int error, bool persistent);
    ~InjectedFault();
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;
};

// Records the kind of every call for the life of the object.
class CallTrace {
public:
    CallTrace();
    ~CallTrace();
    CallTrace(const CallTrace&) = delete;
    CallTrace& operator=(const CallTrace&) = delete;

    // The calls so far, in order.
    const std::vector<int>& calls() const;
};

// For every kind of call and every n up to the count a clean run makes, runs setUp, arms the
// nth call of that kind to fail with error, runs run, and calls check with the kind and run's
// result (inside a trace naming the case, "write 3"); every case starts and ends with no fault
// armed. Returns the number of cases.
int ForEachInjectedFault(const std::function<void()>& setUp, const std::function<int()>& run,
                         const std::function<void(int call, int result)>& check, int error = kPlatErrNoSpace,
                         bool persistent = true);

// Whether, in a trace, every kind in kinds is called after the last write that precedes the last
// rename and before that rename: the renamed file's data is forced to storage first.
::testing::AssertionResult ForcedToStorageBeforeTheLastRename(const std::vector<int>& calls,
                                                              const std::vector<int>& kinds);

// Whether, in a trace, every write is followed by a flush before the next close: each written
// file's data is forced to storage before it is closed.
::testing::AssertionResult FlushedBeforeEachClose(const std::vector<int>& calls);
