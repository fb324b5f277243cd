#include "patch/patch_apply.h"

#include <string>

#include "foundation/format.h"
#include "foundation/name_text.h"
#include "foundation/strings.h"
#include "foundation/text_writer.h"
#include "patch/patch_walk.h"
#include "platform/platform.h"

namespace {

// How long a run waits for another run on the same catalog to finish before it gives up.
constexpr int kLockWaitMs = 5000;

// The log of one application; each line reaches the file as it happens.
class LogSink : public ProblemSink {
public:
    LogSink(const char16_t* logPath, ApplyLogEcho echo) : echo_(echo) {
        if (!StrIsEmpty(logPath)) log_.Open(logPath, TextFileWriter::Mode::kAppend, kPlatShareAll);
    }

    template <class... Args>
    void Log(const char16_t* format, const Args&... args) {
        const std::u16string text = FormatString(format, args...);
        log_.Write(text.c_str());
        if (log_.IsOpen() && !log_.Flush() && !lost_) {
            lost_ = true;
            lostError_ = PlatLastError();
        }
        if (echo_) echo_(text.c_str());
    }

    // Whether a line given to the open log has not reached it, and the system's error then.
    bool Lost() const { return lost_; }
    int LostError() const { return lostError_; }

    // One error line in the log's words, then the system's reason on a line of its own.
    int Report(const WalkProblem& problem, const ProblemNames& names) override {
        const std::u16string text = ProblemText(problem, names);
        Log(ProblemEndsLine(problem) ? u"Error! %s!\n" : u"Error! %s!", text.c_str());
        const std::u16string reason = ProblemReason(problem);
        if (!reason.empty()) Log(u"Error! reason: %s!\n", reason.c_str());
        if (outcome_.problem.empty()) {
            outcome_.problem = text;
            outcome_.reason = reason;
        }
        return 0;
    }

    void Patching(const PatchTarget& target) override {
        Log(u"Patching %s...\n", NameAsText(target.displayName).c_str());
    }

    void UpToDate(const PatchTarget& target) override {
        Log(u"%s is already up to date\n", NameAsText(target.displayName).c_str());
    }

    void Close() { log_.Close(); }

    const ApplyOutcome& Outcome() const { return outcome_; }

private:
    TextFileWriter log_;
    ApplyOutcome outcome_;
    ApplyLogEcho echo_;  // sees each log text as it is written
    bool lost_ = false;
    int lostError_ = kPlatErrNone;
};

// The temporary file beside the old catalog, and the catalog's lock: one run at a time rebuilds
// a catalog, so that another one looks for it only after this one has put the new one in place
// and let go of it, and never meets its temporary file. The destructor releases what is held.
class TempFileOutput : public WalkOutput {
public:
    ~TempFileOutput() override {
        Abandon();
        PlatLockRelease(lock_);
    }

    int Reserve(const PatchTarget& target, WalkProblem& problem) override {
        lock_ = PlatLockAcquire(target.lockFile, kLockWaitMs);
        if (lock_) return 1;
        problem.error = PlatLastError();
        problem.what = WalkFailure::kLockOpen;
        if (problem.error != kPlatErrBusy) return 0;
        problem.what = WalkFailure::kLockBusy;  // which says why already
        problem.error = kPlatErrNone;
        return 0;
    }

    // Creates the temporary file anew, never reaching anything through what stands at its name:
    // a stale plain file (no run holds it while this run holds the lock) is removed first; a
    // link, a folder, a FIFO or a file with a second name is refused and left alone.
    int Create(const PatchTarget& target, WalkProblem& problem) override {
        path_ = target.tempFile;
        const PlatInterruptHold hold;  // an interruption waits until the file is registered
        const unsigned flags = kPlatWrite | kPlatCreate | kPlatExclusive | kPlatTemporary | kPlatRenameWhileOpen;
        fd_ = PlatFileOpen(target.tempFile, flags, kPlatDenyAll);
        if (fd_ >= 0) return Registered();
        problem.error = PlatLastError();
        PlatPathStat there;
        if (PlatEntryInfo(target.tempFile, &there)) {
            if (!IsPlainFileOfItsOwn(there)) {
                problem.what = WalkFailure::kTempInTheWay;
                return 0;
            }
            PlatClearLastError();
            if (PlatDeleteFile(target.tempFile)) fd_ = PlatFileOpen(target.tempFile, flags, kPlatDenyAll);
            problem.error = PlatLastError();
        }
        if (fd_ >= 0) return Registered();
        problem.what = WalkFailure::kTempOpen;
        return 0;
    }

