// The file manager's handles, lookups and catalogs.
#include "filemanager/file_manager.h"

#include <new>

#include "catalog/catalog_file.h"
#include "foundation/debug_print.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/platform.h"

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// The lists hold untyped pointers, so these casts are right only while handles stores nothing but
// CatalogEntryHandle records and catalogs nothing but CatalogFile objects.
CatalogEntryHandle* AsHandle(void* item) { return static_cast<CatalogEntryHandle*>(item); }
CatalogFile* AsCatalog(void* item) { return static_cast<CatalogFile*>(item); }

}  // namespace

fmgFileManagerClass::~fmgFileManagerClass() {
    directoryStack.Release();
    catalogs.Clear();
    handles.Clear();
}

int fmgFileManagerClass::fmgInit() {
    Guard guard(lock);
    // Both lists are empty when the service is registered; nothing is released here.
    catalogs.Clear();
    handles.Clear();
    cacheEnabled = 0;
    // With both flags 0, a lookup skips the cache and tries the data directory first, then the
    // catalogs.
    catalogsOnly = 0;
    StrClear(cacheDirectory);
    fmgSetDataDirectory(nullptr);
    return 1;
}

// Handles go first, because closing an entry handle calls into the catalog that owns it, which
// must still exist. fmgCloseAllCatalogs takes the lock a second time on this thread, which the
// recursive mutex allows.
void fmgFileManagerClass::fmgExit() {
    Guard guard(lock);
    while (handles.First() >= 0) CloseHandleAtCursor();
    fmgCloseAllCatalogs();
    directoryStack.Release();
}

// ---------------------------------------------------------------------------------------------
// Handles

int fmgFileManagerClass::AddDescriptorHandle(int descriptor) {
    // The descriptor belongs to this function from here on: each failure closes it, so the caller
    // only passes the -1 on.
    auto* record = new (std::nothrow) CatalogEntryHandle;
    if (!record) {
        DebugPrint(u"Unable to allocate memory for file handle!");
        PlatFileClose(descriptor);
        return -1;
    }
    // A null owner marks a loose file, whose id is the platform descriptor itself. Closing,
    // reading, seeking and writing all choose their path by this field.
    record->owner = nullptr;
    record->id = descriptor;
    if (!handles.Append(record)) {
        DebugPrint(u"Unable to add file handle list!");
        delete record;
        PlatFileClose(descriptor);
        return -1;
    }
    return descriptor;
}

// Registers a handle a catalog has just opened. If the list cannot take it, it goes back to its
// owner through CloseEntry, and the caller must not use it after the -1.
int fmgFileManagerClass::AddEntryHandle(CatalogEntryHandle* handle) {
    if (!handles.Append(handle)) {
        DebugPrint(u"Unable to add file handle list!");
        handle->owner->CloseEntry(handle);
        return -1;
    }
    return handle->id;
}

// Leaves the list's cursor on the record it finds. fmgClose depends on that, since
// CloseHandleAtCursor works on the cursor alone. The cursor is shared state, so the lock must be
// held from the search until the cursor has been used.
CatalogEntryHandle* fmgFileManagerClass::FindHandle(int handle) {
    if (!handles.Find([handle](void* item) { return AsHandle(item)->id == handle; })) return nullptr;
    return AsHandle(handles.CurrentItem());
}

void fmgFileManagerClass::CloseHandleAtCursor() {
    CatalogEntryHandle* h = AsHandle(handles.CurrentItem());
    if (h) {
        if (h->owner) {
            // An entry handle is given up to its catalog and not deleted here; only a loose file's
            // record is deleted directly.
            h->owner->CloseEntry(h);
        } else {
            PlatFileClose(h->id);
            delete h;
        }
    }
    // Runs for a null item too, so that the loop in fmgExit gets shorter with every call.
    handles.RemoveAtCursor();
}

void fmgFileManagerClass::fmgClose(int handle) {
    Guard guard(lock);
    if (FindHandle(handle)) CloseHandleAtCursor();
}

int fmgFileManagerClass::fmgRead(int handle, void* buffer, int length) {
    Guard guard(lock);
    CatalogEntryHandle* h = FindHandle(handle);
    if (!h) return 0;
    if (h->owner) return h->owner->ReadEntry(h, buffer, static_cast<unsigned>(length));
    return PlatFileRead(h->id, buffer, length);
}

int fmgFileManagerClass::fmgSeek(int handle, int offset, int origin) {
    Guard guard(lock);
    CatalogEntryHandle* h = FindHandle(handle);
    if (!h) return 0;
    if (h->owner) return h->owner->SeekEntry(h, offset, origin);
    return static_cast<int>(PlatFileSeek(h->id, offset, origin));
}

