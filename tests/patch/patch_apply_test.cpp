// Applying patches, end to end: the real program rebuilds a catalog in a fresh folder.
//
// Layout of each test's folder: start\ is where the program starts (so its "..\Update.log" is
// the folder's Update.log), game\ holds the old catalog and the patch.
#include "patch/patch_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <chrono>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "catalog/catalog_writer.h"
#include "create_support.h"
#include "foundation/format.h"
#include "patch/patch_create.h"
#include "patch/patch_progress.h"
#include "patch/patch_trailer.h"
#include "patch/patch_walk.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace {

const std::u16string& kDashes = kLogDashes;

#ifndef _WIN32
// A path as another POSIX program takes it.
std::u16string NativeForm(std::u16string path) {
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    return path;
}
#endif


// The source catalog every test starts from, and a destination with one entry unchanged, one
// changed, one sharing the changed one's data and one added.
CatalogWriter SourceCatalog() {
    CatalogWriter w;
    w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    w.AddEntry(u"B.TXT", AsciiBytes("bravo-old"));
    w.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mike"));
    return w;
}

CatalogWriter DestinationCatalog() {
    CatalogWriter w;
    w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    int b = w.AddEntry(u"B.TXT", AsciiBytes("bravo-new!"));
    w.AddSharedEntry(u"C.TXT", b, 2, 3);
    w.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mike"));
    w.AddEntry(u"D\\E.DAT", AsciiBytes("echo"));
    return w;
}

// A patch a run must refuse, and the log lines its run writes before "Patch Failed!".
struct HostilePatch {
    const char* what;
    Bytes patch;
    std::u16string logLines;
};

