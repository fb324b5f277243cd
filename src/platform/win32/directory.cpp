// Folders on Windows: current directory, creation, listing, delete, move and atomic replace.
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/final_path.h"
#include "platform/win32/os_calls.h"

namespace {

const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

struct Listing {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data;
    bool pending = false;  // data holds an entry not handed out yet
    std::wstring folder;   // the pattern's folder part with its "\\", or empty
};

// Opens what path leads to, links followed, for its attributes or its final name.
HANDLE OpenTarget(const wchar_t* path) {
    return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

void Fill(const Listing& listing, PlatDirEntry* entry) {
    const WIN32_FIND_DATAW& data = listing.data;
    int i = 0;
    for (; i < 259 && data.cFileName[i]; ++i) entry->name[i] = static_cast<char16_t>(data.cFileName[i]);
    entry->name[i] = 0;
    entry->nameIsExact = data.cFileName[i] ? 0 : 1;
    entry->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    entry->size = entry->isDirectory
                      ? 0
                      : (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry->isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? 1 : 0;
    entry->kind = entry->isDirectory ? kPlatEntryFolder : kPlatEntryFile;
    if (entry->isLink) {
        const HANDLE target = OpenTarget((listing.folder + data.cFileName).c_str());
        if (target == INVALID_HANDLE_VALUE) {
            entry->kind = kPlatEntryBroken;
            entry->isDirectory = 0;
            entry->size = 0;
        } else {
            CloseHandle(target);
        }
    }
}

// Another program (a virus scanner looking at a new file) holds the file for a moment.
bool HeldBriefly(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// Runs step until it succeeds, retrying over about a second while the file is held briefly.
template <class Step>
bool WithRetries(Step step) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (step()) return true;
        if (!HeldBriefly(GetLastError())) return false;
        Sleep(100);
    }
    return false;
}

// Forces a file's data to storage through a handle of its own.
bool FlushByName(const char16_t* path) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!WithRetries([&] {
            h = win32::os::CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
            return h != INVALID_HANDLE_VALUE;
        }))
        return false;
    BOOL ok = win32::os::FlushFileBuffers(h);
    CloseHandle(h);
    return ok != 0;
}

// What a file put in another's place keeps of that file's attributes: Windows' permission bits.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Moves from onto to in one step, written through; *kept receives the attributes of to that the
// moved file is to keep. A read-only file refuses to be replaced, so its attribute is lifted for
// the move and given back when the move fails (GetLastError then tells the move's error).
bool MoveOnto(const wchar_t* from, const wchar_t* to, DWORD* kept) {
    const DWORD old = GetFileAttributesW(to);
    *kept = old == INVALID_FILE_ATTRIBUTES || (old & FILE_ATTRIBUTE_DIRECTORY) ? 0 : old & kKeptAttributes;
    if ((*kept & FILE_ATTRIBUTE_READONLY) && !SetFileAttributesW(to, old & ~FILE_ATTRIBUTE_READONLY)) return false;
    if (win32::os::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if (*kept & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(to, old);
    SetLastError(error);
    return false;
}

// Gives the file at path the attributes it kept from the one it replaced.
void GiveAttributes(const wchar_t* path, DWORD kept) {
    if (!kept) return;
    const DWORD now = GetFileAttributesW(path);
    if (now != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(path, (now & ~FILE_ATTRIBUTE_NORMAL) | kept);
}

}  // namespace

int PlatGetCurrentDir(char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(size), reinterpret_cast<wchar_t*>(buffer));
    if (n == 0 || n >= static_cast<DWORD>(size)) {
        buffer[0] = 0;
        return 0;
    }
    return 1;
}

int PlatSetCurrentDir(const char16_t* path) {
    return path && *path && SetCurrentDirectoryW(W(path)) ? 1 : 0;
}

int PlatCreateDir(const char16_t* path) {
    if (!path || !*path) return 0;
    return CreateDirectoryW(W(path), nullptr) ? 1 : win32::os::Failed(0);
}

int PlatRemoveDir(const char16_t* path) {
    if (!path || !*path) return 0;
    return RemoveDirectoryW(W(path)) ? 1 : win32::os::Failed(0);
}

void* PlatDirOpen(const char16_t* pattern) {
    if (!pattern || !*pattern) return nullptr;
    auto* listing = new Listing;
    listing->folder = W(pattern);
    listing->folder.erase(listing->folder.find_last_of(L"\\/:") + 1);
    listing->find = FindFirstFileW(W(pattern), &listing->data);
    if (listing->find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        delete listing;
        if (error == ERROR_FILE_NOT_FOUND) return new Listing;  // a readable folder, no match
        return nullptr;
    }
    listing->pending = true;
    return listing;
}

int PlatDirNext(void* handle, PlatDirEntry* entry) {
    auto* listing = static_cast<Listing*>(handle);
    if (!listing || !entry || listing->find == INVALID_HANDLE_VALUE) return 0;
    if (!listing->pending && !FindNextFileW(listing->find, &listing->data)) return 0;
    listing->pending = false;
    Fill(*listing, entry);
    return 1;
}

int PlatRealPath(const char16_t* path, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!path || !*path) return 0;
    const HANDLE h = OpenTarget(W(path));
    if (h == INVALID_HANDLE_VALUE) return 0;
    const std::wstring text = win32::FinalPathOf(h);
    CloseHandle(h);
    if (text.empty()) return 0;
    if (text.size() >= static_cast<size_t>(size)) return 0;
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char16_t>(text[i]);
    buffer[text.size()] = 0;
    return 1;
}

void PlatDirClose(void* handle) {
    auto* listing = static_cast<Listing*>(handle);
    if (!listing) return;
    if (listing->find != INVALID_HANDLE_VALUE) FindClose(listing->find);
    delete listing;
}

int PlatDeleteFile(const char16_t* path) {
    if (!path || !*path) return 0;
    return DeleteFileW(W(path)) ? 1 : win32::os::Failed(0);
}

int PlatMoveFile(const char16_t* oldPath, const char16_t* newPath) {
    if (!oldPath || !*oldPath || !newPath || !*newPath) return 0;
    return win32::os::MoveFileW(W(oldPath), W(newPath)) ? 1 : 0;
}

int PlatReplaceFile(const char16_t* newFile, const char16_t* target) {
    if (!newFile || !*newFile || !target || !*target) return 0;
    if (!FlushByName(newFile)) return 0;
    DWORD kept = 0;
    if (!WithRetries([&] { return MoveOnto(W(newFile), W(target), &kept); })) return 0;
    GiveAttributes(W(target), kept);
    return 1;
}

int PlatReplaceFileHeld(int fd, const char16_t* newFile, const char16_t* target) {
    // Forced to storage and renamed through the open that holds it; an open that does not
    // share deletion (no kPlatRenameWhileOpen) cannot be renamed, so it is closed first.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || !win32::os::FlushFileBuffers(h)) {
        PlatFileClose(fd);
        return 0;
    }
    DWORD kept = 0;
    const bool moved = MoveOnto(W(newFile), W(target), &kept);
    const DWORD error = moved ? ERROR_SUCCESS : GetLastError();
    PlatFileClose(fd);
    if (moved) {
        GiveAttributes(W(target), kept);
        return 1;
    }
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return 0;
    return PlatReplaceFile(newFile, target);
}
