// One long patch operation of a window (creating a patch, updating a diff list, applying a
// patch) run on a thread of its own, so that the window stays responsive: its progress and its
// outcome go back to the window's thread through the window's poster, and a stop can be asked
// for at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

// Runs a task on the window's thread soon after; callable from any thread (DialogHost::Post).
using WindowPoster = std::function<void(std::function<void()>)>;

// What a finished operation tells the dialog.
struct WorkOutcome {
    int succeeded = 0;
    int stopped = 0;            // it ended because a stop was asked for
    std::u16string line;        // the result line shown under the controls
    std::u16string reportPath;  // a report to offer to open; empty for none
};

class BackgroundWork {
public:
    using Task = std::function<WorkOutcome()>;

    explicit BackgroundWork(WindowPoster post) : post_(std::move(post)) {}
    ~BackgroundWork() { Finish(); }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Starts task on its own thread with the patch progress sink attached and any earlier stop
    // request cleared. onProgress (thousandths done) and then onDone run on the window's thread.
    // Nothing happens while an operation is running.
    void Start(Task task, std::function<void(int)> onProgress, std::function<void(const WorkOutcome&)> onDone);

    // Whether an operation is running (until its onDone has been called).
    int IsRunning() const { return running_; }

    // Asks the running operation to stop before its next entry.
    void RequestStop();

    // Asks the running operation, if any, to stop and waits for its thread; its onDone is then
    // never called. The window's thread only.
    void Finish();

    // Thousandths of the work done, from entries or bytes done of their totals.
    static int Permille(int64_t entriesDone, int64_t entriesTotal, int64_t bytesDone, int64_t bytesTotal);

private:
    static void OnProgress(void* self, int64_t entriesDone, int64_t entriesTotal, int64_t bytesDone,
                           int64_t bytesTotal);
    // Called on the window's thread when the thread's task has returned.
    void Done(unsigned generation, const WorkOutcome& outcome);
    void Release();

    WindowPoster post_;
    std::thread thread_;
    bool running_ = false;
    unsigned generation_ = 0;        // which operation a posted task belongs to
    std::atomic<int> permille_{0};
    std::atomic<bool> progressPosted_{false};  // a progress update waits on the window's thread
    std::string holdFile_;
    std::function<void(int)> onProgress_;
    std::function<void(const WorkOutcome&)> onDone_;
};
