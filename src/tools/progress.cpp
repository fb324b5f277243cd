/*
 * Shows progress on the terminal as a bar redrawn in place, or writes it as JSON lines. Progress
 * owns the bar: it adds up increments, limits how often it draws, and wipes its line when
 * finished. PatchProgressBar registers itself as the patch code's progress sink for its lifetime
 * and turns the running totals it receives into bar increments or JSON. The form is a process-wide
 * setting that each PatchProgressBar copies when it is made.
 */
#include "tools/progress.h"

#include "foundation/format.h"
#include "patch/patch_progress.h"
#include "platform/platform.h"
#include "tools/cli_output.h"
#include "tools/json_text.h"

namespace {

ProgressForm g_form = ProgressForm::kBar;

constexpr int kMarks = 20;
constexpr uint32_t kRedrawMs = 100;

// Bytes as "12 bytes", "3.4 KiB" or "5.6 MiB".
std::u16string Amount(int64_t bytes) {
    // The limits are powers of 1024: 1023 stays "1023 bytes", while 1536 becomes "1.5 KiB".
    if (bytes < 1024) return FormatString(u"%d bytes", static_cast<long long>(bytes));
    if (bytes < 1024 * 1024) return FormatString(u"%.1f KiB", static_cast<double>(bytes) / 1024.0);
    return FormatString(u"%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace

Progress::Progress(int64_t totalEntries, int64_t totalBytes)
    : shown_(PlatIsTerminal(kPlatStderr) != 0 && CurrentVerbosity() != Verbosity::kQuiet), totalEntries_(totalEntries), totalBytes_(totalBytes) {
    if (shown_) Draw();
}

Progress::~Progress() { Finish(); }

void Progress::Advance(int64_t entries, int64_t bytes) {
    entries_ += entries;
    bytes_ += bytes;
    if (!shown_) return;
    const uint32_t now = PlatTickCount();
    // At most one redraw per 100 ms from here, so frequent small advances do not flood the
    // terminal. The counts above are updated regardless, and the next draw catches up.
    if (now - lastDraw_ >= kRedrawMs) Draw();
}

void Progress::Finish() {
    if (!shown_) return;
    // Clearing the flag makes a second call do nothing, so the destructor can follow an explicit
    // Finish, and it stops later Advance calls from drawing.
    shown_ = false;
    PlatWriteConsole(kPlatStderr, (u"\r" + std::u16string(drawnLength_, u' ') + u"\r").c_str());
}

void Progress::Print(const std::u16string& text) {
    if (shown_ && drawnLength_ > 0) {
        PlatWriteConsole(kPlatStderr, (u"\r" + std::u16string(drawnLength_, u' ') + u"\r").c_str());
        drawnLength_ = 0;
        lastDraw_ = PlatTickCount() - kRedrawMs;  // drawn again at the next Advance
    }
    PlatWriteConsole(kPlatStderr, text.c_str());
}

void Progress::Draw() {
    lastDraw_ = PlatTickCount();
    const std::u16string line = Line(entries_, totalEntries_, bytes_, totalBytes_);
    std::u16string text = u"\r" + line;
    // A carriage return does not erase, so a shorter line is padded over the old one: after 50
    // characters, a line of 47 gets 3 blanks.
    if (line.size() < drawnLength_) text += std::u16string(drawnLength_ - line.size(), u' ');
    drawnLength_ = line.size() > drawnLength_ ? line.size() : drawnLength_;
    PlatWriteConsole(kPlatStderr, text.c_str());
}

std::u16string Progress::Line(int64_t entries, int64_t totalEntries, int64_t bytes, int64_t totalBytes) {
    // The bar follows the bytes, or the entries when there are no bytes to count.
    int64_t done = bytes, total = totalBytes;
    if (total <= 0) {
        done = entries;
        total = totalEntries;
    }
    // With 50 of 200 bytes done this is 50 * 20 / 200 = 5 marks. If neither bytes nor entries have
    // a total, the bar is full, which also avoids dividing by zero.
    int marks = total > 0 ? static_cast<int>(done * kMarks / total) : kMarks;
    if (marks < 0) marks = 0;
    if (marks > kMarks) marks = kMarks;
    return u"[" + std::u16string(marks, u'#') + std::u16string(kMarks - marks, u'-') + u"] " +
           FormatString(u"%d/%d entries, ", static_cast<long long>(entries), static_cast<long long>(totalEntries)) +
           Amount(bytes) + u" of " + Amount(totalBytes);
}

void SetProgressForm(ProgressForm form) { g_form = form; }

std::u16string ProgressJson(const char16_t* phase, int64_t entries, int64_t totalEntries, int64_t bytes,
                            int64_t totalBytes) {
    return JsonObject()
        .Add(u"phase", phase)
        .Add(u"entriesDone", entries)
        .Add(u"entriesTotal", totalEntries)
        .Add(u"bytesDone", bytes)
        .Add(u"bytesTotal", totalBytes)
        .Inline();
}

// The sink keeps a raw pointer to this object, so it must stay at the same address until the
// destructor detaches it.
PatchProgressBar::PatchProgressBar(const char16_t* phase) : form_(g_form), phase_(phase) {
    SetPatchProgressSink(&PatchProgressBar::Report, this);
}

// Detached before the members are destroyed, so no report can reach a bar that is gone.
PatchProgressBar::~PatchProgressBar() { SetPatchProgressSink(nullptr, nullptr); }

void PatchProgressBar::Print(const std::u16string& text) {
    if (form_ == ProgressForm::kNone) return;
    if (form_ == ProgressForm::kJson) return PrintJsonLines(u"log", text);
    // No bar exists until the first report arrives; until then text goes straight to the error
    // output.
    if (bar_) bar_->Print(text);
    else PrintErr(text);
}

void PatchProgressBar::ReportJson(int64_t totalEntries, int64_t totalBytes) {
    const int64_t done = totalBytes > 0 ? bytes_ : entries_;
    const int64_t total = totalBytes > 0 ? totalBytes : totalEntries;
    const int64_t hundredth = total > 0 ? done * 100 / total : 100;
    const bool end = entries_ >= totalEntries;
    // Writes a line when the percentage changes: with 1000 entries and no bytes, entries 10 to 19
    // all give 1 and share one line. If the bytes reach 100 before the last entry is done, the end
    // still gets its own line, once.
    if (hundredth == lastHundredth_ && (!end || endWritten_)) return;
    lastHundredth_ = hundredth;
    endWritten_ = end;
    PrintJsonLine(ProgressJson(phase_, entries_, totalEntries, bytes_, totalBytes));
}

void PatchProgressBar::Report(void* self, int64_t entries, int64_t totalEntries, int64_t bytes, int64_t totalBytes) {
    auto* me = static_cast<PatchProgressBar*>(self);
    if (me->form_ != ProgressForm::kBar) {
        me->entries_ = entries;
        me->bytes_ = bytes;
        if (me->form_ == ProgressForm::kJson) me->ReportJson(totalEntries, totalBytes);
        return;
    }
    // Made at the first report, because the totals are not known earlier.
    if (!me->bar_) me->bar_ = std::make_unique<Progress>(totalEntries, totalBytes);
    // Reports carry running totals but Advance takes increments, so the previous values are
    // subtracted: 30 and then 50 entries advance the bar by 20.
    me->bar_->Advance(entries - me->entries_, bytes - me->bytes_);
    me->entries_ = entries;
    me->bytes_ = bytes;
}
