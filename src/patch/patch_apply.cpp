#include "patch/patch_apply.h"

#include <cstdint>
#include <string>

#include "catalog/catalog_file.h"
#include "filemanager/file_functions.h"
#include "filemanager/file_manager_interface.h"
#include "foundation/directories.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/text_writer.h"
#include "patch/delta_rebuild.h"
#include "patch/patch_file.h"
#include "patch/patch_format.h"
#include "patch/patch_progress.h"
#include "patch/patch_verifier.h"
#include "platform/platform.h"

namespace {

// How long a run waits for another run on the same catalog to finish before it gives up.
constexpr int kLockWaitMs = 5000;

// One application's working state; the destructor releases whatever is still held.
struct ApplyRun {
    TextFileWriter log;
    CatalogFile catalog;
    PatchFile patch;
    PatchVerifier verifier;  // the trailer's checks; without a trailer, each passes
    PatchTarget target;
    int temp = -1;                 // made by this run: removed unless it was put in place
    void* lock = nullptr;          // the catalog's lock, held from before the old catalog is read
    char16_t name[kMaxPath] = {};  // the latest Unchanged record's name
    int changed = 0;

    ~ApplyRun() {
        if (temp >= 0) PlatFileClose(temp);
        PlatLockRelease(lock);
    }

    // Returns 0, so that a step that fails can end with "return run.Log(...)".
    template <class... Args>
    int Log(const char16_t* format, const Args&... args) {
        log.Print(format, args...);
        log.Flush();  // each line reaches the log as it happens
        return 0;
    }