class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, PlatCreateDir(dir.Join(u"start").c_str()));
        ASSERT_EQ(1, PlatCreateDir(dir.Join(u"game").c_str()));
        ASSERT_EQ(1, SourceCatalog().Write(Game(u"DATA.CAT").c_str()));
        oldCatalog = ReadBytes(Game(u"DATA.CAT"));
        ASSERT_EQ(1, DestinationCatalog().Write(dir.Join(u"new.cat").c_str()));
        newCatalog = ReadBytes(dir.Join(u"new.cat"));
    }

    std::u16string Game(const std::u16string& name) const { return dir.Join(u"game\\" + name); }

    // The patch from the old to the new catalog, as a correct creator writes it.
    PatchBytes GoodPatch(const std::u16string& catalogName = u"DATA") const {
        PatchBytes p(newCatalog, catalogName);
        p.Unchanged(u"A.TXT", AsciiBytes("alpha")).Changed(AsciiBytes("bravo-new!")).Shared();
        p.Unchanged(u"MAPS\\M.DAT", AsciiBytes("mike")).Changed(AsciiBytes("echo"));
        return p;
    }

    // The same patch with its verification trailer, as create writes it.
    Bytes VerifiedPatch() const { return GoodPatch().Verified(newCatalog); }

    ProgramResult Apply(const PatchBytes& patch) {
        EXPECT_TRUE(WriteBytes(Game(u"update.pat"), patch.bytes()));
        return RunPatchMode(Game(u"update.pat"));
    }

    ProgramResult RunPatchMode(const std::u16string& patchArgument) {
        return RunProgram(BuiltProgram(u"quillmend"), {patchArgument}, dir.Join(u"start"));
    }

    std::u16string Log() const { return LogText(ReadBytes(dir.Join(u"Update.log"))); }

    std::u16string Opening() const { return u"\xFEFF" u"Applying patch " + Game(u"update.pat") + u"\r\n"; }

    // What a failed run leaves: the old catalog as it was, no temporary file, status 1, and the
    // log's lines ending in "Patch Failed!" and the dashed line.
    void ExpectFailure(const ProgramResult& result, const std::u16string& logBeforeFailed) {
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
        EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
        EXPECT_EQ(Opening() + logBeforeFailed + FailedEnding(), Log());
    }

    // The damaged patches: what each one's failed run logs before "Patch Failed!".
    std::vector<HostilePatch> DamagedPatches() const {
        const std::u16string patching = u"Patching DATA.CAT...\r\n";
        const Bytes good = GoodPatch().bytes();
        Bytes truncated = good;
        truncated.resize(truncated.size() - 2);  // the last Changed record loses its last bytes
        return {
            {"header cut short", CutTo(good, 10), u"Error! " + Game(u"update.pat") + u" is too short for a patch!\r\n"},
            {"tag PATC and more", PatchBytes(newCatalog, u"DATA").Patch32(4, 0x00430054).bytes(),
             u"Error! " + Game(u"update.pat") + u" is not a patch!\r\n"},
            {"no such catalog", GoodPatch(u"OTHER").bytes(), u"Error! catalog .\\OTHER.CAT not found!\r\n"},
            {"name cut short", CutTo(good, 300),
             u"Error! damaged patch " + Game(u"update.pat") + u": at byte 24: catalogName cut short!\r\n"},
            {"unknown name",
             PatchBytes(newCatalog, u"DATA").Unchanged(u"NOPE.TXT").bytes(),
             patching + u"Error! unable to Find NOPE.TXT in DATA.CAT!\r\n"},
            {"changed data cut short", truncated,
             patching + u"Error! unable to Read MAPS\\M.DAT from " + Game(u"update.pat") + u"!\r\n"},
            {"changed data before any name",
             PatchBytes(newCatalog, u"DATA").Code(1).Code(50).Raw(AsciiBytes("short")).bytes(),
             patching + u"Error! unable to Read  from " + Game(u"update.pat") + u"!\r\n"},
            {"code 7 after two good records",
             PatchBytes(newCatalog, u"DATA").Unchanged(u"A.TXT").Changed(AsciiBytes("b")).Code(7).bytes(),
             patching + u"Error! unknown patch code 7!"},
            {"record code cut short", PatchBytes(newCatalog, u"DATA").Unchanged(u"A.TXT").bytes(),
             patching + u"Error! damaged patch " + Game(u"update.pat") + u": record 1 at byte " +
                 U16(std::to_string(552 + FirstDataOffset(newCatalog) - 24 + 524)) + u": record code cut short!\r\n"},
        };
    }

    // Patches whose sizes do not fit: each is refused before its size is used.
    std::vector<HostilePatch> OversizedPatches() const {
        const std::u16string patching = u"Patching DATA.CAT...\r\n", patch = Game(u"update.pat");
        return {
            {"negative directory length", GoodPatch().Patch32(548, -1).bytes(),
             patching + u"Error! invalid directory length -1 in " + patch + u"!\r\n"},
            {"directory longer than the patch", GoodPatch().Patch32(548, 0x7FFFFFF0).bytes(),
             patching + u"Error! invalid directory length 2147483632 in " + patch + u"!\r\n"},
            {"negative changed size", PatchBytes(newCatalog, u"DATA").Code(1).Code(-5).bytes(),
             patching + u"Error! invalid size -5 for a changed file in " + patch + u"!\r\n"},
            {"changed size beyond the patch", PatchBytes(newCatalog, u"DATA").Code(1).Code(0x7FFFFFFF).bytes(),
             patching + u"Error! unable to Read  from " + patch + u"!\r\n"},
        };
    }


    // Failures whose run once ended in a bare "Patch Failed!", each now with its reason.
    std::vector<HostilePatch> CutShortPatches() const {
        const std::u16string damaged = u"Error! damaged patch " + Game(u"update.pat") + u": ";
        const std::u16string records = U16(std::to_string(552 + FirstDataOffset(newCatalog) - 24));
        const Bytes good = GoodPatch().bytes();
        return {
            {"destinationSize cut short", CutTo(good, 546),
             damaged + u"at byte 544: destinationSize cut short!\r\n"},
            {"directoryLength cut short", CutTo(good, 550),
             damaged + u"at byte 548: directoryLength cut short!\r\n"},
            {"stored name cut short", PatchBytes(newCatalog, u"DATA").Code(0).Raw(Bytes(100, 0x41)).bytes(),
             u"Patching DATA.CAT...\r\n" + damaged + u"record 0 at byte " + records + u": stored name cut short!\r\n"},
            {"changed size cut short", PatchBytes(newCatalog, u"DATA").Code(1).Raw({1, 0}).bytes(),
             u"Patching DATA.CAT...\r\n" + damaged + u"record 0 at byte " + records + u": data size cut short!\r\n"},
            // Refused before anything is created: a negative count once rebuilt an unreadable catalog.
            {"negative fileCount", GoodPatch().Patch32(12, -1).bytes(),
             u"Error! invalid file count -1 in " + Game(u"update.pat") + u"!\r\n"},
        };
    }

    // Verified patches whose bytes or trailer do not hold: each is refused, before anything is
    // created when the patch's own checksum tells.
    std::vector<HostilePatch> VerifiedPatches() const {
        const std::u16string patching = u"Patching DATA.CAT...\r\n", patch = Game(u"update.pat");
        const std::u16string trailerOf = u"Error! the verification trailer of " + patch;
        const std::u16string damaged = u"Error! " + patch + u" is damaged: its bytes do not match its verification trailer!\r\n";
        const Bytes plain = GoodPatch().bytes(), verified = VerifiedPatch();
        const size_t records = 552 + static_cast<size_t>(FirstDataOffset(newCatalog) - 24);
        auto flipped = [&](size_t offset) { return Flipped(verified, offset, 0x20); };
        auto cut = [&](size_t length) { return CutTo(verified, length); };
        // The trailer of a patch one byte longer, after this patch's records.
        PatchBytes longer(newCatalog, u"DATA");
        longer.Unchanged(u"A.TXT", AsciiBytes("alpha")).Changed(AsciiBytes("bravo-new!!")).Shared();
        longer.Unchanged(u"MAPS\\M.DAT", AsciiBytes("mike")).Changed(AsciiBytes("echo"));
        const Bytes longerVerified = longer.Verified(newCatalog);
        Bytes foreign = plain;
        foreign.insert(foreign.end(), longerVerified.begin() + static_cast<std::ptrdiff_t>(plain.size() + 1), longerVerified.end());
        PatchBytes uncovered(newCatalog, u"DATA");  // M.DAT's record without its entry
        uncovered.Unchanged(u"A.TXT", AsciiBytes("alpha")).Changed(AsciiBytes("bravo-new!")).Shared();
        uncovered.Unchanged(u"MAPS\\M.DAT").Changed(AsciiBytes("echo"));
        PatchBytes overcovered(newCatalog, u"DATA");  // an entry for B.TXT's Changed record, which uses none
        overcovered.Unchanged(u"A.TXT", AsciiBytes("alpha")).Changed(AsciiBytes("bravo-new!")).VouchLatest(AsciiBytes("bravo-old"));
        overcovered.Shared().Unchanged(u"MAPS\\M.DAT", AsciiBytes("mike")).Changed(AsciiBytes("echo"));
        const Bytes otherCatalog = Flipped(newCatalog, newCatalog.size() - 1, 1);
        return {
            {"a damaged directory byte", flipped(records - 4), damaged},
            {"a damaged byte of changed data", flipped(records + 524 + 8 + 3), damaged},
            {"a damaged trailer byte", flipped(plain.size() + 60), trailerOf + u" is damaged: its checksum does not match!\r\n"},
            {"a trailer cut short", cut(verified.size() - 10), patching + trailerOf + u" is cut short!\r\n"},
            {"a trailer cut inside its tag", cut(plain.size() + 5), patching + trailerOf + u" is cut short!\r\n"},
            {"another patch's trailer", foreign,
             trailerOf + u" is damaged: it vouches for " + U16(std::to_string(plain.size() + 1)) + u" bytes before it, but " +
                 U16(std::to_string(plain.size())) + u" bytes precede it!\r\n"},
            {"a trailer that misses an unchanged record", uncovered.Verified(newCatalog),
             patching + trailerOf + u" does not match its records!\r\n"},
            {"a trailer that vouches for a record that uses no entry", overcovered.Verified(newCatalog),
             patching + trailerOf + u" does not match its records!\r\n"},
            {"a trailer made for another catalog", GoodPatch().Verified(otherCatalog),
             patching + u"Error! the rebuilt DATA.CAT is not the catalog this patch was made for!\r\n"},
        };
    }

    // Delta patches without a trailer whose entry data is damaged, one kind each: each is found
    // where the entry is decoded, after the records before it have been written.
    std::vector<HostilePatch> DamagedDeltaPatches() const {
        const std::u16string patching = u"Patching DATA.CAT...\r\n", patch = Game(u"update.pat");
        const Bytes bravo = EntryChunks(AsciiBytes("bravo-new!"));  // L, H, T, then the frame
        const auto set32 = [](Bytes b, size_t at, uint32_t value) {
            for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
            return b;
        };
        // The fixture's records, B.TXT carried by chunks (a Changed record, or a Delta record
        // against the old entry of 9 bytes).
        const auto withB = [&](const Bytes& chunks, bool delta = false, int32_t size = 10, int32_t oldSize = 9) {
            PatchBytes p(newCatalog, u"DATA");
            // A B.TXT of another size makes the catalog the patch promises (destinationSize) as
            // much larger, so that the data is refused where it is decoded.
            p.Patch32(544, static_cast<int32_t>(newCatalog.size()) + size - 10);
            p.Unchanged(u"A.TXT");
            if (delta) p.Delta(u"B.TXT", size, oldSize);
            else p.Code(1).Code(size);
            p.Raw(chunks).Shared().Unchanged(u"MAPS\\M.DAT").Code(1).Code(4).Raw(EntryChunks(AsciiBytes("echo")));
            return DeltaPatchOf(p.bytes());
        };
        // The fixture's own records, in a patch that promises a catalog of size bytes.
        const auto promising = [&](size_t size) {
            PatchBytes p(newCatalog, u"DATA");
            p.Patch32(544, static_cast<int32_t>(size));
            p.Unchanged(u"A.TXT").Code(1).Code(10).Raw(bravo).Shared().Unchanged(u"MAPS\\M.DAT");
            p.Code(1).Code(4).Raw(EntryChunks(AsciiBytes("echo")));
            return DeltaPatchOf(p.bytes());
        };
        const std::u16string ofA = patching + u"Error! the data of A.TXT in " + patch + u" is damaged!\r\n";
        const std::u16string ofB = patching + u"Error! the data of B.TXT in " + patch + u" is damaged!\r\n";
        return {
            {"a delta patch as create writes it, but for B.TXT", withB(bravo), u""},
            {"a chunk of length zero in a changed record", withB(set32(bravo, 0, 0)), ofA},
            {"a frame whose content size is not its piece's", withB(EntryChunks(AsciiBytes("bravo-new"))), ofA},
            {"a bad frame checksum", withB(Flipped(bravo, bravo.size() - 1, 0x01)), ofA},
            {"old bytes at the start past the piece", withB(set32(bravo, 4, 11)), ofA},
            {"old bytes whose offsets overflow", withB(set32(set32(bravo, 4, 1), 8, 0xFFFFFFFF)), ofA},
            {"a piece past the old entry's end", withB(Bytes(4, 0), true, 20), ofB},
            {"old bytes past the old entry's end", withB(set32(EntryChunks(Filled(20, 7)), 4, 12), true, 20), ofB},
            {"an old entry of another size", withB(bravo, true, 10, 8),
             patching + u"Error! B.TXT in DATA.CAT is not the file this patch was made from!\r\n"},
            {"records that rebuild more than the catalog the patch promises", promising(newCatalog.size() - 1),
             patching + FormatString(u"Error! the rebuilt DATA.CAT would be larger than the %d bytes %s promises!\r\n",
                                     static_cast<long long>(newCatalog.size() - 1), patch.c_str())},
        };
    }

    // The fixture's records as a compact patch: A.TXT, B.TXT coded, C.TXT shared, M.DAT, E.DAT
    // coded (a name the old catalog does not hold).
    std::vector<CompactStep> CompactSteps() const {
        return {{0, 1, {}}, {1, 1, AsciiBytes("bravo-new!")}, {2, 1, {}}, {0, 1, {}}, {1, 1, AsciiBytes("echo")}};
    }

    // Compact patches whose runs or directory lie, one kind each, and the compact patch as create
    // writes it first (which applies).
    std::vector<HostilePatch> HostileCompactPatches() const {
        const std::u16string patching = u"Patching DATA.CAT...\r\n", patch = Game(u"update.pat");
        const std::u16string damaged = u"Error! damaged patch " + patch + u": ";
        const auto with = [&](std::vector<CompactStep> steps, int32_t destinationSize = -1) {
            return CompactPatchOf(oldCatalog, newCatalog, steps, destinationSize);
        };
        std::vector<CompactStep> sharedUnchanged = CompactSteps(), unchangedShared = CompactSteps();
        sharedUnchanged[0].kind = 2;
        unchangedShared[2].kind = 0;
        const int32_t room = FirstDataOffset(newCatalog) + 5;  // the header, the directory and A.TXT
        const Bytes good = with(CompactSteps());
        // Each patch's stream is one chunk: a problem found in it is placed at the patch's end.
        const auto at = [&](const Bytes& p, const std::u16string& record, const char16_t* what) {
            return HostilePatch{"", p, patching + damaged + record + u"at byte " + U16(std::to_string(p.size())) + u": " + what + u"!\r\n"};
        };
        const auto named = [](const char* what, HostilePatch p) {
            p.what = what;
            return p;
        };
        return {
            {"a compact patch as create writes it", good, u""},
            named("a run past fileCount", at(with({{0, 6, {}}}), u"record 0 ", u"a run of 6 records, but 5 are left")),
            named("a run of no records", at(with({{0, 0, {}}}), u"record 0 ", u"a run of 0 records, but 5 are left")),
            {"a run kind of 3", with({{3, 1, {}}}), patching + u"Error! unknown patch code 3!"},
            {"records short of destinationSize", with(CompactSteps(), static_cast<int32_t>(newCatalog.size()) + 1),
             patching + FormatString(u"Error! the rebuilt DATA.CAT would be shorter than the %d bytes %s promises!\r\n",
                                     static_cast<long long>(newCatalog.size() + 1), patch.c_str())},
            {"a coded record past destinationSize", with(CompactSteps(), room),
             patching + u"Error! invalid size 10 for a changed file in " + patch + u"!\r\n"},
            {"a coded record past the trailer's catalogSize", WithTrailer(good, newCatalog, newCatalog.size() - 3),
             patching + FormatString(u"Error! the rebuilt DATA.CAT would be larger than the %d bytes %s promises!\r\n",
                                     static_cast<long long>(newCatalog.size() - 3), patch.c_str())},
            named("Shared where the directory gives the data a place",
                  at(with(sharedUnchanged), u"record 0 ", u"a Shared record whose data the directory gives a place of its own")),
            named("Unchanged where the directory says Shared",
                  at(with(unchangedShared), u"record 2 ", u"a record whose data the directory places inside an earlier entry's")),
            named("a damaged coded directory", at(CompactPatchOf(oldCatalog, newCatalog, CompactSteps(), -1, 20), u"",
                                                  u"the directory does not decode against the old catalog")),
        };
    }

    // Applies each patch in turn, each with a fresh log, and expects a clean failure.
    void ExpectEachFails(const std::vector<HostilePatch>& patches) {
        for (const auto& c : patches) {
            SCOPED_TRACE(c.what);
            PlatDeleteFile(dir.Join(u"Update.log").c_str());
            EXPECT_TRUE(WriteBytes(Game(u"update.pat"), c.patch));
            ExpectFailure(RunPatchMode(Game(u"update.pat")), c.logLines);
        }
    }

    TempDir dir;
    Bytes oldCatalog, newCatalog;
};

