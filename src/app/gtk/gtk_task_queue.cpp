/*
 * Carries work from other threads to the GTK main loop: Post stores a task and adds an idle
 * source, and RunPosted takes the stored tasks and runs them.
 */
#include "app/gtk/gtk_task_queue.h"

#include <glib.h>

#include <utility>

void GtkTaskQueue::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        tasks_.push_back(std::move(task));
    }
    g_idle_add(&GtkTaskQueue::RunPosted, this);  // safe from any thread
}

void GtkTaskQueue::Open() {
    std::lock_guard<std::mutex> lock(lock_);
    open_ = true;
}

void GtkTaskQueue::Close() {
    std::lock_guard<std::mutex> lock(lock_);
    open_ = false;
    tasks_.clear();
}

int GtkTaskQueue::RunPosted(void* self) {
    auto* queue = static_cast<GtkTaskQueue*>(self);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(queue->lock_);
        // Taking the list under the lock and running it unlocked lets a task call Post or Close
        // without deadlocking.
        if (queue->open_) tasks.swap(queue->tasks_);
    }
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
}
