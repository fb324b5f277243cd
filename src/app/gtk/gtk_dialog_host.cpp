/*
 * Shows the main dialog in a GTK window and gives the shell's window-system interface access to
 * that window. RunModal builds the widgets from the shared control tables, lets the dialog
 * initialise, runs a main loop until EndDialog quits it, and then tears down in a fixed order.
 * Signal handlers turn clicks, Escape and a close request into OnCommand calls, and controls_
 * leads from an id back to its widget. The live window pointer and the flag that GTK has started
 * tell the window-system half what it may touch.
 */
#include "app/gtk/gtk_dialog_host.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/gtk/gtk_window_parts.h"
#include "app/main_dialog.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "framework/services.h"
#include "platform/platform.h"
#include "platform/utf8.h"

// The application icon as PNG bytes (generated from resources/quillmend.png at build time).
extern const unsigned char kAppIconPng[];
extern const unsigned int kAppIconPngSize;

namespace {

constexpr char kNoDisplay[] =
    "quillmend: no display to open the dialog on; use quillmend-cli to create patches without a window\n";

// The base units as Windows computes them for a dialog font: the average width of the 52
// letters and the height of a line.
DialogUnits MeasureUnits(GtkWidget* widget) {
    DialogUnits units;
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    // Dividing by 26, adding 1 and halving rounds the average of 52 letters to the nearest pixel:
    // a width of 364 gives 14, then 15 / 2 = 7, and 390 gives 15, then 16 / 2 = 8. A layout that
    // measures nothing leaves the starting values of DialogUnits.
    if (width > 0 && height > 0) {
        units.baseX = (width / 26 + 1) / 2;
        units.baseY = height;
    }
    return units;
}

// Compact buttons and fields, so that the controls keep the template's heights.
constexpr char kStyle[] =
    "#quillmend2 button { padding: 0 6px; min-height: 0; }\n"
    "#quillmend2 entry { padding: 0 4px; min-height: 0; }\n"
    "#quillmend2 progressbar progress, #quillmend2 progressbar trough { min-height: 8px; }\n";

// RunModal sets this once the window is built and clears it before destroying the window, so that
// an old handle no longer matches.
GtkWidget* g_liveWindow = nullptr;
bool g_gtkUp = false;  // gtk_init_check succeeded; GDK is never touched before

}  // namespace

// GTK matches patterns by case and Windows does not, so each ASCII letter becomes a class of both
// cases: "*.cat" gives "*.[cC][aA][tT]". "*.*" becomes "*" because on Windows it also matches
// names without a dot.
std::string CaseInsensitivePattern(const std::string& windowsPattern) {
    if (windowsPattern == "*.*") return "*";
    std::string out;
    for (char c : windowsPattern) {
        const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
        if (lower != upper) {
            out += '[';
            out += lower;
            out += upper;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

GtkDialogHost::~GtkDialogHost() {
    if (window_) gtk_widget_destroy(window_);
}

GtkWidget* GtkDialogHost::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Creates the widgets but leaves the window unshown, so that OnInitDialog can fill it first. The
// window must exist before AddControl runs, which sets the default button on it, and before the
// units are measured in its font.
void GtkDialogHost::Build() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, "quillmend2");
    gtk_window_set_title(GTK_WINDOW(window_), Utf16ToUtf8(kDialogCaption).c_str());
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);  // no system menu
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
    // The provider applies to the whole screen; the "#quillmend2" name in each selector, set on
    // the window above, confines the style to this dialog.
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    const DialogUnits units = MeasureUnits(window_);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, units.X(kDialogWidth), units.Y(kDialogFullHeight));
    gtk_container_add(GTK_CONTAINER(window_), fixed);

    GList* focusChain = nullptr;
    controls_.clear();
    for (int i = 0; i < kDialogControlCount; ++i) {
        GtkWidget* widget = AddControl(fixed, kDialogControls[i], units);
        if (kDialogControls[i].tabStop) focusChain = g_list_append(focusChain, widget);
    }
    for (int i = 0; i < kWorkControlCount; ++i) {
        GtkWidget* widget = AddControl(fixed, kWorkControls[i], units);
        if (kWorkControls[i].tabStop) focusChain = g_list_append(focusChain, widget);
    }
    // Tab moves through the template's tab stops in template order, not by position.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(fixed), focusChain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(focusChain);

    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    gtk_widget_show_all(fixed);
    for (int i = 0; i < kWorkControlCount; ++i)
        if (ShownOnlyWhileBusy(kWorkControls[i].id) || kWorkControls[i].id == kIdOpenReport)
            gtk_widget_hide(Control(kWorkControls[i].id));
    // Realizing creates the GDK window before the first show, so that a cursor set during
    // OnInitDialog has something to act on.
    gtk_widget_realize(window_);
}

