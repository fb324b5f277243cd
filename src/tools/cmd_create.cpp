// create SOURCE DEST PATCH [--diff LIST] [--delta] [--no-verify] [--force]: CreatePatchFile,
// then one summary line. A patch or a report that exists already is kept unless --force; the
// diff list is read and rewritten whatever is there.
#include "catalog/catalog_file.h"
#include "foundation/paths.h"
#include "patch/patch_create.h"
#include "platform/platform.h"
#include "tools/catalog_checks.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/patch_scan.h"
#include "tools/progress.h"

int RunCreate(const ParsedArgs& args) {
    const CliPath source = MakeCliPath(args.operands[0]);
    const CliPath destination = MakeCliPath(args.operands[1]);
    const CliPath patch = MakeCliPath(args.operands[2]);
    const std::u16string* diffArgument = args.Value(u"diff");
    const CliPath diff = MakeCliPath(diffArgument ? *diffArgument : u"");

    if (!CheckCatalogPair(source, destination) || !CheckOutputPath(patch) ||
        (!diff.core.empty() && !CheckOutputPath(diff)))
        return kExitFailure;
    char16_t report[kMaxPath];
    PathReplaceExt(patch.core.c_str(), u".out", report, kMaxPath);
    if (!args.Has(u"force")) {
        for (const std::u16string& output : {patch.core, std::u16string(report)}) {
            PlatPathStat info;
            if (PlatEntryInfo(output.c_str(), &info))
                return Fail(ShownPath(patch, output), u"exists already; --force replaces it");
        }
    }
    PlatHandleInterrupts((u"quillmend-cli: " + patch.shown + u": interrupted; the earlier files are as they were\n").c_str());

    int created;
    PatchCreateOutcome outcome;
    PlatClearLastError();
    {
        PatchProgressBar bar;
        PatchCreateOptions options;
        options.delta = args.Has(u"delta");
        options.verify = !args.Has(u"no-verify");
        created = CreatePatchFile(source.core.c_str(), destination.core.c_str(), patch.core.c_str(), diff.core.c_str(),
                                  options, &outcome);
    }
    if (!created)
        return Fail(patch.shown, WithSystemReason(u"patch creation failed: " + outcome.failure) +
                                     u"; the earlier files are as they were");

    // The patch is complete, but the list the next patch is made with is not what it should be.
    if (!CheckDiffListWritten(diff, outcome.diffList)) return kExitFailure;

    PatchSummary summary;
    std::u16string error;
    if (!ScanPatch(patch.core.c_str(), summary, error)) return Fail(patch.shown, u"written, but " + error);
    PrintOutF(u"%s: %d entries, %d changed, %d shared, patch size %d bytes\n", patch.shown.c_str(), summary.fileCount,
              summary.changed, summary.shared, static_cast<long long>(summary.fileSize));
    return kExitSuccess;
}
