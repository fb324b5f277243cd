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
                  std::to_string(newBytes.size()) + " bytes\n",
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

TEST_F(CliCheckTest, FailuresBeforeTheLookups) {
    CreatePatch();
    Put(u"elsewhere\\update.pat", ReadBytes(At(u"game\\update.pat")));
    Bytes cut = ReadBytes(At(u"game\\update.pat"));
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
