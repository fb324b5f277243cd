// Applying signed patches with trusted keys, end to end: the real program, in patch mode with
// the keys in its ".\Quillmend.ini", and in option-file mode.
//
// Layout of each test's folder: start\ is where the program starts (its "..\Update.log" is the
// folder's Update.log, its ".\Quillmend.ini" start\Quillmend.ini), game\ holds the old catalog
// and the patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "patch/patch_signature.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace {

const std::u16string kDashes(70, u'-');

std::u16string DecodeUtf16(const Bytes& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

// The publisher's key: seed bytes 0x40, 0x41, ...; another one: seed bytes 0x80, 0x81, ...
void KeyFrom(unsigned char first, SecretKey& key) {
    unsigned char seed[kKeySeedSize];
    for (int i = 0; i < kKeySeedSize; ++i) seed[i] = static_cast<unsigned char>(first + i);
    ASSERT_EQ(1, key.FromSeed(seed));
}

// What the publisher's key signs for the fixture's verified patch, on every target.
const char kPublisherSignature[] =
    "31619ab4c36fad1336d8b60f02eafa9d1965c6fe8ae2a8049486c2108ee39fdd"
    "914ca764577c850c830fc83222c5a5256d1220cc59732688f0215d95b098e60e";

class SignedApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, PlatCreateDir(dir.Join(u"start").c_str()));
        ASSERT_EQ(1, PlatCreateDir(dir.Join(u"game").c_str()));
        CatalogWriter old;
        old.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        old.AddEntry(u"B.TXT", AsciiBytes("bravo-old"));
        ASSERT_EQ(1, old.Write(Game(u"DATA.CAT").c_str()));
        oldCatalog = ReadBytes(Game(u"DATA.CAT"));
        CatalogWriter next;
        next.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        next.AddEntry(u"B.TXT", AsciiBytes("bravo-new!"));
        ASSERT_EQ(1, next.Write(dir.Join(u"new.cat").c_str()));
        newCatalog = ReadBytes(dir.Join(u"new.cat"));
        KeyFrom(0x40, publisher);
        KeyFrom(0x80, other);
        PatchBytes patch(newCatalog, u"DATA");
        patch.Unchanged(u"A.TXT", AsciiBytes("alpha")).Changed(AsciiBytes("bravo-new!"));
        recordsEnd = patch.bytes().size();
        verified = patch.Verified(newCatalog);
        signedPatch = SignedBy(publisher, verified);
    }

    std::u16string Game(const std::u16string& name) const { return dir.Join(u"game\\" + name); }

    Bytes SignedBy(const SecretKey& key, const Bytes& bytes) {
        SignatureBlock block;
        EXPECT_EQ(1, SignBytes(bytes.data(), bytes.size(), key, block));
        Bytes out = bytes;
        out.resize(bytes.size() + kSignatureBlockSize);
        EncodeSignatureBlock(block, out.data() + bytes.size());
        return out;
    }

    // start\Quillmend.ini with the [Quillmend] lines given.
    void TrustInSettings(const std::string& lines) {
        ASSERT_TRUE(WriteBytes(dir.Join(u"start\\Quillmend.ini"), AsciiBytes("[Quillmend]\r\n" + lines)));
    }

    std::string TrustedKeyLine(const char* name, const SecretKey& key) const {
        return std::string(name) + "=" + Narrow(PublicKeyText(key.Public())) + "\r\n";
    }

    // The patch mode on game\update.pat holding bytes, with a fresh log.
    ProgramResult ApplyPatchMode(const Bytes& bytes) {
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        EXPECT_TRUE(WriteBytes(Game(u"update.pat"), bytes));
        return RunProgram(BuiltProgram(u"quillmend"), {Game(u"update.pat")}, dir.Join(u"start"));
    }

    std::u16string Log() const { return DecodeUtf16(ReadBytes(dir.Join(u"Update.log"))); }

    // A refused run: status 1, the old catalog as it was, no file but the two that were there,
    // and a log whose one error line comes before anything was looked at ("Patching" never).
    void ExpectRefused(const ProgramResult& result, const std::u16string& errorLine) {
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ(oldCatalog, ReadBytes(Game(u"DATA.CAT")));
        EXPECT_EQ((std::vector<std::u16string>{u"DATA.CAT", u"update.pat"}), FileNamesIn(dir.Join(u"game")));
        EXPECT_EQ(u"\xFEFF" u"Applying patch " + Game(u"update.pat") + u"\r\nError! " + errorLine + u"!\r\nPatch Failed!\r\n" +
                      kDashes + u"\r\n",
                  Log());
    }

    void ExpectApplied(const ProgramResult& result) {
        EXPECT_EQ(0, result.exitCode) << Narrow(Log());
        EXPECT_EQ(newCatalog, ReadBytes(Game(u"DATA.CAT")));
        EXPECT_EQ((std::vector<std::u16string>{u"DATA.CAT", u"update.pat"}), FileNamesIn(dir.Join(u"game")));
    }

    TempDir dir;
    Bytes oldCatalog, newCatalog, verified, signedPatch;
    size_t recordsEnd = 0;
    SecretKey publisher, other;
};

// The signature of fixed bytes by a fixed key is one constant on both targets, and the patch so
// signed applies with the publisher's key trusted.
TEST_F(SignedApplyTest, APatchSignedWithTheTrustedKeyApplies) {
    EXPECT_EQ(kPublisherSignature, HexText(signedPatch.data() + signedPatch.size() - 76, kSignatureSize));
    TrustInSettings(TrustedKeyLine("TrustedKey", publisher));
    ExpectApplied(ApplyPatchMode(signedPatch));
    EXPECT_EQ(u"\xFEFF" u"Applying patch " + Game(u"update.pat") +
                  u"\r\nPatching DATA.CAT...\r\nPatch Successful! number of files changed=1\r\n" + kDashes + u"\r\n",
              Log());
}

