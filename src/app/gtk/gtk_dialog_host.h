// The main dialog on Linux: GTK 3 through its C API. The window is laid out from the same
// template as the Windows dialog (dialog units scaled by the font's base units), with the work
// controls below; the three fields are editable and take catalogs dropped on them, and the file
// dialogs are GtkFileChooserNative with case-insensitive filters.
// GTK is initialised only when the dialog is about to run, so the patch and log-header modes
// never need a display.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_host.h"
#include "app/gtk/gtk_patch_window.h"
#include "app/gtk/gtk_task_queue.h"
#include "app/run_modes.h"
#include "framework/application_shell.h"

// The pixel size of a length in dialog units, from the font's base units.
struct DialogUnits {
    int baseX = 6, baseY = 13;
    int X(int units) const { return (units * baseX + 2) / 4; }
    int Y(int units) const { return (units * baseY + 4) / 8; }
};

class GtkDialogHost : public DialogHost {
public:
    GtkDialogHost() = default;
    GtkDialogHost(const GtkDialogHost&) = delete;
    GtkDialogHost& operator=(const GtkDialogHost&) = delete;
    ~GtkDialogHost() override;

    // Without a display: one line on stderr naming quillmend-cli, and -1.
    int RunModal(CQuillmend2Dlg& dialog) override;
    void EndDialog(int result) override;
    void SetIcons() override;
    void SetFieldText(int id, const char16_t* text) override;
    void Repaint() override;
    std::u16string GetFieldText(int id) override;
    int IsChecked(int id) override;
    void Post(std::function<void()> task) override;
    void SetBusy(int busy) override;
    void SetProgress(int permille) override;
    void SetResult(const char16_t* text, int canOpenReport) override;
    void OpenFile(const char16_t* path) override;
    int GetOpenFileName(FileDialogRecord& record) override { return RunFileDialog(record, false); }
    int GetSaveFileName(FileDialogRecord& record) override { return RunFileDialog(record, true); }

    // The dialog's window while it runs, else null; the widget of a control id, else null.
    GtkWidget* window() const { return window_; }
    GtkWidget* Control(int id) const;

private:
    void Build();
    int RunFileDialog(FileDialogRecord& record, bool save);
    static void OnClicked(GtkWidget* button, gpointer self);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static void OnDrop(GtkWidget* field, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                       guint time, gpointer);
    GtkWidget* AddControl(GtkWidget* fixed, const DialogControl& c, const DialogUnits& units);

    CQuillmend2Dlg* dialog_ = nullptr;
    GtkWidget* window_ = nullptr;
    std::map<int, GtkWidget*> controls_;
    GMainLoop* loop_ = nullptr;
    int result_ = 0;
    GtkTaskQueue posted_;
};

// The local file the first of a drop's URIs names ("file:///a%20b.cat" -> "/a b.cat"); empty when
// there is none.
std::string FirstDroppedFile(const char* const* uris);

// The start-up's side of the GTK host: makes the main dialog on a GtkDialogHost and gives the
// application shell the GTK window system.
class GtkAppHost : public AppHost {
public:
    GtkAppHost();
    ~GtkAppHost() override;
    std::unique_ptr<MainDialog> CreateMainDialog() override;
    int ApplyPatchInWindow(const std::u16string& patchPath, const std::u16string& logPath) override {
        return patchWindow_.Run(patchPath, logPath);
    }
    GtkDialogHost& dialogHost() { return dialogHost_; }
    GtkPatchWindow& patchWindow() { return patchWindow_; }

private:
    GtkDialogHost dialogHost_;
    GtkPatchWindow patchWindow_;
    appWindowSystem* previous_ = nullptr;
};

// The filter pattern as GTK needs it: ASCII letters match either case ("*.cat" ->
// "*.[cC][aA][tT]") and "*.*" matches every name, as it does on Windows.
std::string CaseInsensitivePattern(const std::string& windowsPattern);

// The shell's window system on GTK/GDK: it acts only on the dialog's live window (any other
// handle, such as the window of a dialog that has ended, is refused) and only while GTK is up.
appWindowSystem* GtkWindowSystem();

// The live dialog window the window system acts on (null: none).
void SetGtkLiveWindow(GtkWidget* window);

// The monitors GDK sees; 0 while GTK is not initialised.
int CountGtkMonitors();
