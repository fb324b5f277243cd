/*
 * Applies one patch behind a small window and blocks until the user dismisses it. Run builds the
 * widgets, starts the apply through BackgroundWork, giving it posted_ as the way back to the GTK
 * thread, and then spins a main loop of its own. The button, Escape and the window's close request
 * all go through Close, which ends that loop only once done_ is set, so the window stays until the
 * result has been shown.
 */
#include "app/gtk/gtk_patch_window.h"

#include "app/background_work.h"
#include "app/gtk/gtk_window_parts.h"
#include "foundation/directories.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "patch/patch_apply.h"

namespace {

// Part later looks the label up by this name and takes the first match, so names must differ
// within box. Wrapping may fall inside a word because a long path can have no spaces to break at.
GtkWidget* Labelled(GtkWidget* box, const char* name, const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_set_name(label, name);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_selectable(GTK_LABEL(label), g_strcmp0(name, "log") == 0);  // the log's place can be copied
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    return label;
}

}  // namespace

// Looks only at the direct children of the box made in Build; a widget nested deeper would not be
// found. An unknown name gives null, and Run passes the result straight to GTK, so the names used
// there and in Build must agree.
GtkWidget* GtkPatchWindow::Part(const char* name) const {
    if (!window_) return nullptr;
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window_));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next)
        if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(c->data)), name) == 0) found = GTK_WIDGET(c->data);
    // The caller owns the list but not the widgets in it, so just the list is freed.
    g_list_free(children);
    return found;
}

void GtkPatchWindow::Build(const std::u16string& patchPath, const std::string& logShown) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Quillmend");
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_container_add(GTK_CONTAINER(window_), box);

    Labelled(box, "patch", "Applying " + ShownPath(patchPath));
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_widget_set_name(bar, "progress");
    gtk_widget_set_size_request(bar, 360, -1);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    Labelled(box, "result", "");
    Labelled(box, "log", "The log: " + logShown);
    GtkWidget* close = gtk_button_new_with_label("Close");
    gtk_widget_set_name(close, "close");
    gtk_widget_set_halign(close, GTK_ALIGN_END);
    gtk_widget_set_sensitive(close, FALSE);  // until the patch has been applied
    // The swapped connection passes this as the handler's first argument instead of the button.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](gpointer self) { static_cast<GtkPatchWindow*>(self)->Close(); }), this);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);

    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
    // Showing the toplevel also realises it, which creates the GdkWindow that SetBusyCursor needs
    // when Run calls it next.
    gtk_widget_show_all(window_);
}

// Only asks the loop to stop; Run destroys the window itself after the loop has returned.
void GtkPatchWindow::Close() {
    if (done_ && loop_) g_main_loop_quit(loop_);
}

gboolean GtkPatchWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkPatchWindow*>(self)->Close();  // not while the patch is being applied
    // TRUE keeps GTK's default handler from destroying the window, which Run still uses.
    return TRUE;
}

gboolean GtkPatchWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    static_cast<GtkPatchWindow*>(self)->Close();
    return TRUE;
}

int GtkPatchWindow::Run(const std::u16string& patchPath, const std::u16string& logPath) {
    if (!gtk_init_check(nullptr, nullptr)) return -1;
    // The log's place as a full path, resolved where applying resolves it.
    char16_t here[kMaxPath], log[kMaxPath], patch[kMaxPath];
    DirGetCurrent(here, kMaxPath);
    PathResolve(here, logPath.c_str(), log, kMaxPath);
    if (PathIsAbsolute(patchPath.c_str())) StrCopy(patch, patchPath.c_str(), kMaxPath);
    else PathResolve(here, patchPath.c_str(), patch, kMaxPath);
    // The full paths are for display; the worker is given both paths as the caller passed them.
    Build(patch, ShownPath(log));
    SetBusyCursor(window_, true);

    done_ = false;
    int applied = 0;
    // The queue has to be open before the loop runs: RunPosted takes nothing from a closed queue,
    // and the close button would then stay disabled.
    posted_.Open();
    BackgroundWork work([this](std::function<void()> task) { posted_.Post(std::move(task)); });
    work.Start(
        [patchPath, logPath] {
            WorkOutcome outcome;
            outcome.succeeded = ApplyPatchFile(patchPath.c_str(), logPath.c_str());
            return outcome;
        },
        [this](int permille) { gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Part("progress")), permille / 1000.0); },
        [&](const WorkOutcome& outcome) {
            // applied is a local of Run captured by reference. It is still alive here because the
            // loop cannot end before done_ is set.
            applied = outcome.succeeded;
            done_ = true;
            SetBusyCursor(window_, false);
            if (applied) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Part("progress")), 1.0);
            gtk_label_set_text(GTK_LABEL(Part("result")), applied ? "The patch was applied."
                                                                  : "The patch was not applied; the log says why.");
            GtkWidget* close = Part("close");
            gtk_widget_set_sensitive(close, TRUE);
            gtk_widget_grab_focus(close);
        });
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    // Waiting tasks are dropped before the widgets they may use are destroyed. An idle callback
    // still pending can run in the drain below and finds no tasks.
    posted_.Close();
    gtk_widget_destroy(window_);
    window_ = nullptr;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return applied;
}
