// Folders on POSIX: current directory, creation, listing with Windows wildcards, delete, move and
// the atomic replace.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/native_path.h"
#include "platform/posix/os_calls.h"
#include "platform/utf8.h"

namespace {

struct Listing {
    DIR* dir = nullptr;
    std::string folder;    // native folder, "" for the current one
    char16_t pattern[260]; // the name part of the pattern
};

std::string ParentOf(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

int SyncFolder(const std::string& folder) {
    int fd = posix::os::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    int ok = posix::os::fsync(fd, kPlatCallSync) == 0;
    close(fd);
    return ok;
}

// 0666 less the umask: the mode open(2) gives a new file. The umask can only be read by setting
// it, so it is set to 077 for that moment: a file another thread creates meanwhile comes out
// narrower, never wider.
mode_t NewFileMode() {
    const mode_t mask = umask(077);
    umask(mask);
    return 0666 & ~mask;
}

// Gives fd the owner, group and permission bits of old, as cp -p does. Only root may give a file
// to another user, and only to a group of one's own: where either cannot be kept, the file stays
// the caller's and loses set-user-id and set-group-id, which would otherwise run its bytes with
// the caller's rights (a root-owned set-user-id file, when root applies). The owner is set before
// the mode, because a change of owner clears those bits.
int KeepOwnerAndMode(int fd, const struct stat& old) {
    struct stat now;
    if (fstat(fd, &now) != 0) return kPlatReplacedOwnerLost;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // neither could be given: the file stays as it is
        }
        if (fstat(fd, &now) != 0) return kPlatReplacedOwnerLost;
    }
    const bool kept = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
    mode_t mode = old.st_mode & 07777;
    if (!kept) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    fchmod(fd, mode);
    return kept ? kPlatReplaced : kPlatReplacedOwnerLost;
}

}  // namespace

int PlatGetCurrentDir(char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    char native[PATH_MAX];
    if (!getcwd(native, sizeof native)) {
        buffer[0] = 0;
        return 0;
    }
    posix::ToProgramPath(native, buffer, size);
    return 1;
}

int PlatSetCurrentDir(const char16_t* path) {
    if (!path || !*path) return 0;
    return chdir(posix::NativePath(path).c_str()) == 0 ? 1 : 0;
}

int PlatCreateDir(const char16_t* path) {
    if (!path || !*path) return 0;
    return mkdir(posix::NativePath(path).c_str(), 0755) == 0 ? 1 : posix::os::Failed(0);
}

int PlatRemoveDir(const char16_t* path) {
    if (!path || !*path) return 0;
    return rmdir(posix::NativePath(path).c_str()) == 0 ? 1 : posix::os::Failed(0);
}

void* PlatDirOpen(const char16_t* pattern) {
    if (!pattern || !*pattern) return nullptr;
    const char16_t* last = pattern;
    for (const char16_t* p = pattern; *p; ++p)
        if (*p == u'\\' || *p == u'/') last = p + 1;
    auto* listing = new Listing;
    int n = 0;
    for (const char16_t* p = last; *p && n < 259; ++p) listing->pattern[n++] = *p;
    listing->pattern[n] = 0;
    if (last != pattern) {
        char16_t folder[260];
        int len = static_cast<int>(last - pattern);
        if (len > 259) len = 259;
        for (int i = 0; i < len; ++i) folder[i] = pattern[i];
        folder[len] = 0;
        listing->folder = posix::NativePath(folder);
    }
    listing->dir = opendir(listing->folder.empty() ? "." : listing->folder.c_str());
    if (!listing->dir) {
        delete listing;
        return nullptr;
    }
    return listing;
}

int PlatDirNext(void* handle, PlatDirEntry* entry) {
    auto* listing = static_cast<Listing*>(handle);
    if (!listing || !entry) return 0;
    while (dirent* e = readdir(listing->dir)) {
        char16_t name[260];
        posix::FromUtf8(e->d_name, name, 260);
        if (!PlatWildcardMatch(listing->pattern, name)) continue;
        std::string full = listing->folder;
        if (!full.empty() && full.back() != '/') full += '/';
        full += e->d_name;
        struct stat link, st;
        if (lstat(full.c_str(), &link) != 0) continue;  // gone since it was read
        const bool broken = stat(full.c_str(), &st) != 0;
        for (int i = 0; i < 260; ++i) entry->name[i] = name[i];
        entry->isLink = S_ISLNK(link.st_mode) ? 1 : 0;
        entry->nameIsExact = Utf16ToUtf8(name) == e->d_name ? 1 : 0;
        entry->isDirectory = !broken && S_ISDIR(st.st_mode) ? 1 : 0;
        entry->size = broken || S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
        entry->kind = broken                  ? kPlatEntryBroken
                      : S_ISDIR(st.st_mode)   ? kPlatEntryFolder
                      : S_ISREG(st.st_mode)   ? kPlatEntryFile
                                              : kPlatEntrySpecial;
        return 1;
    }
    return 0;
}

int PlatRealPath(const char16_t* path, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!path || !*path) return 0;
    char* real = realpath(posix::NativePath(path).c_str(), nullptr);
    if (!real) return 0;
    const bool fits = Utf8ToUtf16(real, Utf8Invalid::kReplace).size() < static_cast<size_t>(size);
    if (fits) posix::ToProgramPath(real, buffer, size);
    std::free(real);
    return fits ? 1 : 0;
}

void PlatDirClose(void* handle) {
    auto* listing = static_cast<Listing*>(handle);
    if (!listing) return;
    closedir(listing->dir);
    delete listing;
}

int PlatDeleteFile(const char16_t* path) {
    if (!path || !*path) return 0;
    std::string native = posix::NativePath(path);
    struct stat st;
    if (lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return posix::os::Failed(0);
    return unlink(native.c_str()) == 0 ? 1 : posix::os::Failed(0);
}

int PlatMoveFile(const char16_t* oldPath, const char16_t* newPath) {
    if (!oldPath || !*oldPath || !newPath || !*newPath) return 0;
    std::string from = posix::NativePath(oldPath), to = posix::NativePath(newPath);
    // link + unlink refuses an existing target without a window in which it could be replaced.
    if (posix::os::link(from.c_str(), to.c_str()) == 0) {
        if (unlink(from.c_str()) == 0) return 1;
        unlink(to.c_str());
        return 0;
    }
    // Only a file system without hard links (FAT, some network shares) moves by rename.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return 0;
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return 0;
    return posix::os::rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
}

int PlatReplaceFile(const char16_t* newFile, const char16_t* target) {
    if (!newFile || !*newFile || !target || !*target) return 0;
    std::string from = posix::NativePath(newFile), to = posix::NativePath(target);
    int fd = posix::os::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return 0;
    // The file that takes the target's place keeps the target's owner and permissions; without a
    // target it gets the mode of any new file, not the owner-only mode of a temporary one.
    struct stat old;
    int result = kPlatReplaced;
    if (stat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) result = KeepOwnerAndMode(fd, old);
    else fchmod(fd, NewFileMode());
    int synced = posix::os::fsync(fd, kPlatCallSync) == 0;
    close(fd);
    if (!synced) return 0;
    if (posix::os::rename(from.c_str(), to.c_str()) != 0) return 0;
    SyncFolder(ParentOf(to));
    return result;
}

int PlatReplaceFileHeld(int fd, const char16_t* newFile, const char16_t* target) {
    // Renamed while still open: until it is in place, every other open meets it held. Once the
    // rename is done the file is the target, and its descriptor's close cannot undo that.
    const int replaced = PlatReplaceFile(newFile, target);
    PlatFileClose(fd);
    return replaced;
}
