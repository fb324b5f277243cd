#include "patch/patch_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "catalog/catalog_writer.h"
#include "patch/patch_trailer.h"
#include "patch/patch_verifier.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

// The signing key of these tests: seed bytes 1, 2, ..., 32.
void FixedKey(SecretKey& key) {
    unsigned char seed[kKeySeedSize];
    for (int i = 0; i < kKeySeedSize; ++i) seed[i] = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(1, key.FromSeed(seed));
}

// Bytes 0, 7, 14, ... (mod 251): long enough to be read in two pieces.
Bytes FixedBytes() {
    Bytes bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 7) % 251);
    return bytes;
}

// What the fixed key signs for FixedBytes(), the same on every target.
const char kFixedSignature[] =
    "6dbd2dbe0a65e047939a9fecbb4113bb701c13863edc92d890c2c1dc4780a3c0"
    "5cad92ea51b641a6928b3eb439b3774d25a79735914021d65f0e3ab94c122609";

TrustedKeys TrustedOf(const SecretKey& key) {
    TrustedKeys trusted;
    trusted.keys.push_back(key.Public());
    return trusted;
}

// A small verified patch (records and trailer), signed with the fixed key.
struct SignedPatch {
    Bytes unsignedBytes, whole;
    size_t trailerStart = 0;

    SignedPatch() {
        CatalogWriter w;
        w.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        w.AddEntry(u"B.TXT", AsciiBytes("bravo"));
        EXPECT_TRUE(w.Write(u"dst.cat"));
        const Bytes catalog = ReadBytes(u"dst.cat");
        PatchBytes patch(catalog, u"DATA");
        patch.Unchanged(u"A.TXT", AsciiBytes("alpha")).Changed(AsciiBytes("bravo"));
        trailerStart = patch.bytes().size();
        unsignedBytes = patch.Verified(catalog);
        SecretKey key;
        FixedKey(key);
        std::u16string problem;
        EXPECT_TRUE(WriteBytes(u"signed.pat", unsignedBytes));
        EXPECT_EQ(1, SignPatchFile(u"signed.pat", key, problem)) << Narrow(problem);
        whole = ReadBytes(u"signed.pat");
    }
};

SignatureCheck CheckBytes(const Bytes& bytes, const TrustedKeys& trusted) {
    EXPECT_TRUE(WriteBytes(u"check.pat", bytes));
    return CheckPatchSignature(u"check.pat", trusted).check;
}

// The library as both targets build it signs as RFC 8032 says (section 7.3, Ed25519ph, "abc").
TEST(PatchSignatureTest, TheLibrarySignsTheStandardsPrehashedVector) {
    SecretKey key;
    ASSERT_EQ(1, key.FromSeed(HexBytes("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42").data()));
    EXPECT_EQ("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
              HexText(key.Public().bytes, kPublicKeySize));
    crypto_sign_state state;
    ASSERT_EQ(0, crypto_sign_init(&state));
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>("abc"), 3);
    unsigned char signature[kSignatureSize];
    ASSERT_EQ(0, crypto_sign_final_create(&state, signature, nullptr, key.Expanded()));
    EXPECT_EQ("98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae41"
              "31f85042463c2a355a2003d062adf5aaa10b8c61e636062aaad11c2a26083406",
              HexText(signature, kSignatureSize));
}

// A fixed key and fixed bytes give one signature on every target, and signing a file of those
// bytes appends exactly its block: 96 bytes, laid out field by field as documented.
TEST(PatchSignatureTest, AFixedKeySignsFixedBytesAlike) {
    TempDir dir;
    SecretKey key;
    FixedKey(key);
    const Bytes bytes = FixedBytes();
    SignatureBlock block;
    ASSERT_EQ(1, SignBytes(bytes.data(), bytes.size(), key, block));
    EXPECT_EQ(kFixedSignature, HexText(block.signature, kSignatureSize));

    ASSERT_TRUE(WriteBytes(u"p.pat", bytes));
    std::u16string problem;
    ASSERT_EQ(1, SignPatchFile(u"p.pat", key, problem)) << Narrow(problem);
    const Bytes file = ReadBytes(u"p.pat");
    ASSERT_EQ(bytes.size() + 96, file.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin()));
    Bytes expected = AsciiBytes("QMSIGNED");
    expected.insert(expected.end(), {1, 0, 1, 0});
    expected.insert(expected.end(), key.Public().id.bytes, key.Public().id.bytes + kKeyIdSize);
    expected.insert(expected.end(), block.signature, block.signature + kSignatureSize);
    expected.insert(expected.end(), {96, 0, 0, 0});
    const Bytes tag = AsciiBytes("QMSIGNED");
    expected.insert(expected.end(), tag.begin(), tag.end());
    EXPECT_EQ(expected, Bytes(file.end() - 96, file.end()));

    EXPECT_EQ(SignatureCheck::kHolds, CheckPatchSignature(u"p.pat", TrustedOf(key)).check);
    EXPECT_EQ(0, SignPatchFile(u"p.pat", key, problem));
    EXPECT_EQ(u"it is signed already", problem);
    EXPECT_EQ(file, ReadBytes(u"p.pat"));

    // A file ending with a block's foot whose length does not fit is not signed over either.
    Bytes unfit = bytes;
    const unsigned char foot[12] = {0xFF, 0xFF, 0, 0, 'Q', 'M', 'S', 'I', 'G', 'N', 'E', 'D'};
    unfit.insert(unfit.end(), foot, foot + 12);
    ASSERT_TRUE(WriteBytes(u"unfit.pat", unfit));
    EXPECT_EQ(0, SignPatchFile(u"unfit.pat", key, problem));
    EXPECT_EQ(u"it is signed already", problem);
    EXPECT_EQ(unfit, ReadBytes(u"unfit.pat"));
}

