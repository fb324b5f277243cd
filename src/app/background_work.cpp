#include "app/background_work.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "patch/patch_progress.h"
#include "patch/patch_create.h"
#include "platform/utf8.h"

namespace {

// A seam for tests that show the real window: while the file that QUILLMEND_DIALOG_HOLD names
// exists, an operation waits after its first progress report until a stop is asked for, so
// that a test can see the progress and press Cancel before the work can end.
bool HoldAsked(const std::string& holdFile) {
    if (holdFile.empty()) return false;
    const std::u16string path = Utf8ToUtf16(holdFile.data(), holdFile.size(), Utf8Invalid::kReplace);
    return GetDiskFileLength(path.c_str()) >= 0;
}

}  // namespace

int BackgroundWork::Permille(int64_t entriesDone, int64_t entriesTotal, int64_t bytesDone, int64_t bytesTotal) {
    int64_t permille = 0;
    if (bytesTotal > 0) permille = bytesDone * 1000 / bytesTotal;
    else if (entriesTotal > 0) permille = entriesDone * 1000 / entriesTotal;
    return permille < 0 ? 0 : permille > 1000 ? 1000 : static_cast<int>(permille);
}

void BackgroundWork::Start(Task task, std::function<void(int)> onProgress,
                           std::function<void(const WorkOutcome&)> onDone) {
    if (running_) return;
    running_ = true;
    const unsigned generation = ++generation_;
    onProgress_ = std::move(onProgress);
    onDone_ = std::move(onDone);
    permille_ = 0;
    progressPosted_ = false;
    const char* hold = std::getenv("QUILLMEND_DIALOG_HOLD");
    holdFile_ = hold ? hold : "";
    SetPatchCancelRequested(false);
    SetPatchProgressSink(&BackgroundWork::OnProgress, this);
    thread_ = std::thread([this, generation, task = std::move(task)] {
        const WorkOutcome outcome = task();
        post_([this, generation, outcome] { Done(generation, outcome); });
    });
}

// On the operation's thread: the newest value is kept, and one update at a time waits on the
// window's thread, so a fast operation does not flood the window with updates.
void BackgroundWork::OnProgress(void* self, int64_t entriesDone, int64_t entriesTotal, int64_t bytesDone,
                                int64_t bytesTotal) {
    auto* work = static_cast<BackgroundWork*>(self);
    work->permille_ = Permille(entriesDone, entriesTotal, bytesDone, bytesTotal);
    if (!work->progressPosted_.exchange(true)) {
        const unsigned generation = work->generation_;
        work->post_([work, generation] {
            work->progressPosted_ = false;
            if (work->running_ && generation == work->generation_ && work->onProgress_)
                work->onProgress_(work->permille_);
        });
    }
    while (HoldAsked(work->holdFile_) && !PatchCancelRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void BackgroundWork::Done(unsigned generation, const WorkOutcome& outcome) {
    if (!running_ || generation != generation_) return;
    Release();
    if (onDone_) onDone_(outcome);
}

void BackgroundWork::RequestStop() {
    if (running_) SetPatchCancelRequested(true);
}

void BackgroundWork::Finish() {
    if (!running_) return;
    SetPatchCancelRequested(true);
    Release();
}

void BackgroundWork::Release() {
    if (thread_.joinable()) thread_.join();
    SetPatchProgressSink(nullptr, nullptr);
    SetPatchCancelRequested(false);  // a stop asked for ends with its operation
    running_ = false;
}