    int Descriptor() const override { return fd_; }

    // Puts the rebuilt catalog in the old one's place in one step, held until it is there.
    int Replace(const PatchTarget& target, WalkProblem& problem) {
        PlatClearLastError();
        const int flushed = PlatFileFlush(fd_);
        const int fd = fd_;
        fd_ = -1;
        PlatRemoveOnInterrupt(target.tempFile);  // no longer held once closed or renamed
        if (!flushed) PlatFileClose(fd);
        else if (const int replaced = PlatReplaceFileHeld(fd, target.tempFile, target.catalogFile)) {
            PlatForgetOnInterrupt(target.tempFile);
            ownerLost_ = replaced == kPlatReplacedOwnerLost;
            return 1;
        }
        problem.what = WalkFailure::kReplace;
        problem.error = PlatLastError();
        PlatDeleteFile(target.tempFile);
        PlatForgetOnInterrupt(target.tempFile);
        return 0;
    }

    // Closes and removes the temporary file, when there is one.
    void Abandon() {
        if (fd_ < 0) return;
        PlatRemoveOnInterrupt(path_.c_str());  // no longer held
        PlatFileClose(fd_);
        fd_ = -1;
        PlatDeleteFile(path_.c_str());
        PlatForgetOnInterrupt(path_.c_str());
    }

    // After Replace: the catalog could not keep its owner or group, and so lost its set-id bits.
    bool OwnerLost() const { return ownerLost_; }

    // The next run may begin once the temporary file is gone or in place.
    void ReleaseLock() {
        PlatLockRelease(lock_);
        lock_ = nullptr;
    }

private:
    // The temporary file just made goes if the process is interrupted; returns 1.
    int Registered() {
        PlatRemoveOnInterrupt(path_.c_str(), fd_);
        return 1;
    }

    int fd_ = -1;
    std::u16string path_;
    void* lock_ = nullptr;
    bool ownerLost_ = false;
};

}  // namespace

int ApplyPatchFile(const char16_t* patchPath, const char16_t* logPath, const TrustedKeys* trusted,
                   ApplyOutcome* outcome, ApplyLogEcho echo) {
    if (!patchPath) patchPath = u"";
    LogSink log(logPath, echo);
    log.Log(u"Applying patch %s\n", patchPath);

    TempFileOutput temp;
    int success = 0;
    bool settling = false;  // interruptions held back from the replace until the lock is let go
    {
        PatchWalk walk(patchPath, temp, log);
        walk.Trust(trusted);
        success = walk.Run();
        if (success && !walk.Tally().upToDate) {
            walk.CloseInputs();
            WalkProblem problem;
            if (log.Lost()) {
                // Updaters read the log to learn whether an update worked: the catalog is
                // replaced only when every line so far has reached it.
                problem.what = WalkFailure::kLogWrite;
                problem.name = logPath;
                problem.error = log.LostError();
                success = 0;
            } else {
                PlatHoldInterrupts();
                settling = true;
                success = temp.Replace(walk.Target(), problem);
            }
            if (!success) log.Report(problem, walk.Names());
            if (success && temp.OwnerLost())
                log.Log(u"Warning! unable to keep the owner of %s: it now belongs to this user, without set-id bits!\n",
                        NameAsText(walk.Target().catalogPath).c_str());
        }
        if (success) log.Log(u"Patch Successful! number of files changed=%d\n", walk.Tally().changed);
    }
    temp.Abandon();
    temp.ReleaseLock();
    if (settling) PlatReleaseInterrupts();
    if (!success) log.Log(u"Patch Failed!\n");
    log.Log(u"%s\n", std::u16string(70, u'-').c_str());
    log.Close();
    if (outcome) *outcome = log.Outcome();
    return success;
}
