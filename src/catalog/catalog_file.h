// CatalogFile: one open catalog archive. It keeps the catalog's descriptor open for its whole
// life, holds the directory in memory, finds stored files by index or by path through a name
// tree, and reads them through CatalogEntryHandle objects that share the one descriptor.
//
// Names and extensions in memory are upper-cased (ASCII letters only); lookups take normalised
// arguments. A CatalogFile has no lock: one thread at a time.
//
// Two ways to read: the handle operations (FindFile or SelectRecord, OpenEntry, ReadEntry,
// CloseEntry), which work on a current entry held inside the catalog; and entries as values
// (Entry, Lookup, ReadExactAt, ReadEntryAt, ReadEntryPieces, CopyEntryTo), which hold no state
// in the catalog and need nothing closed. New code uses the values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// One stored file of an open catalog as a value, taken from its directory record.
struct CatalogEntry {
    int index = 0;           // its record, in directory order
    int32_t offset = 0;      // absolute offset of its first byte
    int32_t size = 0;        // its length in bytes, as the record gives it
    bool shared = false;     // its data lies inside an earlier record's data
    std::u16string storedName;  // the name as the catalog spells it (the reader's names are upper-cased)
};

// Receives the pieces of an entry in order; returns 1 to go on, 0 to stop.
using CatalogPieceSink = std::function<int(const unsigned char* bytes, int count)>;

// Counts entry opens across every catalog of the process; 1 at start-up. Handle ids are this
// value shifted left by 16 bits, so they never collide with small descriptor numbers.
extern int g_entryHandleCounter;

class CatalogFile {
public:
    // An empty, closed catalog.
    CatalogFile();
    // An empty catalog, then Open(path); IsOpen tells whether it opened.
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
    // Path, Header, ReferenceCount and OpenEntryCount are kept.
    void Close();

    // 1 while a catalog is open (from a successful Open to Close).
    int IsOpen() const { return descriptor_ != -1; }

    // The catalog of the last successful Open; empty before the first.
    const char16_t* Path() const { return path_; }

    // The header of the open catalog; for the 8-bit layout its counts and data size, the rest as
    // the first 24 bytes read.
    const CatalogHeader& Header() const { return header_; }

    // 1 when the open catalog is in the 8-bit layout.
    int IsLegacyLayout() const { return legacyLayout_; }

    // The length of the open catalog's file in bytes; -1 when it is closed or the platform
    // cannot tell.
    int64_t FileSize() const;

    // Number of directory records, and record n (null when n is out of range), in file order.
    int FileCount() const { return files_.count; }
    const CatalogFileHeader* Record(int n) const { return static_cast<const CatalogFileHeader*>(files_.At(n)); }

    // The normalised name of record n; null when n is out of range. The current entry is unchanged.
    const char16_t* FileName(int n) const;

    // Makes current the entry that record n's name finds (of several records with that name,
    // the one the tree finds, as FindFile would); 0 when n is out of range.
    int SelectRecord(int n);

    // Number of extensions the catalog serves, and extension j (normalised, without its dot,
    // at most 255 characters; null when j is out of range).
    int ExtensionCount() const { return extensions_.count; }
    const char16_t* Extension(int j) const { return static_cast<const char16_t*>(extensions_.At(j)); }

    // The distinct directory parts of the records' names (char16_t*, upper case, in the order
    // of their first record), and the tree the names are looked up in.
    const LinkedList& Directories() const { return directories_; }
    const NameTree& Tree() const { return tree_; }

    // Registrations by the file manager: counted up and down by it, never changed otherwise.
    int ReferenceCount() const { return refCount_; }
    void AddReference() { ++refCount_; }
    // Counts one registration less and returns the count left.
    int DropReference() { return --refCount_; }

    // Handles handed out and not yet closed while the catalog was open; Close reports them.
    int OpenEntryCount() const { return openEntryCount_; }
    // Counts every handle closed: for handles released while the catalog was closed, which
    // CloseEntry does not count.
    void ForgetOpenEntries() { openEntryCount_ = 0; }

    // The handle that moved the descriptor last, or -1 (then the next read seeks first).
    int32_t LastHandleId() const { return lastHandleId_; }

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

    // Record n as a value; empty when n is out of range. The current entry is unchanged.
    std::optional<CatalogEntry> Entry(int n) const;
    // Every record as a value, in directory order.
    std::vector<CatalogEntry> Entries() const;

    // The stored file FindFile would find for a normalised path and extension (without its dot),
    // as a value; empty when FindFile would fail. The current entry is unchanged.
    std::optional<CatalogEntry> Lookup(const char16_t* path, const char16_t* extension) const;

    // 1 when exactly count bytes were read from the absolute offset of the catalog file; 0 when
    // the catalog is closed, offset or count is negative, or the file ends or a read fails
    // first. A count of 0 gives 1. Handles' reads re-seek afterwards.
    int ReadExactAt(int64_t offset, void* buffer, int count);

    // ReadExactAt at offset bytes into entry; 0 also when any of the count bytes lies outside
    // the entry.
    int ReadEntryAt(const CatalogEntry& entry, int64_t offset, void* buffer, int count);

    // Reads the whole entry in pieces of at most 64 KiB, handing each to sink in order. 1 when
    // every byte was read and the sink took it; 0 when the entry runs past the file's end (then
    // nothing is read), a read fails, no buffer can be had, or the sink stops.
    int ReadEntryPieces(const CatalogEntry& entry, const CatalogPieceSink& sink);

    // Copies the whole entry to the file descriptor fd at its position, inside the kernel where
    // the platform can (as CopyEntry does for a handle). 1 when every byte arrived, 0 when the
    // catalog is closed or its file ends first, -1 when a read or a write failed.
    int CopyEntryTo(const CatalogEntry& entry, int fd);

    // Number of records in a normalised directory with a normalised extension; 0 when the
    // catalog is closed or serves neither.
    int CountFiles(const char16_t* directory, const char16_t* extension) const;

    // Appends to pool the file name (or, with withoutExtension, the title) of each record that
    // CountFiles counts, in index order.
    void ListFiles(StringPool* pool, const char16_t* directory, const char16_t* extension,
                   int withoutExtension) const;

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
    int ServesExtension(const char16_t* extension) const;
    // The tree node FindFile selects for path once the extension is known to be served.
    NameTreeNode* FindNode(const char16_t* path) const;
    int HoldsDirectory(const char16_t* directory) const;
    static int Matches(const CatalogFileHeader* record, const char16_t* directory,
                       const char16_t* extension);

    char16_t path_[kMaxPath] = {};
    CatalogHeader header_;
    int descriptor_ = -1;
    int refCount_ = 0;
    int openEntryCount_ = 0;
    int32_t lastHandleId_ = -1;
    NameTree tree_;               // its current node is the current entry
    PointerArray files_;          // CatalogFileHeader*, in file order; owned
    PointerArray extensions_;     // char16_t*; owned
    LinkedList directories_;      // char16_t*; owned
    // Per record, its name as stored when that differs from the upper-cased name; else empty.
    std::vector<std::u16string> spellings_;
    int legacyLayout_ = 0;
    char16_t failure_[kMaxPath] = {};
};
