/*
 * Checks a patch against its trailer with checksums fed piece by piece through one shared buffer.
 * Begin comes first: it resets the state and decides whether later checks use a trailer. Each old
 * stored file is then bracketed by BeginSourceEntry and EndSourceEntry, while the copy's visitors
 * feed the source checksum, the catalog checksum or both. CheckRecordsEnd and CheckCatalog finish
 * the run. A check returns 1 to go on, or 0 with the reason kept in failure_.
 */
#include "patch/patch_verifier.h"

#include <cstring>

#include "catalog/catalog_file.h"
#include "foundation/memory.h"
#include "patch/patch_signature.h"
#include "platform/platform.h"

PatchVerifier::PatchVerifier() : buffer_(static_cast<unsigned char*>(AllocMemory(kPieceSize))) {
    // The three copies and CheckPatchChecksum use the same memory, so one must finish before
    // another starts.
    catalogCopy_.buffer = sourceCopy_.buffer = baseCopy_.buffer = buffer_;
    catalogCopy_.size = sourceCopy_.size = baseCopy_.size = kPieceSize;
    catalogCopy_.onPiece = [this](const unsigned char* piece, int length) {
        catalog_.Update(piece, static_cast<size_t>(length));
    };
    // A copied stored file is both old input and part of the new catalog, so its bytes count
    // towards both checksums.
    sourceCopy_.onPiece = [this](const unsigned char* piece, int length) {
        source_.Update(piece, static_cast<size_t>(length));
        catalog_.Update(piece, static_cast<size_t>(length));
    };
    baseCopy_.onPiece = [this](const unsigned char* piece, int length) {
        source_.Update(piece, static_cast<size_t>(length));
    };
}

PatchVerifier::~PatchVerifier() { FreeMemory(buffer_); }

int PatchVerifier::Fail(VerifyFailure failure) {
    failure_ = failure;
    return 0;
}

