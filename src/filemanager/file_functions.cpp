/*
 * Forwards working-directory, existence and size requests to the file manager behind one global
 * pointer. While that pointer is null they give 0 or do nothing, except that changing directory
 * falls back to the platform. Counting and collecting files bypass the manager: each opens a
 * platform listing, walks it to the end and closes it. Both loops skip the same entries, so a
 * count agrees with the names collected as long as the folder does not change.
 */
#include "filemanager/file_functions.h"

#include "filemanager/file_manager_interface.h"
#include "foundation/paths.h"
#include "foundation/string_pool.h"
#include "foundation/strings.h"
#include "platform/platform.h"

fmgIFileManagerClass* g_pFileManager = nullptr;

int PushWorkingDirectory() { return g_pFileManager ? g_pFileManager->PushDirectory() : 0; }

void PopWorkingDirectory() {
    if (g_pFileManager) g_pFileManager->PopDirectory();
}

int DirChange(const char16_t* path) {
    if (StrIsEmpty(path)) return 0;
    if (g_pFileManager) return g_pFileManager->fmgChangeDirectory(path);
    return PlatSetCurrentDir(path) ? 1 : 0;
}

int FileExists(const char16_t* path, int searchMode) {
    if (!g_pFileManager || StrIsEmpty(path)) return 0;
    return g_pFileManager->fmgExists(path, searchMode);
}

int64_t FileGetSize(const char16_t* path, int searchMode) {
    if (!g_pFileManager) return 0;
    return g_pFileManager->fmgGetSize(path, searchMode);
}

int CountMatchingFiles(const char16_t* pattern) {
    void* listing = PlatDirOpen(pattern);
    if (!listing) return 0;
    int count = 0;
    PlatDirEntry entry;
    while (PlatDirNext(listing, &entry))
        if (!entry.isDirectory && entry.kind != kPlatEntryBroken) ++count;
    PlatDirClose(listing);
    return count;
}

void CollectMatchingFiles(StringPool* pool, const char16_t* pattern, int withoutExtension) {
    if (!pool) return;
    void* listing = PlatDirOpen(pattern);
    if (!listing) return;
    PlatDirEntry entry;
    while (PlatDirNext(listing, &entry)) {
        if (entry.isDirectory || entry.kind == kPlatEntryBroken) continue;
        if (withoutExtension) {
            char16_t title[kMaxPath];
            PathStripExt(entry.name, title, kMaxPath);
            pool->Append(title);
        } else {
            pool->Append(entry.name);
        }
    }
    PlatDirClose(listing);
}

int DeleteFileByName(const char16_t* name) { return PlatDeleteFile(name); }

int MoveFileByName(const char16_t* newName, const char16_t* existingName) {
    // The platform call takes the existing name first, the reverse of this function's order.
    return PlatMoveFile(existingName, newName);
}
