// update-diff SOURCE DEST LIST: UpdateDiffFile, then the count of names the list holds.
#include "foundation/linked_list.h"
#include "patch/diff_update.h"
#include "patch/patch_create.h"
#include "tools/catalog_checks.h"
#include "tools/commands.h"
#include "tools/progress.h"

int RunUpdateDiff(const ParsedArgs& args) {
    const CliPath source = MakeCliPath(args.operands[0]);
    const CliPath destination = MakeCliPath(args.operands[1]);
    const CliPath list = MakeCliPath(args.operands[2]);
    // The checks stop at the first that fails, so the list path is looked at only once the catalog
    // pair has passed.
    if (!CheckCatalogPair(source, destination, false) || !CheckOutputPath(list)) return kExitFailure;

    int updated;
    DiffListResult written = DiffListResult::kNotWritten;
    {
        // The block ends the bar's life before anything below prints: its destructor detaches the
        // progress sink and wipes the drawn line, which messages would otherwise run into.
        PatchProgressBar bar(u"update-diff");
        updated = UpdateDiffFile(source.core.c_str(), destination.core.c_str(), list.core.c_str(), &written);
    }
    if (!updated)
        return Fail(list.shown, u"not updated: an entry of the catalogs could not be read; the list is as it was");
    if (!CheckDiffListWritten(list, written)) return kExitFailure;

    // The names are read back from the file, so the count is what the list now holds, not what
    // this run added.
    LinkedList names;
    LoadForcedNames(list.core.c_str(), names);
    for (const LinkedListNode* n = names.head; n; n = n->next)
        PrintDetail(std::u16string(static_cast<const char16_t*>(n->item)) + u"\n");
    PrintSummary(FormatString(u"%s: %d names\n", list.shown.c_str(), names.count));
    // Released last, because the loop and the summary above still read the nodes and the count.
    ReleaseForcedNames(names);
    return kExitSuccess;
}