TEST_F(ApplyTest, RebuildsTheDestinationAndLogsSuccess) {
    ProgramResult result = Apply(GoodPatch());
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
    Bytes log = ReadBytes(dir.Join(u"Update.log"));
    Bytes expected = {0xFF, 0xFE};
    Bytes text = Utf16Bytes(u"Applying patch " + Game(u"update.pat") +
                            u"\r\nPatching DATA.CAT...\r\nPatch Successful! number of files changed=2\r\n" +
                            kDashes + u"\r\n");
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(expected, log);
}

TEST_F(ApplyTest, FailuresLeaveTheOldCatalog) {
    ExpectEachFails(DamagedPatches());
}

TEST_F(ApplyTest, MissingPatchFails) {
    ExpectFailure(RunPatchMode(Game(u"update.pat")), u"Error! unable to open patch " + Game(u"update.pat") + u"!\r\n");
}

TEST_F(ApplyTest, TemporaryFileThatCannotBeCreated) {
    ASSERT_EQ(1, PlatCreateDir(Game(u"DATA.TMP").c_str()));  // a folder stands in the way
    ProgramResult result = Apply(GoodPatch());
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_EQ(Opening() + u"Patching DATA.CAT...\r\nError! temp file .\\DATA.TMP is in the way: not a plain file of its "
                          u"own!\r\nPatch Failed!\r\n" + kDashes + u"\r\n",
              Log());
    EXPECT_EQ(1, PlatRemoveDir(Game(u"DATA.TMP").c_str()));  // left as it was
}

#ifndef _WIN32
TEST_F(ApplyTest, TemporaryFileIsNeverReachedThroughALink) {
    // A link planted where the temporary file goes must not let the run write somewhere else.
    ASSERT_TRUE(WriteBytes(dir.Join(u"victim.txt"), AsciiBytes("keep me")));
    ASSERT_EQ(0, symlink(Narrow(NativeForm(dir.Join(u"victim.txt"))).c_str(), Narrow(NativeForm(Game(u"DATA.TMP"))).c_str()));
    ProgramResult result = Apply(GoodPatch());
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(AsciiBytes("keep me"), ReadBytes(dir.Join(u"victim.txt")));
    EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_NE(std::u16string::npos,
              Log().find(u"Error! temp file .\\DATA.TMP is in the way: not a plain file of its own!\r\nPatch Failed!"));
}

// A FIFO at the temporary file's name is refused at once: the run neither opens nor waits on it.
TEST_F(ApplyTest, AFifoAtTheTemporaryNameIsRefusedWithoutWaiting) {
    ASSERT_EQ(0, mkfifo(Narrow(NativeForm(Game(u"DATA.TMP"))).c_str(), 0600));
    ProgramResult result = Apply(GoodPatch());
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_NE(std::u16string::npos,
              Log().find(u"Error! temp file .\\DATA.TMP is in the way: not a plain file of its own!\r\nPatch Failed!"));
    PlatDeleteFile(Game(u"DATA.TMP").c_str());
}
#endif

// A second name of a file outside the folder, planted at the temporary name: a failing run
// would once have written the rebuilt bytes into it and then removed only the name.
TEST_F(ApplyTest, AHardLinkAtTheTemporaryNameIsRefused) {
    ASSERT_TRUE(WriteBytes(dir.Join(u"victim.txt"), AsciiBytes("keep me")));
#ifdef _WIN32
    ASSERT_TRUE(CreateHardLinkW(reinterpret_cast<const wchar_t*>(Game(u"DATA.TMP").c_str()),
                                reinterpret_cast<const wchar_t*>(dir.Join(u"victim.txt").c_str()), nullptr));
#else
    ASSERT_EQ(0, link(Narrow(NativeForm(dir.Join(u"victim.txt"))).c_str(), Narrow(NativeForm(Game(u"DATA.TMP"))).c_str()));
#endif
    ProgramResult result = Apply(PatchBytes(newCatalog, u"DATA").Unchanged(u"A.TXT").Code(7));  // fails after a write
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(AsciiBytes("keep me"), ReadBytes(dir.Join(u"victim.txt")));
    EXPECT_EQ(AsciiBytes("keep me"), ReadBytes(Game(u"DATA.TMP")));
    EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_NE(std::u16string::npos,
              Log().find(u"Error! temp file .\\DATA.TMP is in the way: not a plain file of its own!\r\nPatch Failed!"));
}

// A temporary file a run left behind (killed, say) is no one's: the next run removes it, makes
// its own, and leaves none. So with a lock file left behind, which is empty.
TEST_F(ApplyTest, StaleTemporaryAndLockFilesAreReplaced) {
    ASSERT_TRUE(WriteBytes(Game(u"DATA.TMP"), AsciiBytes("half a catalog")));
    ASSERT_TRUE(WriteBytes(Game(u"DATA.LCK"), {}));
    EXPECT_EQ(0, Apply(GoodPatch()).exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.LCK")));
}

// Anything but an empty file at the lock's name (here a file with data, as a catalog named
// DATA.LCK or a patch would be) is neither used nor removed; a catalog named NAME.LCK is its
// own lock file.
TEST_F(ApplyTest, WhatStandsAtTheLockNameIsLeftAlone) {
    ASSERT_TRUE(WriteBytes(Game(u"DATA.LCK"), AsciiBytes("notes")));
    char16_t owner[260];
    ASSERT_EQ(1, PlatFileOwner(Game(u"DATA.LCK").c_str(), owner, 260));
    ExpectFailure(Apply(GoodPatch()),
                  u"Error! unable to open lock file .\\DATA.LCK (owner " + std::u16string(owner) + u")!\r\n");
    EXPECT_EQ(AsciiBytes("notes"), ReadBytes(Game(u"DATA.LCK")));

    PlatDeleteFile(dir.Join(u"Update.log").c_str());
    ExpectFailure(Apply(GoodPatch(u"DATA.LCK")), u"Error! catalog .\\DATA.LCK would be its own lock file!\r\n");
    EXPECT_EQ(AsciiBytes("notes"), ReadBytes(Game(u"DATA.LCK")));
}

// Two updaters started together on one new log, in whatever order they meet: each ends in
// success (the later one rebuilds from the catalog the earlier left), the new catalog is in
// place, nothing is left beside it, and the log has one byte-order mark, at its start.
TEST_F(ApplyTest, TwoRunsStartedTogetherEachFinishCleanly) {
    ASSERT_TRUE(WriteBytes(Game(u"update.pat"), GoodPatch().bytes()));
    ProgramResult first, second;
    std::thread other([&] { second = RunPatchMode(Game(u"update.pat")); });
    first = RunPatchMode(Game(u"update.pat"));
    other.join();
    EXPECT_EQ(0, first.exitCode) << Narrow(Log());
    EXPECT_EQ(0, second.exitCode) << Narrow(Log());
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.LCK")));
    const std::u16string log = Log();
    EXPECT_EQ(1, std::count(log.begin(), log.end(), u'\xFEFF'));
    EXPECT_EQ(0u, log.find(u'\xFEFF'));
    size_t successes = 0;
    for (size_t at = log.find(u"Patch Successful!"); at != std::u16string::npos; at = log.find(u"Patch Successful!", at + 1))
        ++successes;
    EXPECT_EQ(2u, successes);
}

// Two updaters on one catalog: the first is held (through the test seam) inside the replace,
// where it once had closed its temporary file and a second run could truncate it. The second
// run waits for the first, gives up with its own line, and touches nothing; the first puts the
// whole new catalog in place. The shared log keeps one byte-order mark, at its start.
TEST_F(ApplyTest, ASecondRunOnTheSameCatalogWaitsForTheFirst) {
    ASSERT_TRUE(WriteBytes(Game(u"update.pat"), GoodPatch().bytes()));
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"seam").c_str()));
#ifdef _WIN32
    const std::string seam = Narrow(dir.Join(u"seam"));
#else
    const std::string seam = Narrow(NativeForm(dir.Join(u"seam")));
#endif
    SetChildEnvironment("QUILLMEND_TEST_PAUSE", std::to_string(kPlatCallSync) + " 1 " + seam);
    ProgramResult first;
    std::thread held([&] { first = RunPatchMode(Game(u"update.pat")); });
    for (int waited = 0; waited < 60000 && !FileExistsForTest(dir.Join(u"seam\\paused")); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SetChildEnvironment("QUILLMEND_TEST_PAUSE", "");
    const bool paused = FileExistsForTest(dir.Join(u"seam\\paused"));
    ProgramResult second;
    if (paused) second = RunPatchMode(Game(u"update.pat"));
    EXPECT_TRUE(WriteBytes(dir.Join(u"seam\\resume"), {}));
    held.join();
    ASSERT_TRUE(paused) << "the first run never reached the replace";

    EXPECT_EQ(0, first.exitCode);
    EXPECT_EQ(1, second.exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.LCK")));
    const std::u16string log = Log();
    EXPECT_EQ(1, std::count(log.begin(), log.end(), u'\xFEFF'));
    EXPECT_EQ(0u, log.find(u'\xFEFF'));
    EXPECT_NE(std::u16string::npos,
              log.find(u"Applying patch " + Game(u"update.pat") + u"\r\nError! catalog .\\DATA.CAT is being patched by "
                       u"another run!\r\nPatch Failed!\r\n" + kDashes + u"\r\n"));
    EXPECT_NE(std::u16string::npos, log.find(u"Patch Successful! number of files changed=2\r\n"));
}

TEST_F(ApplyTest, StoredFileCutShortByItsCatalog) {
    Bytes shortCatalog = oldCatalog;
    shortCatalog.resize(shortCatalog.size() - 2);  // MAPS\M.DAT loses its last two bytes
    ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), shortCatalog));
    oldCatalog = shortCatalog;
    ExpectFailure(Apply(GoodPatch()),
                  u"Patching DATA.CAT...\r\nError! unable to Read MAPS\\M.DAT from DATA.CAT!\r\n");
}

