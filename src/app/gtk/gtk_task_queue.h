// Tasks posted from any thread to run on GTK's main thread, in order, from an idle callback.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

class GtkTaskQueue {
public:
    GtkTaskQueue() = default;
    GtkTaskQueue(const GtkTaskQueue&) = delete;
    GtkTaskQueue& operator=(const GtkTaskQueue&) = delete;

    // Queues task and wakes the main loop; callable from any thread. The queue must outlive the
    // main loop's next iteration.
    void Post(std::function<void()> task);
    // Drops the tasks that have not run: they run only while the queue is open.
    void Close();
    // Takes the tasks posted from now on to run.
    void Open();

private:
    static int RunPosted(void* self);

    std::mutex lock_;
    std::vector<std::function<void()>> tasks_;
    bool open_ = false;
};
