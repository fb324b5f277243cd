/*
 * Opens a catalog, loads its directory into memory and serves the entries' data through one shared
 * descriptor. Open reads the header, records and extensions in file order, then builds the name
 * tree and directory list that lookups depend on; a fault on the way leaves the object closed with
 * the reason in failure_. Data is read either through entry handles, which keep their own
 * positions, or through calls that take a CatalogEntry and an offset. lastHandleId_ names the
 * handle whose position the descriptor currently matches, so code that moves the descriptor must
 * update it.
 */
#include "catalog/catalog_file.h"

#include <cstring>
#include <new>

#include "foundation/debug_print.h"
#include "foundation/file_reads.h"
#include "foundation/memory.h"
#include "foundation/paths.h"
#include "foundation/string_pool.h"
#include "foundation/utf16le.h"
#include "platform/platform.h"

int g_entryHandleCounter = 1;

namespace {

// The reasons Open gives for a file whose first bytes are no catalog header (too few of them,
// or another tag: a foreign file cannot be told from a catalog whose start is damaged), and
// for a directory it cannot hold.
constexpr const char16_t* kNotACatalog = u"not a catalog, or its directory is damaged";
constexpr const char16_t* kNoMemory = u"not enough memory to hold its directory";

// 1 when the 24 header bytes begin with the Unicode tag "CAT", ignoring the case of ASCII letters.
int HasUnicodeTag(const unsigned char* bytes) {
    // Holds 12 UTF-16 units from the 24 bytes plus a terminator. The whole decoded text is
    // compared, so "CATX" does not pass.
    char16_t tag[kCatalogHeaderSize / 2 + 1];
    DecodeUtf16Le(bytes, kCatalogHeaderSize, tag, kCatalogHeaderSize / 2, Utf16LeZero::kEndsText);
    return StrEquals(tag, u"CAT", 0);
}

// 1 when the header bytes begin with the 8-bit tag "CAT" (at most 8 bytes), in the same way.
int HasAnsiTag(const unsigned char* bytes) {
    char16_t tag[9];
    DecodeCatalogText(bytes, 8, 1, tag, 8);
    return StrEquals(tag, u"CAT", 0);
}

}  // namespace

// Sequential reads of the directory through one scratch buffer, so that a directory of many
// small records costs few platform reads.
class CatalogFile::DirectoryReader {
public:
    explicit DirectoryReader(int fd) : fd_(fd) {
        buffer_ = static_cast<unsigned char*>(AllocMemory(kBufferSize));
    }
    ~DirectoryReader() { FreeMemory(buffer_); }
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // 1 when exactly count bytes were read into dst.
    int Read(void* dst, int count) {
        unsigned char* out = static_cast<unsigned char*>(dst);
        // Without a buffer the reads go straight to the descriptor, so a failed allocation costs
        // speed and not the directory.
        if (!buffer_) return ReadExactly(fd_, out, count);
        while (count > 0) {
            if (next_ == have_) {
                const int n = PlatFileRead(fd_, buffer_, kBufferSize);
                // End of file and a read error both end here; the caller may already have part of
                // the bytes in dst.
                if (n <= 0) return 0;
                have_ = n;
                next_ = 0;
            }
            // A request can span two fills: with 6 bytes left in the buffer and 10 wanted, this
            // turn takes 6 and the next refills and takes 4.
            const int take = have_ - next_ < count ? have_ - next_ : count;
            std::memcpy(out, buffer_ + next_, static_cast<size_t>(take));
            next_ += take;
            out += take;
            count -= take;
        }
        return 1;
    }

private:
    static constexpr int kBufferSize = 64 * 1024;
    int fd_;
    unsigned char* buffer_ = nullptr;
    int have_ = 0;
    int next_ = 0;
};

CatalogFile::CatalogFile() = default;

CatalogFile::CatalogFile(const char16_t* catalogPath) { Open(catalogPath); }

CatalogFile::~CatalogFile() { Close(); }