// The checksum of the bytes before the trailer, read through the piece buffer.
int PatchVerifier::CheckPatchChecksum(int fd) {
    if (PlatFileSeek(fd, 0, 0) != 0) return Fail(VerifyFailure::kCannotRead);
    Checksum64 patch;
    // A short read is fine because done advances by what arrived; a file that ends before
    // patchSize fails. With patchSize 600000 and full reads, the pieces are 262144, 262144 and
    // 75712 bytes.
    for (uint64_t done = 0; done < trailer_.patchSize;) {
        const uint64_t left = trailer_.patchSize - done;
        const int n = PlatFileRead(fd, buffer_, left < kPieceSize ? static_cast<int>(left) : kPieceSize);
        if (n <= 0) return Fail(VerifyFailure::kCannotRead);
        patch.Update(buffer_, static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
    }
    return patch.Digest() == trailer_.patchChecksum ? 1 : Fail(VerifyFailure::kPatchDamaged);
}

int PatchVerifier::Begin(const char16_t* path) {
    path_ = path;
    trailer_ = PatchTrailer{};
    verifying_ = 0;
    failure_ = VerifyFailure::kNone;
    problem_.clear();
    catalog_.Reset();
    // The entry was found in the trailer replaced above, so it must not outlast it.
    sourceEntry_ = nullptr;
    entriesUsed_ = 0;
    if (!buffer_) return Fail(VerifyFailure::kCannotRead);

    const int fd = PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
    if (fd < 0) return Fail(VerifyFailure::kCannotRead);
    int result = 1;
    switch (ReadPatchTrailer(fd, trailer_, problem_)) {
        case TrailerRead::kAbsent:
            break;
        case TrailerRead::kDamaged:
            result = Fail(VerifyFailure::kTrailerDamaged);
            break;
        case TrailerRead::kFound:
            result = CheckPatchChecksum(fd);
            // Set only once the bytes match. After a failed Begin the source and catalog checks
            // would pass everything, so the caller has to stop on 0.
            verifying_ = result;
            break;
    }
    PlatFileClose(fd);
    return result;
}

void PatchVerifier::AddCatalogBytes(const void* data, int length) {
    if (verifying_) catalog_.Update(data, static_cast<size_t>(length));
}

int PatchVerifier::BeginSourceEntry(int32_t record, int64_t size, TrailerEntryKind kind) {
    if (!verifying_) return 1;
    // Kept even when no entry is vouched for, since SourceCopy still needs the kind to choose
    // whether the bytes reach the catalog checksum.
    sourceKind_ = kind;
    if (!IsVouching()) return 1;
    sourceEntry_ = record < 0 ? nullptr : trailer_.Find(static_cast<uint32_t>(record), kind);
    if (!sourceEntry_) return Fail(VerifyFailure::kTrailerMismatch);
    // CheckRecordsEnd compares this with the trailer's entry count: 5 entries with 4 used is a
    // mismatch.
    ++entriesUsed_;
    source_.Reset();
    return size >= 0 && static_cast<uint64_t>(size) == sourceEntry_->size ? 1 : Fail(VerifyFailure::kSourceDiffers);
}

int PatchVerifier::EndSourceEntry() {
    if (!IsVouching()) return 1;
    if (!sourceEntry_ || source_.Digest() != sourceEntry_->checksum) return Fail(VerifyFailure::kSourceDiffers);
    sourceEntry_ = nullptr;
    return 1;
}

int PatchVerifier::CheckRecordsEnd(int64_t recordsEnd) {
    if (verifying_) {
        const bool fits = recordsEnd >= 0 && static_cast<uint64_t>(recordsEnd) == trailer_.patchSize &&
                          entriesUsed_ == trailer_.entries.size();
        return fits ? 1 : Fail(VerifyFailure::kTrailerMismatch);
    }
    // A plain patch: what follows its records is ignored, unless it is a trailer cut short.
    const int fd = PlatFileOpen(path_.c_str(), kPlatRead, kPlatDenyWrite);
    if (fd < 0) return Fail(VerifyFailure::kCannotRead);
    const int64_t fileSize = PatchBytesBeforeSignature(fd);
    int result = 1;
    if (fileSize < 0 || recordsEnd < 0 || recordsEnd > fileSize) {
        result = Fail(VerifyFailure::kCannotRead);
    } else if (fileSize > recordsEnd) {
        unsigned char tail[sizeof kTrailerTag];
        const int64_t left = fileSize - recordsEnd;
        // A remainder shorter than the tag is compared over its own length only: 3 bytes that
        // equal the start of a longer tag count as a trailer cut short.
        const int n = left < static_cast<int64_t>(sizeof tail) ? static_cast<int>(left) : static_cast<int>(sizeof tail);
        if (PlatFileSeek(fd, recordsEnd, 0) != recordsEnd || PlatFileRead(fd, tail, n) != n)
            result = Fail(VerifyFailure::kCannotRead);
        else if (std::memcmp(tail, kTrailerTag, static_cast<size_t>(n)) == 0)
            result = Fail(VerifyFailure::kTrailerCutShort);
    }
    PlatFileClose(fd);
    return result;
}

int PatchVerifier::CheckCatalog(int64_t size) {
    if (!verifying_) return 1;
    const bool same = size >= 0 && static_cast<uint64_t>(size) == trailer_.catalogSize &&
                      catalog_.Digest() == trailer_.catalogChecksum;
    return same ? 1 : Fail(VerifyFailure::kCatalogDiffers);
}

int CopyStoredFile(CatalogFile& catalog, CatalogEntryHandle* handle, int fd, const BufferedCopy& through) {
    if (!handle || !through.buffer || through.size <= 0) return -1;
    for (;;) {
        // Widened to 64 bits so that start plus size cannot overflow. With start 1000, size 300
        // and position 1100, 200 bytes are left; an empty rest returns 1 without a read.
        const int64_t left = static_cast<int64_t>(handle->start) + handle->size - handle->position;
        if (left <= 0) return 1;
        const int n = catalog.ReadEntry(handle, through.buffer,
                                        static_cast<unsigned>(left < through.size ? left : through.size));
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (through.onPiece) through.onPiece(through.buffer, n);
        if (fd >= 0 && PlatFileWrite(fd, through.buffer, n) != n) return -1;
    }
}
