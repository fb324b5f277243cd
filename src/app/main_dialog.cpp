#include "app/main_dialog.h"

#include "app/quillmend_app.h"
#include "foundation/directories.h"
#include "foundation/paths.h"
#include "framework/services.h"
#include "options/option_ini_file.h"
#include "patch/diff_update.h"
#include "patch/patch_create.h"

DialogSettings g_dialogSettings = {};

namespace {

constexpr char16_t kSection[] = u"Quillmend";

// The seven settings in the order they are read and written; a folder defaults to the start
// directory, a file to the empty text.
struct SettingSlot {
    const char16_t* key;
    char16_t* field;
    bool isFolder;
};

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
    if (StrIsEmpty(path) || PathIsAbsolute(path)) StrCopy(out, path, kMaxPath);
    else PathResolve(base, path, out, kMaxPath);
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
    DirGetCurrent(s.startDirectory, kMaxPath);
    for (const SettingSlot& slot : kSettings) {
        const char16_t* fallback = slot.isFolder ? s.startDirectory : u"";
        if (g_pOptionFile) g_pOptionFile->GetString(kSection, slot.key, fallback, slot.field, kMaxPath, 0);
        else StrCopy(slot.field, fallback, kMaxPath);
    }
    if (g_pOptionFile) g_pOptionFile->Save(nullptr);

    RefreshFields();
    TransferToFields();
    host_.Repaint();
    return 1;
}

int CQuillmend2Dlg::OnCommand(uintptr_t wParam, intptr_t /*lParam*/) {
    const int id = static_cast<int>(wParam & 0xFFFF);
    const int notification = static_cast<int>((wParam >> 16) & 0xFFFF);
    if (id == kIdOk) return 0;
    if (notification != 0) return 0;  // only clicks, menu commands and keys (notification 0)
    switch (id) {
        case kIdCancel: OnCancel(); return 1;
        case kIdBrowseSource: OnBrowseSource(); return 1;
        case kIdBrowseDestination: OnBrowseDestination(); return 1;
        case kIdBrowseDiff: OnBrowseDiff(); return 1;
        case kIdCreatePatch: OnCreatePatch(); return 1;
        case kIdUpdateDiff: OnUpdateDiff(); return 1;
        default: return 0;
    }
}

int CQuillmend2Dlg::DestroyWindow() {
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
    host_.DrawIcon((clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2);
    return 1;
}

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

// The file dialogs' record: a file buffer of kMaxPath units, the filter, the default extension
// and the flags of the kind of dialog.
void CQuillmend2Dlg::FillRecord(void* owner, char16_t* file, char16_t* fileTitle, const char16_t* filter,
                                const char16_t* defaultExtension, uint32_t flags) {
    record_.owner = owner;
    record_.filter = filter;
    record_.file = file;
    record_.fileSize = kMaxPath;
    record_.fileTitle = fileTitle;
    record_.defaultExtension = defaultExtension;
    record_.flags = flags;
}

void CQuillmend2Dlg::SetChooserFolder(const char16_t* folder, const char16_t* title) {
    FullPath(g_dialogSettings.startDirectory, folder, chooserFolder_);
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
    if (!BrowseForSave(g_hWnd, s.PatchFilename, fileTitle_, kPatchFilter, u"PAT")) return;
    PathGetDirectory(s.PatchFilename, s.OutDirectory, kMaxPath);
    char16_t folder[kMaxPath], source[kMaxPath], destination[kMaxPath], patch[kMaxPath], diff[kMaxPath];
    FullPath(s.startDirectory, s.OutDirectory, folder);
    FullPath(folder, s.SrcFilename, source);
    FullPath(folder, s.DstFilename, destination);
    FullPath(s.startDirectory, s.PatchFilename, patch);
    FullPath(folder, s.DiffFilename, diff);
    CreatePatchFile(source, destination, patch, diff);
}

// Names that are not full paths are taken from the start directory.
void CQuillmend2Dlg::OnUpdateDiff() {
    DialogSettings& s = g_dialogSettings;
    SetChooserFolder(s.startDirectory, u"Save the Diff List As");
    if (!BrowseForSave(g_hWnd, s.DiffFilename, fileTitle_, kDiffFilter, u"LST")) return;
    char16_t source[kMaxPath], destination[kMaxPath], diff[kMaxPath];
    FullPath(s.startDirectory, s.SrcFilename, source);
    FullPath(s.startDirectory, s.DstFilename, destination);
    FullPath(s.startDirectory, s.DiffFilename, diff);
    UpdateDiffFile(source, destination, diff);
}

void CQuillmend2Dlg::OnCancel() { host_.EndDialog(kIdCancel); }
