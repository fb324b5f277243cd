#include "patch/patch_walk.h"

#include <cstring>

#include "catalog/catalog_format.h"
#include "filemanager/checksum64.h"
#include "filemanager/file_functions.h"
#include "filemanager/file_manager_interface.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "patch/delta_patch.h"
#include "patch/delta_rebuild.h"
#include "patch/patch_format.h"
#include "patch/patch_progress.h"
#include "platform/platform.h"

namespace {

constexpr int kDiscardPiece = 1 << 16;

}  // namespace

int WalkOutput::Reserve(const PatchTarget&, WalkProblem&) { return 1; }

int WalkOutput::Create(const PatchTarget&, WalkProblem&) { return 1; }

int IsPlainFileOfItsOwn(const PlatPathStat& there) {
    return !there.isLink && there.kind == kPlatEntryFile && there.linkCount == 1;
}

// A lock is taken only in an empty plain file of its own, or where there is none.
int CheckOutput::Reserve(const PatchTarget& target, WalkProblem& problem) {
    PlatPathStat there;
    if (!PlatEntryInfo(target.lockFile, &there) || (IsPlainFileOfItsOwn(there) && there.size == 0)) return 1;
    problem.what = WalkFailure::kLockOpen;
    return 0;
}

int CheckOutput::Create(const PatchTarget& target, WalkProblem& problem) {
    PlatPathStat there;
    if (!PlatEntryInfo(target.tempFile, &there) || IsPlainFileOfItsOwn(there)) return 1;
    problem.what = WalkFailure::kTempInTheWay;
    return 0;
}

PatchWalk::PatchWalk(const char16_t* patchPath, WalkOutput& output, ProblemSink& sink)
    : patchShown_(patchPath ? patchPath : u""), output_(output), sink_(sink) {}

void PatchWalk::UseCatalog(const char16_t* path) { PatchFullPath(path, catalogOverride_); }

int PatchWalk::Fail(WalkProblem problem) {
    if (problem.name.empty() && problem.what != WalkFailure::kInvalidName && problem.what != WalkFailure::kOldCatalogDiffers)
        problem.name = name_;
    if (problem.record < 0) problem.record = record_;
    failed_ = true;
    // After a problem with one stored file that the walk can pass by, check goes on to the others.
    goOn_ = sink_.Report(problem, Names()) && ProblemIsAboutStoredFile(problem) &&
            problem.what != WalkFailure::kReadEntry;
    return 0;
}

int PatchWalk::FailPatch() {
    WalkProblem problem;
    problem.what = WalkFailure::kPatch;
    problem.patch = patch_.Problem();
    problem.record = problem.patch.record;
    const PatchDamage damage = problem.patch.damage;
    if (damage == PatchDamage::kCannotOpen || damage == PatchDamage::kHeaderShort || damage == PatchDamage::kCutShort)
        problem.error = PlatLastError();
    return Fail(problem);
}

int PatchWalk::FailVerify() {
    WalkProblem problem;
    problem.what = WalkFailure::kVerify;
    problem.verify = verifier_.Failure();
    problem.detail = verifier_.Problem();
    problem.error = PlatLastError();  // a trailer that cannot be read says why
    return Fail(problem);
}

int PatchWalk::FailRecord(WalkFailure what, int32_t record) {
    WalkProblem problem;
    problem.what = what;
    problem.record = record;
    if (what == WalkFailure::kReadEntry || what == WalkFailure::kWrite) problem.error = PlatLastError();
    return Fail(problem);
}

const BufferedCopy* PatchWalk::Through(const BufferedCopy* verifying) {
    if (verifying || output_.Descriptor() >= 0) return verifying;
    if (scratch_.empty()) {
        scratch_.resize(kDiscardPiece);
        discard_.buffer = scratch_.data();
        discard_.size = kDiscardPiece;
    }
    return &discard_;
}

// Starts the write-back of the output's bytes before end once enough have gathered since the
// last start, so that they reach storage while the rest is rebuilt and the flush before the
// replace waits less.
void PatchWalk::StartWriteback(int64_t end) {
    constexpr int64_t kWritebackStep = int64_t{8} << 20;
    const int fd = output_.Descriptor();
    if (fd < 0 || end - writtenBack_ < kWritebackStep) return;
    PlatFileStartWriteback(fd, writtenBack_, end - writtenBack_);
    writtenBack_ = end;
}

