/*
 * Signs a patch by appending a block to its end, and checks such a block against a set of keys.
 * The Ed25519 signature covers a message made of the block's head, the count of bytes before the
 * block and the digests of their pieces, not the patch bytes directly. Signing and checking build
 * that message with the same function, so a change to it makes earlier signatures fail. A block is
 * found from the file's end: its foot gives the length, and when the foot's tag is missing, a
 * search for the head tag tells a damaged or cut block from none.
 */
#include "patch/patch_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "catalog/catalog_format.h"
#include "foundation/file_reads.h"
#include "foundation/format.h"
#include "patch/piece_digests.h"
#include "platform/platform.h"

namespace {

// The block's length as its foot gives it, in a file of fileSize bytes: 0 when the foot does not
// end with the tag, -1 when the length cannot be a block's there.
int64_t BlockLengthFromFoot(const unsigned char* foot, int64_t fileSize) {
    // The foot is a 32-bit length followed by the tag. Without the tag the length bytes mean
    // nothing, so they are not looked at.
    if (std::memcmp(foot + 4, kSignatureTag, sizeof kSignatureTag) != 0) return 0;
    const uint32_t length = static_cast<uint32_t>(ReadLeField(foot, 4));
    // The comparisons are unsigned, so a length with its top bit set counts as too large, not as
    // negative. A length that passes may still differ from kSignatureBlockSize; ReadSignatureBlock
    // refuses that one itself.
    if (length < static_cast<uint32_t>(kSignatureFootSize) || length > static_cast<uint32_t>(kSignatureMaxBlockSize) ||
        length > static_cast<uint64_t>(fileSize))
        return -1;
    return length;
}

// Keeps fd's position across a look at its end.
class PositionKeeper {
public:
    // A seek by 0 from the current position moves nothing and returns where the descriptor stands;
    // a negative result makes Valid() false and leaves the destructor nothing to restore.
    explicit PositionKeeper(int fd) : fd_(fd), position_(PlatFileSeek(fd, 0, 1)) {}
    ~PositionKeeper() {
        if (position_ >= 0) PlatFileSeek(fd_, position_, 0);
    }
    int Valid() const { return position_ >= 0; }

private:
    int fd_;
    int64_t position_;
};

// The length of the signature block at the end of fd (0 none, -1 none that fits, -2 unreadable).
int64_t BlockLengthAtEnd(int fd, int64_t fileSize) {
    // A file too short for a foot, an empty one included, counts as having no block, not as an
    // error.
    if (fileSize < kSignatureFootSize) return 0;
    unsigned char foot[kSignatureFootSize];
    if (!ReadExactlyAt(fd, fileSize - kSignatureFootSize, foot, kSignatureFootSize)) return -2;
    return BlockLengthFromFoot(foot, fileSize);
}

// Where in the file's last kSignatureBlockSize bytes a block's head tag starts, counted back
// from the end (a block whose foot is missing or damaged); 0 when none does.
int64_t BlockHeadFromEnd(int fd, int64_t fileSize) {
    const int64_t tail = fileSize < kSignatureBlockSize ? fileSize : kSignatureBlockSize;
    unsigned char bytes[kSignatureBlockSize];
    if (tail < static_cast<int64_t>(sizeof kSignatureTag) ||
        !ReadExactlyAt(fd, fileSize - tail, bytes, static_cast<int>(tail)))
        return 0;
    // The search runs forward, so the match farthest from the end wins. In a longer file whose
    // block has lost its last 10 bytes, the head tag is found at 10, and the result is
    // kSignatureBlockSize - 10.
    for (int64_t at = 0; at + static_cast<int64_t>(sizeof kSignatureTag) <= tail; ++at)
        if (std::memcmp(bytes + at, kSignatureTag, sizeof kSignatureTag) == 0) return tail - at;
    return 0;
}

// Ed25519 over what the block's signature covers: the block's bytes 0..19, the count of bytes
// before the block (u64), then the digests of their pieces in order.
std::vector<unsigned char> SignedMessage(const KeyId& keyId, uint64_t count, const std::vector<PieceDigest>& digests) {
    // The count starts at byte 20 and the digests at byte 28. Because the key id and the count are
    // in the message, changing either one breaks the signature just as changing the patch bytes
    // does.
    std::vector<unsigned char> message(kSignatureSignedHeadSize + 8 + digests.size() * kPieceDigestSize);
    EncodeSignedHead(keyId, message.data());
    WriteLeField(message.data() + kSignatureSignedHeadSize, count, 8);
    unsigned char* at = message.data() + kSignatureSignedHeadSize + 8;
    for (const PieceDigest& digest : digests) at = std::copy(digest.bytes, digest.bytes + kPieceDigestSize, at);
    return message;
}

// The message for the first count bytes of the file at path, open as fd; empty when they cannot
// be read.
std::vector<unsigned char> SignedMessageOfFile(const char16_t* path, int fd, int64_t count, const KeyId& keyId) {
    std::vector<PieceDigest> digests;
    if (!DigestFilePieces(path, fd, count, DefaultDigestThreads(), digests)) return {};
    return SignedMessage(keyId, static_cast<uint64_t>(count), digests);
}

// Returns 1 when the signature holds, 0 when it does not and -1 when the bytes cannot be read. The
// message is rebuilt from the file, with the key id that the block names.
int VerifyBlock(const char16_t* path, int fd, int64_t signedBytes, const SignatureBlock& block, const PublicKey& key) {
    const std::vector<unsigned char> message = SignedMessageOfFile(path, fd, signedBytes, block.keyId);
    // Even without digests a message has its head and count, so an empty one can stand for a
    // failed read.
    if (message.empty()) return -1;
    return crypto_sign_verify_detached(block.signature, message.data(), message.size(), key.bytes) == 0 ? 1 : 0;
}

// Signs message into block.signature; 1 on success.
int SignMessage(const std::vector<unsigned char>& message, const SecretKey& key, SignatureBlock& block) {
    // The length output is left null because an Ed25519 signature has a fixed size. libsodium
    // returns 0 on success, which becomes 1 here.
    return crypto_sign_detached(block.signature, nullptr, message.data(), message.size(), key.Expanded()) == 0;
}

// Goes from the cheap tests to the costly one: the block is read and its key looked up before the
// whole patch is digested.
SignatureResult CheckOpenPatch(const char16_t* path, int fd, const TrustedKeys& trusted) {
    SignatureResult result;
    SignatureBlock block;
    switch (ReadSignatureBlock(fd, block, result.problem)) {
        case SignatureRead::kAbsent:
            result.check = SignatureCheck::kUnsigned;
            return result;
        case SignatureRead::kCutShort:
            result.check = SignatureCheck::kCutShort;
            return result;
        case SignatureRead::kDamaged:
            // ReadSignatureBlock reports an unreadable file as kDamaged, and this exact text is
            // what sets it apart. Change the wording there and here together.
            result.check = result.problem == u"it cannot be read" ? SignatureCheck::kCannotRead : SignatureCheck::kDamaged;
            return result;
        case SignatureRead::kFound:
            break;
    }
    // Set before the key lookup, so that the messages for an unknown key and for a failed
    // signature can name it.
    result.keyId = block.keyId;
    const PublicKey* key = trusted.Find(block.keyId);
    if (!key) {
        result.check = SignatureCheck::kUntrustedKey;
        return result;
    }
    // For a file of 1096 bytes whose foot says 96, this is 1000, the count that was signed.
    const int64_t signedBytes = PatchBytesBeforeSignature(fd);
    const int verified = signedBytes < 0 ? -1 : VerifyBlock(path, fd, signedBytes, block, *key);
    result.check = verified > 0 ? SignatureCheck::kHolds
                   : verified == 0 ? SignatureCheck::kDoesNotHold
                                   : SignatureCheck::kCannotRead;
    return result;
}

}  // namespace