// Returns 1 with the catalog ready for lookups, or 0 with the object closed and the reason in
// failure_. A catalog that was open before is closed first, even if the new one then fails.
int CatalogFile::Open(const char16_t* catalogPath) {
    if (descriptor_ != -1) Close();
    ReleaseDirectory();
    legacyLayout_ = 0;

    StrClear(failure_);
    const int fd = PlatFileOpen(catalogPath, kPlatRead, kPlatDenyWrite);
    if (fd < 0) {
        DebugPrint(u"Unable to open catalog file %s!", catalogPath);
        return Refuse(u"cannot be opened");
    }
    descriptor_ = fd;
    const int ok = ReadDirectory(catalogPath);
    // Cleared until the whole directory has been accepted, so the failure path below leaves no
    // descriptor behind and closes the file through fd.
    descriptor_ = -1;
    if (!ok) {
        ReleaseDirectory();
        PlatFileClose(fd);
        return 0;
    }

    StrCopy(path_, catalogPath, kMaxPath);
    descriptor_ = fd;
    // Reading the directory left the descriptor at a place that belongs to no handle.
    lastHandleId_ = -1;
    tree_.Build(reinterpret_cast<CatalogFileHeader* const*>(files_.items), files_.count);
    BuildDirectoryList();
    return 1;
}

// Reads the header, the directory records and the extension records from descriptor, which is
// at offset 0. Reports the first fault and returns 0 on it.
int CatalogFile::ReadDirectory(const char16_t* catalogPath) {
    // The header is read unbuffered, which leaves the descriptor exactly at the first record when
    // the reader starts.
    if (!ReadHeader(catalogPath)) return 0;
    // One reader must serve both the records and the extensions. It reads up to 64 KiB ahead, so a
    // second reader would start after bytes still waiting in the first one's buffer.
    DirectoryReader reader(descriptor_);
    // The order follows the file, and the legacy sizes need the offsets of all records. The first
    // step to fail stops the chain, so its reason is the one kept in failure_.
    return ReadRecords(reader, catalogPath) && DeriveLegacySizes(catalogPath) && ReadExtensions(reader, catalogPath);
}

// The header of either layout, from offset 0; legacyLayout tells which one it was. The
// descriptor is left right after the header.
int CatalogFile::ReadHeader(const char16_t* catalogPath) {
    // Sized for the 8-bit header, which is later read over the same bytes.
    unsigned char bytes[kLegacyCatalogHeaderSize];
    if (ReadUpTo(descriptor_, bytes, kCatalogHeaderSize) != kCatalogHeaderSize) {
        DebugPrint(u"Error reading CatalogHeader for %s!", catalogPath);
        return Refuse(kNotACatalog);
    }
    // An 8-bit header cannot pass this test: its first two letters, 0x43 and 0x41, decode together
    // as the single unit 0x4143 and not as "C".
    if (HasUnicodeTag(bytes)) {
        header_ = DecodeCatalogHeader(bytes);
        if (header_.version != kCatalogVersion) {
            DebugPrint(u"%s is not a correct version! (%d)", catalogPath, static_cast<int>(header_.version));
            return Refuse(FormatString(u"catalog version %d, which this program does not read",
                                       static_cast<int>(header_.version)));
        }
        return 1;
    }
    if (!HasAnsiTag(bytes)) {
        DebugPrint(u"%s is not a catalog file!", catalogPath);
        return Refuse(kNotACatalog);
    }
    legacyLayout_ = 1;
    // The first read consumed bytes of this header, so it is read again from the start as a whole.
    if (PlatFileSeek(descriptor_, 0, 0) != 0 ||
        ReadUpTo(descriptor_, bytes, kLegacyCatalogHeaderSize) != kLegacyCatalogHeaderSize) {
        DebugPrint(u"Error reading CatalogHeader for %s!", catalogPath);
        return Refuse(kNotACatalog);
    }
    // The counts and the data size of the 8-bit header; the rest as the first bytes read.
    const LegacyCatalogHeader legacy = DecodeLegacyCatalogHeader(bytes);
    header_ = DecodeCatalogHeader(bytes);
    header_.fileCount = legacy.fileCount;
    header_.extensionCount = legacy.extensionCount;
    header_.dataSize = legacy.dataSize;
    return 1;
}