    int WriteTemp(const void* data, int count) {
        return PlatFileWrite(temp, data, count) == count;
    }
};

// The patch as the caller named it, in the core form ("/" is a separator on both targets): a
// relative path is taken from the starting directory, so that the change into the patch's
// directory does not move it.
void PatchPathFromStart(const char16_t* patchPath, char16_t* out) {
    if (PathIsAbsolute(patchPath)) {
        StrCopy(out, patchPath, kMaxPath);
        return;
    }
    char16_t start[kMaxPath];
    DirGetCurrent(start, kMaxPath);
    PathJoin(patchPath, start, out, kMaxPath);
}

// The folder the patch lies in. At a root the "\" stays: "\update.pat" lies in "\" and
// "C:\update.pat" in "C:\" (plain "C:" would be the drive's current folder).
void PatchDirectory(const char16_t* patchPath, char16_t* out) {
    PathGetDirectory(patchPath, out, kMaxPath);
    const int n = StrLength(out);
    if ((n == 0 || out[n - 1] == u':') && n + 1 < kMaxPath && patchPath[n] == u'\\') {
        out[n] = u'\\';
        out[n + 1] = 0;
    }
}

// The one error line for damage the patch's bytes show; every line names the patch as passed.
int LogDamage(ApplyRun& run, const char16_t* patchPath) {
    const PatchProblem& problem = run.patch.Problem();
    switch (problem.damage) {
        case PatchDamage::kNone:
            return 0;
        case PatchDamage::kCannotOpen:
            return run.Log(u"Error! unable to open patch %s!\n", patchPath);
        case PatchDamage::kHeaderShort:
            return run.Log(u"Error! %s is too short for a patch!\n", patchPath);
        case PatchDamage::kNotAPatch:
            return run.Log(u"Error! %s is not a patch!\n", patchPath);
        case PatchDamage::kFileCount:
            return run.Log(u"Error! invalid file count %d in %s!\n", problem.value, patchPath);
        case PatchDamage::kDirectoryLength:
            return run.Log(u"Error! invalid directory length %d in %s!\n", problem.value, patchPath);
        case PatchDamage::kChangedSize:
        case PatchDamage::kDeltaSize:
            return run.Log(u"Error! invalid size %d for a changed file in %s!\n", problem.value, patchPath);
        case PatchDamage::kChangedDataShort:  // the data would be cut short: nothing is read
            return run.Log(u"Error! unable to Read %s from %s!\n", run.name, patchPath);
        case PatchDamage::kUnknownCode:
            return run.Log(u"Error! unknown patch code %d!", problem.value);  // no line end: the ending follows on it
        case PatchDamage::kCutShort:
        case PatchDamage::kStreamDamaged:
            break;
    }
    return run.Log(u"Error! damaged patch %s: %s!\n", patchPath, problem.text.c_str());
}

// The one error line for a check of the verification trailer that failed.
int LogVerifyFailure(ApplyRun& run, const char16_t* patchPath) {
    switch (run.verifier.Failure()) {
        case VerifyFailure::kNone:
            return 0;
        case VerifyFailure::kCannotRead:
            return run.Log(u"Error! unable to read %s to verify it!\n", patchPath);
        case VerifyFailure::kTrailerDamaged:
            return run.Log(u"Error! the verification trailer of %s is damaged: %s!\n", patchPath,
                           run.verifier.Problem().c_str());
        case VerifyFailure::kPatchDamaged:
            return run.Log(u"Error! %s is damaged: its bytes do not match its verification trailer!\n", patchPath);
        case VerifyFailure::kTrailerCutShort:
            return run.Log(u"Error! the verification trailer of %s is cut short!\n", patchPath);
        case VerifyFailure::kTrailerMismatch:
            return run.Log(u"Error! the verification trailer of %s does not match its records!\n", patchPath);
        case VerifyFailure::kSourceDiffers:
            return run.Log(u"Error! %s in %s is not the file this patch was made from!\n", run.name,
                           run.target.displayName);
        case VerifyFailure::kCatalogDiffers:
            return run.Log(u"Error! the rebuilt %s is not the catalog this patch was made for!\n",
                           run.target.displayName);
    }
    return 0;
}

// 1 when more bytes still fit in the rebuilt catalog, whose offsets and sizes are 32-bit;
// otherwise logs why and returns 0.
int FitsInCatalog(ApplyRun& run, int64_t more) {
    const int64_t written = PlatFileSeek(run.temp, 0, 1);
    if (written >= 0 && written + more <= run.patch.CatalogSizeLimit()) return 1;
    if (run.patch.IsDelta())
        return run.Log(u"Error! the rebuilt %s would be larger than the %d bytes the patch promises!\n",
                       run.target.displayName, static_cast<long long>(run.patch.CatalogSizeLimit()));
    return run.Log(u"Error! the rebuilt %s would be larger than the 2147483647 bytes a catalog can hold!\n",
                   run.target.displayName);
}

// Copies the stored file the old catalog holds under run.name into the temporary file; a
// verified patch checks its size first and its checksum as it passes.
int CopyUnchanged(ApplyRun& run, int32_t record, const char16_t* patchPath) {
    char16_t extension[kMaxPath];
    PathGetExt(run.name, extension, kMaxPath);
    if (!run.catalog.FindFile(run.name, extension))
        return run.Log(u"Error! unable to Find %s in %s!\n", run.name, run.target.displayName);
    CatalogEntryHandle* entry = run.catalog.OpenEntry();
    if (!entry) return run.Log(u"Error! unable to Open %s in %s!\n", run.name, run.target.displayName);
    if (!FitsInCatalog(run, entry->size)) {
        run.catalog.CloseEntry(entry);
        return 0;
    }
    if (!run.verifier.BeginSourceEntry(record, entry->size)) {
        run.catalog.CloseEntry(entry);
        return LogVerifyFailure(run, patchPath);
    }
    // Entries are copied file to file, or through one piece buffer when verified; never held
    // in memory whole.
    const BufferedCopy* through = run.verifier.SourceCopy();
    int result = through ? CopyStoredFile(run.catalog, entry, run.temp, *through) : run.catalog.CopyEntry(entry, run.temp);
    if (result == 0) run.Log(u"Error! unable to Read %s from %s!\n", run.name, run.target.displayName);
    if (result < 0) run.Log(u"Error! unable to Write %s to %s!\n", run.name, run.target.displayName);
    int ok = result == 1;
    run.catalog.CloseEntry(entry);
    if (ok && !run.verifier.EndSourceEntry()) return LogVerifyFailure(run, patchPath);
    return ok;
}

// Copies a Changed record's bytes from the patch into the temporary file.
int CopyChanged(ApplyRun& run, int32_t size) {
    if (!FitsInCatalog(run, size)) return 0;
    if (run.patch.CopyRecordData(run.temp, run.verifier.CatalogCopy()) != 1)
        return run.Log(u"Error! unable to Write %s to %s!\n", run.name, run.target.displayName);
    ++run.changed;
    return 1;
}

// Rebuilds the entry of a delta patch's Changed or Delta record into the temporary file.
int RebuildDelta(ApplyRun& run, const PatchRecordView& record, const char16_t* patchPath) {
    if (record.code == PatchRecordCode::Delta) StrCopy(run.name, record.name, kMaxPath);
    if (!FitsInCatalog(run, record.size)) return 0;
    const ByteSink toTemp = [&run](const void* data, int count) { return run.WriteTemp(data, count); };
    switch (RebuildDeltaEntry(run.patch, record, run.catalog, run.verifier, toTemp)) {
        case DeltaRebuild::kDone:
            ++run.changed;
            return 1;
        case DeltaRebuild::kNotFound:
            return run.Log(u"Error! unable to Find %s in %s!\n", run.name, run.target.displayName);
        case DeltaRebuild::kCannotOpen:
            return run.Log(u"Error! unable to Open %s in %s!\n", run.name, run.target.displayName);
        case DeltaRebuild::kOldDiffers:
            return run.Log(u"Error! %s in %s is not the file this patch was made from!\n", run.name,
                           run.target.displayName);
        case DeltaRebuild::kVerifyFailed:
            return LogVerifyFailure(run, patchPath);
        case DeltaRebuild::kReadOld:
            return run.Log(u"Error! unable to Read %s from %s!\n", run.name, run.target.displayName);
        case DeltaRebuild::kShort:
            return run.Log(u"Error! unable to Read %s from %s!\n", run.name, patchPath);
        case DeltaRebuild::kDamaged:
            return run.Log(u"Error! the data of %s in %s is damaged!\n", run.name, patchPath);
        case DeltaRebuild::kWrite:
            return run.Log(u"Error! unable to Write %s to %s!\n", run.name, run.target.displayName);
        case DeltaRebuild::kNoMemory:
            break;
    }
    return run.Log(u"Error! not enough memory to apply %s!\n", patchPath);
}

// Processes every record of the patch into the temporary file.
int CopyRecords(ApplyRun& run, int64_t rebuiltSize, const char16_t* patchPath) {
    const int32_t fileCount = run.patch.Header().fileCount;
    PatchRecordView record;
    while (run.patch.NextRecord(record)) {
        switch (record.code) {
            case PatchRecordCode::Unchanged:
                StrCopy(run.name, record.name, kMaxPath);
                if (!CopyUnchanged(run, record.index, patchPath)) return 0;
                break;
            case PatchRecordCode::Changed:
                if (!(run.patch.IsDelta() ? RebuildDelta(run, record, patchPath) : CopyChanged(run, record.size)))
                    return 0;
                break;
            case PatchRecordCode::Delta:
                if (!RebuildDelta(run, record, patchPath)) return 0;
                break;
            case PatchRecordCode::Shared:
                break;
        }
        ReportPatchProgress(record.index + 1, fileCount, PlatFileSeek(run.temp, 0, 1), rebuiltSize);
    }
    return run.patch.AtEnd() ? 1 : LogDamage(run, patchPath);
}

// The header and the directory of the rebuilt catalog: the patch's own, tagged "CAT".
int WriteCatalogStart(ApplyRun& run, const char16_t* patchPath) {
    unsigned char bytes[kPatchHeaderSize];
    EncodeRebuiltCatalogHeader(run.patch.Header(), bytes);
    run.verifier.AddCatalogBytes(bytes, sizeof bytes);
    if (!run.WriteTemp(bytes, sizeof bytes)) return 0;
    // A delta patch's directory comes out of its record stream, which may prove damaged here.
    return run.patch.CopyDirectory(run.temp, run.verifier.CatalogCopy()) == 1 ||
           (run.patch.Problem().damage != PatchDamage::kNone && LogDamage(run, patchPath));
}

// The patch's preamble and the old catalog it names, before anything is created.
int ReadPatchTarget(ApplyRun& run, const char16_t* patchPath, const char16_t* patchToOpen) {
    if (!run.patch.Open(patchToOpen) || !run.patch.ReadPreamble()) return LogDamage(run, patchPath);
    switch (ResolvePatchTarget(run.patch.CatalogName(), run.target)) {
        case PatchTargetCheck::kInvalidName:
            return run.Log(u"Error! invalid catalog name %s in %s!\n", run.patch.CatalogName(), patchPath);
        case PatchTargetCheck::kOwnTempFile:
            return run.Log(u"Error! catalog %s would be its own temp file!\n", run.target.catalogPath);
        case PatchTargetCheck::kOwnLockFile:
            return run.Log(u"Error! catalog %s would be its own lock file!\n", run.target.catalogPath);
        case PatchTargetCheck::kValid:
            break;
    }
    // One run at a time rebuilds a catalog: another one waits, so that it looks for the catalog
    // only after this one has put the new one in place and let go of it, and never meets its
    // temporary file.
    run.lock = PlatLockAcquire(run.target.lockPath, kLockWaitMs);
    if (!run.lock) {
        if (PlatLastError() == kPlatErrBusy)
            return run.Log(u"Error! catalog %s is being patched by another run!\n", run.target.catalogPath);
        return run.Log(u"Error! unable to open lock file %s!\n", run.target.lockPath);
    }
    if (!FileExists(run.target.catalogPath, kSearchLooseThenCatalogs))
        return run.Log(u"Error! catalog %s not found!\n", run.target.catalogPath);
    // A catalog's offsets and sizes are 32-bit: bytes beyond them belong to no entry.
    PlatPathStat info;
    if (PlatPathInfo(run.target.catalogPath, &info) && info.size > INT32_MAX)
        return run.Log(u"Error! catalog %s is larger than the 2147483647 bytes a catalog can hold!\n",
                       run.target.catalogPath);
    // Only a catalog is replaced: a name that leads to any other file (a script, the patch
    // itself) is refused before anything is created.
    if (!run.catalog.Open(run.target.catalogPath))
        return run.Log(u"Error! unable to open catalog %s: %s!\n", run.target.catalogPath,
                       run.catalog.FailureReason());
    // A verification trailer, and the patch's bytes against it.
    if (!run.verifier.Begin(patchToOpen)) return LogVerifyFailure(run, patchPath);
    return 1;
}

// Creates the temporary file anew, never reaching anything through what stands at its name: a
// stale plain file (no run holds it while this run holds the lock) is removed first; a link, a
// folder, a FIFO or a file with a second name is refused and left alone.
int CreateTempFile(ApplyRun& run) {
    const unsigned flags = kPlatWrite | kPlatCreate | kPlatExclusive | kPlatTemporary | kPlatRenameWhileOpen;
    run.temp = PlatFileOpen(run.target.tempPath, flags, kPlatDenyAll);
    if (run.temp >= 0) return 1;
    PlatPathStat there;
    if (PlatEntryInfo(run.target.tempPath, &there)) {
        if (there.isLink || there.kind != kPlatEntryFile || there.linkCount != 1)
            return run.Log(u"Error! temp file %s is in the way: not a plain file of its own!\n", run.target.tempPath);
        if (PlatDeleteFile(run.target.tempPath)) run.temp = PlatFileOpen(run.target.tempPath, flags, kPlatDenyAll);
    }
    if (run.temp < 0) return run.Log(u"Error! unable to open temp file %s!\n", run.target.tempPath);
    return 1;
}

// Everything from opening the patch to the last record; 1 when the temporary file holds the
// whole rebuilt catalog.
int RebuildIntoTemp(ApplyRun& run, const char16_t* patchPath, const char16_t* patchToOpen) {
    if (!ReadPatchTarget(run, patchPath, patchToOpen)) return 0;
    run.Log(u"Patching %s...\n", run.target.displayName);

    if (!CreateTempFile(run)) return 0;
    if (!run.patch.CheckDirectory()) return LogDamage(run, patchPath);
    if (!FitsInCatalog(run, kCatalogHeaderSize + static_cast<int64_t>(run.patch.DirectoryLength())) ||
        !WriteCatalogStart(run, patchPath))
        return 0;
    const int64_t rebuiltSize =
        kCatalogHeaderSize + static_cast<int64_t>(run.patch.DirectoryLength()) + run.patch.Header().dataSize;
    if (!CopyRecords(run, rebuiltSize, patchPath)) return 0;
    // What follows the records, and the rebuilt catalog against the trailer.
    if (!run.verifier.CheckRecordsEnd(run.patch.Position()) || !run.verifier.CheckCatalog(PlatFileSeek(run.temp, 0, 1)))
        return LogVerifyFailure(run, patchPath);
    return 1;
}

// Puts the rebuilt catalog in the old one's place in one step, held until it is there; 1 on
// success.
int ReplaceCatalog(ApplyRun& run) {
    run.catalog.Close();
    run.patch.Close();
    const int flushed = PlatFileFlush(run.temp);
    const int temp = run.temp;
    run.temp = -1;
    if (!flushed) PlatFileClose(temp);
    else if (PlatReplaceFileHeld(temp, run.target.tempPath, run.target.catalogPath)) return 1;
    run.Log(u"Error! unable to replace %s with %s!\n", run.target.catalogPath, run.target.tempPath);
    PlatDeleteFile(run.target.tempPath);
    return 0;
}

void EndRun(ApplyRun& run, int success) {
    const std::u16string dashes(70, u'-');
    if (success) {
        run.Log(u"Patch Successful! number of files changed=%d\n", run.changed);
    } else {
        run.catalog.Close();
        if (run.temp >= 0) {
            PlatFileClose(run.temp);
            run.temp = -1;
            PlatDeleteFile(run.target.tempPath);
        }
        run.patch.Close();
    }
    // The next run may begin once the temporary file is gone or in place.
    PlatLockRelease(run.lock);
    run.lock = nullptr;
    if (!success) run.Log(u"Patch Failed!\n");
    run.Log(u"%s\n", dashes.c_str());
    run.log.Close();
}

}  // namespace

int ApplyPatchFile(const char16_t* patchPath, const char16_t* logPath) {
    if (!patchPath) patchPath = u"";
    ApplyRun run;
    if (!StrIsEmpty(logPath)) run.log.Open(logPath, TextFileWriter::Mode::kAppend, kPlatShareAll);
    run.Log(u"Applying patch %s\n", patchPath);

    char16_t corePath[kMaxPath], patchToOpen[kMaxPath], patchDirectory[kMaxPath];
    PathUseBackslashes(patchPath, corePath, kMaxPath);
    PatchPathFromStart(corePath, patchToOpen);
    PatchDirectory(corePath, patchDirectory);
    PushWorkingDirectory();
    // The catalog is looked for as .\NAME.CAT: only inside the patch's folder is that the right one.
    int success = 0;
    if (!DirChange(patchDirectory))
        run.Log(u"Error! unable to change to folder %s!\n", patchDirectory);
    else
        success = RebuildIntoTemp(run, patchPath, patchToOpen) && ReplaceCatalog(run);
    EndRun(run, success);
    PopWorkingDirectory();
    return success;
}