// With the key trusted, each of these is refused before anything is created, with its own line.
TEST_F(SignedApplyTest, WithATrustedKeyRefusesWhatItDidNotSign) {
    TrustInSettings(TrustedKeyLine("TrustedKey", publisher));
    const std::u16string patch = Game(u"update.pat");
    const std::u16string publisherId = KeyIdText(publisher.Public().id);
    const std::u16string doesNotHold = u"the signature of " + patch + u" by key " + publisherId + u" does not hold";
    const size_t block = verified.size();
    auto flipped = [&](size_t offset) {
        Bytes b = signedPatch;
        b[offset] ^= 0x04;
        return b;
    };
    auto cut = [&](size_t n) { return Bytes(signedPatch.begin(), signedPatch.end() - static_cast<std::ptrdiff_t>(n)); };
    KeyId flippedId = publisher.Public().id;
    flippedId.bytes[0] ^= 0x04;
    const struct {
        const char* what;
        Bytes bytes;
        std::u16string line;
    } cases[] = {
        {"a flipped byte in the header", flipped(12), doesNotHold},
        {"a flipped byte in a record", flipped(recordsEnd - 3), doesNotHold},
        {"a flipped byte in the trailer", flipped(recordsEnd + 20), doesNotHold},
        {"a flipped byte in the trailer's tag", flipped(block - 1), doesNotHold},
        {"a flipped byte in the block's key id", flipped(block + 12),
         patch + u" is signed by key " + KeyIdText(flippedId) + u", which is not trusted"},
        {"a flipped byte in the signature", flipped(block + 40), doesNotHold},
        {"a flipped byte in the block's version", flipped(block + 8),
         u"the signature block of " + patch + u" is damaged: it is of version 5 and algorithm 1, which this program does not read"},
        {"a flipped byte in the block's length", flipped(block + 84),
         u"the signature block of " + patch + u" is damaged: its length 100 is not that of a block this program reads"},
        {"a flipped byte in the block's last tag", flipped(block + 95),
         u"the signature block of " + patch + u" is damaged: it does not end with its tag"},
        {"signed by another key", SignedBy(other, verified),
         patch + u" is signed by key " + KeyIdText(other.Public().id) + u", which is not trusted"},
        {"unsigned", verified, patch + u" is not signed"},
        {"a block cut short by one byte", cut(1), u"the signature block of " + patch + u" is cut short"},
        {"a block cut short by half", cut(48), u"the signature block of " + patch + u" is cut short"},
        {"the signature of another patch", [&] {
             Bytes b = verified;
             const Bytes foreign = SignedBy(publisher, Bytes(verified.begin(), verified.end() - 1));
             b.insert(b.end(), foreign.end() - kSignatureBlockSize, foreign.end());
             return b;
         }(), doesNotHold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(ApplyPatchMode(c.bytes), c.line);
    }
}

// Without a trusted key a signed patch applies as an unsigned one does, whatever its block says.
TEST_F(SignedApplyTest, WithoutATrustedKeyTheSignatureIsNotLookedAt) {
    const struct {
        const char* what;
        std::string settings;
        Bytes bytes;
    } cases[] = {
        {"no option file", "", signedPatch},
        {"an empty TrustedKey", "TrustedKey=\r\n", signedPatch},
        {"signed by another key", "", SignedBy(other, verified)},
        {"a block of another version", "", [&] {
             Bytes b = signedPatch;
             b[verified.size() + 8] = 2;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlatDeleteFile(dir.Join(u"start\\Quillmend.ini").c_str());
        if (!c.settings.empty()) TrustInSettings(c.settings);
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
        ExpectApplied(ApplyPatchMode(c.bytes));
    }
}

// An option file naming the patch trusts every TrustedKey... key of its section: a publisher
// moving to a new key lists both. A value that is no key refuses every patch.
TEST_F(SignedApplyTest, OptionFilesTrustSeveralKeys) {
    const std::u16string patch = Game(u"update.pat");
    ASSERT_TRUE(WriteBytes(patch, signedPatch));
    const std::string job = "[Quillmend]\r\nApplyPatch=" + Narrow(patch) + "\r\nLogFile=..\\Update.log\r\n";
    const struct {
        const char* what;
        std::string keys;
        bool applies;
        std::u16string line;
    } cases[] = {
        {"the publisher's key second", TrustedKeyLine("TrustedKey", other) + TrustedKeyLine("trustedkey2", publisher), true,
         u""},
        {"only another key", TrustedKeyLine("TrustedKeyOld", other), false,
         patch + u" is signed by key " + KeyIdText(publisher.Public().id) + u", which is not trusted"},
        {"the publisher's key, then a typo", TrustedKeyLine("TrustedKey", publisher) + "TrustedKeyNext=12AB\r\n", false,
         u"trusted key 12AB is not a public key"},
        {"a first key of that name wins", TrustedKeyLine("TrustedKey", other) + TrustedKeyLine("TrustedKey", publisher), false,
         patch + u" is signed by key " + KeyIdText(publisher.Public().id) + u", which is not trusted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlatDeleteFile(dir.Join(u"Update.log").c_str());
        ASSERT_TRUE(WriteBytes(Game(u"DATA.CAT"), oldCatalog));
        ASSERT_TRUE(WriteBytes(dir.Join(u"job.ini"), AsciiBytes(job + c.keys)));
        const ProgramResult result = RunProgram(BuiltProgram(u"quillmend"), {dir.Join(u"job.ini")}, dir.Join(u"start"));
        if (c.applies) {
            ExpectApplied(result);
        } else {
            ExpectRefused(result, c.line);
        }
    }
}

}  // namespace