// The header.fileCount directory records. Data shares when it starts before the end of the last
// record that did not share. An 8-bit-layout record carries no size; DeriveLegacySizes gives it.
int CatalogFile::ReadRecords(DirectoryReader& reader, const char16_t* catalogPath) {
    unsigned char fixed[kCatalogRecordFixedSize];
    unsigned char text[kCatalogTextLengthLimit];
    const int fixedSize = legacyLayout_ ? kLegacyRecordFixedSize : kCatalogRecordFixedSize;
    files_.Reserve(header_.fileCount);
    int64_t dataEnd = -1;
    // A zero or negative count reads no records.
    for (int i = 0; i < header_.fileCount; ++i) {
        if (!reader.Read(fixed, fixedSize)) {
            return Damaged(catalogPath, FormatString(u"unable to read filename %d", i));
        }
        const int32_t offset = ReadLe32(fixed);
        const int32_t size = legacyLayout_ ? 0 : ReadLe32(fixed + 4);
        // The name length is the last field of the fixed part in both layouts, so it is found from
        // the end.
        const int32_t nameLength = ReadLe32(fixed + fixedSize - 4);
        // Checked before the read because text holds kCatalogTextLengthLimit bytes. The length
        // counts bytes, not characters.
        if (nameLength < 0 || nameLength >= kCatalogTextLengthLimit) {
            return Damaged(catalogPath, FormatString(u"invalid filename length %d", static_cast<int>(nameLength)));
        }
        if (!reader.Read(text, nameLength)) {
            return Damaged(catalogPath, FormatString(u"unable to read filename %d", i));
        }
        // A negative size can never be read; such a directory is damaged.
        if (size < 0) {
            return Damaged(catalogPath, FormatString(u"invalid size %d of file %d", static_cast<int>(size), i));
        }
        CatalogFileHeader* record = new (std::nothrow) CatalogFileHeader;
        if (!record) {
            DebugPrint(u"Unable to allocate memory for catalog header!");
            return Refuse(kNoMemory);
        }
        record->offset = offset;
        record->size = size;
        // Lets Lookup get from a tree node back to the record number.
        record->index = i;
        DecodeCatalogText(text, nameLength, legacyLayout_, record->name, kMaxPath - 1);
        // Lookups use the upper-case name, while the stored spelling is kept aside only if it
        // differs. "a.txt" gives the name "A.TXT" and the spelling "a.txt"; "B.TXT" gives an empty
        // spelling, for which Entry uses the name.
        std::u16string spelling = record->name;
        StrUpper(record->name);
        if (spelling == record->name) spelling.clear();
        if (!legacyLayout_) {
            // With a first record at 100 of size 50, dataEnd is 150. A record at 120 shares and
            // leaves dataEnd alone, even if it runs to 180, so a record at 150 does not share.
            if (offset < dataEnd) {
                record->sharedData = 1;
            } else {
                // Added in 64 bits, as the sum of two 32-bit values could overflow.
                dataEnd = static_cast<int64_t>(offset) + size;
            }
        }
        if (!files_.Append(record)) {
            // The list did not take the record, so ReleaseDirectory would not find it to delete.
            delete record;
            DebugPrint(u"Unable to append new file header to the header list!");
            return Refuse(kNoMemory);
        }
        // spellings_ runs parallel to files_: both grow together, and Entry uses one index for the
        // two.
        spellings_.push_back(std::move(spelling));
    }
    return 1;
}

// 8-bit layout only: each record runs up to the next one's offset, the last to the data end.
int CatalogFile::DeriveLegacySizes(const char16_t* catalogPath) {
    if (!legacyLayout_ || files_.count == 0) return 1;
    // With a data size of 500 and records at 1000 and 1200, the data stops at 1500 and the sizes
    // become 200 and 300.
    const int64_t dataStop = static_cast<int64_t>(Record(0)->offset) + header_.dataSize;
    for (int i = 0; i < files_.count; ++i) {
        CatalogFileHeader* record = static_cast<CatalogFileHeader*>(files_.items[i]);
        const int64_t stop = i + 1 < files_.count ? Record(i + 1)->offset : dataStop;
        const int64_t size = stop - record->offset;
        // Offsets that go backwards show up here: a record at 1200 followed by one at 1000 would
        // get the size -200. Equal offsets are accepted and give size 0.
        if (size < 0 || size > INT32_MAX) {
            return Damaged(catalogPath, FormatString(u"invalid size %d of file %d", static_cast<long long>(size), i));
        }
        record->size = static_cast<int32_t>(size);
    }
    return 1;
}