TEST_F(ApplyTest, CatalogNamesOutsideThePatchFolderAreRefused) {
    ASSERT_EQ(1, PlatCreateDir(Game(u"sub").c_str()));
    ASSERT_TRUE(WriteBytes(Game(u"sub\\DATA.CAT"), oldCatalog));
    ASSERT_TRUE(WriteBytes(dir.Join(u"DATA.CAT"), oldCatalog));
    for (const char16_t* name : {u"..\\DATA", u"sub\\DATA", u"C:DATA", u"sub/DATA", u"..", u"\\DATA"}) {
        SCOPED_TRACE(Narrow(name));
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        ExpectFailure(Apply(GoodPatch(name)),
                      u"Error! invalid catalog name " + std::u16string(name) + u" in " + Game(u"update.pat") + u"!\r\n");
        EXPECT_EQ(oldCatalog, ReadBytes(Game(u"sub\\DATA.CAT")));
        EXPECT_EQ(oldCatalog, ReadBytes(dir.Join(u"DATA.CAT")));
    }
}

TEST_F(ApplyTest, SizesFromThePatchAreCheckedFirst) {
    ExpectEachFails(OversizedPatches());
}

TEST_F(ApplyTest, CatalogNamedTmpIsRefusedBeforeAnythingIsCreated) {
    ASSERT_TRUE(WriteBytes(Game(u"DATA.TMP"), oldCatalog));
    ProgramResult result = Apply(GoodPatch(u"DATA.TMP"));
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.TMP")));
    EXPECT_EQ(Opening() + u"Error! catalog .\\DATA.TMP would be its own temp file!\r\nPatch Failed!\r\n" + kDashes +
                  u"\r\n",
              Log());
}

// Names Windows reads otherwise: "DATA.TMP " and "DATA.TMP." are the temporary file there, a
// device name opens a device. Each is refused on every system before anything is created, and
// the file Windows would have reached is untouched.
TEST_F(ApplyTest, CatalogNamesWindowsReadsOtherwiseAreRefused) {
    ASSERT_TRUE(WriteBytes(Game(u"DATA.TMP"), oldCatalog));
    for (const char16_t* name : {u"DATA.TMP ", u"DATA.TMP.", u"DATA ", u"NUL", u"aux.v2", u"COM1", u"Lpt9.CAT"}) {
        SCOPED_TRACE(Narrow(name));
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        ProgramResult result = Apply(GoodPatch(name));
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.TMP")));
        EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
        EXPECT_EQ(Opening() + u"Error! invalid catalog name " + name + u" in " + Game(u"update.pat") + u"!\r\n" +
                      u"Patch Failed!\r\n" + kDashes + u"\r\n",
                  Log());
    }
}

// A name that leads to a file that is no catalog (a script beside the patch, the patch itself)
// is refused before the temporary file exists, even when every record is Changed and no stored
// file is ever looked for.
TEST_F(ApplyTest, OnlyACatalogIsReplaced) {
    const Bytes script = AsciiBytes("#!/bin/sh\necho hello\n");
    ASSERT_TRUE(WriteBytes(Game(u"run.sh"), script));
    PatchBytes allChanged(newCatalog, u"run.sh");
    allChanged.Changed(AsciiBytes("alpha")).Changed(AsciiBytes("bravo-new!")).Shared();
    allChanged.Changed(AsciiBytes("mike")).Changed(AsciiBytes("echo"));
    ProgramResult result = Apply(allChanged);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(script, ReadBytes(Game(u"run.sh")));
    EXPECT_FALSE(FileExistsForTest(Game(u"run.TMP")));
    EXPECT_EQ(Opening() + u"Error! unable to open catalog .\\run.sh: not a catalog, or its directory is damaged!\r\n" +
                  u"Patch Failed!\r\n" + kDashes + u"\r\n",
              Log());

    PlatDeleteFile(dir.Join(u"Update.log").c_str());
    PatchBytes itself(newCatalog, u"update.pat");
    itself.Changed(AsciiBytes("alpha")).Changed(AsciiBytes("bravo-new!")).Shared();
    itself.Changed(AsciiBytes("mike")).Changed(AsciiBytes("echo"));
    result = Apply(itself);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(itself.bytes(), ReadBytes(Game(u"update.pat")));
    EXPECT_FALSE(FileExistsForTest(Game(u"update.TMP")));
    EXPECT_NE(std::u16string::npos, Log().find(u"Error! unable to open catalog .\\update.pat: "));
}

// The format's 32-bit limits, with sparse files: an old catalog beyond them is refused before
// anything is created, and a patch whose data would make the rebuilt catalog larger than a
// catalog can be is refused before that data is copied.
TEST_F(ApplyTest, CatalogsBeyondTheFormatsLimitsAreRefused) {
    const std::string head(oldCatalog.begin(), oldCatalog.end());
    if (!WriteSparseFile(Game(u"DATA.CAT"), (int64_t{1} << 31), "Z", head)) GTEST_SKIP() << "no sparse file here";
    ProgramResult result = Apply(GoodPatch());
    EXPECT_EQ(1, result.exitCode);
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
    EXPECT_EQ(Opening() + u"Error! catalog .\\DATA.CAT is larger than the 2147483647 bytes a catalog can hold!\r\n" +
                  u"Patch Failed!\r\n" + kDashes + u"\r\n",
              Log());

    ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
    PlatDeleteFile(dir.Join(u"Update.log").c_str());
    const int32_t huge = 0x7FFFFFF0;  // fits in the record's size, not in a catalog after the directory
    const Bytes preamble = PatchBytes(newCatalog, u"DATA").Code(1).Code(huge).bytes();
    ASSERT_TRUE(WriteSparseFile(Game(u"update.pat"), static_cast<int64_t>(preamble.size()) + huge, "Z",
                                std::string(preamble.begin(), preamble.end())));
    result = RunPatchMode(Game(u"update.pat"));
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
    EXPECT_EQ(Opening() + u"Patching DATA.CAT...\r\nError! the rebuilt DATA.CAT would be larger than the 2147483647 "
                          u"bytes a catalog can hold!\r\nPatch Failed!\r\n" + kDashes + u"\r\n",
              Log());
    PlatDeleteFile(Game(u"update.pat").c_str());
}

// An old catalog of exactly 2147483647 bytes is within the limits: its entries are read and the
// new catalog takes its place.
TEST_F(ApplyTest, ACatalogOfExactlyTheFormatsLimitIsPatched) {
    if (!WriteSparseFile(Game(u"DATA.CAT"), INT32_MAX, "Z", std::string(oldCatalog.begin(), oldCatalog.end())))
        GTEST_SKIP() << "no sparse file here";
    const ProgramResult result = Apply(GoodPatch());
    ASSERT_EQ(0, result.exitCode) << Narrow(Log());  // else the 2 GiB old file is left: not read below
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_EQ(Opening() + u"Patching DATA.CAT...\r\nPatch Successful! number of files changed=2\r\n" + kDashes + u"\r\n",
              Log());
}

TEST_F(ApplyTest, RelativePatchPathWithAFolderIsTheOneNamed) {
    ASSERT_EQ(1, PlatCreateDir(dir.Join(u"start\\sub").c_str()));
    ASSERT_TRUE(WriteBytes(dir.Join(u"start\\sub\\DATA.CAT"), oldCatalog));
    ASSERT_TRUE(WriteBytes(dir.Join(u"start\\sub\\x.pat"), GoodPatch().bytes()));
    ProgramResult result = RunPatchMode(u"sub\\x.pat");
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(dir.Join(u"start\\sub\\DATA.CAT")));
    EXPECT_NE(std::u16string::npos, Log().find(u"Applying patch sub\\x.pat\r\nPatching DATA.CAT...\r\nPatch Successful!"));
}

TEST_F(ApplyTest, EdgeCases) {
    // fileCount 0: the header and the directory bytes only.
    CatalogWriter empty;
    ASSERT_EQ(1, empty.Write(dir.Join(u"empty.cat").c_str()));
    Bytes emptyCatalog = ReadBytes(dir.Join(u"empty.cat"));
    EXPECT_EQ(0, Apply(PatchBytes(emptyCatalog, u"DATA")).exitCode);
    EXPECT_EQ(emptyCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_NE(std::u16string::npos, Log().find(u"number of files changed=0\r\n"));

    // Every record Unchanged: the old catalog rebuilt from itself.
    ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
    PatchBytes same(oldCatalog, u"DATA");
    same.Unchanged(u"A.TXT").Unchanged(u"B.TXT").Unchanged(u"MAPS\\M.DAT");
    EXPECT_EQ(0, Apply(same).exitCode);
    EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));

    // A catalog name with an extension of its own: .\DATA.V2, shown as DATA.CAT.
    ASSERT_TRUE(WriteBytes(Game(u"DATA.V2"), oldCatalog));
    PlatDeleteFile(dir.Join(u"Update.log").c_str());
    EXPECT_EQ(0, Apply(GoodPatch(u"DATA.V2")).exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.V2")));
    EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_NE(std::u16string::npos, Log().find(u"Patching DATA.CAT...\r\nPatch Successful!"));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
}

TEST_F(ApplyTest, CatalogFoundRegardlessOfLetterCase) {
    PlatDeleteFile(Game(u"DATA.CAT").c_str());
    ASSERT_TRUE(WriteBytes(Game(u"data.cat"), oldCatalog));
    EXPECT_EQ(0, Apply(GoodPatch()).exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"data.cat")));
}