// Writes the tag at 0, the version at 8, the algorithm at 10 and the key id at 12. The block and
// the signed message both take their head from here, so the two cannot drift apart.
void EncodeSignedHead(const KeyId& keyId, unsigned char* bytes) {
    std::memcpy(bytes, kSignatureTag, sizeof kSignatureTag);
    WriteLeField(bytes + 8, kSignatureVersion, 2);
    WriteLeField(bytes + 10, kSignatureEd25519PieceDigests, 2);
    std::memcpy(bytes + 12, keyId.bytes, kKeyIdSize);
}

// The length and the tag are repeated at the end, at 84 and 88, so that a reader can find the
// block from the file's end. bytes must have room for kSignatureBlockSize bytes.
void EncodeSignatureBlock(const SignatureBlock& block, unsigned char* bytes) {
    EncodeSignedHead(block.keyId, bytes);
    std::memcpy(bytes + kSignatureSignedHeadSize, block.signature, kSignatureSize);
    WriteLeField(bytes + 84, kSignatureBlockSize, 4);
    std::memcpy(bytes + 88, kSignatureTag, sizeof kSignatureTag);
}

// Gives the whole file size when there is no foot tag, and -1 when the file cannot be read or the
// foot's length does not fit.
int64_t PatchBytesBeforeSignature(int fd) {
    // Made before anything else uses the descriptor, and restored on every return, so that a
    // caller in the middle of reading carries on where it was.
    const PositionKeeper keeper(fd);
    const int64_t fileSize = PlatFileSize(fd);
    if (!keeper.Valid() || fileSize < 0) return -1;
    const int64_t length = BlockLengthAtEnd(fd, fileSize);
    return length < 0 ? -1 : fileSize - length;
}

