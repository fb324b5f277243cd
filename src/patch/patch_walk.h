// The one walk over a patch that applying and checking share: the patch's preamble, the catalog
// it names, the checks made before anything is created, then every record in directory order
// rebuilt into an output, and the checks of the end. Applying gives it the temporary file and a
// sink that logs; check gives it an output that discards the bytes and a sink that collects
// every problem. So check refuses exactly what applying refuses: every stored file is read,
// every Changed record's data copied and every delta decoded, into nothing.
//
// No path depends on the working folder: the patch's folder is made a full path once, and the
// old catalog, the temporary file and the lock are opened by their full paths.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/catalog_file.h"
#include "patch/patch_file.h"
#include "patch/patch_target.h"
#include "patch/patch_verifier.h"
#include "patch/walk_problem.h"
#include "platform/platform.h"

// Where the rebuilt catalog goes. The base discards it: check's output.
class WalkOutput {
public:
    virtual ~WalkOutput() = default;
    // Before the old catalog is looked for (applying takes the catalog's lock here): 1, or 0
    // with problem filled.
    virtual int Reserve(const PatchTarget& target, WalkProblem& problem);
    // Just before the first byte is written (applying creates the temporary file): 1, or 0
    // with problem filled.
    virtual int Create(const PatchTarget& target, WalkProblem& problem);
    // The file the bytes are written to, or -1 when they are discarded.
    virtual int Descriptor() const { return -1; }
};

// check's output: the bytes are discarded, and what stands at the names of applying's lock and
// temporary file is judged as applying judges it there, so that check refuses what would keep
// applying from creating them.
class CheckOutput : public WalkOutput {
public:
    int Reserve(const PatchTarget& target, WalkProblem& problem) override;
    int Create(const PatchTarget& target, WalkProblem& problem) override;
};

// 1 when what stands at a name, as PlatEntryInfo describes it, is a plain file of one name
// (no link, folder, FIFO or second name): the only thing a run removes to put its own file there.
int IsPlainFileOfItsOwn(const PlatPathStat& there);

// Where the walk says what it finds.
class ProblemSink {
public:
    virtual ~ProblemSink() = default;
    // A problem: the walk will fail. Returns 1 when it is to go on to the next record, where the
    // problem concerns one stored file only, so that every such problem is found; 0 to stop.
    virtual int Report(const WalkProblem& problem, const ProblemNames& names) = 0;
    // Every check that can be made before anything is created has passed.
    virtual void Patching(const PatchTarget&) {}
    // The old catalog already is the one a verified patch rebuilds: nothing is created.
    virtual void UpToDate(const PatchTarget&) {}
};

// What the walk met, for check's summary.
struct WalkTally {
    int32_t fileCount = 0;
    int32_t unchanged = 0;      // Unchanged records: stored files copied from the old catalog
    int32_t changed = 0;        // Changed and Delta records: entries the patch carries
    int32_t deltas = 0;         // of those, Delta records
    int32_t shared = 0;
    int64_t changedBytes = 0;   // the bytes of the entries the patch carries
    int64_t rebuiltSize = 0;    // the bytes of the rebuilt catalog written so far
    int32_t destinationSize = 0;
    int verified = 0;           // 1 when the patch has a verification trailer
    int vouching = 0;           // 1 when its trailer vouches for each stored file read (a compact
                                // patch's may not: then its catalog checksum stands for them)
    int32_t vouched = 0;        // stored files checked against it (copied or coded against)
    int upToDate = 0;           // 1 when the old catalog already is the one the patch rebuilds
};

class PatchWalk {
public:
    // patchPath as its user named it (either separator; a relative path is taken from the
    // current folder, once).
    PatchWalk(const char16_t* patchPath, WalkOutput& output, ProblemSink& sink);

    // Reads the old catalog from path (full, or relative to the current folder) instead of the
    // patch's folder; before Run.
    void UseCatalog(const char16_t* path);

    // Trusts the keys of trusted (which must outlive the walk): when it holds any, a patch whose
    // signature is not one of theirs that holds is refused before anything is read from it.
    void Trust(const TrustedKeys* trusted) { trusted_ = trusted; }

    // The whole walk: 1 when the output holds the whole rebuilt catalog and every check passed,
    // or when the old catalog already is the one a verified patch rebuilds (Tally().upToDate:
    // then nothing was created and the output holds nothing).
    int Run();

    // After a successful Run: closes the old catalog and the patch, so that the output may take
    // the catalog's place.
    void CloseInputs();

    const PatchTarget& Target() const { return target_; }
    const WalkTally& Tally() const { return tally_; }
    const char16_t* PatchPath() const { return patchShown_; }
    ProblemNames Names() const { return {patchShown_, target_}; }

private:
    int Fail(WalkProblem problem);
    int FailPatch();
    int FailVerify();
    int FailRecord(WalkFailure what, int32_t record);
    int ReadTarget();
    int CheckSignature();
    int FindOldCatalog();
    int CheckBeforeCreating();
    int IsAlreadyRebuilt();
    int FitsInCatalog(int64_t more);
    int BlamesOldCatalog() const;
    int FailOldCatalog(const char16_t* name);
    int WriteCatalogStart();
    int CopyRecords();
    int CopyUnchanged(int32_t record, int32_t expectedSize);
    int CopyChanged(const PatchRecordView& record);
    int RebuildDelta(const PatchRecordView& record);
    int Write(const void* data, int count);
    void StartWriteback(int64_t end);
    const BufferedCopy* Through(const BufferedCopy* verifying);

    const char16_t* patchShown_;
    WalkOutput& output_;
    ProblemSink& sink_;
    char16_t patchFile_[kMaxPath] = {};
    char16_t catalogOverride_[kMaxPath] = {};
    const TrustedKeys* trusted_ = nullptr;
    PatchTarget target_;
    PatchFile patch_;
    CatalogFile catalog_;
    PatchVerifier verifier_;  // the trailer's checks; without a trailer, each passes
    int64_t writtenBack_ = 0;  // the output's bytes whose write-back has been started
    WalkTally tally_;
    char16_t name_[kMaxPath] = {};  // the latest Unchanged record's name
    int32_t record_ = -1;           // the record being processed, or -1
    bool failed_ = false;           // a problem was reported
    bool goOn_ = false;             // the sink asked to go on after it
    std::vector<unsigned char> scratch_;  // bytes read to be discarded
    BufferedCopy discard_;
};