TEST_F(ApplyTest, LogHeaderAndPatchRunsShareTheLog) {
    ASSERT_EQ(0, RunProgram(BuiltProgram(u"quillmend"), {u"Updating", u"to", u"2"}, dir.path()).exitCode);
    ASSERT_EQ(0, Apply(GoodPatch()).exitCode);
    std::u16string log = Log();
    EXPECT_EQ(0u, log.find(u"\xFEFF" + std::u16string(70, u'=') + u"\r\nUpdating to 2\r\n"));
    EXPECT_EQ(1u, std::count(log.begin(), log.end(), u'\xFEFF'));
    EXPECT_NE(std::u16string::npos, log.find(u"Applying patch "));
}


TEST_F(ApplyTest, FailedReplaceKeepsTheOldCatalog) {
    ASSERT_TRUE(WriteBytes(Game(u"update.pat"), GoodPatch().bytes()));
#ifdef _WIN32
    // Another program holds the catalog open without letting it be replaced.
    int holder = PlatFileOpen(Game(u"DATA.CAT").c_str(), kPlatRead, kPlatShareAll);
    ASSERT_GE(holder, 0);
    ProgramResult result = RunPatchMode(Game(u"update.pat"));
    PlatFileClose(holder);
#else
    // The rename that would put the rebuilt catalog in place fails. A sanitizer build's leak
    // check cannot run under ptrace, so it is switched off for the traced program.
    if (!FileExistsForTest(u"\\usr\\bin\\strace")) GTEST_SKIP() << "strace is not installed";
    ProgramResult result = RunProgram(u"\\usr\\bin\\strace",
                                      {u"-f", u"-o", u"/dev/null", u"-e", u"inject=rename,renameat,renameat2:error=EBUSY",
                                       u"-E", u"LSAN_OPTIONS=detect_leaks=0", NativeForm(BuiltProgram(u"quillmend")), Game(u"update.pat")},
                                      dir.Join(u"start"));
#endif
    ExpectFailure(result, u"Patching DATA.CAT...\r\nError! unable to replace .\\DATA.CAT with .\\DATA.TMP!\r\n"
#ifdef _WIN32
                          u"Error! reason: permission denied!\r\n");
#else
                          u"Error! reason: the file is in use by another program!\r\n");
#endif
}

#ifndef _WIN32
// On a file system without locks between processes (flock fails with ENOLCK there) a run is
// not kept from applying: it goes on alone, as it can exclude no one.
TEST_F(ApplyTest, AFileSystemWithoutLocksStillApplies) {
    if (!FileExistsForTest(u"\\usr\\bin\\strace")) GTEST_SKIP() << "strace is not installed";
    ASSERT_TRUE(WriteBytes(Game(u"update.pat"), GoodPatch().bytes()));
    ProgramResult result = RunProgram(u"\\usr\\bin\\strace",
                                      {u"-f", u"-o", u"/dev/null", u"-e", u"inject=flock:error=ENOLCK", u"-E",
                                       u"LSAN_OPTIONS=detect_leaks=0", NativeForm(BuiltProgram(u"quillmend")),
                                       Game(u"update.pat")},
                                      dir.Join(u"start"));
    EXPECT_EQ(0, result.exitCode) << Narrow(Log());
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.LCK")));
}
#endif

// The option file's "ApplyPatch" and "LogFile" keys, in the default ".\Quillmend.ini" and in an
// option file named on the command line.
TEST_F(ApplyTest, OptionFilesNameThePatchAndTheLog) {
    ASSERT_TRUE(WriteBytes(Game(u"update.pat"), GoodPatch().bytes()));
    std::u16string ini = u"[Quillmend]\r\nApplyPatch=" + Game(u"update.pat") + u"\r\nLogFile=..\\custom.log\r\n";
    ASSERT_TRUE(WriteBytes(dir.Join(u"start\\Quillmend.ini"), AsciiBytes(Narrow(ini))));
    ProgramResult result = RunProgram(BuiltProgram(u"quillmend"), {}, dir.Join(u"start"));
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_NE(std::u16string::npos, LogText(ReadBytes(dir.Join(u"custom.log"))).find(u"Patch Successful!"));
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"Update.log")));

    // Named on the command line, with an empty "LogFile": applied, nothing logged.
    ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
    ASSERT_TRUE(WriteBytes(dir.Join(u"opts.ini"),
                           AsciiBytes(Narrow(u"[Quillmend]\r\nApplyPatch=" + Game(u"update.pat") + u"\r\nLogFile=\r\n"))));
    PlatDeleteFile(dir.Join(u"custom.log").c_str());
    result = RunProgram(BuiltProgram(u"quillmend"), {dir.Join(u"opts.ini")}, dir.Join(u"start"));
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"custom.log")));
    EXPECT_FALSE(FileExistsForTest(dir.Join(u"Update.log")));
}

TEST_F(ApplyTest, EveryFailureSaysWhy) {
    ExpectEachFails(CutShortPatches());
}

TEST_F(ApplyTest, PatchInAFolderThatCannotBeEntered) {
    const std::u16string patch = dir.Join(u"gone\\update.pat");
    ProgramResult result = RunPatchMode(patch);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ(u"\xFEFF" u"Applying patch " + patch + u"\r\nError! unable to find folder " + dir.Join(u"gone") +
                  u"!\r\nPatch Failed!\r\n" + kDashes + u"\r\n",
              Log());
    EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
}