// Makes the widget for one table row, wires its signals and places it in fixed, which then owns
// it. The pointers kept in controls_ are borrowed, so the map must be cleared when the window
// goes.
GtkWidget* GtkDialogHost::AddControl(GtkWidget* fixed, const DialogControl& c, const DialogUnits& units) {
    const std::string text = Utf16ToUtf8(c.text);
    GtkWidget* widget = nullptr;
    switch (c.kind) {
        case ControlKind::kLabel:
        case ControlKind::kLabelRight:
            widget = gtk_label_new(text.c_str());
            gtk_label_set_xalign(GTK_LABEL(widget), c.kind == ControlKind::kLabelRight ? 1.0f : 0.0f);
            gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
            if (c.id == kIdResult) {
                // Two lines at most in the room below the bar; the whole text is its tooltip.
                gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
                gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
                gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
                gtk_label_set_lines(GTK_LABEL(widget), 2);
                gtk_label_set_max_width_chars(GTK_LABEL(widget), 1);
                gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
            }
            break;
        case ControlKind::kDefaultButton:
        case ControlKind::kButton:
        case ControlKind::kCheckBox:
            widget = c.kind == ControlKind::kCheckBox ? gtk_check_button_new_with_label(text.c_str())
                                                      : gtk_button_new_with_label(text.c_str());
            // OnClicked reads this id back, which lets one handler serve all the buttons. The
            // check box gets no handler, since IsChecked reads its state when it is wanted.
            g_object_set_data(G_OBJECT(widget), "quillmend-id", GINT_TO_POINTER(c.id));
            if (c.kind != ControlKind::kCheckBox) g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), this);
            if (c.kind == ControlKind::kDefaultButton) {
                gtk_widget_set_can_default(widget, TRUE);
                gtk_window_set_default(GTK_WINDOW(window_), widget);
            }
            break;
        case ControlKind::kField: {
            widget = gtk_entry_new();
            // Enter in a field presses the default button, which the template makes Close.
            gtk_entry_set_activates_default(GTK_ENTRY(widget), TRUE);
            gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
            // A catalog dropped from a file manager puts its path into the field.
            static const GtkTargetEntry kUris[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
            gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, kUris, 1, GDK_ACTION_COPY);
            g_signal_connect(widget, "drag-data-received", G_CALLBACK(OnDrop), nullptr);
            break;
        }
        case ControlKind::kProgress:
            widget = gtk_progress_bar_new();
            break;
    }
    // The static labels share one id and would overwrite each other in the map; without an entry
    // they are also left alone by SetBusy.
    if (c.id != kIdStatic) {
        gtk_widget_set_name(widget, std::to_string(c.id).c_str());
        controls_[c.id] = widget;
    }
    gtk_widget_set_size_request(widget, units.X(c.width), units.Y(c.height));
    gtk_fixed_put(GTK_FIXED(fixed), widget, units.X(c.x), units.Y(c.y));
    return widget;
}

std::string FirstDroppedFile(const char* const* uris) {
    if (!uris || !uris[0]) return std::string();
    gchar* file = g_filename_from_uri(uris[0], nullptr, nullptr);
    std::string path = file ? file : "";
    g_free(file);
    return path;
}

void GtkDialogHost::OnDrop(GtkWidget* field, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer) {
    gchar** uris = gtk_selection_data_get_uris(data);
    const std::string path = FirstDroppedFile(uris);
    g_strfreev(uris);
    // The path goes in with the system's separators, and GetFieldText converts it when the field
    // is read. A drop without a usable file leaves the text alone.
    if (!path.empty()) gtk_entry_set_text(GTK_ENTRY(field), path.c_str());
    gtk_drag_finish(context, !path.empty(), FALSE, time);
}