int PatchWalk::Write(const void* data, int count) {
    const int fd = output_.Descriptor();
    if (fd >= 0 && PlatFileWrite(fd, data, count) != count) return 0;
    tally_.rebuiltSize += count;
    return 1;
}

// 1 when more bytes still fit in the rebuilt catalog: its offsets and sizes are 32-bit, and a
// delta patch promises its exact size.
int PatchWalk::FitsInCatalog(int64_t more) {
    int64_t limit = patch_.CatalogSizeLimit();
    // A verified compact patch's trailer gives the size too: a catalog past either is refused.
    if (patch_.IsCompact() && verifier_.IsVerifying() && verifier_.Trailer().catalogSize < static_cast<uint64_t>(limit))
        limit = static_cast<int64_t>(verifier_.Trailer().catalogSize);
    if (tally_.rebuiltSize + more <= limit) return 1;
    WalkProblem problem;
    problem.what = WalkFailure::kRebuiltTooLarge;
    problem.value = limit;
    return Fail(problem);
}

// 1 when a failure of a verified compact patch can only mean that the old catalog is not the one
// it was made from: its bytes matched the trailer, so data that does not decode against the old
// catalog (which a coder may read anywhere, not only in the entries vouched for), or decodes to
// another catalog, shows that the old one differs.
int PatchWalk::BlamesOldCatalog() const { return patch_.IsCompact() && verifier_.IsVerifying(); }

// name: the entry whose data showed it, named when the old catalog holds a stored file of that
// name (the one it was decoded against). After a problem already reported (a stored file that
// differs, which check goes on from), this is its consequence: the walk stops, saying no more.
int PatchWalk::FailOldCatalog(const char16_t* name) {
    if (failed_) {
        goOn_ = false;
        return 0;
    }
    WalkProblem problem;
    problem.what = WalkFailure::kOldCatalogDiffers;
    char16_t extension[kMaxPath];
    if (name) PathGetExt(name, extension, kMaxPath);
    if (name && catalog_.FindFile(name, extension)) problem.name = name;
    return Fail(problem);
}

// The patch's preamble and the files it names; nothing is opened but the patch.
int PatchWalk::ReadTarget() {
    PatchFullPath(patchShown_, patchFile_);
    char16_t folder[kMaxPath];
    PatchFolder(patchFile_, folder);
    FormPatchTarget(u"", folder, target_);
    PlatPathStat info;
    PlatClearLastError();
    if (!PlatPathInfo(folder, &info) || !info.isDirectory) {
        WalkProblem problem;
        problem.what = WalkFailure::kFolder;
        problem.error = PlatLastError();
        return Fail(problem);
    }
    if (!CheckSignature()) return 0;
    PlatClearLastError();
    if (!patch_.Open(patchFile_) || !patch_.ReadPreamble()) return FailPatch();
    tally_.fileCount = patch_.Header().fileCount;
    tally_.destinationSize = patch_.DestinationSize();
    WalkProblem problem;
    switch (ResolvePatchTarget(patch_.CatalogName(), folder, target_)) {
        case PatchTargetCheck::kInvalidName:
            problem.what = WalkFailure::kInvalidName;
            problem.name = patch_.CatalogName();
            return Fail(problem);
        case PatchTargetCheck::kOwnTempFile:
            problem.what = WalkFailure::kOwnTempFile;
            return Fail(problem);
        case PatchTargetCheck::kOwnLockFile:
            problem.what = WalkFailure::kOwnLockFile;
            return Fail(problem);
        case PatchTargetCheck::kValid:
            break;
    }
    if (catalogOverride_[0]) StrCopy(target_.catalogFile, catalogOverride_, kMaxPath);
    // No catalog holds more entries than its lists can: a count beyond that is no patch of one.
    if (tally_.fileCount >= kCatalogListLimit) {
        problem.what = WalkFailure::kTooManyRecords;
        problem.value = tally_.fileCount;
        return Fail(problem);
    }
    return 1;
}

