/*
 * Checks key pairs, made from a published Ed25519 seed or at random, by what can be read back from
 * them: their hexadecimal text, the public and secret key files and the list of trusted keys. The
 * fixed seed gives known bytes, so texts and ids are compared with constants instead of with the
 * code's own output. A key goes from its seed to its public half and from there to its id, and the
 * files repeat that id so that a damaged key or id shows when they are decoded. The file tests
 * then cover the pair as a unit: both files are written or neither is, and existing ones stay as
 * they were.
 */
#include "patch/signing_key.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

// RFC 8032, section 7.1, test 1: the secret key (seed) and the public key it gives.
const Bytes kRfcSeed = HexBytes("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const Bytes kRfcPublic = HexBytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
// The first 8 bytes of SHA-512 of that public key.
const char16_t kRfcKeyId[] = u"0E02A50225B4BAAA";

TEST(SigningKeyTest, DerivesThePublicKeyAndIdOfASeed) {
    SecretKey key;
    ASSERT_EQ(1, key.FromSeed(kRfcSeed.data()));
    EXPECT_EQ(kRfcPublic, Bytes(key.Public().bytes, key.Public().bytes + kPublicKeySize));
    EXPECT_EQ(kRfcKeyId, KeyIdText(key.Public().id));
    // The id depends on the public key bytes alone, so whoever holds just the public half arrives
    // at the same one.
    EXPECT_TRUE(key.Public().id == KeyIdOf(kRfcPublic.data()));

    PublicKey parsed;
    // The text carries the 64 digits of the key and no id, so parsing has to work the id out
    // again.
    ASSERT_EQ(1, ParsePublicKeyText(PublicKeyText(key.Public()), parsed));
    EXPECT_TRUE(parsed.id == key.Public().id);
    EXPECT_EQ(u"D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A", PublicKeyText(key.Public()));
}

TEST(SigningKeyTest, KeyFilesReadBackAndRefuseWhatIsNotTheirs) {
    SecretKey key;
    ASSERT_EQ(1, key.FromSeed(kRfcSeed.data()));
    const std::string publicText = EncodePublicKeyFile(key.Public());
    const std::string secretText = EncodeSecretKeyFile(key);
    // The whole file is pinned byte by byte: a title line, the id and the key in upper-case
    // digits, each line ended by a single LF.
    EXPECT_EQ("Quillmend public key\nid: 0E02A50225B4BAAA\n"
              "key: D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A\n",
              publicText);
    EXPECT_EQ("Quillmend secret key\nid: 0E02A50225B4BAAA\n"
              "seed: 9D61B19DEFFD5A60BA844AF492EC2CC44449C5697B326919703BAC031CAE7F60\n",
              secretText);

    std::u16string problem;
    PublicKey pub;
    ASSERT_EQ(1, DecodePublicKeyFile(publicText, pub, problem));
    EXPECT_TRUE(pub.id == key.Public().id);
    SecretKey back;
    ASSERT_EQ(1, DecodeSecretKeyFile(secretText, back, problem));
    // The secret file holds the seed but not the public key, so equal public bytes show that
    // decoding derived them again.
    EXPECT_EQ(kRfcPublic, Bytes(back.Public().bytes, back.Public().bytes + kPublicKeySize));

    // Changes the first place where from occurs, and from must occur: a failed find gives npos, on
    // which replace throws. The line end in "511A\n" ties that change to the end of the key line.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    auto withCrLf = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    // A null problem marks a file that must be accepted; otherwise it is the exact message
    // expected with the refusal.
    struct Case {
        const char* what;
        std::string text;
        const char16_t* problem;
    };
    // Two kinds of refusal are told apart. A wrong title, a key of 63 or 65 digits, a G among the
    // digits or a further line makes it no key file at all. A key changed from D75A to D75B is
    // still 64 good digits, so it is caught only because the id of the changed bytes is no longer
    // the one in the file. An id of 17 digits also counts as a mismatch, not as a wrong form.
    const Case publicCases[] = {
        {"CR LF line ends", withCrLf(publicText), nullptr},
        {"a secret key file", secretText, u"it is not a Quillmend public key file"},
        {"key one digit short", replaced(publicText, "511A\n", "511\n"), u"it is not a Quillmend public key file"},
        {"key one digit long", replaced(publicText, "511A\n", "511A0\n"), u"it is not a Quillmend public key file"},
        {"id one digit long", replaced(publicText, "BAAA\n", "BAAA0\n"), u"its id does not match its key"},
        {"a digit that is no hex", replaced(publicText, "D75A", "D75G"), u"it is not a Quillmend public key file"},
        {"another id", replaced(publicText, "id: 0E02", "id: 0E03"), u"its id does not match its key"},
        {"another key", replaced(publicText, "key: D75A", "key: D75B"), u"its id does not match its key"},
        {"a line more", publicText + "more\n", u"it is not a Quillmend public key file"},
        {"empty", "", u"it is not a Quillmend public key file"},
    };
    for (const Case& c : publicCases) {
        // Neighbouring cases expect the same message, so text left from the one before could hide
        // a refusal that gives no reason.
        problem.clear();
        PublicKey k;
        EXPECT_EQ(c.problem ? 0 : 1, DecodePublicKeyFile(c.text, k, problem)) << c.what;
        if (c.problem) {
            EXPECT_EQ(c.problem, problem) << c.what;
        }
    }
    // A seed that starts with 8D in place of 9D is a valid seed of another key, and only the id
    // line reveals the change.
    const Case secretCases[] = {
        {"a public key file", publicText, u"it is not a Quillmend secret key file"},
        {"another id", replaced(secretText, "id: 0E02", "id: 1E02"), u"its id does not match its key"},
        {"another seed", replaced(secretText, "seed: 9D", "seed: 8D"), u"its id does not match its key"},
    };
    for (const Case& c : secretCases) {
        SecretKey k;
        EXPECT_EQ(0, DecodeSecretKeyFile(c.text, k, problem)) << c.what;
        EXPECT_EQ(c.problem, problem) << c.what;
    }
}

TEST(SigningKeyTest, KeyPairFilesAreNewAndTheSecretOneIsTheOwners) {
    TempDir dir;
    SecretKey key;
    ASSERT_EQ(1, key.Generate());
    std::u16string problem;
    ASSERT_EQ(1, WriteKeyPairFiles(key, u"a.key", u"a.pub", problem)) << Narrow(problem);
    SecretKey read;
    PublicKey pub;
    ASSERT_EQ(1, ReadSecretKeyFile(u"a.key", read, problem));
    ASSERT_EQ(1, ReadPublicKeyFile(u"a.pub", pub, problem));
    // The seeds are compared, not just the ids, since the seed is what the secret file has to
    // preserve.
    EXPECT_EQ(Bytes(key.Seed(), key.Seed() + kKeySeedSize), Bytes(read.Seed(), read.Seed() + kKeySeedSize));
    EXPECT_TRUE(pub.id == key.Public().id);
#ifndef _WIN32
    // Mode 0600 lets the owner read and write and gives group and others nothing. The nine
    // permission bits are a POSIX matter, hence the condition.
    struct stat st;
    ASSERT_EQ(0, stat("a.key", &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
#endif

    // An existing file at either name: nothing is written, nothing is touched.
    ASSERT_TRUE(WriteBytes(u"b.pub", AsciiBytes("mine")));
    // In the first pair the secret name is taken, in the second the public one. The second also
    // shows that a free secret name gets no file when its partner cannot be written.
    const std::pair<const char16_t*, const char16_t*> taken[] = {{u"a.key", u"c.pub"}, {u"c.key", u"b.pub"}};
    for (const auto& [secretPath, publicPath] : taken) {
        SecretKey other;
        ASSERT_EQ(1, other.Generate());
        EXPECT_EQ(0, WriteKeyPairFiles(other, secretPath, publicPath, problem));
        EXPECT_EQ(u"a key file exists already, and is never overwritten", problem);
    }
    EXPECT_FALSE(FileExistsForTest(u"c.pub"));
    EXPECT_FALSE(FileExistsForTest(u"c.key"));
    EXPECT_EQ(AsciiBytes("mine"), ReadBytes(u"b.pub"));
    // The first key's seed must still be in a.key, not that of the key whose write was refused.
    ASSERT_EQ(1, ReadSecretKeyFile(u"a.key", read, problem));
    EXPECT_EQ(Bytes(key.Seed(), key.Seed() + kKeySeedSize), Bytes(read.Seed(), read.Seed() + kKeySeedSize));

    // Two keys made in a row differ.
    SecretKey second;
    ASSERT_EQ(1, second.Generate());
    EXPECT_FALSE(second.Public().id == key.Public().id);
}

// A failed open, write or flush of either file fails the pair and leaves neither file; a key
// pair reported written reads back.
TEST(SigningKeyTest, AKeyPairThatCannotBeWrittenLeavesNoFile) {
    TempDir dir;
    SecretKey key;
    // A fixed key makes every run write the same bytes, so the runs differ only in the call that
    // fails.
    ASSERT_EQ(1, key.FromSeed(kRfcSeed.data()));
    const int cases = ForEachInjectedFault(
        [] {
            // Names already taken are refused, so files left by an earlier run would make the next
            // one fail for the wrong reason.
            PlatDeleteFile(u"k.key");
            PlatDeleteFile(u"k.pub");
        },
        [&] {
            std::u16string problem;
            return WriteKeyPairFiles(key, u"k.key", u"k.pub", problem);
        },
        [&](int call, int result) {
            // A failing close may or may not fail the pair, so its result is left open; the checks
            // below hold the files to whichever result was reported.
            if (call != kPlatCallClose) {
                EXPECT_EQ(0, result);
            }
            if (result) {
                EXPECT_EQ(AsciiBytes(EncodeSecretKeyFile(key)), ReadBytes(u"k.key"));
                EXPECT_EQ(AsciiBytes(EncodePublicKeyFile(key.Public())), ReadBytes(u"k.pub"));
            } else {
                EXPECT_FALSE(FileExistsForTest(u"k.key"));
                EXPECT_FALSE(FileExistsForTest(u"k.pub"));
            }
        });
    EXPECT_GE(cases, 6);  // an open, a write and a flush of each file
    // A fault cannot reach a flush that is never made: both files are forced to storage.
    PlatDeleteFile(u"k.key");
    PlatDeleteFile(u"k.pub");
    const CallTrace trace;
    std::u16string problem;
    ASSERT_EQ(1, WriteKeyPairFiles(key, u"k.key", u"k.pub", problem)) << Narrow(problem);
    EXPECT_TRUE(FlushedBeforeEachClose(trace.calls()));
}

// A key file is at most 4 KiB: one byte more cannot be read as one.
TEST(SigningKeyTest, AKeyFileLongerThanFourKibibytesIsNotRead) {
    TempDir dir;
    SecretKey key;
    ASSERT_EQ(1, key.FromSeed(kRfcSeed.data()));
    const std::string text = EncodePublicKeyFile(key.Public());
    // The message shows how far each file got. With 4096 bytes it is read and then refused for its
    // extra line ends; with 4097 it is refused before its content counts.
    const struct {
        size_t size;
        const char16_t* problem;
    } cases[] = {{4096, u"it is not a Quillmend public key file"}, {4097, u"it cannot be read"}};
    for (const auto& c : cases) {
        // The key text takes 112 bytes, so 3984 line feeds fill it up to 4096 and 3985 to 4097.
        ASSERT_TRUE(WriteBytes(u"long.pub", AsciiBytes(text + std::string(c.size - text.size(), '\n'))));
        PublicKey read;
        std::u16string problem;
        EXPECT_EQ(0, ReadPublicKeyFile(u"long.pub", read, problem)) << c.size;
        EXPECT_EQ(c.problem, problem) << c.size;
    }
}

TEST(SigningKeyTest, TrustedKeysKeepWhatIsNoKeyAsInvalid) {
    TrustedKeys trusted;
    EXPECT_EQ(0, trusted.AnySet());
    // Lower-case digits are accepted here, although the program writes upper-case ones.
    trusted.AddText(u"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    ASSERT_EQ(1u, trusted.keys.size());
    EXPECT_EQ(1, trusted.AnySet());
    EXPECT_NE(nullptr, trusted.Find(KeyIdOf(kRfcPublic.data())));
    KeyId other = KeyIdOf(kRfcPublic.data());
    // One changed bit, 0E to 0F in the first byte, is enough for the id not to be found.
    other.bytes[0] ^= 1;
    EXPECT_EQ(nullptr, trusted.Find(other));

    TrustedKeys typo;
    // The last digit is missing, which leaves 63. The text is kept as invalid and AnySet still
    // answers 1, so a mistyped key is not taken for having no trusted key, a state in which
    // signatures are not looked at.
    typo.AddText(u"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511");
    EXPECT_TRUE(typo.keys.empty());
    ASSERT_EQ(1u, typo.invalid.size());
    EXPECT_EQ(1, typo.AnySet());
}

}  // namespace
