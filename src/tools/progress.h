// The progress bar of long operations: entries and bytes done of the total, redrawn in place
// on stderr while stderr is a terminal, and never shown otherwise (a pipe, a file, a log).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Progress {
public:
    // Shows the bar only when stderr is a terminal.
    Progress(int64_t totalEntries, int64_t totalBytes);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Counts entries and bytes done; redraws at most every 100 ms.
    void Advance(int64_t entries, int64_t bytes);

    // Clears the bar's line; nothing more is drawn afterwards.
    void Finish();

    // Writes text to stderr on a line of its own: the bar's line is cleared first and the bar
    // drawn again below at the next Advance.
    void Print(const std::u16string& text);

    // The text of the bar for a width of 20 marks, e.g.
    // "[##########----------] 5/10 entries, 1.5 of 3.0 MiB".
    static std::u16string Line(int64_t entries, int64_t totalEntries, int64_t bytes, int64_t totalBytes);

private:
    void Draw();

    bool shown_;
    int64_t totalEntries_, totalBytes_;
    int64_t entries_ = 0, bytes_ = 0;
    uint32_t lastDraw_ = 0;
    size_t drawnLength_ = 0;
};

// How the patch operations' progress is shown: the bar (on a terminal only), one JSON object a
// line on stderr (--progress=json), or not at all (-q).
enum class ProgressForm { kBar, kJson, kNone };
void SetProgressForm(ProgressForm form);

// The JSON line of a progress report: {"phase": PHASE, "entriesDone": N, "entriesTotal": N,
// "bytesDone": N, "bytesTotal": N}.
std::u16string ProgressJson(const char16_t* phase, int64_t entries, int64_t totalEntries, int64_t bytes,
                            int64_t totalBytes);

// The progress of the patch operations (creating, applying, updating a diff list) while the
// object lives, in the form set: it is attached as their progress sink and made with the totals
// they report. As JSON, a line is written at the first report, at every further hundredth of the
// work (bytes, or entries when there are no bytes) and at the end, so the lines are at most 102.
class PatchProgressBar {
public:
    explicit PatchProgressBar(const char16_t* phase = u"");
    ~PatchProgressBar();
    PatchProgressBar(const PatchProgressBar&) = delete;
    PatchProgressBar& operator=(const PatchProgressBar&) = delete;

    // Writes text to stderr around the bar (Progress::Print), or as it is before the bar is made.
    void Print(const std::u16string& text);

private:
    static void Report(void* self, int64_t entries, int64_t totalEntries, int64_t bytes, int64_t totalBytes);

    void ReportJson(int64_t totalEntries, int64_t totalBytes);

    std::unique_ptr<Progress> bar_;
    int64_t entries_ = 0, bytes_ = 0;
    ProgressForm form_;
    const char16_t* phase_;
    int64_t lastHundredth_ = -1;
    bool endWritten_ = false;
};