// A patch path written with "/" is a path in the platform's own rules on both targets: absolute
// when it starts at the root or a drive, never joined to the starting folder.
TEST_F(ApplyTest, AbsolutePathsWithForwardSlashes) {
    std::u16string slashed = Game(u"update.pat");
    for (char16_t& c : slashed)
        if (c == u'\\') c = u'/';
    ASSERT_TRUE(WriteBytes(Game(u"update.pat"), GoodPatch().bytes()));
    ASSERT_TRUE(WriteBytes(dir.Join(u"opts.ini"), AsciiBytes(Narrow(u"[Quillmend]\r\nApplyPatch=" + slashed + u"\r\nLogFile=..\\Update.log\r\n"))));
    ProgramResult result = RunProgram(BuiltProgram(u"quillmend"), {dir.Join(u"opts.ini")}, dir.Join(u"start"));
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_NE(std::u16string::npos, Log().find(u"Applying patch " + slashed + u"\r\nPatching DATA.CAT...\r\nPatch Successful!"));

    ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
    EXPECT_EQ(0, RunPatchMode(slashed).exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
}

TEST_F(ApplyTest, DamagedDeltaDataIsRefused) {
    std::vector<HostilePatch> damaged = DamagedDeltaPatches();
    damaged.erase(damaged.begin());  // the first one applies
    ExpectEachFails(damaged);
}

TEST_F(ApplyTest, HostileCompactPatchesAreRefusedWithNothingReplaced) {
    std::vector<HostilePatch> hostile = HostileCompactPatches();
    ASSERT_TRUE(WriteBytes(Game(u"update.pat"), hostile[0].patch));
    ASSERT_EQ(0, RunPatchMode(Game(u"update.pat")).exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
    hostile.erase(hostile.begin());
    ExpectEachFails(hostile);
}

// The working folder of the process is never changed by applying or checking: after every record
// and afterwards it is the starting one, for a patch named by a relative and by an absolute path.
std::u16string g_startFolder;
int g_recordsSeen = 0;

void ExpectStartFolder(void*, int64_t, int64_t, int64_t, int64_t) {
    char16_t now[kMaxPath];
    ASSERT_EQ(1, PlatGetCurrentDir(now, kMaxPath));
    EXPECT_EQ(g_startFolder, now);
    ++g_recordsSeen;
}

// Collects the problems of a check.
struct Problems : ProblemSink {
    int Report(const WalkProblem& problem, const ProblemNames& names) override {
        texts.push_back(ProblemText(problem, names));
        return 1;
    }
    std::vector<std::u16string> texts;
};

TEST_F(ApplyTest, ApplyingAndCheckingNeverChangeTheWorkingFolder) {
    FileManagerScope files;
    char16_t before[kMaxPath];
    ASSERT_EQ(1, PlatGetCurrentDir(before, kMaxPath));
    ASSERT_EQ(1, PlatSetCurrentDir(dir.Join(u"start").c_str()));
    char16_t start[kMaxPath];
    ASSERT_EQ(1, PlatGetCurrentDir(start, kMaxPath));
    g_startFolder = start;
    SetPatchProgressSink(ExpectStartFolder, nullptr);
    for (const std::u16string& patch : {std::u16string(u"..\\game\\update.pat"), std::u16string(u"../game/update.pat"),
                                        Game(u"update.pat")}) {
        SCOPED_TRACE(Narrow(patch));
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
        ASSERT_TRUE(WriteBytes(Game(u"update.pat"), VerifiedPatch()));
        g_recordsSeen = 0;
        {
            Problems problems;
            CheckOutput discard;
            PatchWalk check(patch.c_str(), discard, problems);
            EXPECT_EQ(1, check.Run());
            EXPECT_TRUE(problems.texts.empty()) << Narrow(problems.texts.empty() ? u"" : problems.texts[0]);
            EXPECT_EQ(std::u16string(Game(u"DATA.CAT")), check.Target().catalogFile);
            EXPECT_EQ(std::u16string(u".\\DATA.CAT"), check.Target().catalogPath);
            EXPECT_EQ(5, g_recordsSeen);
        }  // the check lets go of the old catalog
        EXPECT_EQ(1, ApplyPatchFile(patch.c_str(), u"..\\Update.log"));
        EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
        EXPECT_EQ(10, g_recordsSeen);
        char16_t after[kMaxPath];
        ASSERT_EQ(1, PlatGetCurrentDir(after, kMaxPath));
        EXPECT_EQ(g_startFolder, after);
    }
    SetPatchProgressSink(nullptr, nullptr);
    EXPECT_NE(std::u16string::npos, Log().find(u"Applying patch ../game/update.pat\r\nPatching DATA.CAT...\r\nPatch Successful!"));
    ASSERT_EQ(1, PlatSetCurrentDir(before));
}

// "quillmend-cli check" fails exactly when applying the same patch to the same catalog fails.
TEST_F(ApplyTest, CheckFailsExactlyWhenApplyingFails) {
    ASSERT_EQ(1, PlatCreateDir(Game(u"sub").c_str()));
    ASSERT_TRUE(WriteBytes(Game(u"sub\\DATA.CAT"), oldCatalog));
    ASSERT_TRUE(WriteBytes(dir.Join(u"DATA.CAT"), oldCatalog));
    ASSERT_TRUE(WriteBytes(Game(u"run.sh"), AsciiBytes("#!/bin/sh\n")));
    std::vector<HostilePatch> cases;
    for (auto list : {DamagedPatches(), OversizedPatches(), CutShortPatches(), VerifiedPatches(), DamagedDeltaPatches(),
                      HostileCompactPatches()})
        for (const HostilePatch& c : list)
            if (!c.logLines.empty()) cases.push_back(c);
    for (const char16_t* name : {u"..\\DATA", u"sub\\DATA", u"C:DATA", u"sub/DATA", u"..", u"\\DATA", u"DATA.TMP", u"",
                                 u"DATA.TMP ", u"DATA.TMP.", u"DATA ", u"NUL", u"aux.v2", u"COM1", u"Lpt9.CAT",
                                 u"update.pat", u"DATA.LCK", u"run.sh"})
        cases.push_back({"catalog name outside the folder", GoodPatch(name).bytes(), u""});
    const size_t failing = cases.size();
    Bytes lowerTag = GoodPatch().bytes();
    lowerTag[0] = 'p';
    cases.push_back({"good patch", GoodPatch().bytes(), u""});
    cases.push_back({"tag in lower case", lowerTag, u""});
    cases.push_back({"bytes after the last record", GoodPatch().Raw(AsciiBytes("xyz")).bytes(), u""});
    cases.push_back({"verified patch", VerifiedPatch(), u""});
    cases.push_back({"delta patch", DamagedDeltaPatches()[0].patch, u""});
    cases.push_back({"compact patch", HostileCompactPatches()[0].patch, u""});
    const auto checkThenApply = [&](int expected) {
        const int checked = RunProgram(BuiltProgram(u"quillmend-cli"), {u"check", Game(u"update.pat")}, dir.path()).exitCode;
        const int applied = RunPatchMode(Game(u"update.pat")).exitCode;
        EXPECT_EQ(expected, applied);
        EXPECT_EQ(applied, checked);
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
        ASSERT_TRUE(WriteBytes(Game(u"update.pat"), cases[i].patch));
        checkThenApply(i < failing ? 1 : 0);
    }

    // What the folder holds instead of the patch: the good patch meets each in turn, and check
    // and applying refuse it alike; undo puts the folder back.
    const Bytes shortCatalog = CutTo(oldCatalog, oldCatalog.size() - 2);
    CatalogWriter modded;  // MAPS\M.DAT with other bytes
    modded.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    modded.AddEntry(u"B.TXT", AsciiBytes("bravo-old"));
    modded.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mikE"));
    ASSERT_EQ(1, modded.Write(dir.Join(u"modded.cat").c_str()));
    const struct {
        const char* what;
        std::function<void()> set, undo;
        Bytes patch;
    } folders[] = {
        {"no patch", [&] { PlatDeleteFile(Game(u"update.pat").c_str()); }, [] {}, GoodPatch().bytes()},
        {"a folder at the temporary name", [&] { PlatCreateDir(Game(u"DATA.TMP").c_str()); },
         [&] { PlatRemoveDir(Game(u"DATA.TMP").c_str()); }, GoodPatch().bytes()},
        {"a second name at the temporary name",
         [&] {
#ifdef _WIN32
             CreateHardLinkW(reinterpret_cast<const wchar_t*>(Game(u"DATA.TMP").c_str()),
                             reinterpret_cast<const wchar_t*>(dir.Join(u"DATA.CAT").c_str()), nullptr);
#else
             EXPECT_EQ(0, link(Narrow(NativeForm(dir.Join(u"DATA.CAT"))).c_str(), Narrow(NativeForm(Game(u"DATA.TMP"))).c_str()));
#endif
         },
         [&] { PlatDeleteFile(Game(u"DATA.TMP").c_str()); }, GoodPatch().bytes()},
        {"a file with data at the lock's name", [&] { WriteBytes(Game(u"DATA.LCK"), AsciiBytes("notes")); },
         [&] { PlatDeleteFile(Game(u"DATA.LCK").c_str()); }, GoodPatch().bytes()},
        {"an old catalog cut short", [&] { WriteBytes(Game(u"DATA.CAT"), shortCatalog); }, [] {}, GoodPatch().bytes()},
        {"an old catalog the verified patch was not made from",
         [&] { WriteBytes(Game(u"DATA.CAT"), ReadBytes(dir.Join(u"modded.cat"))); }, [] {}, VerifiedPatch()},
        {"an old catalog beyond the 32-bit limit",
         [&] {
             if (!WriteSparseFile(Game(u"DATA.CAT"), int64_t{1} << 31, "Z", std::string(oldCatalog.begin(), oldCatalog.end())))
                 WriteBytes(Game(u"DATA.CAT"), AsciiBytes("junk"));  // no sparse file here: refused alike
         },
         [&] { WriteBytes(Game(u"DATA.CAT"), oldCatalog); }, GoodPatch().bytes()},
#ifndef _WIN32
        {"a link at the temporary name",
         [&] { EXPECT_EQ(0, symlink("victim", Narrow(NativeForm(Game(u"DATA.TMP"))).c_str())); },
         [&] { PlatDeleteFile(Game(u"DATA.TMP").c_str()); }, GoodPatch().bytes()},
        {"a FIFO at the temporary name",
         [&] { EXPECT_EQ(0, mkfifo(Narrow(NativeForm(Game(u"DATA.TMP"))).c_str(), 0600)); },
         [&] { PlatDeleteFile(Game(u"DATA.TMP").c_str()); }, GoodPatch().bytes()},
#endif
    };
    for (const auto& c : folders) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
        ASSERT_TRUE(WriteBytes(Game(u"update.pat"), c.patch));
        c.set();
        checkThenApply(1);
        c.undo();
    }

    // An old file that does not open as a catalog is never replaced, even by a patch that
    // carries every entry's data.
    ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), AsciiBytes("junk")));
    PatchBytes carried(newCatalog, u"DATA");
    carried.Changed(AsciiBytes("alpha")).Changed(AsciiBytes("bravo-new!")).Shared().Changed(AsciiBytes("mike"));
    carried.Changed(AsciiBytes("echo"));
    ASSERT_TRUE(WriteBytes(Game(u"update.pat"), carried.bytes()));
    EXPECT_EQ(1, RunProgram(BuiltProgram(u"quillmend-cli"), {u"check", Game(u"update.pat")}, dir.path()).exitCode);
    EXPECT_EQ(1, RunPatchMode(Game(u"update.pat")).exitCode);
    EXPECT_EQ(AsciiBytes("junk"), ReadBytes(Game(u"DATA.CAT")));
}

// Every open, read, write, flush, sync, rename and close of an apply made to fail in turn, once
// (a passing fault) and as a full disk would (the call and every later one of its kind): a run
// that reports success has put the whole new catalog in place; any other run reports the
// failure, leaves the old catalog byte for byte as it was and no temporary file.
TEST_F(ApplyTest, EveryFailingFileCallIsReportedAndLeavesTheOldCatalog) {
    FileManagerScope files;
    const Bytes patch = GoodPatch().bytes();
    const std::u16string log = dir.Join(u"Update.log");
    int failures[kPlatCallKinds] = {};
    const auto setUp = [&] {
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
        ASSERT_TRUE(WriteBytes(Game(u"update.pat"), patch));
        PlatDeleteFile(log.c_str());
    };
    const auto apply = [&] { return ApplyPatchFile(Game(u"update.pat").c_str(), log.c_str()); };
    const auto check = [&](int call, int result) {
        EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
        if (result == 1) {
            EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
            return;
        }
        EXPECT_EQ(0, result);
        ++failures[call];
        EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
        const std::u16string text = Log();
        EXPECT_EQ(std::u16string::npos, text.find(u"Patch Successful!"));
        // Where the log itself can still be written, it ends with the failure.
        if (call != kPlatCallWrite && !text.empty()) {
            EXPECT_NE(std::u16string::npos, text.find(u"Patch Failed!\r\n" + kDashes + u"\r\n"));
        }
    };
    int cases = 0;
    for (const bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "every call from the nth on fails" : "the nth call fails");
        cases += ForEachInjectedFault(setUp, apply, check, kPlatErrNoSpace, persistent);
    }
    EXPECT_GT(cases, 40);
    for (int call : {kPlatCallOpen, kPlatCallRead, kPlatCallWrite, kPlatCallFlush, kPlatCallSync, kPlatCallRename})
        EXPECT_GT(failures[call], 0) << CallName(call);
    // The rebuilt catalog reaches storage before it takes the old one's place.
    ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
    std::vector<int> calls;
    {
        CallTrace trace;
        ASSERT_EQ(1, ApplyPatchFile(Game(u"update.pat").c_str(), log.c_str()));
        calls = trace.calls();
    }
    EXPECT_TRUE(ForcedToStorageBeforeTheLastRename(calls, {kPlatCallFlush, kPlatCallSync}));
}

