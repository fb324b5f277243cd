// The file manager's cache directory and checksums.
#include "filemanager/file_manager.h"

#include <climits>

#include "filemanager/crc32.h"
#include "filemanager/file_functions.h"
#include "foundation/debug_print.h"
#include "foundation/directories.h"
#include "foundation/memory.h"
#include "foundation/paths.h"
#include "foundation/string_pool.h"
#include "foundation/strings.h"
#include "platform/platform.h"

using Guard = std::lock_guard<std::recursive_mutex>;

void fmgFileManagerClass::fmgSetCacheDirectory(const char16_t* path) {
    Guard guard(lock);
    if (StrIsEmpty(path)) {
        StrCopy(cacheDirectory, u".\\", kMaxPath);
        return;
    }
    StrCopy(cacheDirectory, path, kMaxPath);
    if (!DirExists(cacheDirectory)) DirCreate(cacheDirectory);  // one level; failure not reported
}

void fmgFileManagerClass::fmgGetCacheDirectory(char16_t* buffer, int capacity) {
    Guard guard(lock);
    StrCopy(buffer, cacheDirectory, capacity);
}

void fmgFileManagerClass::fmgEnableCache(int flag) {
    Guard guard(lock);
    cacheEnabled = flag;
}

int fmgFileManagerClass::fmgWriteCacheFile(const char16_t* name, const void* data, int length) {
    Guard guard(lock);
    if (!cacheEnabled || length <= 0 || !data || StrIsEmpty(name)) return 0;
    char16_t fileName[kMaxPath], path[kMaxPath];
    PathGetFileName(name, fileName, kMaxPath);
    PathResolve(cacheDirectory, fileName, path, kMaxPath);
    int fd = PlatFileOpen(path, kPlatWrite | kPlatCreate | kPlatTruncate, kPlatDenyAll);
    if (fd == -1) {
        DebugPrint(u"Unable to create cache file %s!", path);
        return 0;
    }
    PlatFileWrite(fd, data, length);  // a short write is not reported
    PlatFileClose(fd);
    return 1;
}

void fmgFileManagerClass::fmgClearCache() {
    Guard guard(lock);
    // Without a saved entry the pop below would restore another push's directory: delete
    // nothing rather than stay in the cache directory.
    if (!PushDirectory()) return;
    if (fmgChangeDirectory(cacheDirectory)) {
        int n = CountMatchingFiles(u"*.*");
        if (n > 0) {
            StringPool pool;
            pool.Allocate(n < INT_MAX / kMaxPath ? n * kMaxPath : (INT_MAX / kMaxPath) * kMaxPath);
            CollectMatchingFiles(&pool, u"*.*", 0);
            // The names are relative to the working directory, which is the cache directory.
            for (pool.Rewind(); pool.HasCurrent(); pool.Next()) DeleteFileByName(pool.Current());
            pool.Release();
        }
    }
    PopDirectory();
}

unsigned fmgFileManagerClass::fmgGetCheckSum(const char16_t* name, int64_t size) {
    if (size <= 0) return 0;
    int handle = fmgOpen(name, kSearchLooseThenCatalogs);
    if (handle == -1) {
        DebugPrint(u"fmgGetCheckSum: unable to open %s!", name);
        return 0;
    }
    // Pieces of one buffer, so that the size of the file never decides an allocation.
    constexpr int kPiece = 256 << 10;
    const int bufferSize = size < kPiece ? static_cast<int>(size) : kPiece;
    auto* buffer = static_cast<unsigned char*>(AllocMemory(static_cast<size_t>(bufferSize)));
    if (!buffer) {
        fmgClose(handle);
        return 0;
    }
    // A short read is not an error: read on to the size asked for, and checksum only the bytes
    // that came (a file that shrank meanwhile gives the checksum of what it still holds).
    uint32_t crc = 0;
    for (int64_t got = 0; got < size;) {
        const int want = size - got < bufferSize ? static_cast<int>(size - got) : bufferSize;
        const int n = fmgRead(handle, buffer, want);
        if (n <= 0) break;
        crc = Crc32Update(crc, buffer, static_cast<uint32_t>(n));
        got += n;
    }
    fmgClose(handle);
    FreeMemory(buffer);
    return crc;
}

unsigned fmgFileManagerClass::fmgGetFileCheckSum(const char16_t* name, int searchMode) {
    Guard guard(lock);
    if (!fmgExists(name, searchMode)) return 0xFFFFFFFFu;
    return fmgGetCheckSum(name, fmgGetSize(name, searchMode));
}

int fmgFileManagerClass::fmgVerifyFile(const char16_t* name, int64_t size, unsigned checksum) {
    Guard guard(lock);
    if (!fmgExists(name, kSearchLooseThenCatalogs)) return 0;
    if (fmgGetSize(name, kSearchLooseThenCatalogs) != size) return 0;
    return fmgGetCheckSum(name, size) == checksum ? 1 : 0;
}
