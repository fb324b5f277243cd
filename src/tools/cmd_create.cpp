// create SOURCE DEST PATCH [--diff LIST] [--delta] [-j N] [--memory MIB] [--no-verify]
// [--verify-entries] [--sign SECRET] [--force]: CreatePatchFile, the signature when asked for, then one summary line.
// A patch or a report that exists already is kept unless --force; the diff list is read and
// rewritten whatever is there.
#include "catalog/catalog_file.h"
#include "foundation/linked_list.h"
#include "foundation/paths.h"
#include "patch/patch_create.h"
#include "patch/patch_scan.h"
#include "patch/patch_signature.h"
#include "platform/platform.h"
#include "tools/catalog_checks.h"
#include "tools/cli_files.h"
#include "tools/cli_output.h"
#include "tools/commands.h"
#include "tools/progress.h"

namespace {

// A count given as decimal digits alone, from 1 to max; 0 for anything else.
int64_t PositiveCount(const std::u16string& text, int64_t max) {
    if (text.empty() || text.size() > 10) return 0;
    int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + (c - u'0');
    }
    return value <= max ? value : 0;
}

// The delta coder's limits from -j and --memory; what is wrong with them, or nothing.
std::u16string ReadLimits(const ParsedArgs& args, EncodeLimits& limits) {
    if (const std::u16string* jobs = args.Value(u"jobs")) {
        limits.threads = static_cast<int>(PositiveCount(*jobs, 1024));
        if (limits.threads == 0) return u"-j takes a count of threads from 1 to 1024";
    }
    if (const std::u16string* memory = args.Value(u"memory")) {
        const int64_t mebibytes = PositiveCount(*memory, int64_t{1} << 20);
        if (mebibytes == 0) return u"--memory takes a size in MiB from 1 to 1048576";
        limits.memoryBytes = mebibytes << 20;
    }
    return u"";
}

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

    PatchCreateOptions options;
    if (const std::u16string wrong = ReadLimits(args, options.limits); !wrong.empty()) return UsageError(wrong);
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
        options.delta = args.Has(u"delta");
        // --delta writes the compact form.
        options.compact = options.delta;
        if (options.delta) options.codec = kCompactPatchDefaultCodec;
        options.verify = !args.Has(u"no-verify");
        options.verifyEntries = args.Has(u"verify-entries");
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
    if (summary.recordsNeedOldCatalog)
        PrintSummary(FormatString(u"%s: %d entries, %d changed, %d shared, a compact delta patch, patch size %d bytes\n",
                                  patch.shown.c_str(), summary.fileCount, outcome.changed, outcome.shared,
                                  static_cast<long long>(summary.fileSize)));
    else
        PrintSummary(FormatString(u"%s: %d entries, %d changed, %d shared, patch size %d bytes\n", patch.shown.c_str(),
                                  summary.fileCount, summary.changed, summary.shared,
                                  static_cast<long long>(summary.fileSize)));
    return kExitSuccess;
}
