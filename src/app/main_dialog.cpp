/*
 * Holds the main dialog's behaviour, with everything visible done through a DialogHost.
 * OnInitDialog loads the settings into g_dialogSettings and fills the fields; DestroyWindow reads
 * the fields back and saves. Commands enter through OnCommand, which turns away new operations
 * while one runs and brings the settings up to date before calling a handler. The handlers that
 * create a patch or a diff list ask for a file, make the names full paths and give StartWork a
 * task with its own copies, whose outcome comes back as a result line and perhaps a report path.
 */
#include "app/main_dialog.h"

#include <string>
#include <utility>

#include "app/quillmend_app.h"
#include "foundation/directories.h"
#include "foundation/paths.h"
#include "framework/services.h"
#include "options/option_ini_file.h"
#include "patch/diff_update.h"
#include "patch/patch_create.h"
#include "patch/patch_progress.h"

// The fields, the file dialogs and the option file all work on these buffers, and kSettings points
// into them. Background tasks get copies instead, so the user's next edit cannot change a running
// operation.
DialogSettings g_dialogSettings = {};

namespace {

constexpr char16_t kSection[] = u"Quillmend";

// The seven settings in the order they are read and written; a folder defaults to the start
// directory, a file to the empty text.
struct SettingSlot {
    const char16_t* key;
    // Must have room for kMaxPath units, the size OnInitDialog passes when it fills the buffer.
    char16_t* field;
    bool isFolder;
};

// Loading and saving both loop over this table, so a setting added here takes part in both.
const SettingSlot kSettings[] = {
    {u"SrcDirectory", g_dialogSettings.SrcDirectory, true},
    {u"DstDirectory", g_dialogSettings.DstDirectory, true},
    {u"OutDirectory", g_dialogSettings.OutDirectory, true},
    {u"SrcFilename", g_dialogSettings.SrcFilename, false},
    {u"DstFilename", g_dialogSettings.DstFilename, false},
    {u"PatchFilename", g_dialogSettings.PatchFilename, false},
    {u"DiffFilename", g_dialogSettings.DiffFilename, false},
};

// path as a full path: as it is when it is empty or absolute, otherwise taken from base.
void FullPath(const char16_t* base, const char16_t* path, char16_t* out) {
    // out needs room for kMaxPath units. An unset diff name goes through as empty text, so it does
    // not turn into the name of a folder.
    if (StrIsEmpty(path) || PathIsAbsolute(path)) StrCopy(out, path, kMaxPath);
    else PathResolve(base, path, out, kMaxPath);
}

// An ASCII text as UTF-16.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The file name of a path, for the result line.
std::u16string NameOf(const std::u16string& path) {
    // Only the program's own separator counts: "C:\out\mod.pat" gives "mod.pat", and a text
    // without a backslash comes back whole.
    const size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Creates the patch and says how it went.
WorkOutcome CreatePatch(const std::u16string& source, const std::u16string& destination, const std::u16string& patch,
                        const std::u16string& diff, const PatchCreateOptions& options) {
    PatchCreateOutcome created;
    WorkOutcome outcome;
    outcome.succeeded = CreatePatchFile(source.c_str(), destination.c_str(), patch.c_str(), diff.c_str(), options,
                                        &created);
    char16_t report[kMaxPath];
    // The report is looked for under the patch's name with another extension, "mod.out" for
    // "mod.pat".
    PathReplaceExt(patch.c_str(), u".out", report, kMaxPath);
    // A failed run leaves the report of an earlier one, which is not this run's account.
    if (outcome.succeeded && GetDiskFileLength(report) >= 0) outcome.reportPath = report;
    if (outcome.succeeded) {
        // A delta patch of 1200 bytes reads "Patch created: mod.pat, 1200 bytes (delta); report
        // mod.out."
        outcome.line = u"Patch created: " + NameOf(patch) + u", " +
                       Widen(std::to_string(GetDiskFileLength(patch.c_str()))) + u" bytes" +
                       (options.delta ? u" (delta)" : u"") + u"; report " + NameOf(report) + u".";
        // A diff list that failed is mentioned but does not turn a created patch into a failure;
        // one that was not asked for adds nothing.
        if (created.diffList == DiffListResult::kWritten) outcome.line += u" Diff list " + NameOf(diff) + u" written.";
        else if (created.diffList != DiffListResult::kNotAsked) outcome.line += u" The diff list was not written.";
    } else if (PatchCancelRequested()) {
        // Success was tested first, so a stop requested too late to matter still reports the
        // created patch.
        outcome.stopped = 1;
        outcome.line = u"Stopped: no patch was written.";
    } else {
        outcome.line = u"Patch not created: " + (created.failure.empty() ? u"see the report" : created.failure) + u".";
    }
    return outcome;
}

// Rewrites the diff list and says how it went.
WorkOutcome UpdateDiffList(const std::u16string& source, const std::u16string& destination,
                           const std::u16string& diff) {
    // Two answers come back from UpdateDiffFile: its return value, and in list whether the file
    // was written. The line claims success only when both say so.
    DiffListResult list = DiffListResult::kNotAsked;
    WorkOutcome outcome;
    outcome.succeeded = UpdateDiffFile(source.c_str(), destination.c_str(), diff.c_str(), &list);
    if (outcome.succeeded && list == DiffListResult::kWritten) {
        outcome.line = u"Diff list written: " + NameOf(diff) + u".";
    } else if (PatchCancelRequested()) {
        outcome.stopped = 1;
        outcome.line = u"Stopped: the diff list is as it was.";
    } else if (outcome.succeeded) {
        // The run itself went through but left no list, so success is withdrawn; otherwise
        // StartWork's callback would show a full progress bar.
        outcome.succeeded = 0;
        outcome.line = u"Diff list not written: unable to write " + NameOf(diff) + u".";
    } else {
        outcome.line = u"Diff list not written: the catalogs could not be opened or read.";
    }
    return outcome;
}

}  // namespace

CQuillmend2Dlg::CQuillmend2Dlg(DialogHost& host) : host_(host) {}

int CQuillmend2Dlg::DoModal() { return host_.RunModal(*this); }

int CQuillmend2Dlg::OnInitDialog(void* window) {
    host_.SetIcons();
    g_hWnd = window;
    AttachMainWindow();

    record_ = FileDialogRecord();
    record_.structSize = 88;
    record_.owner = g_hWnd;
    record_.fileSize = kMaxPath;
    record_.fileTitleSize = kMaxPath;
    record_.initialDirectory = u".\\";  // each file dialog is given its folder

    DialogSettings& s = g_dialogSettings;
    // Taken before the loop because it is the folders' default. Relative names are later resolved
    // against this copy, not against whatever the current directory is by then.
    DirGetCurrent(s.startDirectory, kMaxPath);
    for (const SettingSlot& slot : kSettings) {
        const char16_t* fallback = slot.isFolder ? s.startDirectory : u"";
        if (g_pOptionFile) g_pOptionFile->GetString(kSection, slot.key, fallback, slot.field, kMaxPath, 0);
        else StrCopy(slot.field, fallback, kMaxPath);
    }
    if (g_pOptionFile) g_pOptionFile->Save(nullptr);

    // The settings must be loaded by now: RefreshFields copies them into the field values, and
    // TransferToFields sends those to the host.
    RefreshFields();
    TransferToFields();
    host_.Repaint();
    return 1;
}

// The control id is in the low 16 bits of wParam and the notification in the next 16, so
// 0x00010005 is notification 1 from control 5. The result is 1 when the command was handled here
// and 0 when it was not.
int CQuillmend2Dlg::OnCommand(uintptr_t wParam, intptr_t /*lParam*/) {
    const int id = static_cast<int>(wParam & 0xFFFF);
    const int notification = static_cast<int>((wParam >> 16) & 0xFFFF);
    if (id == kIdOk) return 0;
    if (notification != 0) return 0;  // only clicks, menu commands and keys (notification 0)
    // Stop and Cancel come before the busy test because they have to work while an operation runs.
    if (id == kIdStopWork) {
        OnStopWork();
        return 1;
    }
    if (id == kIdCancel) {
        OnCancel();
        return 1;
    }
    if (IsBusy()) return 0;  // one operation at a time; its controls are disabled meanwhile
    // The handlers work from the settings, so text typed or dropped into a field has to be read
    // first. The two commands left out use no field.
    if (id != kIdOpenReport && id != kIdDeltaPatch) ReadFields();
    switch (id) {
        case kIdOpenReport: OnOpenReport(); return 1;
        case kIdBrowseSource: OnBrowseSource(); return 1;
        case kIdBrowseDestination: OnBrowseDestination(); return 1;
        case kIdBrowseDiff: OnBrowseDiff(); return 1;
        case kIdCreatePatch: OnCreatePatch(); return 1;
        case kIdUpdateDiff: OnUpdateDiff(); return 1;
        // The delta check box ends up here too: its state is read when a patch is created, not
        // when it is clicked.
        default: return 0;
    }
}

int CQuillmend2Dlg::DestroyWindow() {
    work_.Finish();
    // Catches edits made since the last command. The host's controls must still exist at this
    // point, as their text is asked for.
    ReadFields();
    if (g_pOptionFile) {
        for (const SettingSlot& slot : kSettings) g_pOptionFile->SetString(kSection, slot.key, slot.field);
        g_pOptionFile->Save(nullptr);
    }
    return 1;
}

int CQuillmend2Dlg::OnPaint() {
    if (!host_.IsMinimized()) return 0;
    int clientWidth = 0, clientHeight = 0, iconWidth = 0, iconHeight = 0;
    host_.GetClientSize(&clientWidth, &clientHeight);
    host_.GetIconSize(&iconWidth, &iconHeight);
    // Adding 1 rounds an odd gap up: a client width of 37 and an icon of 32 give (37 - 32 + 1) / 2
    // = 3.
    host_.DrawIcon((clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2);
    return 1;
}

// Changes only the dialog's own values; the visible text follows when TransferToFields is called.
// ReadFields uses this alone, since the fields already show the text.
void CQuillmend2Dlg::RefreshFields() {
    StrCopy(sourceValue_, g_dialogSettings.SrcFilename, kMaxPath);
    StrCopy(destinationValue_, g_dialogSettings.DstFilename, kMaxPath);
    StrCopy(diffValue_, g_dialogSettings.DiffFilename, kMaxPath);
}

void CQuillmend2Dlg::TransferToFields() {
    host_.SetFieldText(kIdSourceField, sourceValue_);
    host_.SetFieldText(kIdDestinationField, destinationValue_);
    host_.SetFieldText(kIdDiffField, diffValue_);
}

void CQuillmend2Dlg::ReadFields() {
    const struct {
        int id;
        char16_t* setting;
    } fields[] = {{kIdSourceField, g_dialogSettings.SrcFilename},
                  {kIdDestinationField, g_dialogSettings.DstFilename},
                  {kIdDiffField, g_dialogSettings.DiffFilename}};
    for (const auto& field : fields) {
        const std::u16string text = host_.GetFieldText(field.id);
        // A text that would not fit with its terminator is ignored as a whole, so the setting
        // keeps its earlier value rather than a path cut short.
        if (static_cast<int>(text.size()) < kMaxPath) StrCopy(field.setting, text.c_str(), kMaxPath);
    }
    RefreshFields();
}

// The file dialogs' record: a file buffer of kMaxPath units, the filter, the default extension
// and the flags of the kind of dialog.
void CQuillmend2Dlg::FillRecord(void* owner, char16_t* file, char16_t* fileTitle, const char16_t* filter,
                                const char16_t* defaultExtension, uint32_t flags) {
    // The record keeps pointers, not copies: the buffers must outlive the host's call. The folder
    // and title are not touched here, so SetChooserFolder has to be called first.
    record_.owner = owner;
    record_.filter = filter;
    record_.file = file;
    record_.fileSize = kMaxPath;
    record_.fileTitle = fileTitle;
    record_.defaultExtension = defaultExtension;
    record_.flags = flags;
}

void CQuillmend2Dlg::SetChooserFolder(const char16_t* folder, const char16_t* title) {
    // Kept in a member because the record still points to it after this method returns.
    FullPath(g_dialogSettings.startDirectory, folder, chooserFolder_);
    // An empty folder setting stays empty through FullPath, so the start directory takes its
    // place.
    if (StrIsEmpty(chooserFolder_)) StrCopy(chooserFolder_, g_dialogSettings.startDirectory, kMaxPath);
    record_.initialDirectory = chooserFolder_;
    record_.title = title;
}

int CQuillmend2Dlg::BrowseForOpen(void* owner, char16_t* file, char16_t* fileTitle, const char16_t* filter) {
    FillRecord(owner, file, fileTitle, filter, nullptr, kOpenFlags);
    return host_.GetOpenFileName(record_);
}

int CQuillmend2Dlg::BrowseForSave(void* owner, char16_t* file, char16_t* fileTitle, const char16_t* filter,
                                  const char16_t* defaultExtension) {
    FillRecord(owner, file, fileTitle, filter, defaultExtension, kSaveFlags);
    return host_.GetSaveFileName(record_);
}

// A cancelled browse changes no setting: the choice is made in a buffer of its own and copied
// into the setting only when a file was chosen. (Emptying the setting first would forget the
// previous file while the field still shows it.)
void CQuillmend2Dlg::BrowseCatalog(char16_t* file, char16_t* directory, const char16_t* title) {
    SetChooserFolder(directory, title);
    char16_t chosen[kMaxPath] = {};
    if (!BrowseForOpen(g_hWnd, chosen, fileTitle_, kCatalogFilter)) return;
    StrCopy(file, chosen, kMaxPath);
    // Remembers where the catalog was found, so the next browse for it starts there.
    PathGetDirectory(file, directory, kMaxPath);
    RefreshFields();
    TransferToFields();
    host_.Repaint();
}

void CQuillmend2Dlg::OnBrowseSource() {
    BrowseCatalog(g_dialogSettings.SrcFilename, g_dialogSettings.SrcDirectory, u"Choose the Source Catalog");
}

void CQuillmend2Dlg::OnBrowseDestination() {
    BrowseCatalog(g_dialogSettings.DstFilename, g_dialogSettings.DstDirectory, u"Choose the Destination Catalog");
}

void CQuillmend2Dlg::OnBrowseDiff() {
    // Browsing starts beside the destination catalog, but the folder of the chosen list is not
    // remembered.
    SetChooserFolder(g_dialogSettings.DstDirectory, u"Choose the Diff List");
    char16_t chosen[kMaxPath] = {};
    if (!BrowseForOpen(g_hWnd, chosen, fileTitle_, kDiffFilter)) return;
    StrCopy(g_dialogSettings.DiffFilename, chosen, kMaxPath);
    RefreshFields();
    TransferToFields();
    host_.Repaint();
}

// Names in the settings that are not full paths are taken from the patch's folder, where a
// patch is created.
void CQuillmend2Dlg::OnCreatePatch() {
    DialogSettings& s = g_dialogSettings;
    SetChooserFolder(s.OutDirectory, u"Save the Patch As");
    // The setting itself serves as the file buffer, so the choice lands in it directly and is
    // saved with the other settings.
    if (!BrowseForSave(g_hWnd, s.PatchFilename, fileTitle_, kPatchFilter, u"PAT")) return;
    // Must come before the names are resolved, as folder is derived from it: with the patch at
    // "C:\out\mod.pat", a source named "old.cat" is looked for in "C:\out".
    PathGetDirectory(s.PatchFilename, s.OutDirectory, kMaxPath);
    char16_t folder[kMaxPath], source[kMaxPath], destination[kMaxPath], patch[kMaxPath], diff[kMaxPath];
    FullPath(s.startDirectory, s.OutDirectory, folder);
    FullPath(folder, s.SrcFilename, source);
    FullPath(folder, s.DstFilename, destination);
    FullPath(s.startDirectory, s.PatchFilename, patch);
    FullPath(folder, s.DiffFilename, diff);
    PatchCreateOptions options;
    // Read here because the task runs in the background and should not touch controls.
    options.delta = host_.IsChecked(kIdDeltaPatch) != 0;
    options.compact = options.delta;  // as create --delta writes it
    if (options.delta) options.codec = kCompactPatchDefaultCodec;
    // The captures turn the local buffers into strings the task owns; this method returns while
    // the task may still be reading them.
    StartWork([=, source = std::u16string(source), destination = std::u16string(destination),
               patch = std::u16string(patch), diff = std::u16string(diff)] {
        return CreatePatch(source, destination, patch, diff, options);
    });
}

// Names that are not full paths are taken from the start directory. The diff field shows the
// list's new name at once, so that closing the dialog keeps it.
void CQuillmend2Dlg::OnUpdateDiff() {
    DialogSettings& s = g_dialogSettings;
    SetChooserFolder(s.startDirectory, u"Save the Diff List As");
    if (!BrowseForSave(g_hWnd, s.DiffFilename, fileTitle_, kDiffFilter, u"LST")) return;
    RefreshFields();
    TransferToFields();
    char16_t source[kMaxPath], destination[kMaxPath], diff[kMaxPath];
    FullPath(s.startDirectory, s.SrcFilename, source);
    FullPath(s.startDirectory, s.DstFilename, destination);
    FullPath(s.startDirectory, s.DiffFilename, diff);
    StartWork([source = std::u16string(source), destination = std::u16string(destination),
               diff = std::u16string(diff)] { return UpdateDiffList(source, destination, diff); });
}

// Clears the last run's result and marks the dialog busy before the work starts, so that the
// finish callback has the last word on all of it.
void CQuillmend2Dlg::StartWork(BackgroundWork::Task task) {
    StrClear(reportPath_);
    host_.SetResult(u"", 0);
    host_.SetProgress(0);
    host_.SetBusy(1);
    work_.Start(
        std::move(task), [this](int permille) { host_.SetProgress(permille); },
        [this](const WorkOutcome& outcome) {
            host_.SetBusy(0);
            // Progress is in thousandths: a success fills the bar even if the last step reported
            // less, and a failure empties it.
            host_.SetProgress(outcome.succeeded ? 1000 : 0);
            // With no report this clears reportPath_, and the host is told that there is nothing
            // to open.
            StrCopy(reportPath_, outcome.reportPath.c_str(), kMaxPath);
            host_.SetResult(outcome.line.c_str(), !outcome.reportPath.empty());
        });
}

// Only a request: the dialog stays busy until the finish callback runs.
void CQuillmend2Dlg::OnStopWork() { work_.RequestStop(); }

void CQuillmend2Dlg::OnOpenReport() {
    if (!StrIsEmpty(reportPath_)) host_.OpenFile(reportPath_);
}

// During an operation Cancel asks for a stop and leaves the dialog open; it takes another Cancel,
// once the work has ended, to close it.
void CQuillmend2Dlg::OnCancel() {
    if (IsBusy()) work_.RequestStop();
    else host_.EndDialog(kIdCancel);
}
