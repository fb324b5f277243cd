// check PATCH [CATALOG] [--json] [--key PUBLIC...]: everything applying would do, without writing
// anything. The patch goes through the same walk as applying, with an output that discards the
// rebuilt bytes: the signature against the trusted keys, every stored file read from the old
// catalog (the one beside the patch, or CATALOG), every record's data copied or decoded, and a
// verified patch's trailer checked as applying checks it.
// The result says what applying would do, or every reason it would fail. With --json the
// verdict is also one JSON document on stdout, whether applying would succeed or not.
#include <vector>

#include "foundation/format.h"
#include "foundation/strings.h"
#include "patch/patch_walk.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/json_text.h"
#include "tools/progress.h"
#include "tools/signing_options.h"

namespace {

constexpr char16_t kWouldFail[] = u"applying would fail: ";

// The problems check finds: each is printed on stderr as it is found; with --json the verdict is
// one document on stdout as well.
class CheckReport : public ProblemSink {
public:
    CheckReport(const CliPath& patch, const CliPath* catalog, bool json)
        : patch_(patch), catalog_(catalog), json_(json) {}

    // Goes on after a problem with one stored file, so that every such one is named.
    int Report(const WalkProblem& problem, const ProblemNames& names) override {
        PatchTarget shown = names.target;
        StrCopy(shown.catalogPath, CatalogShown(names.target).c_str(), kMaxPath);
        // The line names the patch first: a signature's verdict calls it "the patch" after that.
        const bool signature = problem.what == WalkFailure::kSignature;
        std::u16string text = ProblemText(problem, {signature ? u"the patch" : patch_.shown.c_str(), shown});
        const std::u16string reason = ProblemReason(problem);
        if (!reason.empty()) text += u": " + reason;
        JsonObject item;
        item.Add(u"file", patch_.shown);
        if (problem.record >= 0) item.Add(u"record", problem.record);
        if (ProblemIsAboutStoredFile(problem)) item.Add(u"name", problem.name);
        problems_.push_back(item.Add(u"reason", text).Inline());
        ::Fail(patch_.shown, kWouldFail + text);
        return 1;
    }

    // The old catalog as the user would name it: CATALOG as given, or the patch's folder as the
    // user wrote it and the catalog's name.
    std::u16string CatalogShown(const PatchTarget& target) const {
        if (catalog_) return catalog_->shown;
        const size_t cut = patch_.shown.find_last_of(u"/\\");
        const std::u16string name = target.fileName;
        return cut != std::u16string::npos ? patch_.shown.substr(0, cut + 1) + name : name;
    }

    // A problem found before the walk: printed, and the verdict given; returns the failure status.
    int Fail(const std::u16string& file, const std::u16string& reason) {
        problems_.push_back(JsonObject().Add(u"file", file).Add(u"reason", reason).Inline());
        ::Fail(file, reason);
        return Verdict(JsonObject().Add(u"patch", patch_.shown).Add(u"wouldApply", false), kExitFailure);
    }

    // With --json, prints verdict with the problems found appended; returns status.
    int Verdict(JsonObject verdict, int status) const {
        if (json_) PrintOut(verdict.AddJson(u"problems", JsonArray(problems_)).Document());
        return status;
    }

private:
    const CliPath& patch_;
    const CliPath* catalog_;
    bool json_;
    std::vector<std::u16string> problems_;  // each an inline JSON object
};

}  // namespace

int RunCheck(const ParsedArgs& args) {
    const CliPath patch = MakeCliPath(args.operands[0]);
    CliPath catalog;
    if (args.operands.size() > 1) catalog = MakeCliPath(args.operands[1]);
    CheckReport report(patch, args.operands.size() > 1 ? &catalog : nullptr, args.Has(u"json"));
    const std::u16string fileProblem = FileProblem(patch);
    if (!fileProblem.empty()) return report.Fail(patch.shown, fileProblem);
    TrustedKeys trusted;
    std::u16string keyFile, keyProblem;
    if (!ReadKeyOptions(args, trusted, keyFile, keyProblem))
        return report.Fail(keyFile, u"not a usable public key file: " + keyProblem);

    CheckOutput discard;
    PatchWalk walk(patch.core.c_str(), discard, report);
    if (!catalog.core.empty()) walk.UseCatalog(catalog.core.c_str());
    walk.Trust(&trusted);
    int passed;
    {
        PatchProgressBar bar;
        passed = walk.Run();
    }
    if (!passed) return report.Verdict(JsonObject().Add(u"patch", patch.shown).Add(u"wouldApply", false), kExitFailure);

    const WalkTally& t = walk.Tally();
    const std::u16string display = walk.Target().fileName;
    const std::u16string catalogShown = report.CatalogShown(walk.Target());
    if (t.upToDate && !args.Has(u"json")) {
        PrintOutF(u"%s: %s is already up to date: applying would change nothing\n", patch.shown.c_str(),
                  catalogShown.c_str());
        return kExitSuccess;
    }
    if (args.Has(u"json"))
        return report.Verdict(JsonObject()
                                  .Add(u"patch", patch.shown)
                                  .Add(u"wouldApply", true)
                                  .Add(u"catalog", catalogShown)
                                  .Add(u"catalogFile", display)
                                  .Add(u"fileCount", t.fileCount)
                                  .Add(u"copied", t.unchanged)
                                  .Add(u"carried", t.changed)
                                  .Add(u"carriedBytes", t.changedBytes)
                                  .Add(u"shared", t.shared)
                                  .Add(u"rebuiltSize", t.rebuiltSize)
                                  .Add(u"destinationSize", t.destinationSize)
                                  .Add(u"verified", t.verified != 0)
                                  .Add(u"upToDate", t.upToDate != 0)
                                  .Add(u"vouchedEntries", t.vouched),
                              kExitSuccess);
    PrintOutF(u"%s: applying would rebuild %s from %s: %d entries, %d copied from the old catalog, "
              u"%d carried by the patch (%d bytes), %d shared; %d bytes\n",
              patch.shown.c_str(), display.c_str(), catalogShown.c_str(), t.fileCount, t.unchanged, t.changed,
              static_cast<long long>(t.changedBytes), t.shared, static_cast<long long>(t.rebuiltSize));
    if (t.destinationSize != 0 && t.destinationSize != t.rebuiltSize)
        PrintOutF(u"%s: note: the patch was made for a catalog of %d bytes\n", patch.shown.c_str(), t.destinationSize);
    if (t.verified && !t.vouching)
        PrintOutF(u"%s: verified: it rebuilds the catalog it was made for, so the old catalog is the one it was made "
                  u"from (its stored files are not vouched for one by one)\n",
                  patch.shown.c_str());
    else if (t.verified)
        PrintOutF(u"%s: verified: the %d stored files it %s are the ones it was made from, and it rebuilds the "
                  u"catalog it was made for\n",
                  patch.shown.c_str(), t.vouched, t.deltas > 0 ? u"copies or is coded against" : u"copies");
    return kExitSuccess;
}