// A failed open, read, write or flush fails the signing: a block that may not have reached the
// disk is not reported written. A patch reported signed checks.
TEST(PatchSignatureTest, AFailedFileCallFailsTheSigning) {
    TempDir dir;
    SecretKey key;
    FixedKey(key);
    const Bytes bytes = AsciiBytes("the bytes of a patch");
    const int cases = ForEachInjectedFault([&] { ASSERT_TRUE(WriteBytes(u"p.pat", bytes)); },
                                           [&] {
                                               std::u16string problem;
                                               return SignPatchFile(u"p.pat", key, problem);
                                           },
                                           [&](int call, int result) {
                                               if (call != kPlatCallClose) {
                                                   EXPECT_EQ(0, result);
                                               }
                                               if (result) {
                                                   EXPECT_EQ(SignatureCheck::kHolds,
                                                             CheckPatchSignature(u"p.pat", TrustedOf(key)).check);
                                               }
                                           });
    EXPECT_GE(cases, 4);
    // A fault cannot reach a flush that is never made: the block is forced to storage.
    ASSERT_TRUE(WriteBytes(u"p.pat", bytes));
    const CallTrace trace;
    std::u16string problem;
    ASSERT_EQ(1, SignPatchFile(u"p.pat", key, problem)) << Narrow(problem);
    EXPECT_TRUE(FlushedBeforeEachClose(trace.calls()));
}

// The block is found from the end; the trailer is then found where the block starts, so a signed
// patch is verified as before.
TEST(PatchSignatureTest, TheTrailerIsFoundBeforeTheBlock) {
    TempDir dir;
    const SignedPatch p;
    PatchTrailer trailer;
    std::u16string problem;
    ASSERT_EQ(TrailerRead::kFound, ReadPatchTrailerOfFile(u"signed.pat", trailer, problem)) << Narrow(problem);
    EXPECT_EQ(p.trailerStart, trailer.patchSize);
    PatchVerifier verifier;
    EXPECT_EQ(1, verifier.Begin(u"signed.pat"));
    EXPECT_EQ(1, verifier.IsVerifying());

    // A block whose length does not fit leaves the trailer's end unknown: refused, and said so.
    Bytes unfit = p.whole;
    unfit[unfit.size() - 12 + 2] = 0x7F;
    ASSERT_TRUE(WriteBytes(u"unfit.pat", unfit));
    EXPECT_EQ(TrailerRead::kDamaged, ReadPatchTrailerOfFile(u"unfit.pat", trailer, problem));
    EXPECT_EQ(u"the signature block after it does not fit the file", problem);
}

