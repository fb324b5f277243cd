// The content author's dialog: pick a source catalog, a destination catalog and a diff list,
// then create a patch or only rewrite the diff list. The chosen files and the folders they were
// chosen in are kept in section "Quillmend" of g_pOptionFile: read once when the dialog
// initialises, written once when it is destroyed.
//
// The controller is written once for every platform; the window itself belongs to a DialogHost.
// Creating a patch and updating the diff list run off the window's thread (BackgroundWork); the
// dialog never changes the process's current directory: every path it hands on is a full one.
#pragma once

#include <cstdint>

#include "app/background_work.h"
#include "app/dialog_host.h"
#include "app/run_modes.h"
#include "foundation/strings.h"

// The dialog's settings: seven with a key of the same name in the option file, and the current
// directory when the dialog initialised, which is never stored.
struct DialogSettings {
    char16_t SrcDirectory[kMaxPath];   // where the source catalog was last chosen
    char16_t DstDirectory[kMaxPath];   // where the destination catalog was last chosen
    char16_t OutDirectory[kMaxPath];   // where the patch file was last chosen
    char16_t SrcFilename[kMaxPath];    // source catalog
    char16_t DstFilename[kMaxPath];    // destination catalog
    char16_t PatchFilename[kMaxPath];  // patch file
    char16_t DiffFilename[kMaxPath];   // diff list
    char16_t startDirectory[kMaxPath];
};

extern DialogSettings g_dialogSettings;

class CQuillmend2Dlg : public MainDialog {
public:
    explicit CQuillmend2Dlg(DialogHost& host);

    // Runs the dialog through the host; the host's result (-1: no window).
    int DoModal() override;

    // ---- Called by the host ----

    // The window was made: icons, g_hWnd and AttachMainWindow, the file-dialog record, the start
    // directory, the settings read (and the option file saved), the fields filled. True: the
    // host puts the focus on the first tab stop.
    int OnInitDialog(void* window);

    // A command: the low 16 bits of wParam are the id, the high 16 bits the notification. The OK
    // command (1) is ignored and reported as not handled; button clicks and the cancel command
    // run their handlers. 1 when handled.
    int OnCommand(uintptr_t wParam, intptr_t lParam);

    // The modal run ended: a running operation stopped and waited for, the fields read, the
    // seven settings set and the option file saved.
    int DestroyWindow();

    // Paints the icon centred while the window is minimised; 0 when the host paints as usual.
    int OnPaint();

    // ---- Handlers and helpers ----

    void OnBrowseSource();       // 1002
    void OnBrowseDestination();  // 1003
    void OnBrowseDiff();         // 1004
    void OnCreatePatch();        // 1014
    void OnUpdateDiff();         // 1015
    void OnCancel();             // 2: ends the dialog; while an operation runs, stops it instead
    void OnStopWork();           // 1018
    void OnOpenReport();         // 1020

    // Whether a patch is being created or a diff list updated.
    int IsBusy() const { return work_.IsRunning(); }
    // The report the last operation left, or empty.
    const char16_t* reportPath() const { return reportPath_; }

    // Copies the three file settings into the field values.
    void RefreshFields();
    // The data exchange: the field values to the fields.
    void TransferToFields();
    // The other way: what the fields show (typed, pasted or dropped) into the three file
    // settings, before every button's work and when the dialog closes.
    void ReadFields();

    // Where a file dialog opens: folder as a full path (a relative one is taken from the start
    // directory). The dialog never changes the process's current directory.
    void SetChooserFolder(const char16_t* folder, const char16_t* title);

    // The platform's open dialog with the open flags and no default extension, in the folder and
    // with the title SetChooserFolder gave; nonzero when a file was chosen, which is then in file
    // as a full path.
    int BrowseForOpen(void* owner, char16_t* file, char16_t* fileTitle, const char16_t* filter);
    // The platform's save dialog with the save flags and defaultExtension.
    int BrowseForSave(void* owner, char16_t* file, char16_t* fileTitle, const char16_t* filter,
                      const char16_t* defaultExtension);

    // The values bound to the fields, for inspection.
    const char16_t* sourceValue() const { return sourceValue_; }
    const char16_t* destinationValue() const { return destinationValue_; }
    const char16_t* diffValue() const { return diffValue_; }
    const FileDialogRecord& fileDialogRecord() const { return record_; }

private:
    // Fills the file dialogs' record for one dialog.
    void FillRecord(void* owner, char16_t* file, char16_t* fileTitle, const char16_t* filter,
                    const char16_t* defaultExtension, uint32_t flags);
    // Browses for a catalog into setting file; on a choice its folder goes to directory.
    void BrowseCatalog(char16_t* file, char16_t* directory, const char16_t* title);

    // Runs task off the window's thread with the progress bar shown; its outcome becomes the
    // result line.
    void StartWork(BackgroundWork::Task task);

    DialogHost& host_;
    BackgroundWork work_{[this](std::function<void()> task) { host_.Post(std::move(task)); }};
    char16_t reportPath_[kMaxPath] = {};
    char16_t sourceValue_[kMaxPath] = {};
    char16_t destinationValue_[kMaxPath] = {};
    char16_t diffValue_[kMaxPath] = {};
    FileDialogRecord record_;
    char16_t chooserFolder_[kMaxPath] = {};  // the record's initial directory
    char16_t fileTitle_[kMaxPath] = {};  // scratch: the file dialogs' title buffer, never read
};