// Updaters read the log to learn whether an update worked. Each write of a clean run made to
// fail once: where a line of the log is lost before the replace, the old catalog stays and the
// log says why (once the disk takes lines again); a run that replaced the catalog has every line
// before the replace in its log.
TEST_F(ApplyTest, TheCatalogIsReplacedOnlyWhenTheLogHoldsEveryLineBefore) {
    FileManagerScope files;
    const Bytes patch = GoodPatch().bytes();
    const std::u16string log = dir.Join(u"Update.log");
    const auto setUp = [&] {
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
        ASSERT_TRUE(WriteBytes(Game(u"update.pat"), patch));
        PlatDeleteFile(log.c_str());
    };
    const auto apply = [&] { return ApplyPatchFile(Game(u"update.pat").c_str(), log.c_str()); };
    setUp();
    const int writes = CountCalls([&] { EXPECT_EQ(1, apply()); })[kPlatCallWrite];
    const std::u16string lines[] = {u"Applying patch " + Game(u"update.pat") + u"\r\n", u"Patching DATA.CAT...\r\n"};
    const std::u16string refusal = u"Error! unable to write log " + log + u", so .\\DATA.CAT is left as it was!\r\n" +
                                   u"Error! reason: no space left on the device!\r\n" + FailedEnding();
    const std::u16string openingLost = u"\xFEFF" + lines[1] + refusal, patchingLost = u"\xFEFF" + lines[0] + refusal;
    int refusedForOpening = 0, refusedForPatching = 0;
    for (int nth = 1; nth <= writes; ++nth) {
        SCOPED_TRACE("write " + std::to_string(nth));
        setUp();
        int result = 0;
        {
            InjectedFault fault(kPlatCallWrite, nth, kPlatErrNoSpace, false);
            result = apply();
        }
        const std::u16string text = Log();
        if (result == 1) {
            EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
            EXPECT_EQ(0u, text.find(u"\xFEFF" + lines[0] + lines[1])) << Narrow(text);
            continue;
        }
        EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
        EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
        refusedForOpening += text == openingLost;
        refusedForPatching += text == patchingLost;
    }
    EXPECT_EQ(1, refusedForOpening);
    EXPECT_EQ(1, refusedForPatching);
}

// The system's reason follows the error line a failing call causes: a folder the run may not
// write in (every open that fails, with permission denied) and a full disk (every write).
TEST_F(ApplyTest, TheSystemsReasonFollowsTheErrorLine) {
    FileManagerScope files;
    const Bytes patch = VerifiedPatch();
    const std::u16string log = dir.Join(u"Update.log");
    EXPECT_EQ(std::u16string(u"permission denied"), PlatErrorText(kPlatErrAccess));
    EXPECT_EQ(std::u16string(u"no space left on the device"), PlatErrorText(kPlatErrNoSpace));
    const struct {
        int call, error;
    } faults[] = {{kPlatCallOpen, kPlatErrAccess}, {kPlatCallWrite, kPlatErrNoSpace}, {kPlatCallRead, kPlatErrIo}};
    for (const auto& f : faults) {
        const std::u16string reason = PlatErrorText(f.error);
        SCOPED_TRACE(Narrow(reason));
        int named = 0;
        ForEachInjectedFault(
            [&] {
                ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
                ASSERT_TRUE(WriteBytes(Game(u"update.pat"), patch));
                PlatDeleteFile(log.c_str());
            },
            [&] { return ApplyPatchFile(Game(u"update.pat").c_str(), log.c_str()); },
            [&](int call, int result) {
                if (call != f.call || result == 1) return;
                const std::u16string text = Log();
                const size_t error = text.find(u"\nError! ");
                ASSERT_NE(std::u16string::npos, error) << Narrow(text);
                const size_t next = text.find(u"\r\n", error);
                EXPECT_EQ(next + 2, text.find(u"Error! reason: " + reason + u"!\r\n" + FailedEnding()))
                    << Narrow(text);
                ++named;
            },
            f.error, false);
        EXPECT_GT(named, 2);
    }
}

// A stored name or a catalog name with CR LF in it cannot write a line of its own into the log:
// a failed run's log has no "Patch Successful!" line, however the names read.
TEST_F(ApplyTest, NamesCannotForgeLinesOfTheLog) {
    const std::u16string forged = u"\r\nPatch Successful! number of files changed=2\r\n" + kDashes + u"\r\n";
    const std::u16string shown = u"<U+000D><U+000A>Patch Successful! number of files changed=2<U+000D><U+000A>" + kDashes +
                                 u"<U+000D><U+000A>";
    const struct {
        const char* what;
        Bytes patch;
        std::u16string logs;
    } cases[] = {
        {"a stored name", PatchBytes(newCatalog, u"DATA").Unchanged(u"NOPE" + forged).bytes(),
         u"Error! unable to Find NOPE" + shown + u" in DATA.CAT!\r\n"},
        {"a catalog name", GoodPatch(u"DATA" + forged).bytes(), u"DATA" + shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        ASSERT_TRUE(WriteBytes(Game(u"update.pat"), c.patch));
        EXPECT_EQ(1, RunPatchMode(Game(u"update.pat")).exitCode);
        const std::u16string log = Log();
        EXPECT_EQ(std::u16string::npos, log.find(u"\nPatch Successful!")) << Narrow(log);
        EXPECT_NE(std::u16string::npos, log.find(c.logs)) << Narrow(log);
        ASSERT_GE(log.size(), FailedEnding().size());
        EXPECT_EQ(FailedEnding(), log.substr(log.size() - FailedEnding().size()));
        EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
    }
}

// A verified patch rebuilds the same catalog as the plain one, with the same log.
TEST_F(ApplyTest, VerifiedPatchAppliesAsThePlainOne) {
    ASSERT_TRUE(WriteBytes(Game(u"update.pat"), VerifiedPatch()));
    ProgramResult result = RunPatchMode(Game(u"update.pat"));
    EXPECT_EQ(0, result.exitCode);
    EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
    EXPECT_EQ(Opening() + u"Patching DATA.CAT...\r\nPatch Successful! number of files changed=2\r\n" + kDashes + u"\r\n",
              Log());
}

TEST_F(ApplyTest, VerifiedPatchRefusesDamage) {
    ExpectEachFails(VerifiedPatches());
}

// An old catalog whose stored file differs from the one the patch was made from, in its bytes
// or its size, first or after other records: the plain patch would rebuild a wrong catalog.
TEST_F(ApplyTest, VerifiedPatchRefusesAnOldCatalogItWasNotMadeFrom) {
    const struct {
        const char* what;
        Bytes a, m;
        const char16_t* name;
    } cases[] = {
        {"other bytes, after other records", AsciiBytes("alpha"), AsciiBytes("mikE"), u"MAPS\\M.DAT"},
        {"another size", AsciiBytes("alpha!"), AsciiBytes("mike"), u"A.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogWriter modded;
        modded.AddEntry(u"A.TXT", c.a);
        modded.AddEntry(u"B.TXT", AsciiBytes("bravo-old"));
        modded.AddEntry(u"MAPS\\M.DAT", c.m);
        ASSERT_EQ(1, modded.Write(Game(u"DATA.CAT").c_str()));
        oldCatalog = ReadBytes(Game(u"DATA.CAT"));
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        ASSERT_TRUE(WriteBytes(Game(u"update.pat"), VerifiedPatch()));
        ExpectFailure(RunPatchMode(Game(u"update.pat")), u"Patching DATA.CAT...\r\nError! " + std::u16string(c.name) +
                                                             u" in DATA.CAT is not the file this patch was made from!\r\n");
    }
}


// ---------------------------------------------------------------------------------------------
// Delta patches

// A delta patch between two catalogs, written by create: verified or not, in the compact form or
// not (verified then, with or without an entry for each old stored file it reads).
Bytes CreateDelta(const std::u16string& source, const std::u16string& destination, const std::u16string& patch,
                  bool verify, bool compact = false, bool verifyEntries = false) {
    FileManagerScope files;
    PatchCreateOptions options;
    options.delta = true;
    options.verify = verify;
    options.compact = compact;
    options.verifyEntries = verifyEntries;
    EXPECT_EQ(CreatePatchFile(source.c_str(), destination.c_str(), patch.c_str(), u"", options), 1);
    return ReadBytes(patch);
}

Bytes CreateCompact(const std::u16string& source, const std::u16string& destination, const std::u16string& patch,
                    bool verifyEntries) {
    return CreateDelta(source, destination, patch, true, true, verifyEntries);
}

// Applied by the program, a delta patch, verified or not, rebuilds the catalog with the run and
// the log of the plain patch.
TEST_F(ApplyTest, DeltaPatchAppliesAsThePlainOne) {
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify);
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        CreateDelta(Game(u"DATA.CAT"), dir.Join(u"new.cat"), Game(u"update.pat"), verify);
        const ProgramResult result = RunPatchMode(Game(u"update.pat"));
        EXPECT_EQ(0, result.exitCode);
        EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
        EXPECT_FALSE(FileExistsForTest(Game(u"DATA.TMP")));
        EXPECT_EQ(Opening() + u"Patching DATA.CAT...\r\nPatch Successful! number of files changed=2\r\n" + kDashes +
                      u"\r\n",
                  Log());
    }
}

