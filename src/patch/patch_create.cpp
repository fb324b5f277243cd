#include "patch/patch_create.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/catalog_file.h"
#include "filemanager/checksum64.h"
#include "filemanager/file_functions.h"
#include "filemanager/file_manager_interface.h"
#include "foundation/directories.h"
#include "foundation/format.h"
#include "foundation/linked_list.h"
#include "foundation/name_text.h"
#include "foundation/memory.h"
#include "foundation/paths.h"
#include "patch/compact_records.h"
#include "patch/delta_patch.h"
#include "patch/patch_file.h"
#include "patch/patch_format.h"
#include "patch/patch_progress.h"
#include "patch/patch_signature.h"
#include "patch/plain_records.h"
#include "patch/patch_trailer.h"
#include "patch/rebuild_layout.h"
#include "patch/text_line_list.h"
#include "platform/platform.h"

// ---------------------------------------------------------------------------------------------
// Forced names

void LoadForcedNames(const char16_t* diffPath, LinkedList& forced) {
    TextLineList lines(diffPath ? diffPath : u"", kSearchLooseThenCatalogs, false);
    for (int i = 0; i < lines.Count(); ++i) {
        if (char16_t* copy = StrClone(lines.Current())) {
            if (!forced.Append(copy)) StrFree(&copy);
        }
        lines.Next();
    }
}

void ReleaseForcedNames(LinkedList& forced) {
    for (LinkedListNode* node = forced.head; node; node = node->next) {
        auto* text = static_cast<char16_t*>(node->item);
        StrFree(&text);
        node->item = nullptr;
    }
    forced.Clear();
}

int IsForcedName(const LinkedList& forced, const char16_t* name) {
    for (const LinkedListNode* node = forced.head; node; node = node->next)
        if (StrEquals(name, static_cast<const char16_t*>(node->item), 0)) return 1;
    return 0;
}

int64_t GetDiskFileLength(const char16_t* path) {
    const int fd = PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
    if (fd < 0) return -1;
    const int64_t size = PlatFileSize(fd);
    PlatFileClose(fd);
    return size;
}

int32_t GetDiskFileSize(const char16_t* path) {
    const int64_t size = GetDiskFileLength(path);
    return size < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(size)));
}

// ---------------------------------------------------------------------------------------------
// Reading and comparing entries

EntryBuffers::EntryBuffers()
    : destination(static_cast<unsigned char*>(AllocMemory(kPiece))),
      source(static_cast<unsigned char*>(AllocMemory(kPiece))) {}

EntryBuffers::~EntryBuffers() {
    FreeMemory(destination);
    FreeMemory(source);
}

int ReadDestinationBytes(const DestinationEntry& entry, int64_t offset, unsigned char* buffer, int length) {
    return entry.catalog->ReadExactAt(static_cast<int64_t>(entry.offset) + offset, buffer, length);
}

namespace {

// Reads exactly length bytes of a source entry at its handle's position; 1 when all came.
int ReadSourceBytes(CatalogFile& source, CatalogEntryHandle* handle, unsigned char* buffer, int length) {
    for (int done = 0; done < length;) {
        const int n = source.ReadEntry(handle, buffer + done, static_cast<unsigned>(length - done));
        if (n <= 0) return 0;
        done += n;
    }
    return 1;
}

// 1 when the entry's bytes lie within its catalog file, so that reading them gives them all.
int IsWithinFile(const DestinationEntry& data) {
    const int64_t fileSize = data.catalog->FileSize();
    return data.offset >= 0 && data.size >= 0 && fileSize >= 0 &&
           static_cast<int64_t>(data.offset) + data.size <= fileSize;
}

}  // namespace

