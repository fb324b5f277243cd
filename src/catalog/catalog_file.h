// CatalogFile: one open catalog archive. It keeps the catalog's descriptor open for its whole
// life, holds the directory in memory, finds stored files by index or by path through a name
// tree, and reads them through CatalogEntryHandle objects that share the one descriptor.
//
// Names and extensions in memory are upper-cased (ASCII letters only); lookups take normalised
// arguments. A CatalogFile has no lock: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog_format.h"
#include "catalog/name_tree.h"
#include "catalog/pointer_array.h"
#include "foundation/linked_list.h"
#include "foundation/strings.h"

class CatalogFile;
class StringPool;

// One open stored file of a catalog.
struct CatalogEntryHandle {
    CatalogFile* owner = nullptr;
    int32_t id = 0;        // g_entryHandleCounter << 16 when it was opened
    int32_t start = 0;     // absolute offset of the entry's first byte
    int32_t position = 0;  // absolute offset of the next byte to read
    int32_t size = 0;      // the entry's length in bytes
};

// Counts entry opens across every catalog of the process; 1 at start-up. Handle ids are this
// value shifted left by 16 bits, so they never collide with small descriptor numbers.
extern int g_entryHandleCounter;

class CatalogFile {
public:
    // An empty, closed catalog.
    CatalogFile();
    // An empty catalog, then Open(path); test descriptor to see whether it opened.
    explicit CatalogFile(const char16_t* path);
    ~CatalogFile();
    CatalogFile(const CatalogFile&) = delete;
    CatalogFile& operator=(const CatalogFile&) = delete;

    // Closes any open catalog, then reads the header, the directory and the extensions of path.
    // 1 when the whole directory was read; 0 after reporting the reason through DebugPrint, with
    // the catalog closed and empty, and FailureReason telling it. The data area is not read or
    // checked here.
    int Open(const char16_t* path);

    // Why the last Open failed, in a few words for a user's message and without the path (such
    // as "its directory is damaged: invalid filename length 300"); empty after a successful Open
    // and before the first.
    const char16_t* FailureReason() const { return failure_; }

    // Releases the directory and closes the descriptor; reports handles still open. Idempotent.
    // path, header, refCount and OpenFileCount are kept.
    void Close();

    // The normalised name of record n, made the current entry (of several records with that
    // name, the one the tree finds); null when n is out of range.
    const char16_t* GetFileName(int n);

    // sharedData of record n; 0 when n is out of range. The current entry is unchanged.
    int IsSharedData(int n) const;

    // Finds the stored file for a normalised path and extension (without its dot) and makes it
    // the current entry; 0 when the catalog is closed, does not serve the extension, or holds no
    // such file.
    int FindFile(const char16_t* path, const char16_t* extension);

    // size of the current entry, cut to what the catalog file holds from the entry's offset (a
    // hostile record may claim more); 0 when there is none.
    int32_t GetCurrentSize() const;
    // sharedData of the current entry; 0 when there is none.
    int IsCurrentShared() const;

    // A new handle on the current entry, positioned at its start; null without a current entry
    // or memory.
    CatalogEntryHandle* OpenEntry();

    // Releases a handle (null is ignored); counts it closed while the catalog is open.
    void CloseEntry(CatalogEntryHandle* handle);

    // Reads up to length bytes of the entry at the handle's position; the count read, 0 at the
    // entry's end, negative when the platform read (or the seek before it) fails.
    int ReadEntry(CatalogEntryHandle* handle, void* buffer, unsigned length);

    // Copies the rest of the entry, from the handle's position, to the file descriptor fd at its
    // position, inside the kernel where the platform can, and moves the handle past what was
    // copied. 1 when the whole rest arrived, 0 when the catalog file ended first, -1 when a read
    // or a write failed.
    int CopyEntry(CatalogEntryHandle* handle, int fd);

    // Moves the handle: origin 0 from the entry's start, 1 from its position, any other origin
    // leaves it. Not clamped. Returns the descriptor's new absolute position in the catalog file,
    // or -1 when the seek fails.
    int32_t SeekEntry(CatalogEntryHandle* handle, int32_t offset, int origin);

    // Reads up to length bytes from an absolute offset of the catalog file; the count read, or
    // -1 when the seek or the read fails.
    int ReadRaw(int32_t offset, void* buffer, int length);

    // Number of records in a normalised directory with a normalised extension; 0 when the
    // catalog is closed or serves neither.
    int CountFiles(const char16_t* directory, const char16_t* extension);

    // Appends to pool the file name (or, with withoutExtension, the title) of each record that
    // CountFiles counts, in index order.
    void ListFiles(StringPool* pool, const char16_t* directory, const char16_t* extension,
                   int withoutExtension);

    char16_t path[kMaxPath] = {};  // the catalog of the last successful Open
    CatalogHeader header;          // for the 8-bit layout: its counts and data size
    int descriptor = -1;
    int refCount = 0;              // registrations by the file manager; never changed here
    int OpenFileCount = 0;         // handles handed out and not yet closed
    int lastHandleId = -1;         // the handle that moved the descriptor last, or -1
    NameTree tree;
    PointerArray files;            // CatalogFileHeader*, in file order; owned
    PointerArray extensions;       // char16_t*, normalised, at most 255 characters; owned
    LinkedList directories;        // char16_t*, distinct directory parts in order; owned
    int legacyLayout = 0;          // 1 when the open catalog is in the 8-bit layout

    // Record n, or null when n is out of range.
    const CatalogFileHeader* Record(int n) const {
        return static_cast<const CatalogFileHeader*>(files.At(n));
    }

private:
    class DirectoryReader;
    // Records reason for FailureReason and returns 0.
    int Refuse(const std::u16string& reason);
    // Reports a damaged directory ("Error while reading catalog PATH: DETAIL!") and refuses it.
    int Damaged(const char16_t* catalogPath, const std::u16string& detail);
    int ReadDirectory(const char16_t* catalogPath);
    int ReadHeader(const char16_t* catalogPath);
    int ReadRecords(DirectoryReader& reader, const char16_t* catalogPath);
    int DeriveLegacySizes(const char16_t* catalogPath);
    int ReadExtensions(DirectoryReader& reader, const char16_t* catalogPath);
    void ReleaseDirectory();
    void BuildDirectoryList();
    int ServesExtension(const char16_t* extension);
    int HoldsDirectory(const char16_t* directory);
    static int Matches(const CatalogFileHeader* record, const char16_t* directory,
                       const char16_t* extension);

    char16_t failure_[kMaxPath] = {};
};