// Runs one dialog from build to teardown. OnInitDialog comes after posted_ is open and the live
// window is set, because initialising may already post tasks or change the cursor.
int GtkDialogHost::RunModal(CQuillmend2Dlg& dialog) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs(kNoDisplay, stderr);
        return -1;
    }
    g_gtkUp = true;
    g_nMonitors = PlatMonitorCount();  // the display is open only now
    dialog_ = &dialog;
    result_ = 0;
    Build();
    posted_.Open();
    SetGtkLiveWindow(window_);
    dialog.OnInitDialog(window_);
    // The focus starts on the first tab stop.
    for (int i = 0; i < kDialogControlCount; ++i) {
        if (kDialogControls[i].tabStop) {
            gtk_widget_grab_focus(Control(kDialogControls[i].id));
            break;
        }
    }
    gtk_widget_show(window_);
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;

    // The dialog lets go while its window still exists. Then posted_ is closed and the live
    // pointer cleared before the widgets are destroyed, so that neither a task nor a window-system
    // call reaches a dead widget.
    dialog.DestroyWindow();
    posted_.Close();
    SetGtkLiveWindow(nullptr);
    gtk_widget_destroy(window_);
    window_ = nullptr;
    controls_.clear();
    dialog_ = nullptr;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);  // let the window go away
    return result_;
}

void GtkDialogHost::EndDialog(int result) {
    result_ = result;
    if (loop_) g_main_loop_quit(loop_);
}

void GtkDialogHost::SetIcons() {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    // The loader owns the pixbuf it returns, so icon stays valid until the loader is released at
    // the end and is not released itself. The scaled copy is ours, and the window takes its own
    // references to both.
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, kAppIconPng, kAppIconPngSize, nullptr) && gdk_pixbuf_loader_close(loader, nullptr))
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon && window_) {
        GdkPixbuf* small = gdk_pixbuf_scale_simple(icon, 16, 16, GDK_INTERP_BILINEAR);
        GList* icons = g_list_append(nullptr, icon);
        if (small) icons = g_list_append(icons, small);
        gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
        g_list_free(icons);
        if (small) g_object_unref(small);
    }
    g_object_unref(loader);
}

void GtkDialogHost::SetFieldText(int id, const char16_t* text) {
    GtkWidget* field = Control(id);
    if (!field || !GTK_IS_ENTRY(field)) return;
    // Paths are shown as the system writes them ("/"); the settings keep the program's form.
    gtk_entry_set_text(GTK_ENTRY(field), ShownPath(text).c_str());
}

void GtkDialogHost::Repaint() {
    if (window_) gtk_widget_queue_draw(window_);
}

std::u16string GtkDialogHost::GetFieldText(int id) {
    GtkWidget* field = Control(id);
    if (!field || !GTK_IS_ENTRY(field)) return std::u16string();
    return ProgramPath(gtk_entry_get_text(GTK_ENTRY(field)));
}

int GtkDialogHost::IsChecked(int id) {
    GtkWidget* box = Control(id);
    return box && GTK_IS_TOGGLE_BUTTON(box) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)) ? 1 : 0;
}

void GtkDialogHost::Post(std::function<void()> task) { posted_.Post(std::move(task)); }

void GtkDialogHost::SetBusy(int busy) {
    if (!window_) return;
    // Close is disabled with the rest while busy, but Escape and a close request still send
    // kIdCancel, as they do not go through the button. The result line stays sensitive, so its
    // text is not greyed and can be selected.
    for (const auto& [id, widget] : controls_) {
        if (ShownOnlyWhileBusy(id)) gtk_widget_set_visible(widget, busy != 0);
        else if (id != kIdResult) gtk_widget_set_sensitive(widget, busy == 0);
    }
    // This follows the loop because a hidden button cannot take the focus, and the widget that had
    // it may just have been disabled.
    if (busy) gtk_widget_grab_focus(Control(kIdStopWork));
    SetBusyCursor(window_, busy != 0);
}

void GtkDialogHost::SetProgress(int permille) {
    if (GtkWidget* bar = Control(kIdProgress)) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), permille / 1000.0);
}

void GtkDialogHost::SetResult(const char16_t* text, int canOpenReport) {
    if (GtkWidget* line = Control(kIdResult)) {
        const std::string shown = Utf16ToUtf8(text);
        gtk_label_set_text(GTK_LABEL(line), shown.c_str());
        gtk_widget_set_tooltip_text(line, shown.empty() ? nullptr : shown.c_str());
    }
    if (GtkWidget* open = Control(kIdOpenReport)) gtk_widget_set_visible(open, canOpenReport != 0);
}

