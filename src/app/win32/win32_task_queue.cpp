/*
 * Collects tasks under a lock but runs them outside it, so a running task can post another without
 * deadlock.
 */
#include "app/win32/win32_task_queue.h"

#include <utility>

void Win32TaskQueue::SetWindow(HWND window) {
    window_ = window;
    if (window) return;
    std::lock_guard<std::mutex> lock(lock_);
    tasks_.clear();
}

void Win32TaskQueue::Post(std::function<void()> task) {
    HWND window = window_;
    if (!window) return;
    {
        std::lock_guard<std::mutex> lock(lock_);
        tasks_.push_back(std::move(task));
    }
    PostMessageW(window, kRunPostedMessage, 0, 0);
}

void Win32TaskQueue::RunPosted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(lock_);
        tasks.swap(tasks_);
    }
    // The window is tested before each task, because an earlier one may have detached it.
    for (auto& task : tasks)
        if (window_) task();
}
