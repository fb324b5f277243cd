/*
 * Compares each record of the destination catalog with the source catalog and writes the names of
 * changed entries to the diff list. UpdateDiffFile owns the run and finishes the list whatever the
 * outcome, while UpdateWithRun does the work and can return at the first failure.
 */
#include "patch/diff_update.h"

#include "catalog/catalog_file.h"
#include "filemanager/file_functions.h"
#include "filemanager/file_manager_interface.h"
#include "foundation/linked_list.h"
#include "foundation/paths.h"
#include "patch/patch_create.h"
#include "patch/patch_progress.h"

namespace {

// Holds everything one update needs, so that early returns leave no cleanup behind. The entry
// buffers are kept here and reused from record to record.
struct UpdateRun {
    CatalogFile source;
    CatalogFile destination;
    LinkedList forced;
    EntryBuffers buffers;
    DiffListOutput diffList;

    ~UpdateRun() { ReleaseForcedNames(forced); }
};

int UpdateWithRun(UpdateRun& run, const char16_t* sourcePath, const char16_t* destinationPath,
                  const char16_t* diffPath) {
    // The forced names come from the same path that the list is opened on below, so they are
    // loaded first.
    LoadForcedNames(diffPath, run.forced);
    if (!FileExists(sourcePath, kSearchLooseThenCatalogs) || !run.source.Open(sourcePath) ||
        !run.destination.Open(destinationPath))
        return 0;
    // Reached only when both catalogs are open; a catalog that fails to open returns before the
    // list is opened.
    run.diffList.Open(diffPath);

    // Every record is compared, those that share data too, each by its own offset and size.
    int64_t bytesDone = 0;
    for (int n = 0; n < run.destination.Header().fileCount; ++n) {
        // Cancelling is noticed between records and returns 0, just as a failure does.
        if (PatchCancelRequested()) return 0;
        const CatalogFileHeader* record = run.destination.Record(n);
        if (!record || record->size < 0) return 0;
        char16_t extension[kMaxPath];
        PathGetExt(record->name, extension, kMaxPath);
        const DestinationEntry entry{&run.destination, record->offset, record->size};
        const EntryChange change =
            IsEntryChanged(record->name, extension, entry, run.source, run.forced, run.buffers);
        if (change == EntryChange::kError) return 0;
        if (change == EntryChange::kChanged) run.diffList.WriteName(record->name);
        // A sharing record adds nothing, since its bytes would be counted twice: a record of 100
        // bytes and one of 40 that shares its data add 100.
        bytesDone += record->sharedData ? 0 : record->size;
        ReportPatchProgress(n + 1, run.destination.Header().fileCount, bytesDone, run.destination.Header().dataSize);
    }
    return 1;
}

}  // namespace

int UpdateDiffFile(const char16_t* sourcePath, const char16_t* destinationPath, const char16_t* diffPath,
                   DiffListResult* diffResult) {
    if (!sourcePath) sourcePath = u"";
    if (!destinationPath) destinationPath = u"";
    if (!diffPath) diffPath = u"";
    UpdateRun run;
    const int result = UpdateWithRun(run, sourcePath, destinationPath, diffPath);
    // Finish learns whether the run succeeded, and comes before ResultFor so that the result
    // describes the finished list.
    run.diffList.Finish(result);
    if (diffResult) *diffResult = run.diffList.ResultFor(diffPath);
    run.destination.Close();
    run.source.Close();
    return result;  // the run's destructor releases the forced names
}