EntryChange IsEntryChanged(const char16_t* name, const char16_t* extension, const DestinationEntry& data,
                           CatalogFile& source, const LinkedList& forced, EntryBuffers& buffers,
                           const PieceVisitor& onPiece) {
    if (data.size < 0 || !buffers.IsReady()) return EntryChange::kError;

    // Forced, not in the source, or of another size: changed, with no source byte read.
    CatalogEntryHandle* handle = nullptr;
    if (!IsForcedName(forced, name) && source.FindFile(name, extension)) {
        handle = source.OpenEntry();
        if (!handle) return EntryChange::kError;
        if (handle->size != data.size) {
            source.CloseEntry(handle);
            handle = nullptr;
        }
    }
    if (!handle) return IsWithinFile(data) ? EntryChange::kChanged : EntryChange::kError;

    // Equal sizes: both entries are read to their ends, whatever the bytes compared so far show.
    EntryChange result = EntryChange::kUnchanged;
    for (int64_t done = 0; done < data.size;) {
        const int64_t left = data.size - done;
        const int n = left < EntryBuffers::kPiece ? static_cast<int>(left) : EntryBuffers::kPiece;
        if (!ReadDestinationBytes(data, done, buffers.destination, n) ||
            !ReadSourceBytes(source, handle, buffers.source, n)) {
            result = EntryChange::kError;
            break;
        }
        if (result == EntryChange::kUnchanged &&
            std::memcmp(buffers.destination, buffers.source, static_cast<size_t>(n)) != 0)
            result = EntryChange::kChanged;
        if (onPiece && result == EntryChange::kUnchanged) onPiece(buffers.destination, n);
        done += n;
    }
    source.CloseEntry(handle);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The diff list output

namespace {

// 1 when path names an existing file that may not be opened for writing, or a folder. Such a
// path is held open by this run (a catalog, the patch, the report) or by another program, or is
// read-only: the list is then not written, as a direct open of the path would be refused.
int IsUnwritable(const char16_t* path) {
    PlatPathStat info;
    if (!PlatPathInfo(path, &info)) return 0;
    if (info.isDirectory) return 1;
    const int fd = PlatFileOpen(path, kPlatWrite, kPlatShareAll);
    if (fd < 0) return 1;
    PlatFileClose(fd);
    return 0;
}

// 1 when path names an existing folder.
int IsFolderPath(const char16_t* path) {
    PlatPathStat info;
    return PlatPathInfo(path, &info) && info.isDirectory;
}

// The full form of path against the current folder: "\" separators, "." and ".." components
// resolved, for comparing two spellings of one path.
std::u16string FullPathForm(const char16_t* path) {
    char16_t core[kMaxPath], full[kMaxPath];
    PathUseBackslashes(path, core, kMaxPath);
    if (PathIsAbsolute(core)) {
        StrCopy(full, core, kMaxPath);
    } else {
        char16_t current[kMaxPath];
        DirGetCurrent(current, kMaxPath);
        PathJoin(core, current, full, kMaxPath);
    }
    std::vector<std::u16string> parts;
    std::u16string part;
    for (const char16_t* p = full;; ++p) {
        if (*p && *p != u'\\') {
            part += *p;
            continue;
        }
        if (part == u"..") {
            if (parts.size() > 1) parts.pop_back();
        } else if (part != u"." && (!part.empty() || parts.empty())) {
            parts.push_back(part);
        }
        part.clear();
        if (!*p) break;
    }
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? u"\\" : u"") + parts[i];
    return out;
}

// 1 when two paths name the same file, letter case aside (as Windows, and the POSIX half's
// lookups, read names).
int NameSameFile(const char16_t* a, const char16_t* b) {
    if (StrIsEmpty(a) || StrIsEmpty(b)) return 0;
    return StrEquals(FullPathForm(a).c_str(), FullPathForm(b).c_str(), 0);
}

}  // namespace

int OpenTempBeside(const char16_t* target, char16_t* temp, unsigned extraFlags, int shareMode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::u16string name = attempt == 0 ? FormatString(u"%s.tmp", target)
                                                 : FormatString(u"%s.%d.tmp", target, attempt);
        if (static_cast<int>(name.size()) >= kMaxPath) return -1;
        const unsigned flags = kPlatWrite | kPlatCreate | kPlatExclusive | kPlatTemporary | extraFlags;
        const PlatInterruptHold hold;  // an interruption waits until the file is registered
        const int fd = PlatFileOpen(name.c_str(), flags, shareMode);
        // Only a name taken already is tried again; any other refusal (the folder's) keeps its
        // reason for the caller.
        if (fd < 0) {
            if (PlatLastError() != kPlatErrExists) return -1;
            continue;
        }
        StrCopy(temp, name.c_str(), kMaxPath);
        PlatRemoveOnInterrupt(temp, fd);
        return fd;
    }
    return -1;
}

int StagedTextFile::Open(const char16_t* path) {
    Discard();
    result_ = StrIsEmpty(path) ? DiffListResult::kNotAsked : DiffListResult::kNotCreated;
    if (StrIsEmpty(path) || StrLength(path) >= kMaxPath || IsUnwritable(path)) return 0;
    const int fd = OpenTempBeside(path, temp_, 0, kPlatDenyAll);
    if (fd < 0) return 0;
    PlatRemoveOnInterrupt(temp_);  // no longer held
    PlatFileClose(fd);
    if (!writer_.Open(temp_, TextFileWriter::Mode::kTruncate, kPlatDenyWrite)) {
        RemoveTemp();
        return 0;
    }
    PlatRemoveOnInterrupt(temp_, writer_.Descriptor());
    StrCopy(target_, path, kMaxPath);
    result_ = DiffListResult::kNotWritten;  // until Commit puts it in place
    return 1;
}

void DiffListOutput::WriteName(const char16_t* name) {
    Write(name);
    Write(u"\n");
}

int StagedTextFile::Commit() { return Prepare() && Place(); }

int StagedTextFile::Prepare() {
    if (!writer_.IsOpen()) return !StrIsEmpty(temp_);
    const int written = writer_.Close();
    PlatRemoveOnInterrupt(temp_);  // no longer held
    if (!written) RemoveTemp();
    return written;
}

int StagedTextFile::Place() {
    if (writer_.IsOpen() || StrIsEmpty(temp_)) return 0;
    if (PlatReplaceFile(temp_, target_)) {
        PlatForgetOnInterrupt(temp_);
        StrClear(temp_);
        result_ = DiffListResult::kWritten;
        return 1;
    }
    RemoveTemp();
    return 0;
}

void StagedTextFile::Discard() {
    if (writer_.IsOpen()) {
        writer_.Close();
        PlatRemoveOnInterrupt(temp_);  // no longer held
    }
    if (!StrIsEmpty(temp_)) RemoveTemp();
}

