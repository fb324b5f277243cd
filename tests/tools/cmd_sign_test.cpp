// keygen, verify and the signing options of create, info, check and apply, end to end.
#include <algorithm>
#include <cctype>

#include "json_parser.h"
#include "patch/patch_signature.h"
#include "patch_pair.h"

namespace {

// A secret key file of the fixed seed 0x20, 0x21, ..., 0x3F, as keygen writes one.
std::string FixedSecretKeyFile() {
    unsigned char seed[kKeySeedSize];
    // Counts up from 0x20, so each byte differs and a seed read in the wrong order would give
    // another key.
    for (int i = 0; i < kKeySeedSize; ++i) seed[i] = static_cast<unsigned char>(0x20 + i);
    SecretKey key;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(1, key.FromSeed(seed));
    return EncodeSecretKeyFile(key);
}

// The last line of a key file's text: "seed: ..." or "key: ...", without the line end.
std::string ValueOf(const std::string& keyFile) {
    // Searches from the end because earlier lines of a key file contain ": " as well. The text
    // must contain it at least once, or the position would be npos.
    const size_t colon = keyFile.rfind(": ");
    // Skips the colon and the space. The loop below then drops the line end, be it LF or CR LF, so
    // "seed: 0A1B" with CR LF gives "0A1B".
    std::string value = keyFile.substr(colon + 2);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

std::string Lower(std::string text) {
    // The character goes in as unsigned char because tolower is undefined for negative values,
    // which a plain char can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Copies by range, so zero bytes are kept and binary files can be searched like text.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Adds key handling to the catalog pair of PatchPairTest. The key files lie at the top of the test
// folder, and the signed patch lies beside the old catalog in game.
class CliSignTest : public PatchPairTest {
protected:
    ProgramResult Keygen(const std::u16string& secret, const std::u16string& publicFile) {
        return Cli({u"keygen", secret, publicFile});
    }

    // Creates game\update.pat signed with the secret key file.
    void CreateSigned(const std::u16string& secret, std::vector<std::u16string> extra = {}) {
        // --force lets a test call this again over an earlier patch. The ASSERT below leaves just
        // this helper, so a calling test goes on after a failure, though it is marked as failed.
        std::vector<std::u16string> args = {u"create", u"game/DATA.CAT", u"new.cat", u"game/update.pat", u"--sign", secret,
                                            u"--force"};
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramResult result = Cli(args);
        ASSERT_EQ(0, result.exitCode) << result.errors;
    }
};

TEST_F(CliSignTest, KeygenMakesAPairAndNeverOverwrites) {
    ProgramResult result = Keygen(u"me.key", u"me.pub");
    ASSERT_EQ(0, result.exitCode) << result.errors;
    PublicKey pub;
    std::u16string problem;
    ASSERT_EQ(1, ReadPublicKeyFile(At(u"me.pub").c_str(), pub, problem)) << Narrow(problem);
    SecretKey secret;
    ASSERT_EQ(1, ReadSecretKeyFile(At(u"me.key").c_str(), secret, problem)) << Narrow(problem);
    // Shows that the two files belong together: the id derived from the secret key is the one in
    // the public file.
    EXPECT_TRUE(secret.Public().id == pub.id);
    EXPECT_EQ("key " + Narrow(KeyIdText(pub.id)) + ": secret key in me.key (keep it to yourself), public key in me.pub\n",
              result.output);

    // Kept before the refused runs, to prove afterwards that neither file was touched.
    const Bytes secretBytes = ReadBytes(At(u"me.key")), publicBytes = ReadBytes(At(u"me.pub"));
    // Each case has to fail as a whole. With one file taken, the other must not be written either,
    // or half of a pair would remain. The last case uses a fresh name, so what is refused there is
    // the same path given twice.
    const struct {
        const char* what;
        std::u16string secret, publicFile;
    } refused[] = {
        {"both exist", u"me.key", u"me.pub"},
        {"the secret one exists", u"me.key", u"new.pub"},
        {"the public one exists", u"new.key", u"me.pub"},
        {"one file for both", u"same.key", u"same.key"},
    };
    for (const auto& c : refused) {
        result = Keygen(c.secret, c.publicFile);
        EXPECT_EQ(1, result.exitCode) << c.what;
        EXPECT_TRUE(Contains(result.errors, "quillmend-cli: ")) << c.what;
    }
    EXPECT_EQ(secretBytes, ReadBytes(At(u"me.key")));
    EXPECT_EQ(publicBytes, ReadBytes(At(u"me.pub")));
    EXPECT_FALSE(FileExistsForTest(At(u"new.pub")));
    EXPECT_FALSE(FileExistsForTest(At(u"new.key")));
    EXPECT_FALSE(FileExistsForTest(At(u"same.key")));
}

// The CLI signs with the same bytes on every target: the fixed key's block for this pair's patch.
TEST_F(CliSignTest, CreateSignsWithTheSameBytesEverywhere) {
    Put(u"fixed.key", AsciiBytes(FixedSecretKeyFile()));
    for (const bool delta : {false, true}) {
        SCOPED_TRACE(delta ? "delta" : "plain");
        // Removes the patch of the previous round, so the one read below was made in this round.
        PlatDeleteFile(At(u"game\\update.pat").c_str());
        CreateSigned(u"fixed.key", delta ? std::vector<std::u16string>{u"--delta"} : std::vector<std::u16string>{});
        const Bytes patch = ReadBytes(At(u"game\\update.pat"));
        // Makes sure that patch.end() - 96 below stays within the patch.
        ASSERT_GT(patch.size(), 96u);
        // The same patch unsigned, for its size and bytes.
        std::vector<std::u16string> args = {u"create", u"game/DATA.CAT", u"new.cat", u"plain.pat", u"--force"};
        if (delta) args.push_back(u"--delta");
        ASSERT_EQ(0, Cli(args).exitCode);
        const Bytes unsignedPatch = ReadBytes(At(u"plain.pat"));
        // Signing adds 96 bytes and must leave what precedes them alone. Sizes are compared first,
        // which also keeps the range of std::equal inside both files. It relies on create giving
        // the same bytes in both runs.
        ASSERT_EQ(unsignedPatch.size() + 96, patch.size());
        EXPECT_TRUE(std::equal(unsignedPatch.begin(), unsignedPatch.end(), patch.begin()));
        SecretKey key;
        std::u16string problem;
        ASSERT_EQ(1, ReadSecretKeyFile(At(u"fixed.key").c_str(), key, problem));
        SignatureBlock block;
        // The signature covers the whole unsigned patch, including its verification trailer.
        // Comparing the encoded block works because signing the same bytes with the same key gives
        // the same block.
        ASSERT_EQ(1, SignBytes(unsignedPatch.data(), unsignedPatch.size(), key, block));
        Bytes expected(96);
        EncodeSignatureBlock(block, expected.data());
        EXPECT_EQ(expected, Bytes(patch.end() - 96, patch.end()));

        ProgramResult result = Cli({u"info", u"game/update.pat"});
        ASSERT_EQ(0, result.exitCode) << result.errors;
        EXPECT_TRUE(Contains(result.output, "Signed:            yes, by key " + Narrow(KeyIdText(key.Public().id)) +
                                                " (a block of 96 bytes)\n"));
        // The signature block now ends the file, so the trailer has to be found ahead of it.
        EXPECT_TRUE(Contains(result.output, "Verified:          yes, by a trailer of "));
        JsonValue doc;
        result = Cli({u"info", u"game/update.pat", u"--json"});
        ASSERT_TRUE(ParseJsonOutput(result.output, doc));
        EXPECT_TRUE(doc[u"signed"].boolean);
        EXPECT_EQ(KeyIdText(key.Public().id), doc[u"keyId"].text);
        result = Cli({u"info", u"plain.pat", u"--json"});
        JsonValue plainDoc;
        ASSERT_TRUE(ParseJsonOutput(result.output, plainDoc));
        // For an unsigned patch "signed" is written as false, while "keyId" reads as kNull.
        EXPECT_EQ(JsonValue::Kind::kBool, plainDoc[u"signed"].kind);
        EXPECT_FALSE(plainDoc[u"signed"].boolean);
        EXPECT_EQ(JsonValue::Kind::kNull, plainDoc[u"keyId"].kind);
    }
}

TEST_F(CliSignTest, CreateWithAKeyThatCannotBeUsedWritesNoPatch) {
    // The first line is that of a secret key file, but id and seed have one byte each. The content
    // has to be rejected, unlike missing.key, which cannot be read at all.
    Put(u"bad.key", AsciiBytes("Quillmend secret key\nid: 00\nseed: 00\n"));
    for (const std::u16string key : {u"bad.key", u"missing.key"}) {
        ProgramResult result = Cli({u"create", u"game/DATA.CAT", u"new.cat", u"game/update.pat", u"--sign", key});
        EXPECT_EQ(1, result.exitCode) << Narrow(key);
        EXPECT_TRUE(Contains(result.errors, "quillmend-cli: " + Narrow(key) + ": ")) << result.errors;
        // The failure must come before the output is created, so no unsigned patch is left under
        // the requested name.
        EXPECT_FALSE(FileExistsForTest(At(u"game\\update.pat")));
    }
}

// verify, check --key and apply --key agree: 0 when a given key signed the patch and the
// signature holds, 1 with the reason otherwise.
TEST_F(CliSignTest, VerifyCheckAndApplySayWhetherTheSignatureHolds) {
    ASSERT_EQ(0, Keygen(u"me.key", u"me.pub").exitCode);
    ASSERT_EQ(0, Keygen(u"other.key", u"other.pub").exitCode);
    CreateSigned(u"me.key");
    // The name already exists when create runs, so --force is needed on the next line.
    Put(u"game\\unsigned.pat", {});
    ASSERT_EQ(0, Cli({u"create", u"game/DATA.CAT", u"new.cat", u"game/unsigned.pat", u"--force"}).exitCode);
    Bytes damaged = ReadBytes(At(u"game\\update.pat"));
    // Changes one bit ahead of the signature block. The block still names its key, which is why
    // the expected reason can give the id and say that the signature does not hold.
    damaged[600] ^= 1;
    Put(u"game\\damaged.pat", damaged);
    PublicKey me, other;
    std::u16string problem;
    ASSERT_EQ(1, ReadPublicKeyFile(At(u"me.pub").c_str(), me, problem));
    ASSERT_EQ(1, ReadPublicKeyFile(At(u"other.pub").c_str(), other, problem));
    const std::string meId = Narrow(KeyIdText(me.id));

    // Each case runs through verify, check and apply with the same keys. One matching key among
    // several is enough, and its place in the list does not matter: in the second case it comes
    // last.
    const struct {
        const char* what;
        std::u16string patch;
        std::vector<std::u16string> keys;
        std::string reason;  // empty: the signature holds
    } cases[] = {
        {"signed by the key", u"game/update.pat", {u"me.pub"}, ""},
        {"signed by one of two keys", u"game/update.pat", {u"other.pub", u"me.pub"}, ""},
        {"signed by another key", u"game/update.pat", {u"other.pub"},
         "the patch is signed by key " + meId + ", which is not trusted"},
        {"unsigned", u"game/unsigned.pat", {u"me.pub"}, "the patch is not signed"},
        {"damaged", u"game/damaged.pat", {u"me.pub"}, "the signature of the patch by key " + meId + " does not hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::u16string> keyArgs;
        // Every key file gets a --key of its own.
        for (const std::u16string& key : c.keys) keyArgs.insert(keyArgs.end(), {u"--key", key});
        // Takes the arguments by value and appends the keys to that copy, so the three commands
        // cannot end up with different keys.
        auto run = [&](std::vector<std::u16string> args) {
            args.insert(args.end(), keyArgs.begin(), keyArgs.end());
            return Cli(args);
        };
        const int expected = c.reason.empty() ? 0 : 1;
        const std::string shown = Narrow(c.patch);

        ProgramResult result = run({u"verify", c.patch});
        EXPECT_EQ(expected, result.exitCode);
        if (c.reason.empty()) {
            EXPECT_EQ(shown + ": signed by key " + meId + "; the signature holds\n", result.output);
        } else {
            EXPECT_EQ("quillmend-cli: " + shown + ": " + c.reason + "\n", result.errors);
        }

        result = run({u"verify", c.patch, u"--json"});
        EXPECT_EQ(expected, result.exitCode);
        JsonValue doc;
        // verify prints its document even when it exits with 1, unlike info, whose output stays
        // empty on an error.
        ASSERT_TRUE(ParseJsonOutput(result.output, doc));
        EXPECT_EQ(c.reason.empty(), doc[u"holds"].boolean);
        // An empty reason goes with holds being true, so this comparison serves both outcomes.
        EXPECT_EQ(U16(c.reason), doc[u"reason"].text);

        result = run({u"check", c.patch});
        EXPECT_EQ(expected, result.exitCode);
        if (!c.reason.empty()) {
            EXPECT_TRUE(Contains(result.errors, "applying would fail: " + c.reason));
        }

        // An earlier case may have rebuilt the catalog, so the old one is put back before
        // applying. The reset comes after check, so in the second case check runs on the catalog
        // the first apply rebuilt and still has to succeed.
        Put(u"game\\DATA.CAT", oldBytes);
        result = run({u"apply", c.patch});
        EXPECT_EQ(expected, result.exitCode);
        // A patch refused for its signature must leave the old catalog as it was, and an accepted
        // one must give the new catalog exactly.
        EXPECT_EQ(c.reason.empty() ? newBytes : oldBytes, ReadBytes(At(u"game\\DATA.CAT")));
    }

    // verify needs a key; a key file that is none is named.
    EXPECT_EQ(2, Cli({u"verify", u"game/update.pat"}).exitCode);
    // The exit code is 1 and not 2: a key was given, but its file is of the wrong kind. Passing
    // the secret file by mistake must yield the reason alone, not its content.
    ProgramResult result = Cli({u"verify", u"game/update.pat", u"--key", u"me.key"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: me.key: not a usable public key file: it is not a Quillmend public key file\n",
              result.errors);
}

// The secret key appears in no output, no log and no file but its own, in any form.
TEST_F(CliSignTest, TheSecretKeyIsNeverShown) {
    std::string everything;
    // Gathers both output streams of every run, failed ones included, since an error message could
    // quote a key file. Later checks search this one text.
    auto run = [&](const std::vector<std::u16string>& args) {
        const ProgramResult result = Cli(args);
        everything += result.output + result.errors;
        return result.exitCode;
    };
    ASSERT_EQ(0, run({u"keygen", u"me.key", u"me.pub"}));
    const std::string seed = ValueOf(Text(ReadBytes(At(u"me.key"))));
    // 64 digits stand for 32 bytes. An empty or short value would make the searches below
    // meaningless, so the test stops here.
    ASSERT_EQ(64u, seed.size());
    Bytes rawSeed;
    // Turns each pair of digits into one byte, for example "1F" into 0x1F. The even length checked
    // above leaves no odd digit over.
    for (size_t i = 0; i < seed.size(); i += 2) rawSeed.push_back(static_cast<unsigned char>(std::stoi(seed.substr(i, 2), nullptr, 16)));

    EXPECT_EQ(0, run({u"create", u"game/DATA.CAT", u"new.cat", u"game/update.pat", u"--sign", u"me.key", u"--diff", u"d.lst"}));
    EXPECT_EQ(0, run({u"info", u"game/update.pat"}));
    EXPECT_EQ(0, run({u"info", u"game/update.pat", u"--json"}));
    EXPECT_EQ(0, run({u"verify", u"game/update.pat", u"--key", u"me.pub", u"--json"}));
    EXPECT_EQ(0, run({u"check", u"game/update.pat", u"--key", u"me.pub"}));
    // The two runs that mix up the key files are the likeliest to show key text in an error, so
    // their output is collected like the rest.
    EXPECT_EQ(1, run({u"verify", u"game/update.pat", u"--key", u"me.key"}));  // the secret file given as a public one
    EXPECT_EQ(1, run({u"create", u"game/DATA.CAT", u"new.cat", u"x.pat", u"--sign", u"me.pub"}));
    EXPECT_EQ(0, run({u"apply", u"game/update.pat", u"--key", u"me.pub", u"--log", u"update.log"}));
    EXPECT_EQ(1, run({u"keygen", u"me.key", u"again.pub"}));

    std::vector<std::pair<std::string, std::string>> places = {{"the output", everything}};
    // Listed after all commands have run, so files written by any of them at the top of the folder
    // are searched. The files in game are added by name, with their folder.
    std::vector<std::u16string> files = FileNamesIn(dir.path());
    for (const char16_t* name : {u"game\\update.pat", u"game\\update.out", u"game\\DATA.CAT"}) files.push_back(name);
    // The secret file is left out because it is the one place where the seed belongs.
    for (const std::u16string& name : files)
        if (name != u"me.key") places.emplace_back(Narrow(name), Text(ReadBytes(At(name))));
    ASSERT_GE(places.size(), 7u);  // the output, me.pub, d.lst, update.log, new.cat and game's files
    for (const auto& [where, text] : places) {
        // Hexadecimal in either case, UTF-16 text of it, and the raw bytes.
        const std::string utf16 = Text(Utf16Bytes(U16(seed)));
        // The first 16 digits alone are searched for as well, which catches a key shown in
        // shortened form. Every form is looked for in every place, binary files included.
        for (const std::string& form : {seed, Lower(seed), utf16, Text(rawSeed), seed.substr(0, 16)})
            EXPECT_EQ(std::string::npos, text.find(form)) << "the secret key in " << where;
    }
}

}  // namespace
