/*
 * Holds one process-wide progress sink with its context, and a stop flag that stays set until it
 * is cleared.
 */
#include "patch/patch_progress.h"

#include <atomic>

namespace {

// Not atomic, unlike the flag: change the sink while no operation is reporting.
PatchProgressSink g_sink = nullptr;
void* g_context = nullptr;
std::atomic<bool> g_cancelRequested{false};

}  // namespace

void SetPatchProgressSink(PatchProgressSink sink, void* context) {
    g_sink = sink;
    g_context = context;
}

void ReportPatchProgress(int64_t entriesDone, int64_t entriesTotal, int64_t bytesDone, int64_t bytesTotal) {
    if (g_sink) g_sink(g_context, entriesDone, entriesTotal, bytesDone, bytesTotal);
}

void SetPatchCancelRequested(bool requested) { g_cancelRequested.store(requested); }

bool PatchCancelRequested() { return g_cancelRequested.load(); }