// With trusted keys, the patch's signature, before anything else is read from the patch.
int PatchWalk::CheckSignature() {
    if (!trusted_ || !trusted_->AnySet()) return 1;
    WalkProblem problem;
    PlatClearLastError();
    problem.signature = CheckPatchSignature(patchFile_, *trusted_);
    if (problem.signature.check == SignatureCheck::kHolds) return 1;
    problem.what = WalkFailure::kSignature;
    if (problem.signature.check == SignatureCheck::kCannotRead) problem.error = PlatLastError();
    return Fail(problem);
}

// The old catalog: there, within the 32-bit limit, and a catalog. A name that leads to any other
// file (a script, the patch itself) is refused before anything is created.
int PatchWalk::FindOldCatalog() {
    WalkProblem problem;
    PlatClearLastError();
    if (!FileExists(target_.catalogFile, kSearchLooseThenCatalogs)) {
        problem.what = WalkFailure::kCatalogMissing;
        problem.error = PlatLastError();
        return Fail(problem);
    }
    // A catalog's offsets and sizes are 32-bit: bytes beyond them belong to no entry.
    PlatPathStat info;
    if (PlatPathInfo(target_.catalogFile, &info) && info.size > INT32_MAX) {
        problem.what = WalkFailure::kCatalogTooLarge;
        return Fail(problem);
    }
    PlatClearLastError();
    if (!catalog_.Open(target_.catalogFile)) {
        problem.what = WalkFailure::kNotACatalog;
        problem.detail = catalog_.FailureReason();
        problem.error = PlatLastError();
        return Fail(problem);
    }
    return 1;
}

// Every check of the patch and the old catalog that needs nothing created: the lock, the old
// catalog, and the verification trailer with the patch's bytes against it.
int PatchWalk::CheckBeforeCreating() {
    WalkProblem problem;
    PlatClearLastError();
    if (!output_.Reserve(target_, problem)) return Fail(problem);
    if (!FindOldCatalog()) return 0;
    PlatClearLastError();
    if (patch_.IsCompact()) verifier_.AllowNoEntries();
    if (!verifier_.Begin(patchFile_)) return FailVerify();
    tally_.verified = verifier_.IsVerifying();
    tally_.vouching = verifier_.IsVouching();
    return 1;
}

// The header and the directory of the rebuilt catalog: the patch's own, tagged "CAT".
int PatchWalk::WriteCatalogStart() {
    unsigned char bytes[kPatchHeaderSize];
    EncodeRebuiltCatalogHeader(patch_.Header(), bytes);
    verifier_.AddCatalogBytes(bytes, sizeof bytes);
    PlatClearLastError();
    if (!Write(bytes, sizeof bytes)) return FailRecord(WalkFailure::kWrite, -1);
    // A delta patch's directory comes out of its record stream, which may prove damaged here; a
    // compact patch's is decoded against the old catalog's.
    const OldCatalog old = OldCatalogOf(catalog_);
    if (patch_.IsCompact()) patch_.UseOldCatalog(old);
    if (patch_.CopyDirectory(output_.Descriptor(), Through(verifier_.CatalogCopy())) == 1) {
        tally_.rebuiltSize += patch_.DirectoryLength();
        return 1;
    }
    if (patch_.Problem().damage == PatchDamage::kDirectoryDamaged && BlamesOldCatalog()) return FailOldCatalog(nullptr);
    if (patch_.Problem().damage != PatchDamage::kNone) return FailPatch();
    return FailRecord(WalkFailure::kWrite, -1);
}

// Copies the stored file the old catalog holds under name_ into the output; a verified patch
// checks its size first and its checksum as it passes.
int PatchWalk::CopyUnchanged(int32_t record, int32_t expectedSize) {
    char16_t extension[kMaxPath];
    PathGetExt(name_, extension, kMaxPath);
    if (!catalog_.FindFile(name_, extension)) return FailRecord(WalkFailure::kFind, record);
    CatalogEntryHandle* entry = catalog_.OpenEntry();
    if (!entry) return FailRecord(WalkFailure::kOpenEntry, record);
    const int32_t size = entry->size;
    // A compact patch's new directory gives the size the stored file must have.
    if (expectedSize >= 0 && size != expectedSize) {
        catalog_.CloseEntry(entry);
        return FailRecord(WalkFailure::kOldDiffers, record);
    }
    if (!FitsInCatalog(size)) {
        catalog_.CloseEntry(entry);
        return 0;
    }
    if (!verifier_.BeginSourceEntry(record, size)) {
        catalog_.CloseEntry(entry);
        return FailVerify();
    }
    // Entries are copied file to file, or through one piece buffer when verified or discarded;
    // never held in memory whole.
    PlatClearLastError();
    const BufferedCopy* through = Through(verifier_.SourceCopy());
    const int result = through ? CopyStoredFile(catalog_, entry, output_.Descriptor(), *through)
                               : catalog_.CopyEntry(entry, output_.Descriptor());
    catalog_.CloseEntry(entry);
    if (result == 0) return FailRecord(WalkFailure::kReadEntry, record);
    if (result < 0) return FailRecord(WalkFailure::kWrite, record);
    tally_.rebuiltSize += size;
    if (verifier_.IsVouching()) ++tally_.vouched;
    if (!verifier_.EndSourceEntry()) return FailVerify();
    return 1;
}

