// Creating a patch: the destination (new) catalog is compared with the source (old) catalog
// entry by entry, and three files are written: the patch, a report beside the patch (".out")
// and the diff list, the names of every entry written as changed, one a line.
//
// The diff list that exists when a run starts forces its names: each counts as changed whatever
// its bytes, and is therefore listed again. The new diff list is written under a temporary name
// beside the old one and takes its place only when the run succeeds.
//
// Entries are read and compared through two bounded buffers, so memory does not grow with an
// entry's size. Destination records are read by their index, each from its own offset.
#pragma once

#include <cstdint>
#include <string>

#include "delta/entry_coder.h"
#include "foundation/strings.h"
#include "foundation/text_writer.h"
#include "patch/patch_reader.h"

class CatalogFile;
class LinkedList;
class SecretKey;

// Reads the diff list at diffPath (loose file first, then registered catalogs) and appends an
// owned copy of each of its lines, in order, to forced. A missing or empty file adds nothing;
// the first empty line ends the list.
void LoadForcedNames(const char16_t* diffPath, LinkedList& forced);

// Frees every string of a forced list and empties it.
void ReleaseForcedNames(LinkedList& forced);

// 1 when name equals an item of forced, ignoring ASCII case.
int IsForcedName(const LinkedList& forced, const char16_t* name);

// The byte size of a disk file (low 32 bits), opened for reading with writers denied; 0 when
// it cannot be opened.
int32_t GetDiskFileSize(const char16_t* path);

// The whole byte size of a disk file, opened the same way; -1 when it cannot be opened.
int64_t GetDiskFileLength(const char16_t* path);

// The two bounded buffers through which entries are read and compared, in pieces small enough
// to stay in the processor's cache between the read and the comparison or the write.
class EntryBuffers {
public:
    static constexpr int kPiece = 256 << 10;

    EntryBuffers();
    ~EntryBuffers();
    EntryBuffers(const EntryBuffers&) = delete;
    EntryBuffers& operator=(const EntryBuffers&) = delete;

    // 1 when both buffers were allocated.
    int IsReady() const { return destination && source; }

    unsigned char* destination = nullptr;  // kPiece bytes
    unsigned char* source = nullptr;       // kPiece bytes
};

// One destination entry: the bytes at its own record's offset and size in an open catalog.
struct DestinationEntry {
    CatalogFile* catalog = nullptr;
    int32_t offset = 0;
    int32_t size = 0;
};

// Reads length bytes at offset into the entry; 1 when all of them came.
int ReadDestinationBytes(const DestinationEntry& entry, int64_t offset, unsigned char* buffer, int length);

enum class EntryChange : int { kError = -1, kUnchanged = 0, kChanged = 1 };

// Decides one destination entry against the source catalog:
// - a forced name is changed, without consulting the source;
// - a name the source does not hold (FindFile with name and extension) is changed;
// - no source handle is an error; a source of another size is changed, with no source byte read;
// - otherwise both are read in pieces and compared: equal bytes are unchanged.
// An entry that is not wholly readable is an error: one decided without reading must lie within
// the destination file, one compared must give all its bytes, as must the source entry (also
// after the first difference). A negative size is an error.
// onPiece (may be empty) sees the destination's bytes as they are compared: for an entry found
// unchanged, all of them; for one found changed or in error, a part or none.
EntryChange IsEntryChanged(const char16_t* name, const char16_t* extension, const DestinationEntry& data,
                           CatalogFile& source, const LinkedList& forced, EntryBuffers& buffers,
                           const PieceVisitor& onPiece = {});

// What became of the diff list a run was given.
enum class DiffListResult : int {
    kNotAsked = 0,    // the path was empty
    kWritten = 1,     // the new list is in place
    kNotCreated = 2,  // no temporary file could be made for it (a folder or a file the run holds
                      // at that path, a folder that refuses new files, a temporary name too long)
    kNotWritten = 3,  // writing it or putting it in place failed (a full disk), or the run failed
};

// Creates a new, empty file beside target named target + ".tmp" (or target + ".N.tmp" when that
// name is taken), opened for writing with shareMode, its owner's alone (kPlatTemporary), and
// puts its path into temp. An existing file is never reused. Returns the descriptor, or -1 when
// no such file can be made (the folder refuses, the name would be too long). The file is
// registered for removal if the process is interrupted (PlatRemoveOnInterrupt, with the
// descriptor, which the caller registers again without it before closing it), until the caller
// puts it in place or removes it (PlatForgetOnInterrupt).
int OpenTempBeside(const char16_t* target, char16_t* temp, unsigned extraFlags, int shareMode);

// A text file written under a temporary name in its folder and put in its place in one step by
// Commit; Discard (also the destructor) leaves the file at the path as it was. A path that is
// empty, a folder, a file that cannot be opened for writing (such as a catalog or patch the run
// holds open), or whose temporary file cannot be created, is not written at all.
class StagedTextFile {
public:
    StagedTextFile() = default;
    ~StagedTextFile() { Discard(); }
    StagedTextFile(const StagedTextFile&) = delete;
    StagedTextFile& operator=(const StagedTextFile&) = delete;

