// create SOURCE DEST PATCH [--diff LIST] [--delta] [--no-verify] [--sign SECRET] [--force]:
// CreatePatchFile, the signature when asked for, then one summary line. A patch or a report that
// exists already is kept unless --force; the diff list is read and rewritten whatever is there.
#include "catalog/catalog_file.h"
#include "foundation/linked_list.h"
#include "foundation/paths.h"
#include "patch/patch_create.h"
#include "patch/patch_scan.h"
#include "patch/patch_signature.h"
#include "platform/platform.h"
#include "tools/catalog_checks.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/progress.h"

namespace {

// The names the report lists as changed ("%6d: NAME" after "List of changed files:"), one a line.
void PrintChangedNames(const char16_t* report) {
    LinkedList lines;
    LoadForcedNames(report, lines);
    bool listed = false;
    for (const LinkedListNode* n = lines.head; n; n = n->next) {
        const std::u16string line = static_cast<const char16_t*>(n->item);
        if (line == u"List of changed files:") {
            listed = true;
            continue;
        }
        const size_t colon = line.find(u": ");
        if (listed && colon != std::u16string::npos && line.find_first_not_of(u" 0123456789") == colon)
            PrintDetail(line.substr(colon + 2) + u"\n");
    }
    ReleaseForcedNames(lines);
}

}  // namespace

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

    // The secret key is read before anything is written, so that a key that cannot be used
    // leaves no patch behind.
    SecretKey signingKey;
    const std::u16string* signArgument = args.Value(u"sign");
    if (signArgument) {
        const CliPath keyFile = MakeCliPath(*signArgument);
        std::u16string problem;
        if (!ReadSecretKeyFile(keyFile.core.c_str(), signingKey, problem)) return Fail(keyFile.shown, problem);
    }

    int created;
    PatchCreateOutcome outcome;
    PlatClearLastError();
    {
        PatchProgressBar bar(u"create");
        PatchCreateOptions options;
        options.delta = args.Has(u"delta");
        options.verify = !args.Has(u"no-verify");
        if (signArgument) options.signingKey = &signingKey;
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
    PlatClearLastError();
    if (!ScanPatch(patch.core.c_str(), summary, error)) return Fail(patch.shown, WithSystemReason(u"written, but " + error));
    if (CurrentVerbosity() == Verbosity::kVerbose) PrintChangedNames(report);
    PrintSummary(FormatString(u"%s: %d entries, %d changed, %d shared, patch size %d bytes\n", patch.shown.c_str(),
                              summary.fileCount, summary.changed, summary.shared,
                              static_cast<long long>(summary.fileSize)));
    return kExitSuccess;
}
