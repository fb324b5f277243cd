// The file manager's interface ("FMG"): files opened by name from loose files or registered
// catalogs behind one integer handle, the working-directory stack, the cache directory and
// checksums. The rest of the program reaches the service only through g_pFileManager.
#pragma once

#include <cstdint>

class StringPool;

// Where a name is looked up: 0 a loose file first, then the catalogs; 1 loose files only;
// 2 catalogs only. Any other value behaves like 0.
enum SearchMode : int { kSearchLooseThenCatalogs = 0, kSearchLooseOnly = 1, kSearchCatalogsOnly = 2 };

// The virtual operations in their fixed slot order. No virtual destructor: the one instance is
// static and never deleted through this interface.
class fmgIFileManagerClass {
public:
    virtual int fmgDirectoryExists(const char16_t* path) = 0;                           // 0
    virtual void fmgCloseAllCatalogs() = 0;                                              // 1
    virtual int fmgAddCatalog(const char16_t* path) = 0;                                 // 2
    virtual void fmgRemoveCatalog(const char16_t* path) = 0;                             // 3
    virtual int fmgOpen(const char16_t* name, int searchMode) = 0;                       // 4
    virtual void fmgClose(int handle) = 0;                                               // 5
    virtual int fmgRead(int handle, void* buffer, int length) = 0;                       // 6
    virtual int fmgSeek(int handle, int offset, int origin) = 0;                         // 7
    virtual int fmgCreate(const char16_t* name) = 0;                                     // 8
    virtual int fmgWrite(int handle, const void* data, int length) = 0;                  // 9
    virtual int fmgExists(const char16_t* name, int searchMode) = 0;                     // 10
    virtual int64_t fmgGetSize(const char16_t* name, int searchMode) = 0;                // 11
    virtual void fmgSetDataDirectory(const char16_t* path) = 0;                          // 12
    virtual void fmgGetDataDirectory(char16_t* buffer, int capacity) = 0;                // 13
    virtual int PushDirectory() = 0;                                                     // 14
    virtual void PopDirectory() = 0;                                                     // 15
    virtual int fmgChangeDirectory(const char16_t* path) = 0;                            // 16
    virtual void fmgSetCacheDirectory(const char16_t* path) = 0;                         // 17
    virtual void fmgGetCacheDirectory(char16_t* buffer, int capacity) = 0;               // 18
    virtual void fmgEnableCache(int flag) = 0;                                           // 19
    virtual int fmgWriteCacheFile(const char16_t* name, const void* data, int length) = 0;  // 20
    virtual void fmgClearCache() = 0;                                                    // 21
    virtual int fmgVerifyFile(const char16_t* name, int64_t size, unsigned checksum) = 0;  // 22
    virtual unsigned fmgGetFileCheckSum(const char16_t* name, int searchMode) = 0;       // 23
    virtual void fmgSetCatalogsOnly(int flag) = 0;                                       // 24
    virtual int fmgCountFiles(const char16_t* directory, const char16_t* extension) = 0;  // 25
    virtual void fmgListFiles(StringPool* pool, const char16_t* directory, const char16_t* extension,
                              int withoutExtension) = 0;                                 // 26
};

// The process-wide file manager, set during start-up and cleared during shut-down; null outside
// that window (tests set it themselves).
extern fmgIFileManagerClass* g_pFileManager;
