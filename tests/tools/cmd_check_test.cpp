// check, end to end: what applying would do, or why it would fail, with nothing written.
#include <map>

#include "patch/patch_bytes.h"
#include "patch_pair.h"

namespace {

class CliCheckTest : public PatchPairTest {
protected:
    // Names and sizes of the files in the folder and in game\, to see that nothing was written.
    std::map<std::u16string, int64_t> Listing() {
        std::map<std::u16string, int64_t> out;
        for (const std::u16string& folder : std::vector<std::u16string>{dir.path(), At(u"game")}) {
            void* listing = PlatDirOpen((folder + u"\\*").c_str());
            PlatDirEntry entry;
            while (listing && PlatDirNext(listing, &entry)) out[folder + u"\\" + entry.name] = entry.size;
            PlatDirClose(listing);
        }
        return out;
    }
};

TEST_F(CliCheckTest, SaysWhatApplyingWouldDo) {
    CreatePatch();
    const auto before = Listing();
    ProgramResult result = Cli({u"check", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ("game/update.pat: applying would rebuild DATA.CAT from game/DATA.CAT: 5 entries, 2 copied from the "
              "old catalog, 2 carried by the patch (14 bytes), 1 shared; " +
                  std::to_string(newBytes.size()) + " bytes\n"
                  "game/update.pat: verified: the 2 stored files it copies are the ones it was made from, and it "
                  "rebuilds the catalog it was made for\n",
              result.output);
    EXPECT_EQ("", result.errors);
    EXPECT_EQ(before, Listing());
    EXPECT_EQ(oldBytes, ReadBytes(At(u"game\\DATA.CAT")));
}

TEST_F(CliCheckTest, NamesEveryEntryTheOldCatalogLacks) {
    CreatePatch();
    CatalogWriter other;
    other.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    WriteCatalog(other, u"other.cat");
    ProgramResult result = Cli({u"check", u"game/update.pat", u"other.cat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/update.pat: record 3: MAPS\\M.DAT not in DATA.CAT\n"
              "quillmend-cli: game/update.pat: applying would fail: 1 of 2 unchanged entries cannot be copied from "
              "other.cat\n",
              result.errors);
    EXPECT_EQ("", result.output);
}

// Every stored file that is not the one the patch was made from is named, and nothing is written.
TEST_F(CliCheckTest, NamesEveryStoredFileTheVerifiedPatchWasNotMadeFrom) {
    CreatePatch();
    CatalogWriter modded;  // A.TXT of another size, MAPS\M.DAT with other bytes
    modded.AddEntry(u"A.TXT", AsciiBytes("alpha!"));
    modded.AddEntry(u"B.TXT", AsciiBytes("bravo-old"));
    modded.AddEntry(u"MAPS\\M.DAT", AsciiBytes("MIKE"));
    WriteCatalog(modded, u"modded.cat");
    const auto before = Listing();
    ProgramResult result = Cli({u"check", u"game/update.pat", u"modded.cat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/update.pat: record 0: A.TXT in DATA.CAT is not the file this patch was made from\n"
              "quillmend-cli: game/update.pat: record 3: MAPS\\M.DAT in DATA.CAT is not the file this patch was made "
              "from\n"
              "quillmend-cli: game/update.pat: applying would fail: 2 of 2 unchanged entries are not the files this "
              "patch was made from\n",
              result.errors);
    EXPECT_EQ("", result.output);
    EXPECT_EQ(before, Listing());

    // The trailer cut short, or the patch's bytes damaged.
    Bytes cut = ReadBytes(At(u"game\\update.pat"));
    cut.resize(cut.size() - 30);
    Put(u"game\\cut.pat", cut);
    result = Cli({u"check", u"game/cut.pat", u"game/DATA.CAT"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/cut.pat: applying would fail: its verification trailer is cut short\n", result.errors);
    Bytes damaged = ReadBytes(At(u"game\\update.pat"));
    damaged[600] ^= 1;
    Put(u"game\\damaged.pat", damaged);
    result = Cli({u"check", u"game/damaged.pat", u"game/DATA.CAT"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/damaged.pat: applying would fail: its bytes do not match its verification trailer\n",
              result.errors);
}

TEST_F(CliCheckTest, FailuresBeforeTheLookups) {
    CreatePatch();
    Put(u"elsewhere\\update.pat", ReadBytes(At(u"game\\update.pat")));
    // A plain patch cut short inside its last record.
    ASSERT_EQ(0, Cli({u"create", u"game/DATA.CAT", u"new.cat", u"plain.pat", u"--no-verify"}).exitCode);
    Bytes cut = ReadBytes(At(u"plain.pat"));
    cut.resize(cut.size() - 1);
    Put(u"cut.pat", cut);
    Put(u"junk.cat", AsciiBytes("junk"));
    const struct {
        std::vector<std::u16string> args;
        std::string message;
    } cases[] = {
        {{u"elsewhere/update.pat"},
         "quillmend-cli: elsewhere/DATA.CAT: applying would fail: the old catalog is not there\n"},
        {{u"game/update.pat", u"junk.cat"},
         "quillmend-cli: junk.cat: applying would fail: the old catalog does not open as a catalog\n"},
        {{u"cut.pat", u"game/DATA.CAT"},
         "quillmend-cli: cut.pat: applying would fail: record 4 at byte " + std::to_string(cut.size() - 11) +
             ": data of 4 bytes, but 3 bytes are left\n"},
        {{u"PatchBytesName.pat"}, "quillmend-cli: PatchBytesName.pat: no such file\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> args = {u"check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult result = Cli(args);
        EXPECT_EQ(1, result.exitCode) << c.message;
        EXPECT_EQ(c.message, result.errors);
    }
    // A patch that names its own temporary file as the catalog cannot be applied.
    Put(u"game\\self.pat", PatchBytes(newBytes, u"DATA.TMP").Patch32(12, 0).bytes());
    ProgramResult self = Cli({u"check", u"game/self.pat"});
    EXPECT_EQ(1, self.exitCode);
    EXPECT_EQ("quillmend-cli: game/self.pat: applying would fail: DATA.TMP would be its own temporary file\n",
              self.errors);
}

TEST_F(CliCheckTest, CatalogNamesApplyingRefusesAreRefused) {
    CreatePatch();
    Put(u"game\\sub\\DATA.CAT", oldBytes);
    Put(u"game\\sub.pat", PatchBytes(newBytes, u"sub\\DATA").Patch32(12, 0).bytes());
    ProgramResult result = Cli({u"check", u"game/sub.pat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/sub.pat: applying would fail: the catalog name sub\\DATA is not a file in the "
              "patch's folder\n",
              result.errors);
    EXPECT_EQ("", result.output);
}

}  // namespace

namespace {

// A delta patch is checked as applying checks it: each delta decoded against its old entry, which
// the trailer vouches for like every stored file an unchanged record copies.
TEST_F(CliCheckTest, ChecksADeltaPatchAndEveryOldEntryItIsCodedAgainst) {
    ProgramResult result = Cli({u"create", u"game/DATA.CAT", u"new.cat", u"game/update.pat", u"--delta"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    result = Cli({u"check", u"game/update.pat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ("game/update.pat: applying would rebuild DATA.CAT from game/DATA.CAT: 5 entries, 2 copied from the "
              "old catalog, 2 carried by the patch (14 bytes), 1 shared; " +
                  std::to_string(newBytes.size()) + " bytes\n"
                  "game/update.pat: verified: the 3 stored files it copies or is coded against are the ones it was "
                  "made from, and it rebuilds the catalog it was made for\n",
              result.output);

    CatalogWriter modded;  // B.TXT, which the delta is coded against, with other bytes
    modded.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    modded.AddEntry(u"B.TXT", AsciiBytes("bravo-OLD"));
    modded.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mike"));
    WriteCatalog(modded, u"modded.cat");
    result = Cli({u"check", u"game/update.pat", u"modded.cat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/update.pat: record 1: B.TXT in DATA.CAT is not the file this patch was made from\n"
              "quillmend-cli: game/update.pat: applying would fail: 1 of 3 unchanged entries are not the files this "
              "patch was made from\n",
              result.errors);
    EXPECT_EQ("", result.output);
}

}  // namespace
