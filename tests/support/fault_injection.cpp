/*
 * Makes chosen file calls of the platform layer fail and records the calls that are made.
 * ForEachInjectedFault counts the calls of a clean run and then repeats the run once for each of
 * them with that call failing. CallTrace and StorageTrace collect calls through observers, and two
 * assertion helpers judge the order of calls in a trace. The records are file-wide lists, so only
 * one trace of each kind can be in use at a time.
 */
#include "support/fault_injection.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// At file scope because the observer is a plain function that receives the call but no object to
// store it in.
std::vector<int> g_trace;

void Record(int call) { g_trace.push_back(call); }

}  // namespace

CallCounts CountCalls(const std::function<void()>& run) {
    // Calls made before run, such as those of a set-up, must not be counted; the reset at the end
    // keeps the counts of run from reaching later code.
    PlatResetCalls();
    run();
    CallCounts counts{};
    for (int call = 0; call < kPlatCallKinds; ++call) counts[call] = PlatCallCount(call);
    PlatResetCalls();
    return counts;
}

const char* CallName(int call) {
    // Indexed by the kPlatCall values, so the order must match theirs; a kind without a name here
    // would be a null entry.
    static const char* const names[kPlatCallKinds] = {"open", "read", "write", "flush", "sync", "rename", "close"};
    return call >= 0 && call < kPlatCallKinds ? names[call] : "?";
}

InjectedFault::InjectedFault(int call, int nth, int error, bool persistent) {
    // Starts the counting anew, so that nth means the nth call from here on.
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

// Returns the number of faults tried, so a caller can tell that there were some. If a clean run
// makes 2 opens and 3 writes, there are 5 cases, each with its own setUp, run and check. The run
// must make the same calls each time, or nth would miss its target.
int ForEachInjectedFault(const std::function<void()>& setUp, const std::function<int()>& run,
                         const std::function<void(int, int)>& check, int error, bool persistent) {
    int cases = 0;
    setUp();
    // The result of this clean run is dropped; only its counts are needed.
    const CallCounts counts = CountCalls([&] { run(); });
    for (int call = 0; call < kPlatCallKinds; ++call) {
        for (int nth = 1; nth <= counts[call]; ++nth) {
            const std::string what = std::string(CallName(call)) + " " + std::to_string(nth);
            SCOPED_TRACE(what);
            // A failed run may leave its work half done, so each case starts from a fresh state.
            setUp();
            int result;
            {
                // The inner scope removes the fault before check, whose own file calls must not
                // fail.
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
    // The size of the trace stands for "none found", and the loop keeps the last rename. For
    // write, sync, rename this gives rename 2 and write 0, so a sync is looked for at positions 0
    // and 1.
    size_t rename = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == kPlatCallRename) rename = i;
    if (rename == calls.size()) return ::testing::AssertionFailure() << "no rename";
    // Without a write before the rename this stays 0, and the search covers everything before the
    // rename.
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
    // One flag serves the whole trace, whatever file a call belongs to: write, flush, close
    // passes, while write, close fails at close 1.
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

namespace {

std::vector<StorageCall> g_storage;

#ifdef _WIN32
// Volume and file index name the file itself, so calls made through a descriptor and through a
// path can be matched. A handle that cannot be queried gives an empty text.
std::string IdentityOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
}

std::string IdentityOfFd(int fd) { return IdentityOf(reinterpret_cast<HANDLE>(_get_osfhandle(fd))); }

std::string IdentityOfPath(const std::string& path) {
    const std::wstring wide(path.begin(), path.end());  // the tests' paths are ASCII
    // Access 0 is enough to query the identity, the full sharing avoids conflicts with other
    // opens, and FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder.
    const HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const std::string identity = IdentityOf(h);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return identity;
}

#else
// Device and inode together identify a file, as an inode number is unique only within its device.
std::string IdentityOf(const struct stat& st) {
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

std::string IdentityOfFd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? IdentityOf(st) : "";
}

std::string IdentityOfPath(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? IdentityOf(st) : "";
}

bool IsFolder(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
#endif

// Keeps the separator, so that "/x" gives "/" and not an empty text; "game/x.TMP" gives "game/"
// and a bare name gives the current folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Looks up identities at the time of the call, because a path can lead to another file later and a
// descriptor number can be reused.
void RecordStorage(const PlatCallDetail& detail) {
    StorageCall call;
    switch (detail.call) {
        case kPlatCallOpen:
            call.kind = StorageCall::kOpen;
            if (detail.path) call.path = detail.path;
            break;
        case kPlatCallWrite:
            call.kind = StorageCall::kWrite;
            call.file = IdentityOfFd(detail.fd);
            // A move of 0 from the current position reads the offset without changing it.
            call.offset = PlatFileSeek(detail.fd, 0, 1);
            call.count = detail.count;
            break;
        case kPlatCallFlush:
        case kPlatCallSync:
#ifdef _WIN32
            call.kind = StorageCall::kSync;
            call.file = detail.handle ? IdentityOf(static_cast<HANDLE>(detail.handle)) : IdentityOfFd(detail.fd);
#else
            // On POSIX a folder is synced to make a rename in it last, so this is kept apart from
            // syncing a file's data.
            call.kind = IsFolder(detail.fd) ? StorageCall::kFolderSync : StorageCall::kSync;
            call.file = IdentityOfFd(detail.fd);
#endif
            break;
        case kPlatCallRename:
            call.kind = StorageCall::kRename;
            call.path = detail.path ? detail.path : "";
            call.newPath = detail.newPath ? detail.newPath : "";
            call.file = IdentityOfPath(call.path);
            // Can be compared with the file of a kFolderSync entry to see whether the folder that
            // received the new name was synced.
            call.folder = IdentityOfPath(FolderOf(call.newPath));
#ifdef _WIN32
            call.durable = true;  // every move of the Windows half writes through
#endif
            break;
        default:
            break;
    }
    // Calls of other kinds are added too, with only the defaults of StorageCall, so every reported
    // call has its entry.
    g_storage.push_back(call);
}

}  // namespace

// The old entries go before the observer is set, so the trace holds only calls made during this
// object's life.
StorageTrace::StorageTrace() {
    g_storage.clear();
    PlatSetCallDetailObserver(RecordStorage);
}

StorageTrace::~StorageTrace() { PlatSetCallDetailObserver(nullptr); }

const std::vector<StorageCall>& StorageTrace::calls() const { return g_storage; }
