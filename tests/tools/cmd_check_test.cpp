// check, end to end: what applying would do, or why it would fail, with nothing written.
#include <map>

#include "json_parser.h"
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
    EXPECT_EQ("quillmend-cli: game/update.pat: applying would fail: unable to Find MAPS\\M.DAT in DATA.CAT\n",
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
    EXPECT_EQ("quillmend-cli: game/update.pat: applying would fail: A.TXT in DATA.CAT is not the file this patch was "
              "made from\n"
              "quillmend-cli: game/update.pat: applying would fail: MAPS\\M.DAT in DATA.CAT is not the file this "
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
    EXPECT_EQ("quillmend-cli: game/cut.pat: applying would fail: the verification trailer of game/cut.pat is cut "
              "short\n", result.errors);
    Bytes damaged = ReadBytes(At(u"game\\update.pat"));
    damaged[600] ^= 1;
    Put(u"game\\damaged.pat", damaged);
    result = Cli({u"check", u"game/damaged.pat", u"game/DATA.CAT"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/damaged.pat: applying would fail: game/damaged.pat is damaged: its bytes do not "
              "match its verification trailer\n",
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
         "quillmend-cli: elsewhere/update.pat: applying would fail: catalog elsewhere/DATA.CAT not found\n"},
        {{u"game/update.pat", u"junk.cat"},
         "quillmend-cli: game/update.pat: applying would fail: unable to open catalog junk.cat: not a catalog, or its "
         "directory is damaged\n"},
        {{u"cut.pat", u"game/DATA.CAT"},
         "quillmend-cli: cut.pat: applying would fail: unable to Read MAPS\\M.DAT from cut.pat\n"},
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
    EXPECT_EQ("quillmend-cli: game/self.pat: applying would fail: catalog game/DATA.TMP would be its own temp file\n",
              self.errors);
}

TEST_F(CliCheckTest, CatalogNamesApplyingRefusesAreRefused) {
    CreatePatch();
    Put(u"game\\sub\\DATA.CAT", oldBytes);
    Put(u"game\\sub.pat", PatchBytes(newBytes, u"sub\\DATA").Patch32(12, 0).bytes());
    ProgramResult result = Cli({u"check", u"game/sub.pat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/sub.pat: applying would fail: invalid catalog name sub\\DATA in game/sub.pat\n",
              result.errors);
    EXPECT_EQ("", result.output);
}

// With --json the verdict is one document on stdout, for either outcome; stderr says the same as
// without it.
TEST_F(CliCheckTest, JsonVerdictForEitherOutcome) {
    CreatePatch();
    const auto before = Listing();
    ProgramResult result = Cli({u"check", u"game/update.pat", u"--json"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ("", result.errors);
    JsonValue doc;
    ASSERT_TRUE(ParseJsonOutput(result.output, doc));
    EXPECT_EQ(u"game/update.pat", doc[u"patch"].text);
    EXPECT_EQ(JsonValue::Kind::kBool, doc[u"wouldApply"].kind);
    EXPECT_TRUE(doc[u"wouldApply"].boolean);
    EXPECT_EQ(u"game/DATA.CAT", doc[u"catalog"].text);
    EXPECT_EQ(u"DATA.CAT", doc[u"catalogFile"].text);
    ExpectJsonNumbers(doc, {{u"fileCount", 5},
                            {u"copied", 2},
                            {u"carried", 2},
                            {u"carriedBytes", 14},
                            {u"shared", 1},
                            {u"rebuiltSize", static_cast<double>(newBytes.size())},
                            {u"destinationSize", static_cast<double>(newBytes.size())},
                            {u"vouchedEntries", 2}});
    EXPECT_TRUE(doc[u"verified"].boolean);
    EXPECT_EQ(JsonValue::Kind::kArray, doc[u"problems"].kind);
    EXPECT_TRUE(doc[u"problems"].items.empty());
    EXPECT_EQ(before, Listing());

    // Every missing entry, then the verdict's reason.
    CatalogWriter other;
    other.AddEntry(u"X.TXT", AsciiBytes("x-ray"));
    WriteCatalog(other, u"other.cat");
    result = Cli({u"check", u"--json", u"game/update.pat", u"other.cat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: game/update.pat: applying would fail: unable to Find A.TXT in DATA.CAT\n"
              "quillmend-cli: game/update.pat: applying would fail: unable to Find MAPS\\M.DAT in DATA.CAT\n",
              result.errors);
    JsonValue failed;
    ASSERT_TRUE(ParseJsonOutput(result.output, failed));
    EXPECT_FALSE(failed[u"wouldApply"].boolean);
    EXPECT_EQ(JsonValue::Kind::kBool, failed[u"wouldApply"].kind);
    const std::vector<JsonValue>& problems = failed[u"problems"].items;
    ASSERT_EQ(2u, problems.size());
    EXPECT_EQ(0, problems[0][u"record"].number);
    EXPECT_EQ(u"A.TXT", problems[0][u"name"].text);
    EXPECT_EQ(3, problems[1][u"record"].number);
    EXPECT_EQ(u"MAPS\\M.DAT", problems[1][u"name"].text);
    EXPECT_EQ(u"unable to Find MAPS\\M.DAT in DATA.CAT", problems[1][u"reason"].text);
    for (const JsonValue& p : problems) EXPECT_EQ(u"game/update.pat", p[u"file"].text);

    // A stored file the verified patch was not made from is a problem of its record.
    CatalogWriter modded;
    modded.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    modded.AddEntry(u"MAPS\\M.DAT", AsciiBytes("MIKE"));
    WriteCatalog(modded, u"modded.cat");
    result = Cli({u"check", u"--json", u"game/update.pat", u"modded.cat"});
    EXPECT_EQ(1, result.exitCode);
    JsonValue differs;
    ASSERT_TRUE(ParseJsonOutput(result.output, differs));
    EXPECT_FALSE(differs[u"wouldApply"].boolean);
    const std::vector<JsonValue>& found = differs[u"problems"].items;
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(3, found[0][u"record"].number);
    EXPECT_EQ(u"MAPS\\M.DAT", found[0][u"name"].text);
    EXPECT_EQ(u"MAPS\\M.DAT in DATA.CAT is not the file this patch was made from", found[0][u"reason"].text);

    // A failure before any lookup: one problem, naming the file it is about.
    result = Cli({u"check", u"nope.pat", u"--json"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: nope.pat: no such file\n", result.errors);
    JsonValue missing;
    ASSERT_TRUE(ParseJsonOutput(result.output, missing));
    EXPECT_FALSE(missing[u"wouldApply"].boolean);
    ASSERT_EQ(1u, missing[u"problems"].items.size());
    EXPECT_EQ(u"nope.pat", missing[u"problems"].items[0][u"file"].text);
    EXPECT_EQ(u"no such file", missing[u"problems"].items[0][u"reason"].text);
}

}  // namespace

namespace {

// A delta patch is checked as applying checks it: each delta decoded against the old catalog, the
// old entry it is coded against vouched for by the trailer (--verify-entries) like every stored
// file an unchanged record copies, and every entry by its own checksum, since it may take bytes
// from anywhere in the old catalog.
TEST_F(CliCheckTest, ChecksADeltaPatchAndEveryOldEntryItIsCodedAgainst) {
    ProgramResult result =
        Cli({u"create", u"game/DATA.CAT", u"new.cat", u"game/update.pat", u"--delta", u"--verify-entries"});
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
    modded.AddEntry(u"GONE.TXT", AsciiBytes("removed"));
    modded.AddEntry(u"MAPS\\M.DAT", AsciiBytes("mike"));
    WriteCatalog(modded, u"modded.cat");
    result = Cli({u"check", u"game/update.pat", u"modded.cat"});
    EXPECT_EQ(1, result.exitCode);
    // Only B.TXT: the entry after it, coded by name, is decoded as it should be.
    EXPECT_EQ("quillmend-cli: game/update.pat: applying would fail: B.TXT in DATA.CAT is not the file this patch was "
              "made from\n",
              result.errors);
    EXPECT_EQ("", result.output);
}

}  // namespace