// Copies a plain patch's Changed record's bytes from the patch into the output.
int PatchWalk::CopyChanged(const PatchRecordView& record) {
    if (!FitsInCatalog(record.size)) return 0;
    PlatClearLastError();
    if (patch_.CopyRecordData(output_.Descriptor(), Through(verifier_.CatalogCopy())) != 1)
        return FailRecord(WalkFailure::kWrite, record.index);
    tally_.rebuiltSize += record.size;
    return 1;
}

// Rebuilds the entry of a delta patch's Changed or Delta record into the output.
int PatchWalk::RebuildDelta(const PatchRecordView& record) {
    if (record.code == PatchRecordCode::Delta) StrCopy(name_, record.name, kMaxPath);
    if (!FitsInCatalog(record.size)) return 0;
    const int fd = output_.Descriptor();
    int64_t end = tally_.rebuiltSize;
    const ByteSink toOutput = [this, fd, &end](const void* data, int count) {
        if (fd < 0) return true;
        if (PlatFileWrite(fd, data, count) != count) return false;
        end += count;
        StartWriteback(end);
        return true;
    };
    PlatClearLastError();
    WalkFailure what = WalkFailure::kNoMemory;
    switch (RebuildDeltaEntry(patch_, record, catalog_, verifier_, toOutput)) {
        case DeltaRebuild::kDone:
            tally_.rebuiltSize += record.size;
            if (record.code == PatchRecordCode::Delta && verifier_.IsVouching() &&
                verifier_.Trailer().Find(static_cast<uint32_t>(record.index), TrailerEntryKind::DeltaBase))
                ++tally_.vouched;
            return 1;
        case DeltaRebuild::kNotFound:
            what = WalkFailure::kFind;
            break;
        case DeltaRebuild::kCannotOpen:
            what = WalkFailure::kOpenEntry;
            break;
        case DeltaRebuild::kOldDiffers:
            what = WalkFailure::kOldDiffers;
            break;
        case DeltaRebuild::kVerifyFailed:
            return FailVerify();
        case DeltaRebuild::kReadOld:
            what = WalkFailure::kReadEntry;
            break;
        case DeltaRebuild::kShort:
            what = WalkFailure::kReadPatchData;
            break;
        case DeltaRebuild::kDamaged:
            if (BlamesOldCatalog()) return FailOldCatalog(record.name);
            what = WalkFailure::kDeltaDamaged;
            break;
        case DeltaRebuild::kWrite:
            what = WalkFailure::kWrite;
            break;
        case DeltaRebuild::kNoMemory:
            break;
    }
    return FailRecord(what, record.index);
}

// Processes every record of the patch into the output; a problem with one stored file ends the
// walk unless the sink asked to go on.
int PatchWalk::CopyRecords() {
    const int64_t expected = kCatalogHeaderSize + static_cast<int64_t>(patch_.DirectoryLength()) +
                             patch_.Header().dataSize;
    PatchRecordView record;
    for (;;) {
        PlatClearLastError();
        if (!patch_.NextRecord(record)) break;
        record_ = record.index;
        int done = 1;
        switch (record.code) {
            case PatchRecordCode::Unchanged:
                StrCopy(name_, record.name, kMaxPath);
                ++tally_.unchanged;
                done = CopyUnchanged(record.index, record.byName ? record.size : -1);
                break;
            case PatchRecordCode::Changed:
                ++tally_.changed;
                tally_.changedBytes += record.size;
                done = patch_.IsDelta() ? RebuildDelta(record) : CopyChanged(record);
                break;
            case PatchRecordCode::Delta:
                ++tally_.changed;
                ++tally_.deltas;
                tally_.changedBytes += record.size;
                done = RebuildDelta(record);
                break;
            case PatchRecordCode::Shared:
                ++tally_.shared;
                break;
        }
        if (!done && !goOn_) return 0;
        StartWriteback(tally_.rebuiltSize);
        ReportPatchProgress(record.index + 1, tally_.fileCount, tally_.rebuiltSize, expected);
    }
    record_ = -1;
    if (!patch_.AtEnd()) return failed_ ? 0 : FailPatch();
    return !failed_;
}