// The header.extensionCount extension records after the directory records.
int CatalogFile::ReadExtensions(DirectoryReader& reader, const char16_t* catalogPath) {
    unsigned char fixed[kCatalogExtensionFixedSize];
    unsigned char text[kCatalogTextLengthLimit];
    extensions_.Reserve(header_.extensionCount);
    for (int j = 0; j < header_.extensionCount; ++j) {
        if (!reader.Read(fixed, kCatalogExtensionFixedSize)) {
            return Damaged(catalogPath, FormatString(u"unable to read extension %d", j));
        }
        const int32_t length = ReadLe32(fixed);
        // The same bound as for names, since text here is as large as the one in ReadRecords.
        if (length < 0 || length >= kCatalogTextLengthLimit) {
            return Damaged(catalogPath, FormatString(u"invalid extension length %d", static_cast<int>(length)));
        }
        if (!reader.Read(text, length)) {
            return Damaged(catalogPath, FormatString(u"unable to read extension %d", j));
        }
        char16_t extension[kMaxPath];
        DecodeCatalogText(text, length, legacyLayout_, extension, kCatalogMaxExtensionChars);
        StrUpper(extension);
        // The list stores just the pointer, and extension is a local buffer, so the text needs a
        // heap copy that ReleaseDirectory frees later.
        char16_t* copy = StrClone(extension);
        if (!copy) {
            DebugPrint(u"Unable to allocate memory for catalog extension!");
            return Refuse(kNoMemory);
        }
        if (!extensions_.Append(copy)) {
            StrFree(&copy);
            DebugPrint(u"Unable to append new extension to the extension list!");
            return Refuse(kNoMemory);
        }
    }
    return 1;
}

// Returns 0 so that a caller can store the reason and fail in one statement.
int CatalogFile::Refuse(const std::u16string& reason) {
    StrCopy(failure_, reason.c_str(), kMaxPath);
    return 0;
}

// For faults in the directory's contents; the detail goes both to the debug output and, with a
// prefix, into failure_.
int CatalogFile::Damaged(const char16_t* catalogPath, const std::u16string& detail) {
    DebugPrint(u"Error while reading catalog %s: %s!", catalogPath, detail.c_str());
    return Refuse(u"its directory is damaged: " + detail);
}

// Frees what the lists point to before the lists themselves, which hold plain pointers. Open also
// relies on it after a fault, when the lists hold what was read up to then.
void CatalogFile::ReleaseDirectory() {
    for (LinkedListNode* node = directories_.head; node; node = node->next) {
        char16_t* text = static_cast<char16_t*>(node->item);
        StrFree(&text);
        node->item = nullptr;
    }
    directories_.Clear();
    for (int j = 0; j < extensions_.count; ++j) {
        char16_t* text = static_cast<char16_t*>(extensions_.items[j]);
        StrFree(&text);
    }
    extensions_.Release();
    for (int i = 0; i < files_.count; ++i) delete static_cast<CatalogFileHeader*>(files_.items[i]);
    files_.Release();
    spellings_.clear();
    // clear alone would keep the capacity allocated.
    spellings_.shrink_to_fit();
    tree_.Clear();
}

void CatalogFile::BuildDirectoryList() {
    for (int i = 0; i < files_.count; ++i) {
        char16_t directory[kMaxPath];
        PathGetDirectory(Record(i)->name, directory, kMaxPath);
        // Records without a directory are left out of the list; FindNode reaches them through its
        // last search, by bare file name.
        if (StrIsEmpty(directory) || StrEquals(directory, u".\\", 0) || directories_.HoldsName(directory))
            continue;
        char16_t held[kCatalogMaxExtensionChars + 1];
        StrCopy(held, directory, kCatalogMaxExtensionChars + 1);
        StrUpper(held);
        char16_t* copy = StrClone(held);
        if (copy && !directories_.Append(copy)) StrFree(&copy);
    }
}

// Entries still open are reported but do not stop the closing. Their handles are not deleted here
// and still have to go through CloseEntry.
void CatalogFile::Close() {
    if (openEntryCount_ > 0)
        DebugPrint(u"Catalog file %s is still in use! (OpenFileCount = %d)", path_, openEntryCount_);
    lastHandleId_ = -1;
    ReleaseDirectory();
    if (descriptor_ != -1) {
        PlatFileClose(descriptor_);
        descriptor_ = -1;
    }
}

int64_t CatalogFile::FileSize() const { return descriptor_ == -1 ? -1 : PlatFileSize(descriptor_); }