// What the reader makes of each kind of tail: the bytes it takes to come before the block, and
// what it says of the block.
TEST(PatchSignatureTest, ReadsTheBlockFromTheEnd) {
    TempDir dir;
    const SignedPatch p;
    const int64_t before = static_cast<int64_t>(p.unsignedBytes.size());
    auto cut = [&](size_t n) { return Bytes(p.whole.begin(), p.whole.end() - static_cast<std::ptrdiff_t>(n)); };
    auto with = [&](size_t offsetInBlock, unsigned char value) {
        Bytes b = p.whole;
        const size_t at = b.size() - 96 + offsetInBlock;
        if (b.size() >= 96 && at < b.size()) b[at] = value;
        return b;
    };
    // The signed patch after 8000 bytes more, its block's length set to length.
    constexpr size_t kPadding = 8000;
    auto longWith = [&](uint32_t length) {
        Bytes b(kPadding, 'P');
        b.insert(b.end(), p.whole.begin(), p.whole.end());
        for (int i = 0; i < 4; ++i) b[b.size() - 12 + static_cast<size_t>(i)] = static_cast<unsigned char>(length >> (8 * i));
        return b;
    };
    const int64_t longSize = static_cast<int64_t>(kPadding + p.whole.size());
    struct Case {
        const char* what;
        Bytes bytes;
        SignatureRead read;
        int64_t bytesBefore;  // PatchBytesBeforeSignature
    };
    const Case cases[] = {
        {"signed", p.whole, SignatureRead::kFound, before},
        {"unsigned", p.unsignedBytes, SignatureRead::kAbsent, before},
        {"cut by 1", cut(1), SignatureRead::kCutShort, before + 95},
        {"cut by 40", cut(40), SignatureRead::kCutShort, before + 56},
        {"cut to its first tag", cut(88), SignatureRead::kDamaged, -1},  // it ends with a tag
        {"cut inside its tag", cut(89), SignatureRead::kAbsent, before + 7},
        {"head tag changed", with(0, 'X'), SignatureRead::kDamaged, before},
        {"last tag changed", with(95, 'X'), SignatureRead::kDamaged, before + 96},
        {"version 2", with(8, 2), SignatureRead::kDamaged, before},
        {"algorithm 2", with(10, 2), SignatureRead::kDamaged, before},
        {"length 97", with(84, 97), SignatureRead::kDamaged, before - 1},
        {"length 11", with(84, 11), SignatureRead::kDamaged, -1},
        {"length beyond the file", with(86, 0xFF), SignatureRead::kDamaged, -1},
        {"length 4096, the longest a later block may be", longWith(4096), SignatureRead::kDamaged, longSize - 4096},
        {"length 4097", longWith(4097), SignatureRead::kDamaged, -1},
        {"a file of the foot alone", Bytes(p.whole.end() - 12, p.whole.end()), SignatureRead::kDamaged, -1},
        {"the tag alone", AsciiBytes("QMSIGNED"), SignatureRead::kCutShort, 8},
        {"empty", Bytes(), SignatureRead::kAbsent, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(u"t.pat", c.bytes));
        const int fd = PlatFileOpen(u"t.pat", kPlatRead, kPlatDenyWrite);
        ASSERT_GE(fd, 0);
        if (c.bytes.size() >= 3) {
            ASSERT_EQ(3, PlatFileSeek(fd, 3, 0));
        }
        SignatureBlock block;
        std::u16string problem;
        EXPECT_EQ(c.read, ReadSignatureBlock(fd, block, problem)) << c.what;
        EXPECT_EQ(c.bytesBefore, PatchBytesBeforeSignature(fd)) << c.what;
        if (c.bytes.size() >= 3) {
            EXPECT_EQ(3, PlatFileSeek(fd, 0, 1)) << c.what << ": the position moved";
        }
        PlatFileClose(fd);
    }
}

// With the key trusted, a flipped bit in any byte of the file, the records, the trailer and the
// block alike, makes the signature fail; so do another key, no block, and a block cut short.
TEST(PatchSignatureTest, EveryByteIsCovered) {
    TempDir dir;
    const SignedPatch p;
    SecretKey key, other;
    FixedKey(key);
    ASSERT_EQ(1, other.Generate());
    const TrustedKeys trusted = TrustedOf(key);
    ASSERT_EQ(SignatureCheck::kHolds, CheckBytes(p.whole, trusted));
    for (size_t i = 0; i < p.whole.size(); ++i) {
        Bytes b = p.whole;
        b[i] ^= 0x10;
        EXPECT_NE(SignatureCheck::kHolds, CheckBytes(b, trusted)) << "byte " << i << " of " << p.whole.size();
    }
    EXPECT_EQ(SignatureCheck::kUntrustedKey, CheckBytes(p.whole, TrustedOf(other)));
    EXPECT_EQ(SignatureCheck::kUnsigned, CheckBytes(p.unsignedBytes, trusted));
    EXPECT_EQ(SignatureCheck::kCutShort, CheckBytes(Bytes(p.whole.begin(), p.whole.end() - 1), trusted));

    // Both keys trusted: the one that signed is used.
    TrustedKeys both = TrustedOf(other);
    both.keys.push_back(key.Public());
    EXPECT_EQ(SignatureCheck::kHolds, CheckBytes(p.whole, both));
    // A trusted key that is no key refuses even a patch another trusted key signed.
    both.AddText(u"not a key");
    EXPECT_EQ(SignatureCheck::kInvalidKey, CheckBytes(p.whole, both));
}

TEST(PatchSignatureTest, SaysWhatIsWrongWithTheKeyId) {
    SignatureResult result;
    for (int i = 0; i < kKeyIdSize; ++i) result.keyId.bytes[i] = static_cast<unsigned char>(0x10 * i + 0x0A);
    const struct {
        SignatureCheck check;
        const char16_t* text;
    } cases[] = {
        {SignatureCheck::kHolds, u""},
        {SignatureCheck::kCannotRead, u"unable to read P to check its signature"},
        {SignatureCheck::kUnsigned, u"P is not signed"},
        {SignatureCheck::kCutShort, u"the signature block of P is cut short"},
        {SignatureCheck::kUntrustedKey, u"P is signed by key 0A1A2A3A4A5A6A7A, which is not trusted"},
        {SignatureCheck::kDoesNotHold, u"the signature of P by key 0A1A2A3A4A5A6A7A does not hold"},
    };
    for (const auto& c : cases) {
        result.check = c.check;
        EXPECT_EQ(c.text, SignatureProblemText(result, u"P"));
    }
}

}  // namespace
