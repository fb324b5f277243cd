// Progress of the long patch operations (creating, applying, updating a diff list), for callers
// that show it, such as the command-line tool's progress bar or the dialog's, and a request to
// stop that creating and updating a diff list honour between entries. The program leaves the sink
// unset, and then reporting costs nothing.
#pragma once

#include <cstdint>

// Receives entries and bytes done of their totals after each entry.
using PatchProgressSink = void (*)(void* context, int64_t entriesDone, int64_t entriesTotal, int64_t bytesDone,
                                   int64_t bytesTotal);

// Attaches a sink with its context, or detaches it with null. One operation at a time.
void SetPatchProgressSink(PatchProgressSink sink, void* context);

// Tells the attached sink, if any.
void ReportPatchProgress(int64_t entriesDone, int64_t entriesTotal, int64_t bytesDone, int64_t bytesTotal);

// Asks the running creation or diff list update to stop before its next entry (true), or clears
// the request (false; do so before starting one). Any thread may ask: the operation itself may
// run on another. A stopped creation fails and removes its patch file; a stopped update leaves
// the diff list as it was.
void SetPatchCancelRequested(bool requested);

// Whether a stop has been asked for.
bool PatchCancelRequested();