// The name is the upper-case one and belongs to the record, so the pointer is good only until the
// directory is released by Close or another Open.
const char16_t* CatalogFile::FileName(int n) const {
    const CatalogFileHeader* record = Record(n);
    return record ? record->name : nullptr;
}

int CatalogFile::SelectRecord(int n) {
    const CatalogFileHeader* record = Record(n);
    if (!record) return 0;
    // The selection goes by name, so two records with the same name lead to the same node
    // whichever number is given.
    tree_.current = tree_.Search(record->name);
    return tree_.current ? 1 : 0;
}

int CatalogFile::IsSharedData(int n) const {
    const CatalogFileHeader* record = Record(n);
    return record ? record->sharedData : 0;
}

int CatalogFile::ServesExtension(const char16_t* extension) const { return extensions_.HoldsString(extension); }

int CatalogFile::HoldsDirectory(const char16_t* directory) const { return directories_.HoldsName(directory); }

// Tries the file name under a listed directory first, then the bare file name. It changes no
// selection, which lets both FindFile and the const Lookup use it.
NameTreeNode* CatalogFile::FindNode(const char16_t* requested) const {
    char16_t fileName[kMaxPath];
    PathGetFileName(requested, fileName, kMaxPath);

    if (directories_.count > 0) {
        char16_t directory[kMaxPath];
        PathGetDirectory(requested, directory, kMaxPath);
        const int length = StrLength(directory);
        // The first listed directory that ends the requested one decides: its miss ends the walk.
        for (LinkedListNode* node = directories_.head; node; node = node->next) {
            const char16_t* listed = static_cast<const char16_t*>(node->item);
            const int listedLength = StrLength(listed);
            // Compares the tail of the requested directory: with 12 characters requested and 5
            // listed, the comparison starts at index 7. The length test comes first, as a longer
            // listed directory would put the start before the buffer.
            if (listedLength > length || !StrEqualsN(directory + length - listedLength, listed, listedLength, 1))
                continue;
            char16_t joined[kMaxPath];
            PathJoin(fileName, listed, joined, kMaxPath);
            if (NameTreeNode* hit = tree_.Search(joined)) return hit;
            break;
        }
    }
    return tree_.Search(fileName);
}

// A miss in the tree clears the current selection, but a closed catalog or an extension it does
// not serve returns earlier and leaves the old selection in place.
int CatalogFile::FindFile(const char16_t* requested, const char16_t* extension) {
    if (descriptor_ == -1 || !ServesExtension(extension)) return 0;
    tree_.current = FindNode(requested);
    return tree_.current ? 1 : 0;
}

// The result is a copy with its own name string, so it does not change with the current selection.
// Its offset is counted from the start of this catalog file.
std::optional<CatalogEntry> CatalogFile::Entry(int n) const {
    const CatalogFileHeader* record = Record(n);
    if (!record) return std::nullopt;
    CatalogEntry entry;
    entry.index = n;
    entry.offset = record->offset;
    entry.size = record->size;
    entry.shared = record->sharedData != 0;
    const std::u16string& spelling = spellings_[static_cast<size_t>(n)];
    entry.storedName = spelling.empty() ? std::u16string(record->name) : spelling;
    return entry;
}

std::vector<CatalogEntry> CatalogFile::Entries() const {
    std::vector<CatalogEntry> entries;
    entries.reserve(static_cast<size_t>(files_.count));
    for (int i = 0; i < files_.count; ++i) entries.push_back(*Entry(i));
    return entries;
}

// Finds what FindFile would find but leaves tree_.current untouched.
std::optional<CatalogEntry> CatalogFile::Lookup(const char16_t* path, const char16_t* extension) const {
    if (descriptor_ == -1 || !ServesExtension(extension)) return std::nullopt;
    const NameTreeNode* node = FindNode(path);
    return node ? Entry(node->entry->index) : std::nullopt;
}

// Gives the bytes really present, not just the recorded size. In a file of 1000 bytes, an entry at
// 900 with size 300 gives 100, and one at 1000 gives 0.
int32_t CatalogFile::GetCurrentSize() const {
    if (!tree_.current || descriptor_ == -1 || tree_.current->entry->offset < 0) return 0;
    const CatalogFileHeader* entry = tree_.current->entry;
    const int64_t held = FileSize() - entry->offset;
    if (held <= 0) return 0;
    return held < entry->size ? static_cast<int32_t>(held) : entry->size;
}