    // 1 when the file will be written.
    int Open(const char16_t* path);
    int IsOpen() const { return writer_.IsOpen(); }

    // Queue text as TextFileWriter does (nothing when not open).
    int Write(const char16_t* text) { return writer_.IsOpen() && writer_.Write(text); }
    template <class... Args>
    int Print(const char16_t* format, const Args&... args) {
        return writer_.IsOpen() && writer_.Print(format, args...);
    }

    // Closes the temporary file and puts it in the path's place; 1 on success. On failure the
    // temporary file is removed and the file at the path is as it was. The same as Prepare, then
    // Place.
    int Commit();

    // Closes the temporary file, complete; 1 when every write to it succeeded (else it is removed).
    int Prepare();

    // Puts the prepared temporary file in the path's place; 1 on success. On failure the
    // temporary file is removed and the file at the path is as it was.
    int Place();

    // Closes and removes the temporary file; nothing when there is none.
    void Discard();

    // Leaves the file at the path alone: a path the run may not write (kNotCreated).
    void MarkNotCreated() {
        Discard();
        result_ = DiffListResult::kNotCreated;
    }

protected:
    DiffListResult result_ = DiffListResult::kNotAsked;

private:
    void RemoveTemp();

    TextFileWriter writer_;
    char16_t target_[kMaxPath] = {};
    char16_t temp_[kMaxPath] = {};
};

// The new diff list, staged beside the diff list it replaces.
class DiffListOutput : public StagedTextFile {
public:
    // Queues the line "name\n" (nothing when not open).
    void WriteName(const char16_t* name);

    // The end of a run: Commit when it succeeded, Discard otherwise.
    void Finish(int succeeded) {
        if (succeeded) Commit();
        else Discard();
    }

    // What became of the list at diffPath after Finish: kNotAsked for an empty path, kNotWritten
    // when the run ended before the list was opened.
    DiffListResult ResultFor(const char16_t* diffPath) const {
        if (StrIsEmpty(diffPath)) return DiffListResult::kNotAsked;
        return result_ == DiffListResult::kNotAsked ? DiffListResult::kNotWritten : result_;
    }
};

// The entry coder of the compact delta patch that `create --delta` (and the dialog) writes.
constexpr uint32_t kCompactPatchDefaultCodec = kCodecSolidMatch;

// How a patch is written.
struct PatchCreateOptions {
    // Append the verification trailer (patch_trailer.h) after the last record. Without it the
    // patch is the plain format alone; with it, the bytes before the trailer are the same.
    bool verify = true;
    // A delta patch (delta_patch.h): each changed entry coded against the source's stored file of
    // the same name (or without one), the directory and records compressed. Off: a plain patch.
    bool delta = false;
    // The entry coder of a delta patch (delta/entry_coder.h), and what it may take of the machine.
    uint32_t codec = kCodecSuffixMatch;
    EncodeLimits limits;
    // A delta patch of the compact form (compact_records.h): the directory and the records
    // coded against the source catalog, no name repeated.
    bool compact = false;
    // A verified compact patch vouches for each old stored file it reads (24 bytes each in the
    // trailer), so that checking names each one that differs; without it the trailer holds only
    // the patch's and the catalog's checksums. The other forms always vouch for them.
    bool verifyEntries = false;
    // When set, the patch is signed with this key (patch_signature.h) before it is put in place,
    // so that a run whose signing fails leaves the earlier patch as it was.
    const SecretKey* signingKey = nullptr;
};

// What a run tells its caller beyond its result.
struct PatchCreateOutcome {
    std::u16string failure;  // why the run failed, in a few words for a user's message (such as
                             // "unable to read DATA\MAP.BIN from the destination catalog"); empty
                             // when it succeeded
    DiffListResult diffList = DiffListResult::kNotAsked;  // what became of the diff list
    int32_t changed = 0;  // entries written as changed
    int32_t shared = 0;   // entries sharing another's data
};

// Creates the patch at patchPath that turns the source catalog into the destination catalog,
// the report (patchPath with the extension ".out") and the diff list at diffPath (which may be
// empty: no diff list is then read or written). 1 when every entry was written, 0 otherwise.
// Each of the three files is written under a temporary name beside it and put in its place only
// when the run has succeeded, so that a failed, interrupted or cancelled run
// (SetPatchCancelRequested) leaves the patch, the report and the diff list of an earlier run as
// they were, and no temporary file.
// A destination that a patch cannot rebuild byte for byte (rebuild_layout.h) is refused before
// the patch file is created. A non-null outcome receives why a run failed and what became of
// the diff list.
int CreatePatchFile(const char16_t* sourcePath, const char16_t* destinationPath, const char16_t* patchPath,
                    const char16_t* diffPath, const PatchCreateOptions& options,
                    PatchCreateOutcome* outcome = nullptr);

// The same, verified (the default options).
int CreatePatchFile(const char16_t* sourcePath, const char16_t* destinationPath, const char16_t* patchPath,
                    const char16_t* diffPath);

// The local time in the 24-character form "Www Mmm dd hh:mm:ss yyyy" and a line end.
void FormatReportTime(char16_t* buffer, int size);