int fmgFileManagerClass::fmgWrite(int handle, const void* data, int length) {
    Guard guard(lock);
    CatalogEntryHandle* h = FindHandle(handle);
    // Catalog entries are read-only: a handle with an owner writes nothing and gives 0, just as an
    // unknown handle does.
    if (!h || h->owner) return 0;
    return PlatFileWrite(h->id, data, length);
}

// ---------------------------------------------------------------------------------------------
// Finding names

int fmgFileManagerClass::OpenCacheFile(const char16_t* name) {
    char16_t fileName[kMaxPath], path[kMaxPath];
    // Only the file name is kept, so the cache is one flat folder: two names that differ in their
    // directory alone lead to the same cache file.
    PathGetFileName(name, fileName, kMaxPath);
    PathResolve(cacheDirectory, fileName, path, kMaxPath);
    return PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
}

int fmgFileManagerClass::OpenLooseFile(const char16_t* name) {
    if (cacheEnabled) {
        int fd = OpenCacheFile(name);
        // A cache file that cannot be opened is no failure; the data directory is tried next.
        if (fd != -1) return fd;
    }
    char16_t path[kMaxPath];
    PathResolve(dataDirectory, name, path, kMaxPath);
    return PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
}

// Returns the first catalog in list order that has the name. FindFile also selects the entry
// inside that catalog: OpenEntry and GetCurrentSize take no name and work on the selection, so
// they must follow under the same lock, before another lookup.
CatalogFile* fmgFileManagerClass::FindInCatalogs(const char16_t* name) {
    char16_t path[kMaxPath], extension[kMaxPath];
    // The name is searched as given, not joined to the data directory, and in upper-case copies
    // that leave the caller's string alone.
    StrCopy(path, name, kMaxPath);
    PathGetExt(path, extension, kMaxPath);
    StrUpper(path);
    StrUpper(extension);
    for (LinkedListNode* node = catalogs.head; node; node = node->next) {
        CatalogFile* catalog = AsCatalog(node->item);
        if (catalog && catalog->FindFile(path, extension)) return catalog;
    }
    return nullptr;
}

// A loose file hides a catalog entry of the same name. Either catalogsOnly or kSearchCatalogsOnly
// rules out the disk, and kSearchLooseOnly rules out the catalogs; with catalogsOnly set and
// kSearchLooseOnly asked for, nothing is searched and the result is -1.
int fmgFileManagerClass::fmgOpen(const char16_t* name, int searchMode) {
    if (StrIsEmpty(name)) return -1;
    Guard guard(lock);
    if (!catalogsOnly && searchMode != kSearchCatalogsOnly) {
        int fd = OpenLooseFile(name);
        // Once a loose file has opened, its result is final: if no record can be stored, -1 is
        // returned without trying the catalogs.
        if (fd != -1) return AddDescriptorHandle(fd);
    }
    if (searchMode == kSearchLooseOnly) return -1;
    if (CatalogFile* catalog = FindInCatalogs(name)) {
        if (CatalogEntryHandle* entry = catalog->OpenEntry()) {
            int id = AddEntryHandle(entry);
            if (id != -1) return id;
        }
    }
    DebugPrint(u"File %s not found!", name);
    return -1;
}

// Tests a loose file by opening it, so one that is present but cannot be opened for reading counts
// as missing and the search moves on to the catalogs.
int fmgFileManagerClass::fmgExists(const char16_t* name, int searchMode) {
    if (StrIsEmpty(name)) return 0;
    Guard guard(lock);
    if (!catalogsOnly && searchMode != kSearchCatalogsOnly) {
        int fd = OpenLooseFile(name);
        if (fd != -1) {
            PlatFileClose(fd);
            return 1;
        }
    }
    if (searchMode == kSearchLooseOnly) return 0;
    return FindInCatalogs(name) ? 1 : 0;
}

int64_t fmgFileManagerClass::fmgGetSize(const char16_t* name, int searchMode) {
    if (StrIsEmpty(name)) return 0;
    Guard guard(lock);
    if (!catalogsOnly && searchMode != kSearchCatalogsOnly) {
        int fd = OpenLooseFile(name);
        if (fd != -1) {
            int64_t size = PlatFileSize(fd);
            PlatFileClose(fd);
            // A loose file settles the answer even when it is empty, and a negative size becomes
            // 0. A result of 0 therefore does not tell an empty file from a missing one.
            return size > 0 ? size : 0;
        }
    }
    if (searchMode == kSearchLooseOnly) return 0;
    CatalogFile* catalog = FindInCatalogs(name);
    return catalog ? catalog->GetCurrentSize() : 0;
}

int fmgFileManagerClass::fmgCreate(const char16_t* name) {
    if (StrIsEmpty(name)) return -1;
    Guard guard(lock);
    char16_t path[kMaxPath];
    PathResolve(dataDirectory, name, path, kMaxPath);
    // An existing file of this name loses its contents, and other opens are denied while the
    // handle lasts. Neither the cache directory nor catalogsOnly affects where the file is
    // created.
    int fd = PlatFileOpen(path, kPlatWrite | kPlatCreate | kPlatTruncate, kPlatDenyAll);
    if (fd == -1) {
        DebugPrint(u"Unable to create file %s!", name);
        return -1;
    }
    return AddDescriptorHandle(fd);
}

