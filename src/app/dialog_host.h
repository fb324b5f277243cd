// What the main dialog needs from a window system, and what every host builds it from: the
// control ids, the layout of the dialog template in dialog units, the file-dialog record and its
// filters and flags. A host (Win32 or GTK) makes the real window; the controller (main_dialog.h)
// only ever talks to it through DialogHost, so that it is written once and tested with a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CQuillmend2Dlg;

// Command and control ids of the dialog template (resource 102).
enum DialogId : int {
    kIdOk = 1,  // the framework's OK command; the dialog has no OK action
    kIdCancel = 2,  // "Close", the Escape key and every other cancel command
    kIdTemplate = 102,
    kIdIcon = 128,
    kIdBrowseSource = 1002,
    kIdBrowseDestination = 1003,
    kIdBrowseDiff = 1004,
    kIdDestinationField = 1010,
    kIdSourceField = 1011,
    kIdDiffField = 1012,
    kIdCreatePatch = 1014,
    kIdUpdateDiff = 1015,
    // The controls below the template's.
    kIdDeltaPatch = 1016,   // check box: create a delta patch
    kIdProgress = 1017,     // progress bar, shown while an operation runs
    kIdStopWork = 1018,     // "Cancel", shown while an operation runs
    kIdResult = 1019,       // the result line of the last operation
    kIdOpenReport = 1020,   // "Open Report", shown when the last operation left a report
    kIdStatic = -1,  // a label without an id
};

enum class ControlKind : int { kLabel, kLabelRight, kDefaultButton, kButton, kField, kCheckBox, kProgress };

// One control of the template: x, y, width and height in dialog units.
struct DialogControl {
    int id;
    ControlKind kind;
    const char16_t* text;
    int x, y, width, height;
    int tabStop;
};

// The product's name, shown right-aligned in the title row.
inline constexpr char16_t kProductName[] = u"Quillmend";
inline constexpr char16_t kDialogCaption[] = u"Quillmend2";
inline constexpr int kDialogWidth = 217;  // dialog units
inline constexpr int kDialogHeight = 138;

// The controls in template order, which is also the tab order.
extern const DialogControl kDialogControls[];
extern const int kDialogControlCount;

// The controls added below the template's, which keep their places: the delta choice, the
// progress bar and its Cancel button, the result line and the button that opens the report.
// The window grows to kDialogFullHeight for them.
extern const DialogControl kWorkControls[];
extern const int kWorkControlCount;
inline constexpr int kDialogFullHeight = 186;  // dialog units

// Whether a control is shown only while an operation runs (the progress bar and its Cancel).
inline bool ShownOnlyWhileBusy(int id) { return id == kIdProgress || id == kIdStopWork; }

// The control of an id (of either table), or null.
const DialogControl* FindDialogControl(int id);

// Flags of the file dialogs, with the values of the Windows open-file-name structure.
enum FileDialogFlag : uint32_t {
    kOfnOverwritePrompt = 0x2,
    kOfnHideReadOnly = 0x4,
    kOfnPathMustExist = 0x800,
    kOfnFileMustExist = 0x1000,
    kOfnExplorer = 0x80000,
};
inline constexpr uint32_t kOpenFlags = kOfnExplorer | kOfnFileMustExist | kOfnPathMustExist | kOfnHideReadOnly;  // 0x81804
inline constexpr uint32_t kSaveFlags = kOfnExplorer | kOfnOverwritePrompt | kOfnHideReadOnly;  // 0x80006

// Filters: pairs of a description and a pattern, each NUL-terminated, the list ended by an
// empty text. The first pair is the one selected when a file dialog opens.
inline constexpr char16_t kCatalogFilter[] = u"Catalog Files (*.cat)\0*.cat\0All Files (*.*)\0*.*\0";
inline constexpr char16_t kDiffFilter[] = u"Diff Files (*.lst)\0*.lst\0All Files (*.*)\0*.*\0";
inline constexpr char16_t kPatchFilter[] = u"Patch Files (*.pat)\0*.pat\0All Files (*.*)\0*.*\0";