void StagedTextFile::RemoveTemp() {
    PlatDeleteFile(temp_);
    PlatForgetOnInterrupt(temp_);
    StrClear(temp_);
}

// ---------------------------------------------------------------------------------------------
// The report's time

void FormatReportTime(char16_t* buffer, int size) {
    static const char16_t* const kDays[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    static const char16_t* const kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                              u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    PlatLocalTime now;
    PlatGetLocalTime(&now);
    const int day = now.dayOfWeek >= 0 && now.dayOfWeek < 7 ? now.dayOfWeek : 0;
    const int month = now.month >= 1 && now.month <= 12 ? now.month - 1 : 0;
    FormatText(buffer, size, u"%s %s %2d %02d:%02d:%02d %d\n", kDays[day], kMonths[month], now.day, now.hour,
               now.minute, now.second, now.year);
}

// ---------------------------------------------------------------------------------------------
// CreatePatchFile

namespace {

constexpr const char16_t* kNoMemory = u"not enough memory";
constexpr const char16_t* kWriteFailed = u"unable to write the patch file";

// One creation's files and objects; the destructor closes whatever is still open.
struct CreateRun {
    std::unique_ptr<DeltaPatchWriter> delta;  // a delta patch's coders, or none
    CatalogFile source;
    CatalogFile destination;
    LinkedList forced;
    EntryBuffers buffers;
    int patch = -1;                     // the patch under its temporary name
    char16_t patchTemp[kMaxPath] = {};  // that name while the file is there
    StagedTextFile report;
    DiffListOutput diffList;
    int changedCount = 0;
    int sharedCount = 0;
    std::u16string failure;  // why the run failed, for CreatePatchFile's caller
    bool writeFailed = false;  // a write to the patch failed (a delta patch's coders do not say)
    // The fields after the header: in the open, or into a delta patch's record stream.
    PlainRecordOutput plainRecords{[this](const void* data, int count) { return Write(data, count); }};
    RecordOutput* records = &plainRecords;

    // The verification trailer, filled as the bytes pass: every byte written to the patch, and
    // the destination's bytes in file order (header, directory, each entry that does not share).
    bool verify = true;
    bool verifyEntries = true;  // the trailer vouches for each old stored file the patch reads
    bool compact = false;       // a delta patch of the compact form (compact_records.h)
    int32_t probeOffset = -1;   // a compact patch's probe: a byte in which the catalogs differ
    unsigned char probeByte = 0;
    Checksum64 patchChecksum;
    Checksum64 catalogChecksum;
    PatchTrailer trailer;

    // A delta patch's records as the first pass decides them, and the entries it codes, in
    // order (the compact form's directory first); their sources stay readable to the end.
    struct PlannedRecord {
        PatchRecordCode code = PatchRecordCode::Unchanged;  // Changed: coded without a base
        OldEntry base;                                      // Delta: the old stored file of its name
    };
    std::vector<PlannedRecord> plan;
    std::vector<EntryToEncode> coded;

    ~CreateRun() {
        DiscardPatch();
        ReleaseForcedNames(forced);
    }

    // Closes and removes the patch's temporary file; the file at the patch's path is as it was.
    void DiscardPatch() {
        if (!StrIsEmpty(patchTemp)) PlatRemoveOnInterrupt(patchTemp);  // no longer held
        if (patch >= 0) PlatFileClose(patch);
        patch = -1;
        if (StrIsEmpty(patchTemp)) return;
        PlatDeleteFile(patchTemp);
        PlatForgetOnInterrupt(patchTemp);
        StrClear(patchTemp);
    }

    // Puts the complete patch in its path's place, forced to storage first; 1 on success.
    int CommitPatch(const char16_t* patchPath) {
        const int fd = patch;
        patch = -1;
        PlatRemoveOnInterrupt(patchTemp);  // no longer held once renamed
        if (!PlatReplaceFileHeld(fd, patchTemp, patchPath)) {
            DiscardPatch();
            return Refuse(u"unable to put the patch file in place");
        }
        PlatForgetOnInterrupt(patchTemp);
        StrClear(patchTemp);
        return 1;
    }

    int Write(const void* data, int count) {
        if (count == 0) return 1;
        if (PlatFileWrite(patch, data, count) != count) {
            writeFailed = true;
            return 0;
        }
        trailer.patchSize += static_cast<uint64_t>(count);
        if (verify) patchChecksum.Update(data, static_cast<size_t>(count));
        return 1;
    }

    // Destination bytes, in file order, for the catalog's checksum.
    void AddCatalogBytes(const void* data, int count) {
        if (verify) catalogChecksum.Update(data, static_cast<size_t>(count));
    }

    // Records reason as the run's failure and returns 0.
    int Refuse(const std::u16string& reason) {
        failure = reason;
        return 0;
    }

    // The source catalog as the coders read it. A coder may take a failed read for bytes that do
    // not match and code on: the run fails after it, so that a patch never depends on a read
    // that failed.
    // The coder reads on threads of its own, and a catalog reads by a seek and a read of one file
    // position: one read of either catalog at a time.
    std::atomic<bool> sourceReadFailed{false};
    std::mutex coderReads;
    OldCatalog SourceForCoder() {
        OldCatalog old = OldCatalogOf(source);
        const ByteSource read = old.read;
        if (read)
            old.read = [this, read](int64_t offset, unsigned char* buffer, int count) {
                const std::lock_guard<std::mutex> hold(coderReads);
                if (read(offset, buffer, count)) return 1;
                sourceReadFailed = true;
                return 0;
            };
        return old;
    }
    // The destination's bytes of entry, as the coder reads them.
    ByteSource DestinationForCoder(const DestinationEntry& entry) {
        return [this, entry](int64_t offset, unsigned char* buffer, int count) {
            const std::lock_guard<std::mutex> hold(coderReads);
            return ReadDestinationBytes(entry, offset, buffer, count);
        };
    }

    int WriteField(const void* data, int count) { return records->Write(data, count); }
    int WriteInt32(int32_t value) { return records->WriteInt32(value); }

    // A name as 260 UTF-16LE code units, zeros after the terminator.
    int WriteName(const char16_t* name) {
        unsigned char bytes[kPatchNameBytes];
        EncodePatchName(name, bytes);
        return WriteField(bytes, sizeof bytes);
    }
};

// The destination's bytes [offset, offset + count) in pieces, each given to use; 1 when all came
// and were used.
template <class Use>
int ForEachDestinationPiece(CreateRun& run, const DestinationEntry& entry, Use use) {
    for (int64_t done = 0; done < entry.size;) {
        const int64_t left = entry.size - done;
        const int n = left < EntryBuffers::kPiece ? static_cast<int>(left) : EntryBuffers::kPiece;
        if (!ReadDestinationBytes(entry, done, run.buffers.destination, n)) return 0;
        if (!use(run.buffers.destination, n)) return -1;
        done += n;
    }
    return 1;
}

// The size of the source catalog's directory block (its record 0's offset less the header), which
// a compact patch codes the new directory against; -1 when it does not lie within the file.
int32_t SourceDirectoryLength(CreateRun& run) {
    const CatalogFileHeader* first = run.source.Record(0);
    if (!first) return 0;
    const int64_t fileSize = run.source.FileSize();
    if (first->offset < kCatalogHeaderSize || fileSize < 0 || first->offset > fileSize) return -1;
    return first->offset - kCatalogHeaderSize;
}

// The destination's directory length (record 0's own offset less the header); -1 when it has no
// record 0 or its directory block does not lie within the file (the run's failure says which).
int32_t DestinationDirectoryLength(CreateRun& run) {
    const CatalogFileHeader* first = run.destination.Record(0);
    if (!first) return run.Refuse(u"the destination catalog has no entries"), -1;
    const int64_t fileSize = run.destination.FileSize();
    if (first->offset < kCatalogHeaderSize || fileSize < 0 || first->offset > fileSize)
        return run.Refuse(u"the destination catalog's directory does not end within the file"), -1;
    return first->offset - kCatalogHeaderSize;
}

// Where the destination's bytes [offset, offset + size) first differ from the source's at the
// same offsets: the offset of that byte, its value in destination; -1 when they agree, -2 when a
// read fails (the run fails then: what a patch holds never depends on a failed read).
int64_t FirstDifference(CreateRun& run, int64_t offset, int64_t size, unsigned char& value) {
    for (int64_t done = 0; done < size;) {
        const int64_t left = size - done;
        const int n = left < EntryBuffers::kPiece ? static_cast<int>(left) : EntryBuffers::kPiece;
        if (!run.destination.ReadExactAt(offset + done, run.buffers.destination, n) ||
            !run.source.ReadExactAt(offset + done, run.buffers.source, n))
            return -2;
        for (int i = 0; i < n; ++i)
            if (run.buffers.destination[i] != run.buffers.source[i]) {
                value = run.buffers.destination[i];
                return offset + done + i;
            }
        done += n;
    }
    return -1;
}

// A compact patch's probe from bytes [offset, offset + size), when it has none yet and the two
// catalogs are of one size: the first byte there in which the destination differs. 0 when a read
// failed.
int LookForProbe(CreateRun& run, int64_t offset, int64_t size) {
    if (!run.compact || run.probeOffset >= 0 || run.source.FileSize() != run.destination.FileSize()) return 1;
    const int64_t found = FirstDifference(run, offset, size, run.probeByte);
    if (found < -1) return run.Refuse(u"unable to read the catalogs");
    run.probeOffset = static_cast<int32_t>(found);
    return 1;
}

// The patch's header fields: the destination's counts and data size.
PatchHeader PatchHeaderOf(CreateRun& run) {
    PatchHeader fields;
    fields.fileCount = run.destination.Header().fileCount;
    fields.extensionCount = run.destination.Header().extensionCount;
    fields.dataSize = run.destination.Header().dataSize;
    return fields;
}

// The rebuilt catalog's header and directory block, the destination's, into the catalog's
// checksum (and for a compact patch the search for its probe); 1 on success.
int AddCatalogStart(CreateRun& run) {
    if (!run.buffers.IsReady()) return run.Refuse(kNoMemory);
    const int32_t directoryLength = DestinationDirectoryLength(run);
    if (directoryLength < 0) return 0;
    const PatchHeader fields = PatchHeaderOf(run);
    unsigned char header[kPatchHeaderSize];
    // The rebuilt catalog's header is the patch's with the catalog's tag, which the layout check
    // has found equal to the destination's own.
    EncodeRebuiltCatalogHeader(fields, header);
    run.AddCatalogBytes(header, sizeof header);
    const DestinationEntry directory{&run.destination, kCatalogHeaderSize, directoryLength};
    if (ForEachDestinationPiece(run, directory, [&run](const unsigned char* piece, int n) {
            run.AddCatalogBytes(piece, n);
            return 1;
        }) != 1)
        return run.Refuse(u"unable to read the destination catalog's directory");
    return LookForProbe(run, 0, kCatalogHeaderSize + static_cast<int64_t>(directoryLength));
}

// The header, the catalog name, the destination size, the directory length and the directory
// block (a compact patch: the source's directory length and the probe, its directory coded with
// the records). 0 when the directory block does not lie within the file, or a read or write fails.
int WritePreamble(CreateRun& run, const char16_t* sourcePath, int32_t destinationSize) {
    const int32_t directoryLength = DestinationDirectoryLength(run);
    if (directoryLength < 0) return 0;
    const int32_t sourceDirectoryLength = run.compact ? SourceDirectoryLength(run) : 0;
    if (sourceDirectoryLength < 0) return run.Refuse(u"the source catalog's directory does not end within the file");

    const PatchHeader fields = PatchHeaderOf(run);
    unsigned char header[kPatchHeaderSize];
    EncodePatchHeader(fields, header);

    char16_t catalogName[kMaxPath];
    PathGetTitle(sourcePath, catalogName, kMaxPath);

    const int headerWritten = run.delta ? run.delta->WriteHeader(header) : run.Write(header, sizeof header);
    if (!headerWritten || !run.WriteName(catalogName) || !run.WriteInt32(destinationSize) ||
        !run.WriteInt32(directoryLength))
        return run.Refuse(kWriteFailed);
    const DestinationEntry directory{&run.destination, kCatalogHeaderSize, directoryLength};
    if (run.compact) {
        if (!run.WriteInt32(sourceDirectoryLength) || !run.WriteInt32(run.probeOffset) ||
            !run.WriteField(&run.probeByte, 1))
            return run.Refuse(kWriteFailed);
        // The directory is the first entry the coder codes, against the source's directory.
        EntryToEncode entry;
        entry.readNew = run.DestinationForCoder(directory);
        entry.newSize = directoryLength;
        entry.catalog = run.SourceForCoder();
        entry.base = OldEntry{true, kCatalogHeaderSize, sourceDirectoryLength};
        run.coded.insert(run.coded.begin(), entry);
        return 1;
    }
    const int read = ForEachDestinationPiece(run, directory, [&run](const unsigned char* piece, int n) {
        return run.WriteField(piece, n);
    });
    if (read == 0) return run.Refuse(u"unable to read the destination catalog's directory");
    return read == 1 || run.Refuse(kWriteFailed);
}

// The checksum of a source entry, read whole from its handle's position in pieces; 1 when all
// of it came.
int ChecksumSourceEntry(CreateRun& run, CatalogEntryHandle* handle, uint64_t& checksum) {
    Checksum64 sum;
    for (int64_t done = 0; done < handle->size;) {
        const int64_t left = handle->size - done;
        const int n = left < EntryBuffers::kPiece ? static_cast<int>(left) : EntryBuffers::kPiece;
        if (!ReadSourceBytes(run.source, handle, run.buffers.source, n)) return 0;
        sum.Update(run.buffers.source, static_cast<size_t>(n));
        done += n;
    }
    checksum = sum.Digest();
    return 1;
}

// A delta patch's changed entry, planned: coded against the stored file of the same name in the
// source catalog where it holds one, alone otherwise. A patch that vouches for entries vouches for
// that stored file (its size and checksum), so that applying checks it before it decodes
// anything against it.
int PlanCodedRecord(CreateRun& run, int n, const CatalogFileHeader& record, const char16_t* extension) {
    const DestinationEntry entry{&run.destination, record.offset, record.size};
    CreateRun::PlannedRecord planned;
    planned.code = PatchRecordCode::Changed;
    if (run.source.FindFile(record.name, extension)) {
        CatalogEntryHandle* handle = run.source.OpenEntry();
        if (!handle) return run.Refuse(FormatString(u"unable to read %s from the catalogs", record.name));
        planned.code = PatchRecordCode::Delta;
        planned.base = OldEntry{true, handle->start, handle->size};
        if (handle->start == record.offset && handle->size == record.size &&
            !LookForProbe(run, record.offset, record.size)) {
            run.source.CloseEntry(handle);
            return 0;
        }
        uint64_t oldChecksum = 0;
        const int read = !(run.verify && run.verifyEntries) || ChecksumSourceEntry(run, handle, oldChecksum);
        run.source.CloseEntry(handle);
        if (!read) return run.Refuse(FormatString(u"unable to read %s from the catalogs", record.name));
        if (run.verify && run.verifyEntries)
            run.trailer.entries.push_back({static_cast<uint32_t>(n), TrailerEntryKind::DeltaBase,
                                           static_cast<uint64_t>(planned.base.size), oldChecksum});
    }
    // The catalog's checksum takes the destination's bytes in file order: the entry's, here.
    if (run.verify && ForEachDestinationPiece(run, entry, [&run](const unsigned char* piece, int count) {
                          run.AddCatalogBytes(piece, count);
                          return 1;
                      }) != 1)
        return run.Refuse(FormatString(u"unable to read %s from the destination catalog", record.name));
    EntryToEncode toEncode;
    toEncode.readNew = run.DestinationForCoder(entry);
    toEncode.newSize = record.size;
    toEncode.catalog = run.SourceForCoder();
    toEncode.base = planned.base;
    run.coded.push_back(toEncode);
    run.plan.push_back(planned);
    return 1;
}

// Writes the data of a Changed entry after its size, piece by piece.
int WriteChangedData(CreateRun& run, const DestinationEntry& entry, const char16_t* name) {
    const int written = ForEachDestinationPiece(run, entry, [&run](const unsigned char* piece, int n) {
        if (!run.Write(piece, n)) return 0;
        run.AddCatalogBytes(piece, n);
        return 1;
    });
    if (written == 0) return run.Refuse(FormatString(u"unable to read %s from the destination catalog", name));
    return written == 1 || run.Refuse(kWriteFailed);
}

// Destination record n against the source: plain patches write its record, delta patches plan
// it (CreateRun::plan) for the records written once every record is known; 0 on failure.
int TakeRecord(CreateRun& run, int n) {
    if (run.destination.IsSharedData(n)) {
        ++run.sharedCount;
        if (run.delta) {
            run.plan.push_back({PatchRecordCode::Shared, OldEntry{}});
            return 1;
        }
        return run.WriteInt32(static_cast<int32_t>(PatchRecordCode::Shared)) || run.Refuse(kWriteFailed);
    }

    const CatalogFileHeader* record = run.destination.Record(n);
    if (!record || record->size < 0) return run.Refuse(FormatString(u"entry %d of the destination has no size", n));
    char16_t extension[kMaxPath];
    PathGetExt(record->name, extension, kMaxPath);
    const DestinationEntry entry{&run.destination, record->offset, record->size};

    // The bytes compared are the entry's, and for an unchanged entry also the source's: both
    // checksums take them as they pass. A changed entry's bytes reach the catalog's checksum
    // when they are written (or planned), so its checksum goes back to where the entry began.
    const Checksum64 catalogBefore = run.catalogChecksum;
    Checksum64 entryChecksum;
    PieceVisitor onPiece;
    if (run.verify)
        onPiece = [&](const unsigned char* piece, int length) {
            entryChecksum.Update(piece, static_cast<size_t>(length));
            run.AddCatalogBytes(piece, length);
        };
    const EntryChange change =
        IsEntryChanged(record->name, extension, entry, run.source, run.forced, run.buffers, onPiece);
    if (change == EntryChange::kError)
        return run.Refuse(FormatString(u"unable to read all of %s from the catalogs", record->name));
    if (change == EntryChange::kUnchanged) {
        if (run.verify && run.verifyEntries)
            run.trailer.entries.push_back({static_cast<uint32_t>(n), TrailerEntryKind::SourceEntry,
                                           static_cast<uint64_t>(entry.size), entryChecksum.Digest()});
        if (run.delta) {
            run.plan.push_back({PatchRecordCode::Unchanged, OldEntry{}});
            return 1;
        }
        return (run.WriteInt32(static_cast<int32_t>(PatchRecordCode::Unchanged)) && run.WriteName(record->name)) ||
               run.Refuse(kWriteFailed);
    }
    if (run.verify) run.catalogChecksum = catalogBefore;

    if (run.delta) {
        if (!PlanCodedRecord(run, n, *record, extension)) return 0;
    } else {
        if (!run.WriteInt32(static_cast<int32_t>(PatchRecordCode::Changed)) || !run.WriteInt32(entry.size))
            return run.Refuse(kWriteFailed);
        if (!WriteChangedData(run, entry, record->name)) return 0;
    }
    ++run.changedCount;
    run.report.Print(u"%6d: %s\n", run.changedCount, NameAsText(record->name).c_str());
    run.diffList.WriteName(record->name);
    return 1;
}

// A delta patch's records, as planned: the coder is told every entry it will code, then each
// record is written in order; 1 on success.
int WriteDeltaRecords(CreateRun& run) {
    // The coders fail alike for a read and a write; a failed write of the patch says which.
    const auto refuse = [&run] {
        return run.Refuse(run.writeFailed ? std::u16string(kWriteFailed) : u"unable to read the entries to code");
    };
    if (!run.delta->Plan(run.coded)) return refuse();
    size_t next = 0;  // the next entry of run.coded
    if (run.compact) {
        CompactRunWriter runs(*run.records);
        if (!run.delta->WriteEntryData(run.coded[next++])) return refuse();
        for (const CreateRun::PlannedRecord& planned : run.plan) {
            int written = 0;
            switch (planned.code) {
                case PatchRecordCode::Unchanged:
                    written = runs.AddUnchanged();
                    break;
                case PatchRecordCode::Shared:
                    written = runs.AddShared();
                    break;
                case PatchRecordCode::Changed:
                case PatchRecordCode::Delta:
                    written = runs.AddCoded() && run.delta->WriteEntryData(run.coded[next++]);
                    break;
            }
            if (!written) return refuse();
        }
        return runs.Flush() || refuse();
    }
    for (size_t n = 0; n < run.plan.size(); ++n) {
        const CreateRun::PlannedRecord& planned = run.plan[n];
        const CatalogFileHeader* record = run.destination.Record(static_cast<int>(n));
        int written = 0;
        switch (planned.code) {
            case PatchRecordCode::Unchanged:
                written = record && run.WriteInt32(static_cast<int32_t>(PatchRecordCode::Unchanged)) &&
                          run.WriteName(record->name);
                break;
            case PatchRecordCode::Shared:
                written = run.WriteInt32(static_cast<int32_t>(PatchRecordCode::Shared));
                break;
            case PatchRecordCode::Changed:
                written = run.delta->WriteChanged(run.coded[next++]);
                break;
            case PatchRecordCode::Delta:
                written = record && run.delta->WriteDelta(record->name, run.coded[next++]);
                break;
        }
        if (!written) return refuse();
    }
    return 1;
}

// Opens the report beside the patch and writes its head, the lines before the changed entries.
void StartReport(CreateRun& run, const char16_t* sourcePath, const char16_t* destinationPath,
                 const char16_t* patchPath) {
    char16_t reportPath[kMaxPath];
    PathReplaceExt(patchPath, u".out", reportPath, kMaxPath);
    run.report.Open(reportPath);

    char16_t time[64];
    FormatReportTime(time, 64);
    const CatalogHeader& header = run.destination.Header();
    run.report.Print(u"Current time and date = %s", time);
    run.report.Print(u"Source filename       = %s\n", sourcePath);
    run.report.Print(u"Destination filename  = %s\n", destinationPath);
    run.report.Print(u"Patch filename        = %s\n", patchPath);
    run.report.Print(u"Number of files       = %d\n", header.fileCount);
    run.report.Print(u"Total size            = %d\n", header.dataSize);
    run.report.Write(u"List of changed files:\n");
}

// Writes the trailer after the last record; 1 on success.
int WriteTrailer(CreateRun& run) {
    const int64_t catalogSize = run.destination.FileSize();
    if (catalogSize < 0) return 0;
    run.trailer.patchChecksum = run.patchChecksum.Digest();
    run.trailer.catalogSize = static_cast<uint64_t>(catalogSize);
    run.trailer.catalogChecksum = run.catalogChecksum.Digest();
    const std::vector<unsigned char> bytes = EncodePatchTrailer(run.trailer);
    for (size_t done = 0; done < bytes.size();) {
        const size_t left = bytes.size() - done;
        const int n = left < EntryBuffers::kPiece ? static_cast<int>(left) : EntryBuffers::kPiece;
        if (PlatFileWrite(run.patch, bytes.data() + done, n) != n) return 0;
        done += static_cast<size_t>(n);
    }
    return 1;
}

int CreateWithRun(CreateRun& run, const char16_t* sourcePath, const char16_t* destinationPath,
                  const char16_t* patchPath, const char16_t* diffPath, const PatchCreateOptions& options) {
    // The patch and the report are put in place at the end: never in a catalog's place.
    char16_t reportPath[kMaxPath];
    PathReplaceExt(patchPath, u".out", reportPath, kMaxPath);
    for (const char16_t* output : {patchPath, static_cast<const char16_t*>(reportPath)}) {
        const std::u16string what = output == patchPath ? u"the patch" : u"the report";
        if (NameSameFile(output, sourcePath)) return run.Refuse(what + u" would take the place of the source catalog");
        if (NameSameFile(output, destinationPath))
            return run.Refuse(what + u" would take the place of the destination catalog");
    }
    LoadForcedNames(diffPath, run.forced);

    if (!FileExists(sourcePath, kSearchLooseThenCatalogs)) return run.Refuse(u"the source catalog does not exist");
    if (!run.source.Open(sourcePath))
        return run.Refuse(u"the source catalog: " + std::u16string(run.source.FailureReason()));
    // The patch gives the destination's size in 32 bits, and a catalog's offsets are 32-bit: a
    // larger file is no catalog a patch can rebuild.
    if (GetDiskFileLength(sourcePath) > INT32_MAX)
        return run.Refuse(u"the source catalog is larger than the 2147483647 bytes a catalog can hold");
    if (GetDiskFileLength(destinationPath) > INT32_MAX)
        return run.Refuse(u"the destination catalog is larger than the 2147483647 bytes a catalog can hold");
    const int32_t destinationSize = GetDiskFileSize(destinationPath);
    // An 8-bit-layout destination cannot be rebuilt from the Unicode-layout header a patch
    // carries, so it is refused like a file that is not a catalog.
    if (!run.destination.Open(destinationPath))
        return run.Refuse(u"the destination catalog: " + std::u16string(run.destination.FailureReason()));
    if (run.destination.IsLegacyLayout())
        return run.Refuse(u"the destination is an 8-bit-layout catalog, which a patch cannot rebuild");
    // A catalog is never empty: a size of 0 means the destination's size could not be read.
    if (destinationSize == 0) return run.Refuse(u"unable to read the destination catalog's size");
    std::u16string problem;
    if (!CheckRebuildsExactly(run.destination, problem)) {
        StartReport(run, sourcePath, destinationPath, patchPath);
        run.report.Print(u"Error! %s cannot be rebuilt exactly by a patch: %s!\n", destinationPath, problem.c_str());
        return run.Refuse(u"a patch cannot rebuild the destination exactly: " + problem);
    }

    if (options.delta) {
        run.delta = std::make_unique<DeltaPatchWriter>([&run](const void* data, int count) { return run.Write(data, count); },
                                                       options.codec, options.limits, options.compact);
        if (!run.delta->IsReady()) return run.Refuse(IsKnownCodec(options.codec) ? kNoMemory : u"no delta coder of that codec");
        run.records = &run.delta->Records();
        // The coder may index the source while the entries are compared.
        run.delta->Begin(run.SourceForCoder());
    }
    // Read as well as written: a patch to be signed is read through before it is put in place.
    run.patch = StrLength(patchPath) < kMaxPath && !IsFolderPath(patchPath)
                    ? OpenTempBeside(patchPath, run.patchTemp, kPlatRead | kPlatRenameWhileOpen, kPlatDenyAll)
                    : -1;
    if (run.patch < 0) return run.Refuse(u"unable to create the patch file");
    // A compact patch's preamble holds what the records show (its probe): it is written after them.
    if (!AddCatalogStart(run) || (!run.compact && !WritePreamble(run, sourcePath, destinationSize))) return 0;

    StartReport(run, sourcePath, destinationPath, patchPath);
    // A diff list at the patch's or the report's path would take that file's place.
    if (NameSameFile(diffPath, patchPath) || NameSameFile(diffPath, reportPath)) run.diffList.MarkNotCreated();
    else run.diffList.Open(diffPath);

    const CatalogHeader& header = run.destination.Header();
    int64_t bytesDone = 0;
    for (int n = 0; n < header.fileCount; ++n) {
        if (PatchCancelRequested()) return run.Refuse(u"stopped on request");
        if (!TakeRecord(run, n)) return 0;
        if (const CatalogFileHeader* record = run.destination.Record(n); record && !record->sharedData)
            bytesDone += record->size;
        ReportPatchProgress(n + 1, header.fileCount, bytesDone, header.dataSize);
    }
    if (run.compact && !WritePreamble(run, sourcePath, destinationSize)) return 0;
    if (run.delta && !WriteDeltaRecords(run)) return 0;
    if (run.delta && !run.delta->Finish()) return run.Refuse(kWriteFailed);
    if (run.sourceReadFailed) return run.Refuse(u"unable to read the source catalog");
    if (run.verify && !WriteTrailer(run)) return 0;

    if (options.signingKey && !SignOpenPatch(run.patchTemp, run.patch, *options.signingKey, problem))
        return run.Refuse(u"unable to sign the patch: " + problem);

    run.report.Write(u"Patch file successfully created!\n");
    // Every file is complete before any is put in place, and the three go in place together:
    // an interruption meanwhile waits until they are.
    if (!PlatFileFlush(run.patch)) return run.Refuse(kWriteFailed);
    run.report.Prepare();
    run.diffList.Prepare();
    const PlatInterruptHold hold;
    if (!run.CommitPatch(patchPath)) return 0;
    run.report.Place();
    run.diffList.Place();
    return 1;
}

}  // namespace

int CreatePatchFile(const char16_t* sourcePath, const char16_t* destinationPath, const char16_t* patchPath,
                    const char16_t* diffPath) {
    return CreatePatchFile(sourcePath, destinationPath, patchPath, diffPath, PatchCreateOptions{});
}

int CreatePatchFile(const char16_t* sourcePath, const char16_t* destinationPath, const char16_t* patchPath,
                    const char16_t* diffPath, const PatchCreateOptions& options, PatchCreateOutcome* outcome) {
    if (!sourcePath) sourcePath = u"";
    if (!destinationPath) destinationPath = u"";
    if (!patchPath) patchPath = u"";
    if (!diffPath) diffPath = u"";

    CreateRun run;
    run.verify = options.verify;
    run.compact = options.delta && options.compact;
    run.verifyEntries = !run.compact || options.verifyEntries;
    const int result = CreateWithRun(run, sourcePath, destinationPath, patchPath, diffPath, options);

    // Clean-up, on every path: a failed or stopped run leaves the earlier files as they were.
    run.DiscardPatch();
    run.report.Discard();
    run.diffList.Finish(result);
    if (outcome) outcome->diffList = run.diffList.ResultFor(diffPath);
    // The coder's threads read both catalogs: they end before the catalogs close.
    run.delta.reset();
    run.destination.Close();
    run.source.Close();
    if (outcome) {
        outcome->failure = result ? std::u16string() : run.failure;
        outcome->changed = run.changedCount;
        outcome->shared = run.sharedCount;
    }
    return result;  // the run's destructor releases the forced names
}