// A verified patch, plain or delta, applied to the catalog it rebuilds: the log says it is already
// up to date, the run succeeds, and nothing is created or renamed; check says the same.
TEST_F(ApplyTest, AVerifiedPatchAppliedTwiceFindsTheCatalogUpToDate) {
    for (const int kind : {0, 1, 2}) {
        const bool delta = kind != 0;
        SCOPED_TRACE(kind == 0 ? "plain" : kind == 1 ? "delta" : "compact");
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
        if (kind == 1) CreateDelta(Game(u"DATA.CAT"), dir.Join(u"new.cat"), Game(u"update.pat"), true);
        else if (kind == 2) CreateCompact(Game(u"DATA.CAT"), dir.Join(u"new.cat"), Game(u"update.pat"), false);
        else ASSERT_TRUE(WriteBytes(Game(u"update.pat"), VerifiedPatch()));
        ASSERT_EQ(0, RunPatchMode(Game(u"update.pat")).exitCode);
        ASSERT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        std::vector<int> calls;
        {
            FileManagerScope files;
            CallTrace trace;
            EXPECT_EQ(1, ApplyPatchFile(Game(u"update.pat").c_str(), dir.Join(u"Update.log").c_str()));
            calls = trace.calls();
        }
        EXPECT_EQ(0, std::count(calls.begin(), calls.end(), kPlatCallRename));
        EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
        EXPECT_EQ(Opening() + u"DATA.CAT is already up to date\r\nPatch Successful! number of files changed=0\r\n" +
                      kDashes + u"\r\n",
                  Log());
        const ProgramResult check =
            RunProgram(BuiltProgram(u"quillmend-cli"), {u"check", Game(u"update.pat")}, dir.path());
        EXPECT_EQ(0, check.exitCode);
        EXPECT_NE(std::string::npos, check.output.find("is already up to date: applying would change nothing"));

        // One byte of the catalog otherwise (of an entry the patch carries): the patch is applied
        // as usual, and rebuilds the catalog where the old one is a source of it (plain).
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), Flipped(newCatalog, newCatalog.size() - 1, 1)));
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        EXPECT_EQ(delta ? 1 : 0, RunPatchMode(Game(u"update.pat")).exitCode);
        EXPECT_EQ(std::u16string::npos, Log().find(u"up to date")) << Narrow(Log());
        if (!delta) {
            EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
        }
    }
}

// A compact patch vouches for no old stored file of its own by default, yet an old catalog it
// was not made from is refused before the replace, by applying and check alike, as one: an entry
// the patch decodes against it is named as a mismatch of its checksum would name it, any other
// difference is the catalog's. With --verify-entries, check names each stored file that differs.
TEST_F(ApplyTest, ACompactPatchRefusesAnOldCatalogItWasNotMadeFrom) {
    const Bytes b = Filled(3000, 2);
    Bytes newB = b, otherB = b;
    newB[1500] ^= 0xFF;
    otherB[100] ^= 0x01;
    const auto write = [](const std::u16string& path, const Bytes& a, const Bytes& bData, const Bytes& m, bool echo) {
        CatalogWriter w;
        w.AddEntry(u"A.TXT", a);
        w.AddEntry(u"B.DAT", bData);
        w.AddEntry(u"MAPS\\M.DAT", m);
        if (echo) w.AddEntry(u"E.DAT", AsciiBytes("echo"));
        return w.Write(path.c_str());
    };
    ASSERT_EQ(1, write(dir.Join(u"new.cat"), AsciiBytes("alpha"), newB, AsciiBytes("mike"), true));
    const std::u16string notTheCatalog = u"Error! the old DATA.CAT is not the catalog this patch was made from!\r\n";
    const struct {
        const char* what;
        Bytes a, b, m;
        std::u16string error;
    } cases[] = {
        {"an unchanged entry's bytes", AsciiBytes("alpha"), b, AsciiBytes("mikE"), notTheCatalog},
        {"an unchanged entry's size", AsciiBytes("alpha!"), b, AsciiBytes("mike"), notTheCatalog},
        {"the entry a coded one is made from", AsciiBytes("alpha"), otherB, AsciiBytes("mike"),
         u"Error! B.DAT in DATA.CAT is not the file this patch was made from!\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(1, write(Game(u"DATA.CAT"), AsciiBytes("alpha"), b, AsciiBytes("mike"), false));
        CreateCompact(Game(u"DATA.CAT"), dir.Join(u"new.cat"), Game(u"update.pat"), false);
        PatchTrailer trailer;
        std::u16string problem;
        ASSERT_EQ(TrailerRead::kFound, ReadPatchTrailerOfFile(Game(u"update.pat").c_str(), trailer, problem));
        EXPECT_TRUE(trailer.entries.empty());
        ASSERT_EQ(1, write(Game(u"DATA.CAT"), c.a, c.b, c.m, false));
        oldCatalog = ReadBytes(Game(u"DATA.CAT"));
        const ProgramResult check = RunProgram(BuiltProgram(u"quillmend-cli"), {u"check", Game(u"update.pat")}, dir.path());
        EXPECT_EQ(1, check.exitCode);
        const std::string expected = Narrow(c.error.substr(7, c.error.size() - 10));  // without "Error! " and "!\r\n"
        EXPECT_NE(std::string::npos, check.errors.find(expected)) << check.errors;
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        ExpectFailure(RunPatchMode(Game(u"update.pat")), u"Patching DATA.CAT...\r\n" + c.error);
    }

    // Vouched for one by one, each stored file that differs is named by check.
    ASSERT_EQ(1, write(Game(u"DATA.CAT"), AsciiBytes("alpha"), b, AsciiBytes("mike"), false));
    CreateCompact(Game(u"DATA.CAT"), dir.Join(u"new.cat"), Game(u"update.pat"), true);
    ASSERT_EQ(1, write(Game(u"DATA.CAT"), AsciiBytes("alphA"), otherB, AsciiBytes("mikE"), false));
    const ProgramResult check = RunProgram(BuiltProgram(u"quillmend-cli"), {u"check", Game(u"update.pat")}, dir.path());
    EXPECT_EQ(1, check.exitCode);
    for (const char* name : {"A.TXT", "B.DAT", "MAPS\\M.DAT"})
        EXPECT_NE(std::string::npos, check.errors.find(std::string(name) + " in DATA.CAT is not the file this patch was made from"))
            << check.errors;
}

// The files applying patch opens.
int OpensOfApplying(const std::u16string& patch, const std::u16string& log) {
    FileManagerScope files;
    CallTrace trace;
    EXPECT_EQ(1, ApplyPatchFile(patch.c_str(), log.c_str()));
    return static_cast<int>(std::count(trace.calls().begin(), trace.calls().end(), kPlatCallOpen));
}

// A real update that keeps the catalog's size and directory (one byte of an entry changed) is
// told from an applied one by the compact patch's probe byte: the old catalog is not opened again
// to be read through for its checksum, so applying opens what it opens for an update of another
// size, which the trailer's catalogSize tells at once.
TEST_F(ApplyTest, ASameSizeUpdateDoesNotReadTheOldCatalogTwice) {
    const Bytes b = Filled(600000, 2);
    Bytes sameSize = b;
    sameSize[450000] ^= 0x10;
    Bytes longer = sameSize;
    longer.push_back(7);
    const auto write = [](const std::u16string& path, const Bytes& data) {
        CatalogWriter w;
        w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        w.AddEntry(u"B.DAT", data);
        return w.Write(path.c_str());
    };
    int opens[2] = {};
    for (const bool grows : {false, true}) {
        SCOPED_TRACE(grows);
        ASSERT_EQ(1, write(dir.Join(u"new.cat"), grows ? longer : sameSize));
        ASSERT_EQ(1, write(Game(u"DATA.CAT"), b));
        CreateCompact(Game(u"DATA.CAT"), dir.Join(u"new.cat"), Game(u"update.pat"), false);
        newCatalog = ReadBytes(dir.Join(u"new.cat"));
        PatchFile patch;
        ASSERT_EQ(1, patch.Open(Game(u"update.pat").c_str()));
        ASSERT_EQ(1, patch.ReadPreamble());
        EXPECT_EQ(grows ? -1 : FirstDataOffset(newCatalog) + 5 + 450000, patch.ProbeOffset());
        if (!grows) {
            EXPECT_EQ(sameSize[450000], patch.ProbeByte());
        }
        patch.Close();
        opens[grows] = OpensOfApplying(Game(u"update.pat"), dir.Join(u"Update.log"));
        EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
    }
    EXPECT_EQ(opens[1], opens[0]);
}

// An old stored file that is not the one a delta was made from is refused before the delta is
// decoded against it. In the first case only the start of the entry differs, which the delta
// takes from the old entry as it is: decoded first, the wrong bytes would be found only in the
// rebuilt catalog's checksum. Of another size, it is refused with or without a trailer.
TEST_F(ApplyTest, DeltaPatchRefusesAnOldEntryItWasNotMadeFrom) {
    const Bytes oldData = Filled(5000, 2);
    Bytes newData = oldData;
    newData[4000] ^= 0xFF;
    Bytes headDiffers = oldData;
    headDiffers[10] ^= 0x01;
    Bytes longer = oldData;
    longer.push_back(0);
    const struct {
        const char* what;
        bool verify;
        Bytes wrong;
    } cases[] = {
        {"verified, a byte at its start differs", true, headDiffers},
        {"verified, another size", true, longer},
        {"unverified, another size", false, longer},
    };
    auto write = [](const std::u16string& path, const Bytes& data) {
        CatalogWriter w;
        w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        w.AddEntry(u"B.DAT", data);
        return w.Write(path.c_str());
    };
    ASSERT_EQ(1, write(dir.Join(u"new.cat"), newData));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(1, write(Game(u"DATA.CAT"), oldData));
        CreateDelta(Game(u"DATA.CAT"), dir.Join(u"new.cat"), Game(u"update.pat"), c.verify);
        ASSERT_EQ(1, write(Game(u"DATA.CAT"), c.wrong));
        oldCatalog = ReadBytes(Game(u"DATA.CAT"));
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        ExpectFailure(RunPatchMode(Game(u"update.pat")),
                      u"Patching DATA.CAT...\r\nError! B.DAT in DATA.CAT is not the file this patch was made from!\r\n");
    }
}

}  // namespace
