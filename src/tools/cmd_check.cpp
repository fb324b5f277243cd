// check PATCH [CATALOG] [--json]: everything applying would read, without writing anything. The
// whole patch is read and every Unchanged name is looked up in the old catalog, as applying looks
// it up; a verified patch's trailer is checked as applying checks it, every stored file it copies
// included. The result says what applying would do, or every reason it would fail. With --json
// the verdict is also one JSON document on stdout, whether applying would succeed or not.
#include <vector>

#include "catalog/catalog_file.h"
#include "foundation/format.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "patch/patch_file.h"
#include "platform/platform.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/json_text.h"
#include "tools/patch_scan.h"
#include "tools/progress.h"
#include "tools/signing_options.h"
#include "tools/trailer_check.h"

namespace {

constexpr char16_t kWouldFail[] = u"applying would fail: ";

struct NamedRecord {
    int32_t index;
    std::u16string name;
    int32_t oldSize;  // a Delta record's old entry size, or -1 for an Unchanged record
};

// The problems check finds: each is printed on stderr as it is found; with --json the verdict is
// one document on stdout as well.
class CheckReport : public TrailerCheckSink {
public:
    CheckReport(const CliPath& patch, bool json) : patch_(patch), json_(json) {}

    void EntryDiffers(int32_t record, const std::u16string& name, const std::u16string& problem) override {
        RecordProblem({record, name, -1}, problem);
    }
    void WouldFail(const std::u16string& reason) override { Fail(patch_.shown, kWouldFail + reason); }

    // A problem that ends the check: printed, and the verdict given; returns the failure status.
    int Fail(const std::u16string& file, const std::u16string& reason) {
        problems_.push_back(JsonObject().Add(u"file", file).Add(u"reason", reason).Inline());
        ::Fail(file, reason);
        PrintVerdict(JsonObject().Add(u"patch", patch_.shown).Add(u"wouldApply", false));
        return kExitFailure;
    }

    // An Unchanged record the old catalog cannot give; the check goes on.
    void RecordProblem(const NamedRecord& record, const std::u16string& problem) {
        problems_.push_back(JsonObject()
                                .Add(u"file", patch_.shown)
                                .Add(u"record", record.index)
                                .Add(u"name", record.name)
                                .Add(u"reason", problem)
                                .Inline());
        ::Fail(patch_.shown, FormatString(u"record %d: %s %s", record.index, record.name.c_str(), problem.c_str()));
    }

    // With --json, prints verdict with the problems found appended.
    void PrintVerdict(JsonObject verdict) const {
        if (json_) PrintOut(verdict.AddJson(u"problems", JsonArray(problems_)).Document());
    }

private:
    const CliPath& patch_;
    bool json_;
    std::vector<std::u16string> problems_;  // each an inline JSON object
};

}  // namespace

