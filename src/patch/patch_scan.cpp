/*
 * Walks a patch through PatchFile and fills a PatchSummary, handing each record to the visitor as
 * it is met. The preamble comes first, then the directory and count checks, then the records in
 * file order; the first step that fails supplies the error text from PatchFile.
 */
#include "patch/patch_scan.h"

#include "catalog/catalog_format.h"
#include "foundation/format.h"
#include "patch/patch_file.h"

int ScanPatch(const char16_t* path, PatchSummary& summary, std::u16string& error, const PatchRecordVisitor& onRecord) {
    PatchFile patch;
    const int opened = patch.Open(path);
    // The fields are copied before opened is tested, so that a caller can still describe a patch
    // that is refused.
    summary.fileSize = patch.Size();
    const PatchHeader& header = patch.Header();
    summary.magic = PatchTagText(header);
    summary.version = header.version;
    summary.reserved = header.reserved;
    summary.fileCount = header.fileCount;
    summary.extensionCount = header.extensionCount;
    summary.dataSize = header.dataSize;
    const int preamble = opened && patch.ReadPreamble();
    summary.catalogName = patch.CatalogName();
    summary.destinationSize = patch.DestinationSize();
    summary.directoryLength = patch.DirectoryLength();
    summary.oldDirectoryLength = patch.OldDirectoryLength();
    summary.recordsNeedOldCatalog = patch.IsCompact();
    if (preamble && patch.IsCompact()) {
        if (patch.CheckDirectory()) return 1;
        error = patch.Problem().text;
        return 0;
    }
    // Every record takes at least its code, so the count is checked before any loop.
    if (!preamble || !patch.CheckDirectory() || !patch.SkipDirectory() || !patch.CheckRecordCount()) {
        error = patch.Problem().text;
        return 0;
    }
    // A count equal to the limit is refused too: with a limit of 1000, 999 records pass.
    if (header.fileCount >= kCatalogListLimit) {
        error = FormatString(u"at byte 12: fileCount %d is more records than the %d entries a catalog can hold",
                             header.fileCount, kCatalogListLimit - 1);
        return 0;
    }

    PatchRecordView view;
    while (patch.NextRecord(view)) {
        PatchRecord record;
        record.index = view.index;
        record.offset = view.offset;
        record.code = view.code;
        record.name = view.name;
        record.size = view.size;
        if (view.code == PatchRecordCode::Unchanged) ++summary.unchanged;
        if (view.code == PatchRecordCode::Shared) ++summary.shared;
        // A Delta record counts here and again below: two Changed and one Delta give changed 3 and
        // deltas 1.
        if (view.code == PatchRecordCode::Changed || view.code == PatchRecordCode::Delta) {
            ++summary.changed;
            summary.changedBytes += view.size;
        }
        if (view.code == PatchRecordCode::Delta) {
            ++summary.deltas;
            record.oldSize = view.oldSize;
        }
        if (onRecord) onRecord(record);
    }
    // NextRecord returns false both after the last record and at a damaged one; AtEnd tells the
    // two apart.
    if (!patch.AtEnd()) {
        error = patch.Problem().text;
        return 0;
    }
    summary.trailingBytes = patch.Remaining();
    return 1;
}
