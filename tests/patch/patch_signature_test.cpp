#include "patch/patch_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "patch/patch_trailer.h"
#include "patch/patch_verifier.h"
#include "patch/piece_digests.h"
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

// count bytes 0, 7, 14, ... (mod 251).
Bytes PatternBytes(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 7) % 251);
    return bytes;
}

constexpr size_t kPiece = kDigestPieceSize;

// Two whole pieces and part of a third.
Bytes FixedBytes() { return PatternBytes(2 * kPiece + 300000); }

// What the fixed key signs for FixedBytes(), the same on every target.
const char kFixedSignature[] =
    "2a54d5063b3d23609b87f00ba1adac10775e2a0e283c5ee2677ae2afb98d47bd"
    "7fe677d691ecf175fd9f9edeabc78ff0fdf4c469a4f263905c1aa26027390d04";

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

// The library as both targets build it signs as RFC 8032 says (section 7.1, test 1: Ed25519 of
// the empty message) and hashes as RFC 7693 and BLAKE2b's own tools say (a 32-byte digest).
TEST(PatchSignatureTest, TheLibrarySignsAndHashesAsTheStandardsSay) {
    SecretKey key;
    ASSERT_EQ(1, key.FromSeed(HexBytes("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60").data()));
    EXPECT_EQ("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
              HexText(key.Public().bytes, kPublicKeySize));
    unsigned char signature[kSignatureSize];
    ASSERT_EQ(0, crypto_sign_detached(signature, nullptr, nullptr, 0, key.Expanded()));
    EXPECT_EQ("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b",
              HexText(signature, kSignatureSize));
    const struct {
        const char* text;
        const char* digest;
    } digests[] = {
        {"", "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
        {"abc", "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
    };
    for (const auto& c : digests) {
        std::vector<PieceDigest> pieces;
        DigestBytePieces(reinterpret_cast<const unsigned char*>(c.text), std::strlen(c.text), pieces);
        ASSERT_EQ(c.text[0] ? 1u : 0u, pieces.size()) << c.text;
        if (!pieces.empty()) {
            EXPECT_EQ(c.digest, HexText(pieces[0].bytes, kPieceDigestSize)) << c.text;
        }
        unsigned char digest[kPieceDigestSize];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(c.text), std::strlen(c.text), nullptr, 0);
        EXPECT_EQ(c.digest, HexText(digest, kPieceDigestSize)) << c.text;
    }
}

// The message, built here as docs/patch-format.md describes it: the block's bytes 0..19, the
// count of bytes before the block (u64), each 1 MiB piece's BLAKE2b-256 in order.
Bytes DocumentedMessage(const Bytes& signedFile, size_t count) {
    Bytes message(signedFile.end() - kSignatureBlockSize, signedFile.end() - kSignatureBlockSize + 20);
    for (int i = 0; i < 8; ++i) message.push_back(static_cast<unsigned char>(static_cast<uint64_t>(count) >> (8 * i)));
    for (size_t at = 0; at < count; at += kPiece) {
        unsigned char digest[kPieceDigestSize];
        crypto_generichash(digest, sizeof digest, signedFile.data() + at, std::min(kPiece, count - at), nullptr, 0);
        message.insert(message.end(), digest, digest + kPieceDigestSize);
    }
    return message;
}

// For sizes around the pieces' edges, the file signed on several threads carries a signature of
// the documented message, the same one as signing the bytes in memory; and the pieces' digests do
// not depend on how many threads make them.
TEST(PatchSignatureTest, SignsTheDocumentedMessageOfThePieces) {
    TempDir dir;
    SecretKey key;
    FixedKey(key);
    for (const size_t count : {size_t{0}, size_t{1}, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 12345}) {
        SCOPED_TRACE(count);
        const Bytes bytes = PatternBytes(count);
        ASSERT_TRUE(WriteBytes(u"p.pat", bytes));
        std::u16string problem;
        ASSERT_EQ(1, SignPatchFile(u"p.pat", key, problem)) << Narrow(problem);
        const Bytes file = ReadBytes(u"p.pat");
        ASSERT_EQ(count + kSignatureBlockSize, file.size());
        const Bytes message = DocumentedMessage(file, count);
        EXPECT_EQ(28 + 32 * ((count + kPiece - 1) / kPiece), message.size());
        const unsigned char* signature = file.data() + count + kSignatureSignedHeadSize;
        EXPECT_EQ(0, crypto_sign_verify_detached(signature, message.data(), message.size(), key.Public().bytes));
        SignatureBlock block;
        ASSERT_EQ(1, SignBytes(bytes.data(), bytes.size(), key, block));
        EXPECT_EQ(HexText(signature, kSignatureSize), HexText(block.signature, kSignatureSize));

        std::vector<PieceDigest> inMemory;
        DigestBytePieces(bytes.data(), bytes.size(), inMemory);
        const int fd = PlatFileOpen(u"p.pat", kPlatRead, kPlatDenyWrite);
        ASSERT_GE(fd, 0);
        for (const int threads : {1, 3, 8}) {
            std::vector<PieceDigest> digests;
            EXPECT_EQ(1, DigestFilePieces(u"p.pat", fd, static_cast<int64_t>(count), threads, digests)) << threads;
            ASSERT_EQ(inMemory.size(), digests.size()) << threads;
            for (size_t i = 0; i < digests.size(); ++i)
                EXPECT_EQ(HexText(inMemory[i].bytes, kPieceDigestSize), HexText(digests[i].bytes, kPieceDigestSize))
                    << "piece " << i << " on " << threads << " threads";
        }
        // Bytes that the file does not hold cannot be digested.
        std::vector<PieceDigest> beyond;
        EXPECT_EQ(0, DigestFilePieces(u"p.pat", fd, static_cast<int64_t>(file.size()) + 1, 3, beyond));
        PlatFileClose(fd);
    }
}

// The example of docs/patch-format.md: RFC 8032's test 1 key signing a file of "abc".
TEST(PatchSignatureTest, SignsTheDocumentedExample) {
    TempDir dir;
    SecretKey key;
    ASSERT_EQ(1, key.FromSeed(HexBytes("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60").data()));
    ASSERT_TRUE(WriteBytes(u"abc.pat", AsciiBytes("abc")));
    std::u16string problem;
    ASSERT_EQ(1, SignPatchFile(u"abc.pat", key, problem)) << Narrow(problem);
    const Bytes file = ReadBytes(u"abc.pat");
    ASSERT_EQ(3u + kSignatureBlockSize, file.size());
    EXPECT_EQ("514d5349474e4544010002000e02a50225b4baaa"
              "a5df625c56f45756926feeb98195545a166590a08017858462d62d55e43f32e2"
              "a21dba04022bce4bddd7b1e7761ea01f674b8d992096ea24b7f164da31e8c305"
              "60000000514d5349474e4544",
              HexText(file.data() + 3, kSignatureBlockSize));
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
    expected.insert(expected.end(), {1, 0, 2, 0});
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
        {"algorithm 1", with(10, 1), SignatureRead::kDamaged, before},
        {"length 97", with(84, 97), SignatureRead::kDamaged, before - 1},
        {"length 11", with(84, 11), SignatureRead::kDamaged, -1},
        {"length 12, the shortest a later block may be", with(84, 12), SignatureRead::kDamaged, before + 84},
        {"length beyond the file", with(86, 0xFF), SignatureRead::kDamaged, -1},
        {"length 4096, the longest a later block may be", longWith(4096), SignatureRead::kDamaged, longSize - 4096},
        {"length 4097", longWith(4097), SignatureRead::kDamaged, -1},
        {"a file of the foot alone", Bytes(p.whole.end() - 12, p.whole.end()), SignatureRead::kDamaged, -1},
        {"a file of the block alone", Bytes(p.whole.end() - 96, p.whole.end()), SignatureRead::kFound, 0},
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

    // A patch of several pieces, signed on several threads: a byte at either edge of each piece,
    // one byte less or one more before the block.
    const Bytes large = PatternBytes(2 * kPiece + 5000);
    ASSERT_TRUE(WriteBytes(u"large.pat", large));
    std::u16string problem;
    ASSERT_EQ(1, SignPatchFile(u"large.pat", key, problem)) << Narrow(problem);
    const Bytes signedLarge = ReadBytes(u"large.pat");
    ASSERT_EQ(SignatureCheck::kHolds, CheckBytes(signedLarge, trusted));
    for (const size_t at : {size_t{0}, kPiece - 1, kPiece, 2 * kPiece - 1, 2 * kPiece, large.size() - 1}) {
        Bytes b = signedLarge;
        b[at] ^= 0x01;
        EXPECT_EQ(SignatureCheck::kDoesNotHold, CheckBytes(b, trusted)) << "byte " << at;
    }
    Bytes shorter = signedLarge, longer = signedLarge;
    shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(kPiece));
    longer.insert(longer.begin() + static_cast<std::ptrdiff_t>(large.size()), 0);
    EXPECT_EQ(SignatureCheck::kDoesNotHold, CheckBytes(shorter, trusted));
    EXPECT_EQ(SignatureCheck::kDoesNotHold, CheckBytes(longer, trusted));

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

// A read that fails from its nth on, whichever thread makes it, is a patch that cannot be read,
// and the failure's error is the calling thread's last error.
TEST(PatchSignatureTest, AFailedReadOnAnyThreadCannotBeRead) {
    TempDir dir;
    SecretKey key;
    FixedKey(key);
    ASSERT_TRUE(WriteBytes(u"p.pat", PatternBytes(3 * kPiece + 777)));
    std::u16string problem;
    ASSERT_EQ(1, SignPatchFile(u"p.pat", key, problem)) << Narrow(problem);
    const TrustedKeys trusted = TrustedOf(key);
    const CallCounts clean = CountCalls([&] { EXPECT_EQ(SignatureCheck::kHolds, CheckPatchSignature(u"p.pat", trusted).check); });
    const int reads = clean[kPlatCallRead];
    ASSERT_GT(reads, 8);
    for (const int nth : {1, 3, reads / 2, reads}) {
        const InjectedFault fault(kPlatCallRead, nth, kPlatErrIo, true);
        PlatClearLastError();
        EXPECT_EQ(SignatureCheck::kCannotRead, CheckPatchSignature(u"p.pat", trusted).check) << "read " << nth;
        EXPECT_EQ(kPlatErrIo, PlatLastError()) << "read " << nth;
    }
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
