// fmgFileManagerClass: the "FMG" service. Names are looked up as loose files (the cache
// directory first while it is enabled, then under the data directory) and then in the
// registered catalogs; both kinds of open file are CatalogEntryHandle records in one list, and
// callers hold the record's id: a loose file's descriptor, or a stored file's handle id (a
// multiple of 65536). -1 is never a valid handle.
//
// Every operation holds the recursive lock for its whole duration, except fmgChangeDirectory and
// fmgSetCatalogsOnly, which touch no list; operations call each other while holding it.
#pragma once

#include <mutex>

#include "filemanager/directory_stack.h"
#include "filemanager/file_manager_interface.h"
#include "foundation/linked_list.h"
#include "foundation/strings.h"

class CatalogFile;
struct CatalogEntryHandle;

class fmgFileManagerClass : public fmgIFileManagerClass {
public:
    fmgFileManagerClass() = default;
    // Frees the saved directories and the lists' nodes; open files and catalogs are fmgExit's.
    ~fmgFileManagerClass();
    fmgFileManagerClass(const fmgFileManagerClass&) = delete;
    fmgFileManagerClass& operator=(const fmgFileManagerClass&) = delete;

    // Run when the service is registered: empty lists, cache off, loose files allowed, no cache
    // directory, data directory ".\". Returns 1.
    int fmgInit();

    // Run when the service is unregistered: closes every handle, destroys every catalog, frees
    // the saved directories without changing the working directory.
    void fmgExit();

    // Catalogs and files (file_manager.cpp).
    void fmgCloseAllCatalogs() override;
    int fmgAddCatalog(const char16_t* path) override;
    void fmgRemoveCatalog(const char16_t* path) override;
    int fmgOpen(const char16_t* name, int searchMode) override;
    void fmgClose(int handle) override;
    int fmgRead(int handle, void* buffer, int length) override;
    int fmgSeek(int handle, int offset, int origin) override;
    int fmgCreate(const char16_t* name) override;
    int fmgWrite(int handle, const void* data, int length) override;
    int fmgExists(const char16_t* name, int searchMode) override;
    // A loose file's length on disk; a stored file's record size, cut to what the catalog file
    // holds from the entry's offset (a record never makes a reader allocate for bytes that are
    // not there); 0 when not found.
    int64_t fmgGetSize(const char16_t* name, int searchMode) override;
    void fmgSetCatalogsOnly(int flag) override;
    int fmgCountFiles(const char16_t* directory, const char16_t* extension) override;
    void fmgListFiles(StringPool* pool, const char16_t* directory, const char16_t* extension,
                      int withoutExtension) override;

    // Directories (file_manager_directories.cpp).
    int fmgDirectoryExists(const char16_t* path) override;
    void fmgSetDataDirectory(const char16_t* path) override;
    void fmgGetDataDirectory(char16_t* buffer, int capacity) override;
    int PushDirectory() override;
    void PopDirectory() override;
    int fmgChangeDirectory(const char16_t* path) override;

    // Cache and checksums (file_manager_cache.cpp).
    void fmgSetCacheDirectory(const char16_t* path) override;
    void fmgGetCacheDirectory(char16_t* buffer, int capacity) override;
    void fmgEnableCache(int flag) override;
    int fmgWriteCacheFile(const char16_t* name, const void* data, int length) override;
    void fmgClearCache() override;
    int fmgVerifyFile(const char16_t* name, int64_t size, unsigned checksum) override;
    unsigned fmgGetFileCheckSum(const char16_t* name, int searchMode) override;

    int cacheEnabled = 0;
    int catalogsOnly = 0;
    char16_t cacheDirectory[kMaxPath] = {};
    char16_t dataDirectory[kMaxPath] = {};
    LinkedList catalogs;  // CatalogFile*, in registration order; owned
    LinkedList handles;   // CatalogEntryHandle*, the open files; owned
    DirectoryStack directoryStack;
    std::recursive_mutex lock;

private:
    // Opens a loose file for reading, shared with readers only: the cache first while enabled,
    // then the name joined onto dataDirectory. A descriptor, or -1.
    int OpenLooseFile(const char16_t* name);
    int OpenCacheFile(const char16_t* name);

    // The first registered catalog that holds name, with its entry selected; null when none.
    CatalogFile* FindInCatalogs(const char16_t* name);

    // Register an open file in handles and return its id; -1 (after reporting, and closing the
    // descriptor or giving the entry back) when that fails.
    int AddDescriptorHandle(int descriptor);
    int AddEntryHandle(CatalogEntryHandle* handle);

    // The open file with that id, the list's cursor left on it; null when not open.
    CatalogEntryHandle* FindHandle(int handle);

    // Closes the handle at the list's cursor and unlinks it.
    void CloseHandleAtCursor();

    // Destroys a catalog that is no longer in catalogs, and forgets the handles it handed out:
    // they are not open any more.
    void DestroyCatalog(CatalogFile* catalog);

    // CRC-32 of the first size bytes of the named file (opened with search mode 0), read in
    // pieces; 0 for a size of 0 or when the file cannot be opened or read.
    unsigned fmgGetCheckSum(const char16_t* name, int64_t size);
};
