/*
 * Holds the rows from which a host lays out the window, and the file-dialog behaviour that needs
 * no window system. A lookup by id searches the template's table first, then the work controls'.
 * Both file-dialog helpers write to a caller's UTF-16 buffer whose size counts the closing NUL.
 * Scripted answers keep their place between calls in two file-level variables, so those calls must
 * not overlap.
 */
#include "app/dialog_host.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/strings.h"
#include "platform/utf8.h"

const DialogControl kDialogControls[] = {
    {kIdStatic, ControlKind::kLabel, u"Catalog Quillmend Creator", 10, 5, 83, 8, 0},
    {kIdStatic, ControlKind::kLabelRight, kProductName, 120, 5, 89, 8, 0},
    {kIdCancel, ControlKind::kDefaultButton, u"Close", 156, 114, 50, 15, 1},
    {kIdBrowseSource, ControlKind::kButton, u"Browse", 160, 30, 50, 14, 1},
    {kIdBrowseDestination, ControlKind::kButton, u"Browse", 162, 89, 50, 14, 1},
    {kIdSourceField, ControlKind::kField, u"", 10, 30, 150, 14, 0},
    {kIdDestinationField, ControlKind::kField, u"", 11, 89, 150, 14, 0},
    {kIdCreatePatch, ControlKind::kButton, u"Create Patch!", 12, 114, 60, 14, 1},
    {kIdStatic, ControlKind::kLabel, u"Source File", 10, 20, 36, 8, 0},
    {kIdStatic, ControlKind::kLabel, u"Destination File", 12, 78, 49, 8, 0},
    {kIdUpdateDiff, ControlKind::kButton, u"Update Diff File", 84, 114, 60, 14, 1},
    {kIdBrowseDiff, ControlKind::kButton, u"Browse", 160, 58, 50, 14, 1},
    {kIdDiffField, ControlKind::kField, u"", 10, 58, 150, 14, 0},
    {kIdStatic, ControlKind::kLabel, u"Diff File", 11, 48, 49, 8, 0},
};
const int kDialogControlCount = static_cast<int>(sizeof kDialogControls / sizeof kDialogControls[0]);

const DialogControl kWorkControls[] = {
    {kIdDeltaPatch, ControlKind::kCheckBox, u"Delta patch", 12, 134, 80, 10, 1},
    {kIdProgress, ControlKind::kProgress, u"", 12, 151, 140, 10, 0},
    {kIdStopWork, ControlKind::kButton, u"Cancel", 156, 149, 50, 14, 1},
    {kIdResult, ControlKind::kLabel, u"", 12, 167, 140, 16, 0},
    {kIdOpenReport, ControlKind::kButton, u"Open Report", 156, 167, 50, 14, 1},
};
const int kWorkControlCount = static_cast<int>(sizeof kWorkControls / sizeof kWorkControls[0]);

const DialogControl* FindDialogControl(int id) {
    // Several labels share kIdStatic, so a search for it would return whichever came first.
    if (id == kIdStatic) return nullptr;
    for (const DialogControl& control : kDialogControls)
        if (control.id == id) return &control;
    for (const DialogControl& control : kWorkControls)
        if (control.id == id) return &control;
    return nullptr;
}

int AddDefaultExtension(char16_t* path, int size, const char16_t* extension) {
    if (!path || StrIsEmpty(extension)) return 0;
    const int length = StrLength(path);
    // The dot test below covers the last component alone, so "C:\v1.2\spring" still gets its
    // extension.
    int start = length;
    while (start > 0 && path[start - 1] != u'\\') --start;
    if (start == length) return 0;  // no name at all
    for (int i = start; i < length; ++i)
        if (path[i] == u'.') return 0;
    // The 1 is the dot, and >= keeps a unit for the NUL: the 13 units of "C:\out\spring" plus
    // "pat" need a size of at least 18.
    if (length + 1 + StrLength(extension) >= size) return 0;
    StrAppend(path, u".", size);
    StrAppend(path, extension, size);
    return 1;
}

namespace {

// The answer file last read from, and how many of its lines were taken.
std::string g_answersFile;
int g_answersTaken = 0;

}  // namespace

int TakeFileDialogAnswer(char16_t* out, int size) {
    const char* answers = std::getenv("QUILLMEND_DIALOG_ANSWERS");
    if (!answers || !*answers) return -1;
    if (size > 0) StrClear(out);
    if (g_answersFile != answers) {
        g_answersFile = answers;
        g_answersTaken = 0;
    }
    std::FILE* file = std::fopen(answers, "rb");
    if (!file) return 0;
    std::string line;
    int index = 0, found = 0;
    for (int c = std::fgetc(file);; c = std::fgetc(file)) {
        if (c == EOF || c == '\n') {
            // Each call reads the file from its start, and index counts the lines passed. A last
            // line without a newline counts if it has text; the end of file right after a newline
            // is no further line.
            if (index == g_answersTaken) {
                found = c != EOF || !line.empty();
                break;
            }
            if (c == EOF) break;
            ++index;
            line.clear();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    std::fclose(file);
    if (!found) return 0;
    // Counted before the checks below, so an empty or overlong line is used up as a cancel and the
    // next call moves on.
    ++g_answersTaken;
    const std::u16string path = Utf8ToUtf16(line.data(), line.size(), Utf8Invalid::kReplace);
    if (path.empty() || static_cast<int>(path.size()) >= size) return 0;
    StrCopy(out, path.c_str(), size);
    return 1;
}