int CatalogFile::IsCurrentShared() const { return tree_.current ? tree_.current->entry->sharedData : 0; }

// The handle copies the offset and size of the current record, so selecting another one later does
// not affect it. The caller ends it with CloseEntry.
CatalogEntryHandle* CatalogFile::OpenEntry() {
    if (!tree_.current) return nullptr;
    CatalogEntryHandle* handle = new (std::nothrow) CatalogEntryHandle;
    if (!handle) return nullptr;
    const CatalogFileHeader* entry = tree_.current->entry;
    handle->owner = this;
    // The counter 1 gives 0x10000 and 2 gives 0x20000. The low 16 bits stay zero, so an id can
    // never equal the -1 that means no handle. The shift is unsigned because a signed one could
    // overflow.
    handle->id = static_cast<int32_t>(static_cast<uint32_t>(g_entryHandleCounter) << 16);
    handle->start = entry->offset;
    handle->position = entry->offset;
    handle->size = entry->size;
    // When the seek fails, the first read seeks again and reports the failure.
    lastHandleId_ = PlatFileSeek(descriptor_, handle->start, 0) >= 0 ? handle->id : -1;
    g_entryHandleCounter = static_cast<int>(static_cast<unsigned>(g_entryHandleCounter) + 1u);
    ++openEntryCount_;
    return handle;
}

void CatalogFile::CloseEntry(CatalogEntryHandle* handle) {
    if (!handle) return;
    if (descriptor_ != -1) --openEntryCount_;
    delete handle;
}

// Returns the number of bytes read, 0 at the entry's end, or -1 for a null handle or a failed
// seek.
int CatalogFile::ReadEntry(CatalogEntryHandle* handle, void* buffer, unsigned length) {
    if (!handle) return -1;
    // Another handle or a raw read moved the descriptor: go back to this handle's position. A
    // failed seek is reported as a failed read rather than reading from the wrong place.
    if (lastHandleId_ != handle->id && PlatFileSeek(descriptor_, handle->position, 0) < 0) {
        lastHandleId_ = -1;
        return -1;
    }
    // For an entry at 100 of size 50 with the position at 130, 20 bytes remain: a request for 64
    // reads at most 20 and cannot run into the next entry's data.
    const int64_t remaining = static_cast<int64_t>(handle->start) + handle->size - handle->position;
    int count = 0;
    if (remaining > 0) count = static_cast<int>(remaining < length ? remaining : static_cast<int64_t>(length));
    const int got = count > 0 ? ReadUpTo(descriptor_, buffer, count) : 0;
    if (got > 0) handle->position = static_cast<int32_t>(handle->position + got);
    // The descriptor now stands at this handle's position, so its next read in sequence needs no
    // seek.
    lastHandleId_ = handle->id;
    return got;
}

// Copies from the handle's position to the entry's end, so bytes already read are not written
// again. With nothing left it returns 1.
int CatalogFile::CopyEntry(CatalogEntryHandle* handle, int fd) {
    if (!handle) return -1;
    const int64_t remaining = static_cast<int64_t>(handle->start) + handle->size - handle->position;
    if (remaining <= 0) return 1;
    int64_t copied = 0;
    const int result = PlatFileCopy(descriptor_, handle->position, fd, remaining, &copied);
    // Advances by what was really copied, also when the copy failed part way.
    handle->position = static_cast<int32_t>(handle->position + copied);
    // The descriptor's own position did not move, but this handle's did.
    if (lastHandleId_ == handle->id) lastHandleId_ = -1;
    return result;
}

// Origin 0 counts from the entry's start and 1 from the current position; another origin just
// seeks to the position held. The result is an offset in the catalog file: for an entry at 100,
// seeking to 20 from the start returns 120.
int32_t CatalogFile::SeekEntry(CatalogEntryHandle* handle, int32_t offset, int origin) {
    if (!handle) return -1;
    if (origin == 0)
        handle->position = static_cast<int32_t>(static_cast<uint32_t>(handle->start) + static_cast<uint32_t>(offset));
    else if (origin == 1)
        handle->position = static_cast<int32_t>(static_cast<uint32_t>(handle->position) + static_cast<uint32_t>(offset));
    lastHandleId_ = handle->id;
    const int64_t at = PlatFileSeek(descriptor_, handle->position, 0);
    if (at < 0) {
        // The handle keeps its new position, and the next ReadEntry has to seek there again.
        lastHandleId_ = -1;
        return -1;
    }
    return static_cast<int32_t>(at);
}