// 1 when the trailer of a verified patch vouches for the old catalog as it is: its size and the
// checksum of all its bytes are those of the catalog the patch rebuilds. What tells cheaply that
// it is not comes first, so that a real update of the same size is not read through once more:
// the header the patch rebuilds and a compact patch's probe byte, each exact. Any
// doubt (a read that fails) gives 0, and the patch is applied as usual.
int PatchWalk::IsAlreadyRebuilt() {
    if (!verifier_.IsVerifying()) return 0;
    PlatPathStat info;
    if (!PlatPathInfo(target_.catalogFile, &info) || info.size < 0 ||
        static_cast<uint64_t>(info.size) != verifier_.Trailer().catalogSize)
        return 0;
    unsigned char rebuilt[kCatalogHeaderSize], old[kCatalogHeaderSize];
    EncodeRebuiltCatalogHeader(patch_.Header(), rebuilt);
    if (!catalog_.ReadExactAt(0, old, kCatalogHeaderSize) || std::memcmp(rebuilt, old, sizeof old) != 0) return 0;
    if (patch_.IsCompact() && patch_.ProbeOffset() >= 0) {
        unsigned char byte = 0;
        if (!catalog_.ReadExactAt(patch_.ProbeOffset(), &byte, 1) || byte != patch_.ProbeByte()) return 0;
    }
    const int fd = PlatFileOpen(target_.catalogFile, kPlatRead, kPlatShareAll);
    if (fd < 0) return 0;
    std::vector<unsigned char> piece(PatchVerifier::kPieceSize);
    Checksum64 sum;
    int64_t done = 0;
    for (int n; (n = PlatFileRead(fd, piece.data(), static_cast<int>(piece.size()))) > 0; done += n)
        sum.Update(piece.data(), static_cast<size_t>(n));
    PlatFileClose(fd);
    return done == info.size && sum.Digest() == verifier_.Trailer().catalogChecksum;
}

int PatchWalk::Run() {
    if (!ReadTarget() || !CheckBeforeCreating()) return 0;
    if (IsAlreadyRebuilt()) {
        tally_.upToDate = 1;
        tally_.rebuiltSize = static_cast<int64_t>(verifier_.Trailer().catalogSize);
        sink_.UpToDate(target_);
        return 1;
    }
    // Nothing has been created before this point.
    sink_.Patching(target_);
    WalkProblem problem;
    PlatClearLastError();
    if (!output_.Create(target_, problem)) return Fail(problem);
    if (!patch_.CheckDirectory()) return FailPatch();
    if (!FitsInCatalog(kCatalogHeaderSize + static_cast<int64_t>(patch_.DirectoryLength())) || !WriteCatalogStart())
        return 0;
    if (!CopyRecords()) return 0;
    // A compact patch promises its catalog's exact size: fewer bytes are no catalog it made.
    if (patch_.IsCompact() && tally_.rebuiltSize != patch_.DestinationSize()) {
        WalkProblem problem;
        problem.what = WalkFailure::kRebuiltShort;
        problem.value = patch_.DestinationSize();
        return Fail(problem);
    }
    // What follows the records, and the rebuilt catalog against the trailer.
    if (!verifier_.CheckRecordsEnd(patch_.Position())) return FailVerify();
    if (!verifier_.CheckCatalog(tally_.rebuiltSize)) return BlamesOldCatalog() ? FailOldCatalog(nullptr) : FailVerify();
    return 1;
}

void PatchWalk::CloseInputs() {
    catalog_.Close();
    patch_.Close();
}