int RunCheck(const ParsedArgs& args) {
    const CliPath patch = MakeCliPath(args.operands[0]);
    CheckReport report(patch, args.Has(u"json"));
    const std::u16string fileProblem = FileProblem(patch);
    if (!fileProblem.empty()) return report.Fail(patch.shown, fileProblem);
    TrustedKeys trusted;
    std::u16string keyFile, keyProblem;
    if (!ReadKeyOptions(args, trusted, keyFile, keyProblem))
        return report.Fail(keyFile, u"not a usable public key file: " + keyProblem);
    if (const std::u16string refused = SignatureRefusal(patch, trusted); !refused.empty())
        return report.Fail(patch.shown, kWouldFail + refused);

    PatchSummary summary;
    std::u16string error;
    std::vector<NamedRecord> unchanged;
    int scanned = 0;
    {
        PlatPathStat info;
        PlatPathInfo(patch.core.c_str(), &info);
        Progress progress(0, info.size);
        int64_t lastBytes = 0;
        scanned = ScanPatch(
            patch.core.c_str(), summary, error,
            [&](const PatchRecord& record) {
                if (record.code == PatchRecordCode::Unchanged) unchanged.push_back({record.index, record.name, -1});
                if (record.code == PatchRecordCode::Delta)
                    unchanged.push_back({record.index, record.name, record.oldSize});
            },
            [&](int64_t bytes) {
                progress.Advance(0, bytes - lastBytes);
                lastBytes = bytes;
            });
    }
    if (!scanned) return report.Fail(patch.shown, kWouldFail + error);

    // The old catalog, found where applying looks for it unless one is named; its name passes
    // the checks applying makes.
    if (summary.catalogName.empty())
        return report.Fail(patch.shown, kWouldFail + std::u16string(u"the patch names no catalog"));
    PatchTarget target;
    const PatchTargetCheck targetCheck = ResolvePatchTarget(summary.catalogName.c_str(), target);
    const std::u16string display = target.fileName;
    if (targetCheck == PatchTargetCheck::kInvalidName)
        return report.Fail(patch.shown, std::u16string(kWouldFail) + u"the catalog name " + summary.catalogName +
                                            u" is not a file in the patch's folder");
    if (targetCheck == PatchTargetCheck::kOwnTempFile)
        return report.Fail(patch.shown, kWouldFail + display + u" would be its own temporary file");
    if (targetCheck == PatchTargetCheck::kOwnLockFile)
        return report.Fail(patch.shown, kWouldFail + display + u" would be its own lock file");
    CliPath catalogPath;
    if (args.operands.size() > 1) {
        catalogPath = MakeCliPath(args.operands[1]);
    } else {
        catalogPath.core = PatchCatalogPath(patch.core, summary.catalogName);
        // Shown beside the patch as the user wrote the patch's path.
        const size_t cut = patch.shown.find_last_of(u"/\\");
        catalogPath.shown = cut != std::u16string::npos ? patch.shown.substr(0, cut + 1) + display : display;
    }
    PlatPathStat info;
    if (!PlatPathInfo(catalogPath.core.c_str(), &info) || info.isDirectory)
        return report.Fail(catalogPath.shown,
                           kWouldFail + std::u16string(u"the old catalog is not in ") + FolderShown(catalogPath.core));
    if (info.size > INT32_MAX)
        return report.Fail(catalogPath.shown, kWouldFail + std::u16string(u"the old catalog is larger than the "
                                                                           u"2147483647 bytes a catalog can hold"));
    // Applying replaces only a file that opens as a catalog, whatever the records ask of it.
    CatalogFile catalog;
    if (!catalog.Open(catalogPath.core.c_str()))
        return report.Fail(catalogPath.shown,
                           kWouldFail + std::u16string(u"the old catalog does not open as a catalog"));
    PatchVerifier verifier;
    if (!verifier.Begin(patch.core.c_str()))
        return report.Fail(patch.shown, kWouldFail + VerifyFailureText(verifier, display));

    int missing = 0;
    int64_t copiedBytes = 0;
    const int64_t catalogSize = catalog.FileSize();
    {
        Progress progress(static_cast<int64_t>(unchanged.size()), 0);
        for (const NamedRecord& record : unchanged) {
            progress.Advance(1, 0);
            char16_t extension[kMaxPath];
            PathGetExt(record.name.c_str(), extension, kMaxPath);
            std::u16string problem;
            if (!catalog.FindFile(record.name.c_str(), extension)) {
                problem = u"not in " + display;
            } else {
                CatalogEntryHandle* handle = catalog.OpenEntry();
                if (!handle) {
                    problem = u"cannot be opened in " + display;
                } else {
                    if (static_cast<int64_t>(handle->start) + handle->size > catalogSize || handle->start < 0)
                        problem = u"cut short in " + display;
                    else if (record.oldSize >= 0 && handle->size != record.oldSize)
                        problem = u"in " + display + u" is not the file this patch was made from";
                    else if (record.oldSize < 0)
                        copiedBytes += handle->size;
                    catalog.CloseEntry(handle);
                }
            }
            if (!problem.empty()) {
                ++missing;
                report.RecordProblem(record, problem);
            }
        }
    }
    if (missing)
        return report.Fail(patch.shown,
                           kWouldFail + FormatString(u"%d of %d unchanged entries cannot be copied from %s", missing,
                                                     summary.unchanged + summary.deltas, catalogPath.shown.c_str()));

    const int64_t rebuilt = kCatalogHeaderSize + static_cast<int64_t>(summary.directoryLength) + copiedBytes +
                            summary.changedBytes;
    if (rebuilt > INT32_MAX)
        return report.Fail(patch.shown,
                           kWouldFail + display + u" would be larger than the 2147483647 bytes a catalog can hold");
    int32_t vouched = 0;
    if (!CheckAgainstTrailer(patch, catalog, display, verifier, rebuilt, report, &vouched)) return kExitFailure;
    if (args.Has(u"json")) {
        report.PrintVerdict(JsonObject()
                                .Add(u"patch", patch.shown)
                                .Add(u"wouldApply", true)
                                .Add(u"catalog", catalogPath.shown)
                                .Add(u"catalogFile", display)
                                .Add(u"fileCount", summary.fileCount)
                                .Add(u"copied", summary.unchanged)
                                .Add(u"carried", summary.changed)
                                .Add(u"carriedBytes", summary.changedBytes)
                                .Add(u"shared", summary.shared)
                                .Add(u"rebuiltSize", rebuilt)
                                .Add(u"destinationSize", summary.destinationSize)
                                .Add(u"verified", verifier.IsVerifying() != 0)
                                .Add(u"vouchedEntries", vouched));
        return kExitSuccess;
    }
    PrintOutF(u"%s: applying would rebuild %s from %s: %d entries, %d copied from the old catalog, "
              u"%d carried by the patch (%d bytes), %d shared; %d bytes\n",
              patch.shown.c_str(), display.c_str(), catalogPath.shown.c_str(), summary.fileCount, summary.unchanged,
              summary.changed, static_cast<long long>(summary.changedBytes), summary.shared,
              static_cast<long long>(rebuilt));
    if (summary.destinationSize != 0 && summary.destinationSize != rebuilt)
        PrintOutF(u"%s: note: the patch was made for a catalog of %d bytes\n", patch.shown.c_str(),
                  summary.destinationSize);
    if (verifier.IsVerifying())
        PrintOutF(u"%s: verified: the %d stored files it %s are the ones it was made from, and it rebuilds the "
                  u"catalog it was made for\n",
                  patch.shown.c_str(), vouched, summary.deltas > 0 ? u"copies or is coded against" : u"copies");
    return kExitSuccess;
}
