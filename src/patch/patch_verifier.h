// Checking a patch against its verification trailer (patch_trailer.h) while it is applied or
// checked: the patch's own bytes before anything is created, each old stored file an Unchanged
// record copies as it passes, and the rebuilt catalog before it takes the old one's place. A
// patch without a trailer passes every check; only bytes after its last record that begin a
// trailer cut short are refused.
//
// Bytes reach the checks through the visitors a BufferedCopy carries, so nothing is held whole:
// memory is the one piece buffer and the trailer's entries.
#pragma once

#include <cstdint>
#include <string>

#include "filemanager/checksum64.h"
#include "patch/patch_reader.h"
#include "patch/patch_trailer.h"

class CatalogFile;
struct CatalogEntryHandle;

// What a failed check found.
enum class VerifyFailure {
    kNone,
    kCannotRead,       // the patch cannot be read to check it
    kTrailerDamaged,   // the file ends with the trailer's tag, but no trailer this program reads (Problem())
    kPatchDamaged,     // the bytes before the trailer do not match its checksum
    kTrailerCutShort,  // bytes after the last record begin a trailer, but the file ends inside it
    kTrailerMismatch,  // the trailer does not fit the records (where they end, which are Unchanged)
    kSourceDiffers,    // an old stored file is not the one the patch was made from
    kCatalogDiffers,   // the rebuilt catalog is not the one the patch was made for
};

class PatchVerifier {
public:
    static constexpr int kPieceSize = 256 << 10;

    PatchVerifier();
    ~PatchVerifier();
    PatchVerifier(const PatchVerifier&) = delete;
    PatchVerifier& operator=(const PatchVerifier&) = delete;

    // Reads the trailer at the end of the patch at path and checks the checksum of the bytes
    // before it. 1 when the patch has no trailer (nothing is verified) or has one that its bytes
    // match; 0 with Failure() kCannotRead, kTrailerDamaged or kPatchDamaged.
    int Begin(const char16_t* path);

    int IsVerifying() const { return verifying_; }

    // A compact patch's trailer may hold no entries: then no stored file is vouched for on its
    // own, and the rebuilt catalog's checksum stands for them all. Before Begin.
    void AllowNoEntries() { noEntriesAllowed_ = true; }
    // 1 when the trailer vouches for each stored file the patch reads.
    int IsVouching() const { return verifying_ && !(noEntriesAllowed_ && trailer_.entries.empty()); }
    const PatchTrailer& Trailer() const { return trailer_; }
    VerifyFailure Failure() const { return failure_; }
    const std::u16string& Problem() const { return problem_; }  // for kTrailerDamaged

    // A copy through the piece buffer that feeds the rebuilt catalog's checksum; null when not
    // verifying, so that the copy stays file to file.
    const BufferedCopy* CatalogCopy() const { return verifying_ ? &catalogCopy_ : nullptr; }

    // Bytes of the rebuilt catalog that are not copied through CatalogCopy(), in file order.
    void AddCatalogBytes(const void* data, int length);

    // Before the stored file of Unchanged record `record`, of size bytes, is copied (kind
    // SourceEntry), or before a Delta record's data is decoded against it (kind DeltaBase): 1
    // when the trailer vouches for that size; 0 with kSourceDiffers when it vouches for another,
    // or kTrailerMismatch when it holds no entry of that kind for the record. 1 when not
    // verifying.
    int BeginSourceEntry(int32_t record, int64_t size, TrailerEntryKind kind = TrailerEntryKind::SourceEntry);

    // A copy through the piece buffer that feeds the stored file's checksum, and, for a stored
    // file that is copied (SourceEntry), the catalog's; null when not verifying.
    const BufferedCopy* SourceCopy() const {
        if (!verifying_) return nullptr;
        if (!IsVouching()) return sourceKind_ == TrailerEntryKind::SourceEntry ? &catalogCopy_ : nullptr;
        return sourceKind_ == TrailerEntryKind::SourceEntry ? &sourceCopy_ : &baseCopy_;
    }

    // After the stored file has passed: 1 when its checksum is the one the trailer holds, 0 with
    // kSourceDiffers otherwise. 1 when not verifying.
    int EndSourceEntry();

    // After the last record, which ends at byte recordsEnd of the patch: 1 when the trailer
    // starts there and every entry belonged to an Unchanged or a Delta record (kTrailerMismatch
    // otherwise); without a trailer, 1 unless the bytes from recordsEnd begin a trailer cut short
    // (kTrailerCutShort) or cannot be read (kCannotRead).
    int CheckRecordsEnd(int64_t recordsEnd);

    // Before the rebuilt catalog of size bytes replaces the old one: 1 when its size and the
    // checksum of the bytes given so far are those the trailer holds (kCatalogDiffers
    // otherwise). 1 when not verifying.
    int CheckCatalog(int64_t size);

private:
    int Fail(VerifyFailure failure);
    int CheckPatchChecksum(int fd);

    std::u16string path_;
    PatchTrailer trailer_;
    int verifying_ = 0;
    VerifyFailure failure_ = VerifyFailure::kNone;
    std::u16string problem_;
    unsigned char* buffer_ = nullptr;
    Checksum64 catalog_;
    Checksum64 source_;
    const TrailerEntry* sourceEntry_ = nullptr;
    TrailerEntryKind sourceKind_ = TrailerEntryKind::SourceEntry;
    size_t entriesUsed_ = 0;
    bool noEntriesAllowed_ = false;
    BufferedCopy catalogCopy_;
    BufferedCopy sourceCopy_;
    BufferedCopy baseCopy_;  // a delta's old entry: read for its own checksum, not copied
};

// Copies the rest of a stored file, from its handle's position, through the buffer of through
// to fd (fd -1: the bytes are only shown), moving the handle on. 1 when the whole rest came, 0
// when the catalog file ended first, -1 when a read or a write failed.
int CopyStoredFile(CatalogFile& catalog, CatalogEntryHandle* handle, int fd, const BufferedCopy& through);