SignatureRead ReadSignatureBlock(int fd, SignatureBlock& block, std::u16string& problem) {
    // Cleared first and filled in at the very end, so any result but kFound leaves an empty block.
    block = SignatureBlock{};
    const PositionKeeper keeper(fd);
    const int64_t fileSize = PlatFileSize(fd);
    const int64_t length = keeper.Valid() && fileSize >= 0 ? BlockLengthAtEnd(fd, fileSize) : -2;
    if (length == -2) {
        problem = u"it cannot be read";
        return SignatureRead::kDamaged;
    }
    if (length == 0) {
        const int64_t head = BlockHeadFromEnd(fd, fileSize);
        // A head tag exactly one block length from the end means that the block has its full
        // length and the foot is damaged. A nearer one means that bytes are missing from its end.
        if (head == kSignatureBlockSize) {
            problem = u"it does not end with its tag";
            return SignatureRead::kDamaged;
        }
        return head > 0 ? SignatureRead::kCutShort : SignatureRead::kAbsent;
    }
    if (length < 0) {
        problem = u"its length does not fit the file";
        return SignatureRead::kDamaged;
    }
    if (length != kSignatureBlockSize) {
        problem = FormatString(u"its length %d is not that of a block this program reads", length);
        return SignatureRead::kDamaged;
    }
    unsigned char bytes[kSignatureBlockSize];
    // The length equals kSignatureBlockSize here and was checked against the file size, so the
    // offset cannot be negative.
    if (!ReadExactlyAt(fd, fileSize - kSignatureBlockSize, bytes, kSignatureBlockSize)) {
        problem = u"it cannot be read";
        return SignatureRead::kDamaged;
    }
    const unsigned version = static_cast<uint32_t>(ReadLeField(bytes + 8, 2));
    const unsigned algorithm = static_cast<uint32_t>(ReadLeField(bytes + 10, 2));
    if (std::memcmp(bytes, kSignatureTag, sizeof kSignatureTag) != 0) {
        problem = u"it does not begin with its tag";
        return SignatureRead::kDamaged;
    }
    // Checked after the tag, so that bytes which are no block head are not reported as an unknown
    // version.
    if (version != kSignatureVersion || algorithm != kSignatureEd25519PieceDigests) {
        problem = FormatString(u"it is of version %u and algorithm %u, which this program does not read", version,
                               algorithm);
        return SignatureRead::kDamaged;
    }
    std::memcpy(block.keyId.bytes, bytes + 12, kKeyIdSize);
    std::memcpy(block.signature, bytes + kSignatureSignedHeadSize, kSignatureSize);
    return SignatureRead::kFound;
}

SignatureRead ReadSignatureOfFile(const char16_t* path, SignatureBlock& block, std::u16string& problem) {
    const int fd = PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
    if (fd < 0) {
        // Leaves the same state and text as a failed read inside ReadSignatureBlock, so callers
        // handle one case.
        block = SignatureBlock{};
        problem = u"it cannot be read";
        return SignatureRead::kDamaged;
    }
    const SignatureRead read = ReadSignatureBlock(fd, block, problem);
    PlatFileClose(fd);
    return read;
}