// The shared file-dialog record: the fields of the Windows open-file-name structure that the
// dialog sets. It is set up once when the dialog initialises; each file dialog then fills in the
// filter, the file buffer, the file-title buffer, the default extension and the flags.
struct FileDialogRecord {
    uint32_t structSize = 0;  // 88: the full structure on 32-bit Windows
    void* owner = nullptr;
    const char16_t* filter = nullptr;
    char16_t* file = nullptr;  // in: the name offered; out: the full path chosen
    uint32_t fileSize = 0;
    char16_t* fileTitle = nullptr;  // out: the chosen name without its folder
    uint32_t fileTitleSize = 0;
    const char16_t* initialDirectory = nullptr;  // a full path: where the dialog opens
    const char16_t* title = nullptr;             // what the dialog asks the user to choose
    uint32_t flags = 0;
    const char16_t* defaultExtension = nullptr;  // without the dot; null for none
};

// The window side of the main dialog.
class DialogHost {
public:
    virtual ~DialogHost() = default;

    // Makes the window from the template and runs it modally: calls dialog.OnInitDialog with the
    // window, routes commands to dialog.OnCommand and painting to dialog.OnPaint, and calls
    // dialog.DestroyWindow when the run ends, while the window still exists. Returns the result
    // given to EndDialog, or -1 when the window cannot be made.
    virtual int RunModal(CQuillmend2Dlg& dialog) = 0;
    // Ends the modal run with result.
    virtual void EndDialog(int result) = 0;

    // Sets the window's big and small icons to the application icon.
    virtual void SetIcons() = 0;
    // Sets the text of field id.
    virtual void SetFieldText(int id, const char16_t* text) = 0;
    // Repaints the window at once.
    virtual void Repaint() = 0;

    // The platform's file dialogs: nonzero when the user chose a file, which is then in
    // record.file as a full path; record.file is unchanged on cancel.
    virtual int GetOpenFileName(FileDialogRecord& record) = 0;
    virtual int GetSaveFileName(FileDialogRecord& record) = 0;

    // The text a field shows now (typed, pasted, dropped or set), as a path in the program's
    // form ("\" separators).
    virtual std::u16string GetFieldText(int id) = 0;
    // Whether check box id is checked.
    virtual int IsChecked(int id) = 0;

    // Runs task on the window's thread soon after; callable from any thread. Tasks still waiting
    // when the modal run ends are dropped.
    virtual void Post(std::function<void()> task) = 0;
    // While an operation runs: the progress bar and its Cancel button shown, the other buttons,
    // fields and the check box disabled, and the busy cursor over the window; all undone after.
    virtual void SetBusy(int busy) = 0;
    // The progress bar at permille thousandths.
    virtual void SetProgress(int permille) = 0;
    // The result line, and whether the "Open Report" button is shown.
    virtual void SetResult(const char16_t* text, int canOpenReport) = 0;
    // Opens a file in the desktop's viewer for it.
    virtual void OpenFile(const char16_t* path) = 0;

    // Painting while minimised: whether the window is minimised, its client size, the system's
    // icon size, and drawing the application icon at (x, y) after erasing the icon background.
    virtual int IsMinimized() { return 0; }
    virtual void GetClientSize(int* width, int* height) { *width = *height = 0; }
    virtual void GetIconSize(int* width, int* height) { *width = *height = 0; }
    virtual void DrawIcon(int /*x*/, int /*y*/) {}
};

// The default extension as a Windows save dialog adds it: when the last component of path has
// no extension, "." and extension are appended (if they fit in size units). A null or empty
// extension adds nothing. Returns 1 when it was added.
int AddDefaultExtension(char16_t* path, int size, const char16_t* extension);

// A seam for tests that show the real window: when the environment variable
// QUILLMEND_DIALOG_ANSWERS names a text file, the file dialogs are not shown; each takes the
// next line of that file instead, a path in the program's form (an empty line is a cancel). The
// lines are taken in order from the first; naming another file starts again at its first line.
// Returns -1 when the seam is off, 0 for a cancel (or no line left, or a line that does not fit in
// size units), 1 with the path in out. A size of zero or less leaves out untouched.
int TakeFileDialogAnswer(char16_t* out, int size);
