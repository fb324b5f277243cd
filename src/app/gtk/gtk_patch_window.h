// The window that a patch opened from the desktop is applied in: the patch's name, a progress
// bar while it is applied (on a thread of its own), then the result and where the log is, until
// the user closes the window. The patch mode of an updater shows none of this.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "app/gtk/gtk_task_queue.h"

class GtkPatchWindow {
public:
    GtkPatchWindow() = default;
    GtkPatchWindow(const GtkPatchWindow&) = delete;
    GtkPatchWindow& operator=(const GtkPatchWindow&) = delete;

    // Applies the patch at patchPath with the log at logPath (both in the program's form); 1 when
    // it was applied, 0 when not, -1 without a display (nothing done).
    int Run(const std::u16string& patchPath, const std::u16string& logPath);

    // While it runs: the window, and its parts by name ("progress", "result", "log", "close").
    GtkWidget* window() const { return window_; }
    GtkWidget* Part(const char* name) const;

private:
    void Build(const std::u16string& patchPath, const std::string& logShown);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    void Close();

    GtkWidget* window_ = nullptr;
    GMainLoop* loop_ = nullptr;
    bool done_ = false;
    GtkTaskQueue posted_;
};