void GtkDialogHost::OpenFile(const char16_t* path) {
    // The URI needs an absolute path: a relative one gives null, and then nothing is opened.
    gchar* uri = g_filename_to_uri(NativePath(path).c_str(), nullptr, nullptr);
    if (uri) gtk_show_uri_on_window(window_ ? GTK_WINDOW(window_) : nullptr, uri, GDK_CURRENT_TIME, nullptr);
    g_free(uri);
}

void GtkDialogHost::OnClicked(GtkWidget* button, gpointer self) {
    auto* host = static_cast<GtkDialogHost*>(self);
    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "quillmend-id"));
    if (host->dialog_) host->dialog_->OnCommand(static_cast<uintptr_t>(id), 0);
}

gboolean GtkDialogHost::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* host = static_cast<GtkDialogHost*>(self);
    // This handler runs before the window's own key handling. FALSE lets other keys, Tab and Enter
    // among them, go on to it; TRUE stops Escape here.
    if (event->keyval != GDK_KEY_Escape || !host->dialog_) return FALSE;
    host->dialog_->OnCommand(kIdCancel, 0);  // Escape is the cancel command
    return TRUE;
}

gboolean GtkDialogHost::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* host = static_cast<GtkDialogHost*>(self);
    if (host->dialog_) host->dialog_->OnCommand(kIdCancel, 0);
    return TRUE;  // the window is destroyed when the run ends
}

// Serves both opening and saving. The path is gathered in chosen and copied to record.file near
// the end, so each early return of 0 leaves the record as it was. A scripted answer replaces the
// chooser and brings no overwrite question.
int GtkDialogHost::RunFileDialog(FileDialogRecord& record, bool save) {
    if (!record.file || record.fileSize == 0) return 0;
    const int size = static_cast<int>(record.fileSize);
    std::vector<char16_t> chosen(size, u'\0');

    const int answered = TakeFileDialogAnswer(chosen.data(), size);
    if (answered == 0) return 0;
    if (answered < 0) {
        // The real chooser; a save that lacks its extension gets the default one, and a name that
        // exists only with it is confirmed here (the chooser confirmed the name as typed).
        std::u16string offered = record.file;
        // Each round shows a fresh chooser. The loop ends with a return of 0 on cancel or with a
        // path in chosen, and goes round again when the user declines to replace an existing file.
        for (;;) {
            GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
                record.title ? Utf16ToUtf8(record.title).c_str() : save ? "Save As" : "Open", window_ ? GTK_WINDOW(window_) : nullptr,
                save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
            GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
            gtk_file_chooser_set_do_overwrite_confirmation(files, (record.flags & kOfnOverwritePrompt) != 0);
            // p moves one description and pattern pair at a time until it meets the empty text. In
            // kCatalogFilter the first description has 21 units, so its pattern starts at 22; that
            // has 5, so the next description starts at 28.
            for (const char16_t* p = record.filter; p && *p;) {
                const char16_t* pattern = p + StrLength(p) + 1;
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, Utf16ToUtf8(p).c_str());
                std::string patterns = Utf16ToUtf8(pattern);
                // Splits a pattern list at ";": "*.cat;*.lst" gives the ranges 0 to 5 and 6 to 11,
                // after which start is 12 and the loop ends. Empty pieces are skipped.
                for (size_t start = 0; start <= patterns.size();) {
                    size_t end = patterns.find(';', start);
                    if (end == std::string::npos) end = patterns.size();
                    if (end > start) gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(patterns.substr(start, end - start)).c_str());
                    start = end + 1;
                }
                gtk_file_chooser_add_filter(files, filter);
                if (p == record.filter) gtk_file_chooser_set_filter(files, filter);
                p = pattern + StrLength(pattern) + 1;
            }
            const std::string initial = NativePath(record.initialDirectory ? record.initialDirectory : u".\\");
            gtk_file_chooser_set_current_folder(files, initial.c_str());
            if (!offered.empty()) {
                // Set after the initial directory, so the folder of an offered name wins. Keeping
                // the separator makes "\spring.pat" give the folder "\" and not an empty one. When
                // opening, the folder is used but not the name.
                const size_t slash = offered.rfind(u'\\');
                if (slash != std::u16string::npos)
                    gtk_file_chooser_set_current_folder(files, NativePath(offered.substr(0, slash + 1)).c_str());
                const std::u16string name = slash == std::u16string::npos ? offered : offered.substr(slash + 1);
                if (save) gtk_file_chooser_set_current_name(files, Utf16ToUtf8(name.c_str()).c_str());
            }
            const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
            gchar* filename = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(files) : nullptr;
            g_object_unref(chooser);
            if (!filename) return 0;
            const std::u16string path = ProgramPath(filename);
            g_free(filename);
            if (static_cast<int>(path.size()) >= size) return 0;  // does not fit the buffer
            StrCopy(chosen.data(), path.c_str(), size);
            if (!save || !AddDefaultExtension(chosen.data(), size, record.defaultExtension)) break;
            const std::string full = NativePath(chosen.data());
            // Typing "spring" with the default "pat" yields "spring.pat", a name the chooser did
            // not check; if that file exists, the question is put here.
            if (!(record.flags & kOfnOverwritePrompt) || !g_file_test(full.c_str(), G_FILE_TEST_EXISTS)) break;
            gchar* name = g_path_get_basename(full.c_str());
            GtkWidget* ask = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL,
                                                    GTK_MESSAGE_WARNING, GTK_BUTTONS_YES_NO,
                                                    "%s already exists.\nDo you want to replace it?", name);
            g_free(name);
            gtk_window_set_title(GTK_WINDOW(ask), "Confirm Save As");
            const gint replace = gtk_dialog_run(GTK_DIALOG(ask));
            gtk_widget_destroy(ask);
            if (replace == GTK_RESPONSE_YES) break;
            // Any answer but Yes counts as No, closing the box included. The offered name now has
            // its extension, so if the user keeps it, the chooser itself does the asking next
            // time.
            offered = chosen.data();  // asked again, with the name offered
        }
    } else if (save) {
        AddDefaultExtension(chosen.data(), size, record.defaultExtension);
    }
    StrCopy(record.file, chosen.data(), size);
    if (record.fileTitle && record.fileTitleSize > 0) {
        const char16_t* name = record.file;
        for (const char16_t* p = record.file; *p; ++p)
            if (*p == u'\\') name = p + 1;
        StrCopy(record.fileTitle, name, static_cast<int>(record.fileTitleSize));
    }
    return 1;
}