SignatureResult CheckPatchSignature(const char16_t* path, const TrustedKeys& trusted) {
    SignatureResult result;
    // One invalid key ends the check before the patch is opened, even if another key would match;
    // the first invalid one is named.
    if (!trusted.invalid.empty()) {
        result.check = SignatureCheck::kInvalidKey;
        result.problem = trusted.invalid.front();
        return result;
    }
    // When the library does not start or the file does not open, the result goes back as
    // constructed, so the initial value of SignatureResult::check is what the caller sees.
    if (!StartSodium()) return result;
    const int fd = PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
    if (fd < 0) return result;
    result = CheckOpenPatch(path, fd, trusted);
    PlatFileClose(fd);
    return result;
}

// An empty text means that the signature holds. problem is the reason for a damaged block, but the
// key's own text for kInvalidKey.
std::u16string SignatureProblemText(const SignatureResult& result, const std::u16string& patchName) {
    const std::u16string id = KeyIdText(result.keyId);
    switch (result.check) {
        case SignatureCheck::kHolds:
            return std::u16string();
        case SignatureCheck::kCannotRead:
            return FormatString(u"unable to read %s to check its signature", patchName.c_str());
        case SignatureCheck::kUnsigned:
            return FormatString(u"%s is not signed", patchName.c_str());
        case SignatureCheck::kCutShort:
            return FormatString(u"the signature block of %s is cut short", patchName.c_str());
        case SignatureCheck::kDamaged:
            return FormatString(u"the signature block of %s is damaged: %s", patchName.c_str(), result.problem.c_str());
        case SignatureCheck::kUntrustedKey:
            return FormatString(u"%s is signed by key %s, which is not trusted", patchName.c_str(), id.c_str());
        case SignatureCheck::kDoesNotHold:
            return FormatString(u"the signature of %s by key %s does not hold", patchName.c_str(), id.c_str());
        case SignatureCheck::kInvalidKey:
            return FormatString(u"trusted key %s is not a public key", result.problem.c_str());
    }
    return std::u16string();
}

// Fills block without writing it anywhere. For the result to verify in a file, bytes must be
// everything that precedes the block there, and DigestBytePieces must cut pieces as
// DigestFilePieces does.
int SignBytes(const unsigned char* bytes, size_t count, const SecretKey& key, SignatureBlock& block) {
    if (!StartSodium()) return 0;
    block.keyId = key.Public().id;
    std::vector<PieceDigest> digests;
    DigestBytePieces(bytes, count, digests);
    return SignMessage(SignedMessage(block.keyId, count, digests), key, block);
}

// fd must be open for both reading and writing: the patch is digested through it and the block
// appended to it.
int SignOpenPatch(const char16_t* path, int fd, const SecretKey& key, std::u16string& problem) {
    if (!StartSodium()) {
        problem = u"the signing library cannot start";
        return 0;
    }
    const int64_t size = PlatFileSize(fd);
    if (size < 0) {
        problem = u"it cannot be read";
        return 0;
    }
    // Anything but 0 refuses, so a file that ends with the tag but has an unfit length gets no
    // second block either.
    if (BlockLengthAtEnd(fd, size) != 0) {
        problem = u"it is signed already";
        return 0;
    }
    SignatureBlock block;
    block.keyId = key.Public().id;
    // Digested before the append, so the signed count is the offset at which the block will start,
    // as PatchBytesBeforeSignature later works it out.
    const std::vector<unsigned char> message = SignedMessageOfFile(path, fd, size, block.keyId);
    if (message.empty()) {
        problem = u"it cannot be read";
        return 0;
    }
    int signedOk = 0;
    if (SignMessage(message, key, block)) {
        unsigned char bytes[kSignatureBlockSize];
        EncodeSignatureBlock(block, bytes);
        // The seek is needed because digesting may have moved the descriptor. Success takes the
        // seek, a full write and the flush together.
        signedOk = PlatFileSeek(fd, size, 0) == size &&
                   PlatFileWrite(fd, bytes, kSignatureBlockSize) == kSignatureBlockSize && PlatFileFlush(fd);
    }
    if (!signedOk) problem = u"the signature cannot be written";
    return signedOk;
}

int SignPatchFile(const char16_t* path, const SecretKey& key, std::u16string& problem) {
    // Opened with others denied, so that the bytes stay the same between digesting them and
    // appending the block.
    const int fd = PlatFileOpen(path, kPlatRead | kPlatWrite, kPlatDenyAll);
    if (fd < 0) {
        problem = u"it cannot be opened";
        return 0;
    }
    const int signedOk = SignOpenPatch(path, fd, key, problem);
    PlatFileClose(fd);
    return signedOk;
}
