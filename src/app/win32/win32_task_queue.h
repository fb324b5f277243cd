// Tasks posted from any thread to run on a window's thread, in order: each post wakes the window
// with kRunPostedMessage, and its window procedure calls RunPosted.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

inline constexpr UINT kRunPostedMessage = WM_APP + 1;

class Win32TaskQueue {
public:
    Win32TaskQueue() = default;
    Win32TaskQueue(const Win32TaskQueue&) = delete;
    Win32TaskQueue& operator=(const Win32TaskQueue&) = delete;

    // The window that runs the tasks from now on; null drops the waiting tasks and takes no more.
    void SetWindow(HWND window);
    // Queues task and wakes the window; callable from any thread.
    void Post(std::function<void()> task);
    // Runs the waiting tasks; the window's thread only.
    void RunPosted();

private:
    std::atomic<HWND> window_{nullptr};
    std::mutex lock_;
    std::vector<std::function<void()>> tasks_;
};