// GTK may not be started yet when its window system is installed; until then the guards in
// GtkWindows make its calls answer as for no window. The destructor puts the earlier window system
// back, so nested hosts must be destroyed in reverse order.
GtkAppHost::GtkAppHost() {
    previous_ = SetAppWindowSystem(GtkWindowSystem());
    PlatSetMonitorCounter(CountGtkMonitors);
}

GtkAppHost::~GtkAppHost() {
    PlatSetMonitorCounter(nullptr);
    SetAppWindowSystem(previous_);
}

std::unique_ptr<MainDialog> GtkAppHost::CreateMainDialog() { return std::make_unique<CQuillmend2Dlg>(dialogHost_); }

void SetGtkLiveWindow(GtkWidget* window) { g_liveWindow = window; }

// ---- The shell's window system ----

namespace {

// Serves the shell's calls on the dialog's window. A handle is compared with g_liveWindow before
// it is cast, so a null, foreign or outdated pointer is ignored and not read.
class GtkWindows : public appWindowSystem {
public:
    // Looks at the next event without removing it; DispatchTaken then handles it. The peeked event
    // is a copy that must be freed. With no GDK event waiting, what is pending is another source
    // such as a timer, reported as id 0.
    int TakeMessage(void* window, uint32_t* id, uintptr_t* wParam, uintptr_t* lParam, int* isQuit) override {
        if (!Up() || (window && !Live(window)) || !gtk_events_pending()) return 0;
        GdkEvent* next = gdk_event_peek();
        *id = next ? static_cast<uint32_t>(next->type) : 0;
        *wParam = *lParam = 0;
        *isQuit = 0;
        if (next) gdk_event_free(next);
        return 1;
    }
    void DispatchTaken() override {
        if (Up()) gtk_main_iteration_do(FALSE);
    }
    void* ForegroundWindow() override {
        if (!Up()) return nullptr;
        void* active = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* w = all; w; w = w->next)
            if (gtk_window_is_active(GTK_WINDOW(w->data))) active = w->data;
        g_list_free(all);
        return active;
    }
    void MakeForeground(void* window) override {
        if (Live(window)) gtk_window_present(GTK_WINDOW(window));
    }
    void ShowWindow(void* window, int mode) override {
        if (!Live(window)) return;
        GtkWindow* w = GTK_WINDOW(window);
        if (mode == kShowMinimized) {
            gtk_window_iconify(w);
            return;
        }
        gtk_widget_show(GTK_WIDGET(w));
        gtk_window_deiconify(w);
        if (mode == kShowMaximized) gtk_window_maximize(w);
        else gtk_window_unmaximize(w);
    }
    void Repaint(void* window) override {
        if (Live(window)) gtk_widget_queue_draw(GTK_WIDGET(window));
    }
    void PlaceWindow(void* window, int x, int y, int width, int height) override {
        if (!Live(window)) return;
        GtkWindow* w = GTK_WINDOW(window);
        gtk_window_set_keep_above(w, TRUE);
        gtk_window_move(w, x, y);
        gtk_window_resize(w, width > 0 ? width : 1, height > 0 ? height : 1);
        gtk_widget_show(GTK_WIDGET(w));
    }
    int GetWindowRect(void* window, AppRect* rect) override {
        if (!Live(window)) return 0;
        // The GDK window is missing until the widget is realized. The extents include the window
        // manager's frame, and right and bottom lie one past the last pixel: left 100 and width
        // 400 give right 500.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        if (!gdk) return 0;
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        rect->left = frame.x;
        rect->top = frame.y;
        rect->right = frame.x + frame.width;
        rect->bottom = frame.y + frame.height;
        return 1;
    }
    void GetScreenSize(int* width, int* height) override {
        *width = *height = 0;
        if (!Up()) return;
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        if (!primary) primary = gdk_display_get_monitor(display, 0);
        if (!primary) return;
        GdkRectangle geometry;
        gdk_monitor_get_geometry(primary, &geometry);
        // GDK reports the geometry in scaled units: 1920 by 1080 at a scale of 2 becomes 3840 by
        // 2160 pixels.
        const int scale = gdk_monitor_get_scale_factor(primary);
        *width = geometry.width * scale;
        *height = geometry.height * scale;
    }
    void* CurrentCursor() override {
        if (!g_liveWindow || !Up()) return nullptr;
        GdkWindow* gdk = gtk_widget_get_window(g_liveWindow);
        return gdk ? gdk_window_get_cursor(gdk) : nullptr;
    }
    void SelectCursor(void* cursor) override {
        selected_ = static_cast<GdkCursor*>(cursor);
        Apply();
    }
    int ShowCursor(int show) override {
        // Shows and hides are counted, so two hides take two shows to undo: from 0 to -1 and -2,
        // then back through -1 to 0, where the cursor returns.
        counter_ += show ? 1 : -1;
        Apply();
        return counter_;
    }

private:
    static bool Up() { return g_gtkUp && gdk_display_get_default() != nullptr; }
    static bool Live(void* window) { return window && window == g_liveWindow && Up(); }
    // The cursor over the dialog: the selected one while the display counter is at least 0 (none
    // selected: the default arrow), a blank one below.
    void Apply() {
        if (!g_liveWindow || !Up()) return;
        GdkWindow* gdk = gtk_widget_get_window(g_liveWindow);
        if (!gdk) return;
        if (counter_ >= 0) {
            gdk_window_set_cursor(gdk, selected_);
        } else {
            GdkCursor* blank = gdk_cursor_new_for_display(gdk_window_get_display(gdk), GDK_BLANK_CURSOR);
            gdk_window_set_cursor(gdk, blank);
            if (blank) g_object_unref(blank);
        }
    }

    // Both values outlast a modal run, since the one GtkWindows object is static; a change made
    // without a window takes effect at the next cursor call that finds one.
    GdkCursor* selected_ = nullptr;
    int counter_ = 0;
};

GtkWindows g_gtkWindows;

}  // namespace

appWindowSystem* GtkWindowSystem() { return &g_gtkWindows; }

int CountGtkMonitors() {
    // Gives 0 before GTK is up, which is why RunModal counts the monitors again once the display
    // is open.
    GdkDisplay* display = g_gtkUp ? gdk_display_get_default() : nullptr;
    return display ? gdk_display_get_n_monitors(display) : 0;
}
