// The files a patch names, as applying forms them, and the full paths they are opened by.
#include "patch/patch_target.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_files.h"

namespace {

// An extension in the catalog name is kept for the file to open, and .CAT is added only where
// there is none. The display name and the temporary file swap the extension instead: DATA.V2 shows
// as DATA.CAT and is written through DATA.TMP. A name ending in .TMP in any case would thus be its
// own temporary file, which has its own verdict.
TEST(PatchTargetResolution, NamesAndChecksAsApplyingMakesThem) {
    const struct {
        const char16_t* catalogName;
        PatchTargetCheck check;
        const char16_t* display;
        const char16_t* catalogPath;
        const char16_t* tempPath;
        const char16_t* fileName;
    } cases[] = {
        {u"DATA", PatchTargetCheck::kValid, u"DATA.CAT", u".\\DATA.CAT", u".\\DATA.TMP", u"DATA.CAT"},
        {u"DATA.V2", PatchTargetCheck::kValid, u"DATA.CAT", u".\\DATA.V2", u".\\DATA.TMP", u"DATA.V2"},
        {u"DATA.TMP", PatchTargetCheck::kOwnTempFile, u"DATA.CAT", u".\\DATA.TMP", u".\\DATA.TMP", u"DATA.TMP"},
        {u"data.tmp", PatchTargetCheck::kOwnTempFile, u"data.CAT", u".\\data.tmp", u".\\data.TMP", u"data.tmp"},
        {u"sub\\DATA", PatchTargetCheck::kInvalidName, u"sub\\DATA.CAT", u"sub\\DATA.CAT", u"sub\\DATA.TMP",
         u"sub\\DATA.CAT"},
        {u"sub/DATA", PatchTargetCheck::kInvalidName, nullptr, nullptr, nullptr, nullptr},
        {u"C:DATA", PatchTargetCheck::kInvalidName, nullptr, nullptr, nullptr, nullptr},
        {u"..", PatchTargetCheck::kInvalidName, nullptr, nullptr, nullptr, nullptr},
        {u".", PatchTargetCheck::kInvalidName, nullptr, nullptr, nullptr, nullptr},
        {u"", PatchTargetCheck::kInvalidName, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.catalogName));
        PatchTarget target;
        EXPECT_EQ(c.check, ResolvePatchTarget(c.catalogName, u"", target));
        // Rows with a null display name check the verdict alone. The row for sub\DATA shows that
        // the names are filled in even for an invalid name.
        if (!c.display) continue;
        EXPECT_EQ(std::u16string(c.display), target.displayName);
        EXPECT_EQ(std::u16string(c.catalogPath), target.catalogPath);
        EXPECT_EQ(std::u16string(c.tempPath), target.tempPath);
        EXPECT_EQ(std::u16string(c.fileName), target.fileName);
    }
}

// Each file in the patch's folder as a full path; the log's names stay relative.
TEST(PatchTargetResolution, FullPathsLieInThePatchFolder) {
    // One target serves both calls, so the second must replace the paths left by the first.
    PatchTarget target;
    ASSERT_EQ(PatchTargetCheck::kValid, ResolvePatchTarget(u"DATA.V2", u"C:\\game", target));
    EXPECT_EQ(std::u16string(u".\\DATA.V2"), target.catalogPath);
    EXPECT_EQ(std::u16string(u"C:\\game\\DATA.V2"), target.catalogFile);
    EXPECT_EQ(std::u16string(u"C:\\game\\DATA.TMP"), target.tempFile);
    EXPECT_EQ(std::u16string(u"C:\\game\\DATA.LCK"), target.lockFile);
    // A root folder already ends in a backslash, and joining must not add another.
    ASSERT_EQ(PatchTargetCheck::kValid, ResolvePatchTarget(u"DATA", u"\\", target));
    EXPECT_EQ(std::u16string(u"\\DATA.CAT"), target.catalogFile);

    // A patch's folder, at a root and below one; a relative patch path from the current folder.
    const struct {
        // A root keeps its backslash, since C: alone would mean the current folder of that drive.
        const char16_t* patch;
        const char16_t* folder;
    } folders[] = {{u"C:\\g\\u.pat", u"C:\\g"}, {u"C:\\u.pat", u"C:\\"}, {u"\\u.pat", u"\\"}};
    for (const auto& c : folders) {
        char16_t folder[kMaxPath];
        PatchFolder(c.patch, folder);
        EXPECT_EQ(std::u16string(c.folder), folder);
    }
    char16_t current[kMaxPath], full[kMaxPath];
    ASSERT_EQ(1, PlatGetCurrentDir(current, kMaxPath));
    // Forward slashes become backslashes, in a relative path joined to the current folder as well
    // as in a full one.
    PatchFullPath(u"sub/x.pat", full);
    EXPECT_EQ(std::u16string(current) + u"\\sub\\x.pat", full);
    PatchFullPath(u"C:/g/u.pat", full);
    EXPECT_EQ(std::u16string(u"C:\\g\\u.pat"), full);
}

// These helpers only form names and give no verdict: sub\X is joined to the patch's folder here,
// though ResolvePatchTarget calls a name with a backslash invalid. A patch path without a folder
// gives the bare file name, and a catalog name with its own drive and root replaces the patch's
// folder, so D:\X gives D:\X.CAT.
TEST(PatchTargetNames, CatalogBesideThePatchAsApplyingFormsIt) {
    EXPECT_EQ(u"DATA.CAT", PatchCatalogFileName(u"DATA"));
    EXPECT_EQ(u"DATA.V2", PatchCatalogFileName(u"DATA.V2"));
    EXPECT_EQ(u"game\\DATA.CAT", PatchCatalogPath(u"game\\update.pat", u"DATA"));
    EXPECT_EQ(u"DATA.CAT", PatchCatalogPath(u"update.pat", u"DATA"));
    EXPECT_EQ(u"C:\\g\\sub\\X.CAT", PatchCatalogPath(u"C:\\g\\u.pat", u"sub\\X"));
    EXPECT_EQ(u"D:\\X.CAT", PatchCatalogPath(u"C:\\g\\u.pat", u"D:\\X"));
}

}  // namespace
