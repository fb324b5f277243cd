// Power cuts during an apply, simulated as SQLite's crash tests do: the run's file calls are
// recorded, and for every point of the run a cut there is played out on a model of storage in
// which a write that no sync has forced may be lost, torn or kept (in any order, as POSIX allows),
// and a rename that no sync of its folder has made durable may or may not have happened. Each
// state the cut may leave is made on disk: the catalog's name must hold the old catalog or the
// whole new one (the new one once the run has reported success), and the next apply must bring
// the new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "create_support.h"
#include "patch/patch_apply.h"
#include "patch/patch_create.h"
#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

bool EndsWith(const std::string& path, const std::string& name) {
    if (path.size() < name.size()) return false;
    return std::equal(name.rbegin(), name.rend(), path.rbegin(),
                      [](char a, char b) { return std::toupper(a) == std::toupper(b); });
}

// The bytes one file may hold after a cut that comes when the first done calls have returned,
// the next one (a write may be cut inside) perhaps in part. Its writes are sequential, so each
// one's bytes are those the file held at the end of the run (final) at its place. The states
// given: every write no sync forced lost, each one of them lost alone, the last of them torn in
// half, and all of them kept.
std::vector<Bytes> ContentsAfterCut(const std::vector<StorageCall>& calls, size_t done, const std::string& file,
                                    const Bytes& final) {
    struct Write {
        int64_t offset, count;
    };
    std::vector<Write> writes;
    size_t forced = 0;
    for (size_t i = 0; i < calls.size() && i <= done; ++i) {
        const StorageCall& call = calls[i];
        if (call.file != file) continue;
        if (call.kind == StorageCall::kWrite) writes.push_back({call.offset, call.count});
        if (call.kind == StorageCall::kSync && i < done) forced = writes.size();
    }
    const auto build = [&](size_t lost, bool tornLast, bool allLost) {
        Bytes content;
        for (size_t w = 0; w < writes.size(); ++w) {
            const bool unforced = w >= forced;
            if (unforced && (allLost || w == lost)) continue;
            const int64_t begin = std::min<int64_t>(writes[w].offset, static_cast<int64_t>(final.size()));
            int64_t end = std::min<int64_t>(writes[w].offset + writes[w].count, static_cast<int64_t>(final.size()));
            if (unforced && tornLast && w + 1 == writes.size()) end = begin + (end - begin) / 2;
            if (static_cast<int64_t>(content.size()) < end) content.resize(static_cast<size_t>(end), 0);
            std::copy(final.begin() + begin, final.begin() + end, content.begin() + begin);
        }
        return content;
    };
    std::vector<Bytes> states = {build(SIZE_MAX, false, true), build(SIZE_MAX, false, false)};
    for (size_t w = forced; w < writes.size(); ++w) states.push_back(build(w, false, false));
    if (forced < writes.size()) states.push_back(build(SIZE_MAX, true, false));
    return states;
}

struct Cut {
    bool renamed;        // the catalog's name may lead to the new file
    bool mayBeUndone;    // ... and may still lead to the old one, with the temporary name beside it
    bool tempCreated;    // the temporary file's name may be there
    bool lockCreated;    // a lock file may be left
};

// Where the names stand after a cut when the first done calls have returned.
Cut NamesAfterCut(const std::vector<StorageCall>& calls, size_t done, size_t rename) {
    Cut cut = {rename < done, false, false, false};
    if (cut.renamed) {
        bool durable = calls[rename].durable;
        for (size_t i = rename + 1; i < done; ++i)
            durable = durable || (calls[i].kind == StorageCall::kFolderSync && calls[i].file == calls[rename].folder);
        cut.mayBeUndone = !durable;
    }
    for (size_t i = 0; i <= done && i < calls.size(); ++i) {
        if (calls[i].kind != StorageCall::kOpen) continue;
        cut.tempCreated = cut.tempCreated || EndsWith(calls[i].path, "DATA.TMP");
        cut.lockCreated = cut.lockCreated || EndsWith(calls[i].path, "DATA.LCK");
    }
    return cut;
}

class PowerCutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, PlatCreateDir(u"game"));
        ASSERT_EQ(1, PlatCreateDir(u"cut"));
        // Changed, added, removed and shared entries, and an unchanged one.
        CatalogWriter source, destination;
        source.AddEntry(u"A.TXT", Filled(3000, 1));
        source.AddEntry(u"B.DAT", Filled(5000, 2));
        source.AddEntry(u"GONE.TXT", Filled(700, 3));
        source.AddEntry(u"MAPS\\M.MAP", Filled(4000, 4));
        destination.AddEntry(u"A.TXT", Filled(3000, 1));
        Bytes changed = Filled(5000, 2);
        changed[100] ^= 0xFF;
        const int b = destination.AddEntry(u"B.DAT", changed);
        destination.AddSharedEntry(u"C.DAT", b, 10, 200);
        destination.AddEntry(u"MAPS\\M.MAP", Filled(4000, 4));
        destination.AddEntry(u"NEW\\ADDED.BIN", Filled(2500, 5));
        oldCatalog_ = WriteCatalog(source, u"DATA.CAT");  // the patch names the catalog by this title
        newCatalog_ = WriteCatalog(destination, u"new.cat");
        ASSERT_FALSE(oldCatalog_.empty());
        ASSERT_FALSE(newCatalog_.empty());
    }

    // Makes one state a cut may leave in cut\ and checks it, then the next apply there.
    void CheckState(const Bytes& patch, const Bytes& catalog, const Bytes* temp, bool lock, bool succeeded) {
        PlatDeleteFile(u"cut\\DATA.TMP");
        PlatDeleteFile(u"cut\\DATA.LCK");
        ASSERT_TRUE(WriteBytes(u"cut\\DATA.CAT", catalog));
        ASSERT_TRUE(WriteBytes(u"cut\\update.pat", patch));
        if (temp) {
            ASSERT_TRUE(WriteBytes(u"cut\\DATA.TMP", *temp));
        }
        if (lock) {
            ASSERT_TRUE(WriteBytes(u"cut\\DATA.LCK", {}));
        }
        if (succeeded) EXPECT_TRUE(catalog == newCatalog_) << "the run reported success, but the cut undoes it";
        else EXPECT_TRUE(catalog == oldCatalog_ || catalog == newCatalog_) << "the catalog's name holds something else";
        if (catalog != oldCatalog_ && catalog != newCatalog_) return;  // nothing to apply to
        ApplyPatchFile(u"cut\\update.pat", u"");
        EXPECT_EQ(newCatalog_, ReadBytes(u"cut\\DATA.CAT")) << "the next apply did not bring the new catalog";
        EXPECT_FALSE(FileExistsForTest(u"cut\\DATA.TMP"));
        EXPECT_FALSE(FileExistsForTest(u"cut\\DATA.LCK"));
        ++states_;
    }

    // Records one apply of patch, then plays a cut at every point of it.
    void CutEverywhere(const Bytes& patch) {
        ASSERT_TRUE(WriteBytes(u"game\\DATA.CAT", oldCatalog_));
        ASSERT_TRUE(WriteBytes(u"game\\update.pat", patch));
        std::vector<StorageCall> calls;
        {
            StorageTrace trace;
            ASSERT_EQ(1, ApplyPatchFile(u"game\\update.pat", u"Update.log"));
            calls = trace.calls();
        }
        ASSERT_EQ(newCatalog_, ReadBytes(u"game\\DATA.CAT"));
        size_t rename = calls.size();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].kind == StorageCall::kRename && EndsWith(calls[i].newPath, "DATA.CAT")) rename = i;
        ASSERT_LT(rename, calls.size()) << "no rename onto the catalog";
        const std::string temp = calls[rename].file;
        for (size_t done = 0; done <= calls.size(); ++done) {
            SCOPED_TRACE("cut after " + std::to_string(done) + " of " + std::to_string(calls.size()) + " calls");
            const Cut cut = NamesAfterCut(calls, done, rename);
            const bool succeeded = done == calls.size();
            const std::vector<Bytes> temps = ContentsAfterCut(calls, done, temp, newCatalog_);
            if (!cut.renamed || cut.mayBeUndone) {
                if (!cut.tempCreated) CheckState(patch, oldCatalog_, nullptr, cut.lockCreated, succeeded);
                for (const Bytes& state : temps)
                    if (cut.tempCreated) CheckState(patch, oldCatalog_, &state, cut.lockCreated, succeeded);
                windows_ += cut.renamed ? 1 : 0;
            }
            if (cut.renamed)
                for (const Bytes& state : temps) CheckState(patch, state, nullptr, cut.lockCreated, succeeded);
            if (HasFailure()) return;  // the first point that fails says enough
        }
        EXPECT_GT(states_, calls.size());
#ifndef _WIN32
        EXPECT_GT(windows_, 0);  // cuts between the rename and the folder's sync were played
#endif
    }

    TempDir dir_;
    FileManagerScope files_;
    Bytes oldCatalog_, newCatalog_;
    size_t states_ = 0;
    int windows_ = 0;  // cuts between the rename and the sync that makes it durable
};

TEST_F(PowerCutTest, ACutAnywhereLeavesTheOldOrTheWholeNewCatalog) {
    struct Kind {
        const char* what;
        PatchCreateOptions options;
    };
    PatchCreateOptions plain, unverified, delta;
    unverified.verify = false;
    delta.delta = true;
    const Kind kinds[] = {{"verified", plain}, {"unverified", unverified}, {"delta", delta}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        PlatDeleteFile(u"update.pat");
        ASSERT_EQ(1, CreatePatchFile(u"DATA.CAT", u"new.cat", u"update.pat", u"diff.lst", kind.options));
        CutEverywhere(ReadBytes(u"update.pat"));
    }
}

}  // namespace