int CatalogFile::ReadRaw(int32_t offset, void* buffer, int length) {
    // Makes the next ReadEntry seek back to its own position, whichever handle it is given.
    lastHandleId_ = -1;
    if (PlatFileSeek(descriptor_, offset, 0) < 0) return -1;
    return length > 0 ? ReadUpTo(descriptor_, buffer, length) : 0;
}

int CatalogFile::ReadExactAt(int64_t offset, void* buffer, int count) {
    if (descriptor_ == -1) return 0;
    lastHandleId_ = -1;
    return ReadExactlyAt(descriptor_, offset, buffer, count);
}

int CatalogFile::ReadEntryAt(const CatalogEntry& entry, int64_t offset, void* buffer, int count) {
    // The range must lie inside the entry: with size 50, offset 40 and count 10 pass, while count
    // 11 is refused.
    if (offset < 0 || count < 0 || offset + count > entry.size) return 0;
    return ReadExactAt(static_cast<int64_t>(entry.offset) + offset, buffer, count);
}

// Returns 1 once the sink has accepted the whole entry; a sink that returns 0 stops the reading.
// An empty entry gives 1 without a call to the sink. The buffer is reused, so the sink must finish
// with the bytes before it returns.
int CatalogFile::ReadEntryPieces(const CatalogEntry& entry, const CatalogPieceSink& sink) {
    constexpr int kPiece = 64 << 10;
    const int64_t fileSize = FileSize();
    // The whole range is checked first, so an entry cut off by the end of the file hands no piece
    // to the sink.
    if (entry.offset < 0 || entry.size < 0 || fileSize < 0 || static_cast<int64_t>(entry.offset) + entry.size > fileSize)
        return 0;
    unsigned char* buffer = static_cast<unsigned char*>(AllocMemory(kPiece));
    if (!buffer) return 0;
    int ok = 1;
    for (int64_t done = 0; ok && done < entry.size;) {
        // An entry of 150000 bytes comes as pieces of 65536, 65536 and 18928.
        const int n = entry.size - done < kPiece ? static_cast<int>(entry.size - done) : kPiece;
        ok = ReadEntryAt(entry, done, buffer, n) && sink(buffer, n);
        done += n;
    }
    FreeMemory(buffer);
    return ok;
}

int CatalogFile::CopyEntryTo(const CatalogEntry& entry, int fd) {
    if (descriptor_ == -1 || entry.offset < 0 || entry.size < 0) return 0;
    // The copy takes its own offset and does not move the descriptor's position, so lastHandleId_
    // stays valid.
    return PlatFileCopy(descriptor_, entry.offset, fd, entry.size, nullptr);
}

int CatalogFile::Matches(const CatalogFileHeader* record, const char16_t* directory, const char16_t* extension) {
    char16_t part[kMaxPath];
    PathGetDirectory(record->name, part, kMaxPath);
    // The whole directory is compared, so files in its subdirectories do not match.
    if (!StrEquals(part, directory, 0)) return 0;
    PathGetExt(record->name, part, kMaxPath);
    return StrEquals(part, extension, 0);
}

int CatalogFile::CountFiles(const char16_t* directory, const char16_t* extension) const {
    if (descriptor_ == -1 || !ServesExtension(extension) || !HoldsDirectory(directory)) return 0;
    int count = 0;
    for (int i = 0; i < files_.count; ++i)
        if (Matches(Record(i), directory, extension)) ++count;
    return count;
}

// Appends to what the pool already holds, in the order of the directory records. The names are the
// upper-case ones.
void CatalogFile::ListFiles(StringPool* pool, const char16_t* directory, const char16_t* extension,
                            int withoutExtension) const {
    if (!pool || descriptor_ == -1 || !ServesExtension(extension) || !HoldsDirectory(directory)) return;
    for (int i = 0; i < files_.count; ++i) {
        const CatalogFileHeader* record = Record(i);
        if (!Matches(record, directory, extension)) continue;
        char16_t name[kMaxPath];
        if (withoutExtension)
            PathGetTitle(record->name, name, kMaxPath);
        else
            PathGetFileName(record->name, name, kMaxPath);
        pool->Append(name);
    }
}
