// Tests through the platform's fault-injection seam: a fault armed for one scope, the calls a
// clean run makes, and the order of the calls.
#pragma once

#include <array>
#include <cstdint>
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

// One file-system call of a run as storage sees it, recorded by StorageTrace: what was written
// where, what was forced to storage, what was renamed. Files are named by their identity on
// the device (the same file under any name), so that a rename moves nothing in the record.
struct StorageCall {
    enum Kind { kOpen, kWrite, kSync, kRename, kFolderSync, kOther };
    Kind kind = kOther;
    std::string file;       // kWrite, kSync: the file's identity; kFolderSync: the folder's
    int64_t offset = 0;     // kWrite: where the bytes go
    int64_t count = 0;      // kWrite: how many
    std::string path;       // kOpen, kRename: the path as the system took it (kRename: the old)
    std::string newPath;    // kRename: the new path
    std::string folder;     // kRename: the identity of the new path's folder
    bool durable = false;   // kRename: on storage when it returns (Windows' write-through move)
};

// Records every call of the run for the life of the object, in order.
class StorageTrace {
public:
    StorageTrace();
    ~StorageTrace();
    StorageTrace(const StorageTrace&) = delete;
    StorageTrace& operator=(const StorageTrace&) = delete;

    const std::vector<StorageCall>& calls() const;
};