// ---------------------------------------------------------------------------------------------
// Catalogs

int fmgFileManagerClass::fmgAddCatalog(const char16_t* path) {
    Guard guard(lock);
    if (!StrIsEmpty(path) &&
        catalogs.Find([path](void* item) { return StrEquals(AsCatalog(item)->Path(), path, 0) != 0; })) {
        // A catalog already listed is not opened again. Each successful add takes one reference
        // and so needs its own fmgRemoveCatalog.
        AsCatalog(catalogs.CurrentItem())->AddReference();
        return 1;
    }
    auto* catalog = new (std::nothrow) CatalogFile(path);
    if (!catalog) {
        DebugPrint(u"Unable to allocate memory for catalog file %s!", path);
        return 0;
    }
    // The constructor cannot return a failure, so whether the file opened is asked afterwards.
    if (!catalog->IsOpen()) {
        DebugPrint(u"Error opening catalog file %s!", path);
        delete catalog;
        return 0;
    }
    if (!catalogs.Append(catalog)) {
        DebugPrint(u"Unable to append catalog %s to the catalog list!", path);
        delete catalog;
        return 0;
    }
    // Counted only once the catalog is in the list, so the failure paths above can delete it
    // outright.
    catalog->AddReference();
    return 1;
}

// Callers take the catalog off the list first, so that no lookup can reach it once it is deleted.
void fmgFileManagerClass::DestroyCatalog(CatalogFile* catalog) {
    delete catalog;  // its Close reports entry handles still open
    // Those handles shared the catalog's descriptor; their records go, and their ids are no
    // longer open.
    while (handles.Find([catalog](void* item) { return AsHandle(item)->owner == catalog; })) {
        // The record is deleted directly because CloseHandleAtCursor would call CloseEntry on the
        // catalog that is already gone.
        delete AsHandle(handles.CurrentItem());
        handles.RemoveAtCursor();
    }
}

void fmgFileManagerClass::fmgRemoveCatalog(const char16_t* path) {
    Guard guard(lock);
    if (StrIsEmpty(path) ||
        !catalogs.Find([path](void* item) { return StrEquals(AsCatalog(item)->Path(), path, 0) != 0; }))
        return;
    CatalogFile* catalog = AsCatalog(catalogs.CurrentItem());
    // Other adds still hold the catalog, so it stays listed and its open handles keep working.
    if (catalog->DropReference() > 0) return;
    catalogs.RemoveAtCursor();
    DestroyCatalog(catalog);
}

void fmgFileManagerClass::fmgCloseAllCatalogs() {
    Guard guard(lock);
    // Reference counts are ignored here: a catalog added three times goes in one pass. The loop
    // asks for the first node again each round, since the previous one has been removed.
    while (catalogs.First() >= 0) {
        CatalogFile* catalog = AsCatalog(catalogs.CurrentItem());
        catalogs.RemoveAtCursor();
        DestroyCatalog(catalog);
    }
}

// Any nonzero flag makes fmgOpen, fmgExists and fmgGetSize pass over the cache and the data
// directory, whatever the search mode.
void fmgFileManagerClass::fmgSetCatalogsOnly(int flag) { catalogsOnly = flag; }

int fmgFileManagerClass::fmgCountFiles(const char16_t* directory, const char16_t* extension) {
    Guard guard(lock);
    char16_t dir[kMaxPath], ext[kMaxPath];
    StrUpper(StrCopy(dir, directory, kMaxPath));
    StrUpper(StrCopy(ext, extension, kMaxPath));
    int total = 0;
    // Catalogs are counted separately and summed, so a name held by two of them counts twice
    // although fmgOpen looks for it in list order and stops at the first. Loose files are not
    // counted.
    for (LinkedListNode* node = catalogs.head; node; node = node->next)
        if (node->item) total += AsCatalog(node->item)->CountFiles(dir, ext);
    return total;
}

// Visits the same catalogs with the same upper-case filters as fmgCountFiles, handing each the one
// pool in list order; loose files are left out.
void fmgFileManagerClass::fmgListFiles(StringPool* pool, const char16_t* directory,
                                       const char16_t* extension, int withoutExtension) {
    Guard guard(lock);
    char16_t dir[kMaxPath], ext[kMaxPath];
    StrUpper(StrCopy(dir, directory, kMaxPath));
    StrUpper(StrCopy(ext, extension, kMaxPath));
    for (LinkedListNode* node = catalogs.head; node; node = node->next)
        if (node->item) AsCatalog(node->item)->ListFiles(pool, dir, ext, withoutExtension);
}
