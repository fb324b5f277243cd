// The progress the patch operations report while they run.
#include "patch/patch_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "catalog/catalog_writer.h"
#include "create_support.h"
#include "patch/diff_update.h"
#include "patch/patch_apply.h"
#include "patch/patch_create.h"
#include "support/test_files.h"

namespace {

struct Report {
    int64_t entries, totalEntries, bytes, totalBytes;
};

void Collect(void* context, int64_t entries, int64_t totalEntries, int64_t bytes, int64_t totalBytes) {
    static_cast<std::vector<Report>*>(context)->push_back({entries, totalEntries, bytes, totalBytes});
}

// Attaches Collect for one operation.
class Collecting {
public:
    Collecting() { SetPatchProgressSink(Collect, &reports); }
    ~Collecting() { SetPatchProgressSink(nullptr, nullptr); }
    std::vector<Report> reports;
};

// One report per entry, entries counting up to the total, bytes never going back and ending at the
// total.
void ExpectCountsUp(const std::vector<Report>& reports, int64_t entries, int64_t bytes) {
    ASSERT_EQ(static_cast<size_t>(entries), reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(static_cast<int64_t>(i + 1), reports[i].entries);
        EXPECT_EQ(entries, reports[i].totalEntries);
        EXPECT_EQ(bytes, reports[i].totalBytes);
        if (i > 0) {
            EXPECT_GE(reports[i].bytes, reports[i - 1].bytes);
        }
    }
    EXPECT_EQ(bytes, reports.back().bytes);
}

TEST(PatchProgressTest, CreateUpdateAndApplyReportEachEntry) {
    TempDir dir;
    FileManagerScope files;
    CatalogWriter source, destination;
    source.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    source.AddEntry(u"B.TXT", AsciiBytes("bravo"));
    destination.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    int b = destination.AddEntry(u"B.TXT", AsciiBytes("bravo, longer"));
    destination.AddSharedEntry(u"C.TXT", b, 1, 3);
    ASSERT_EQ(1, source.Write(u"DATA.CAT"));
    ASSERT_EQ(1, destination.Write(u"NEW.CAT"));
    const int64_t dataSize = 5 + 13;

    {
        Collecting progress;
        ASSERT_EQ(1, CreatePatchFile(u"DATA.CAT", u"NEW.CAT", u"update.pat", u"diff.lst"));
        ExpectCountsUp(progress.reports, 3, dataSize);
    }
    {
        Collecting progress;
        ASSERT_EQ(1, UpdateDiffFile(u"DATA.CAT", u"NEW.CAT", u"diff.lst"));
        ExpectCountsUp(progress.reports, 3, dataSize);
    }
    {
        Collecting progress;
        ASSERT_EQ(1, ApplyPatchFile(u"update.pat", u""));
        ExpectCountsUp(progress.reports, 3, static_cast<int64_t>(ReadBytes(u"NEW.CAT").size()));
    }
    EXPECT_EQ(ReadBytes(u"NEW.CAT"), ReadBytes(u"DATA.CAT"));

    // Without a sink nothing is called.
    Collecting none;
    SetPatchProgressSink(nullptr, nullptr);
    ReportPatchProgress(1, 1, 1, 1);
    EXPECT_TRUE(none.reports.empty());
}

// A stop asked for while the first entry is reported ends the run before the second: the create
// fails and leaves no patch (its report says it ended in error), the update keeps the old diff list.
void StopAtFirstReport(void* context, int64_t, int64_t, int64_t, int64_t) {
    ++*static_cast<int*>(context);
    SetPatchCancelRequested(true);
}

TEST(PatchProgressTest, AStopRequestEndsCreateAndUpdateBeforeTheNextEntry) {
    TempDir dir;
    FileManagerScope files;
    CatalogWriter source, destination;
    for (const char16_t* name : {u"A.TXT", u"B.TXT", u"C.TXT"}) {
        source.AddEntry(name, AsciiBytes("old"));
        destination.AddEntry(name, AsciiBytes("new!"));
    }
    ASSERT_EQ(1, source.Write(u"DATA.CAT"));
    ASSERT_EQ(1, destination.Write(u"NEW.CAT"));
    ASSERT_TRUE(WriteBytes(u"diff.lst", AsciiBytes("KEPT.TXT\r\n")));
    const Bytes diffBefore = ReadBytes(u"diff.lst");

    int reports = 0;
    SetPatchProgressSink(StopAtFirstReport, &reports);
    SetPatchCancelRequested(false);
    EXPECT_EQ(0, CreatePatchFile(u"DATA.CAT", u"NEW.CAT", u"update.pat", u"diff.lst"));
    EXPECT_EQ(1, reports);
    EXPECT_FALSE(FileExistsForTest(u"update.pat"));
    EXPECT_EQ(diffBefore, ReadBytes(u"diff.lst"));
    // Nothing of the stopped run stays: no patch, no report, no temporary file.
    EXPECT_EQ((std::vector<std::u16string>{u"DATA.CAT", u"NEW.CAT", u"diff.lst"}), FileNamesIn(dir.path()));

    reports = 0;
    SetPatchCancelRequested(false);
    EXPECT_EQ(0, UpdateDiffFile(u"DATA.CAT", u"NEW.CAT", u"diff.lst"));
    EXPECT_EQ(1, reports);
    EXPECT_EQ(diffBefore, ReadBytes(u"diff.lst"));

    // Cleared, the same runs go to the end.
    SetPatchProgressSink(nullptr, nullptr);
    SetPatchCancelRequested(false);
    EXPECT_EQ(1, CreatePatchFile(u"DATA.CAT", u"NEW.CAT", u"update.pat", u"diff.lst"));
    EXPECT_TRUE(FileExistsForTest(u"update.pat"));
}

}  // namespace
