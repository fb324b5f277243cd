// The signature block: an Ed25519 signature of a patch by its publisher, written after
// everything else (the records and the verification trailer), so that an applier that stops
// after fileCount records never sees it. It is found from the end of the file, as the trailer
// is, and the trailer is then looked for where the block starts. Every integer is little-endian.
//
//   0   8  tag "QMSIGNED"
//   8   2  version          1
//   10  2  algorithm        1: Ed25519ph (Ed25519 over the SHA-512 of the message)
//   12  8  keyId            the signer's key id (signing_key.h)
//   20  64 signature        of the file's bytes before the block, then the block's bytes 0..19
//   84  4  blockLength      96 (the last 12 bytes keep their form in every version)
//   88  8  tag "QMSIGNED"   the file's last 8 bytes
#pragma once

#include <cstdint>
#include <string>

#include "patch/signing_key.h"

constexpr unsigned char kSignatureTag[8] = {'Q', 'M', 'S', 'I', 'G', 'N', 'E', 'D'};
constexpr uint16_t kSignatureVersion = 1;
constexpr uint16_t kSignatureEd25519ph = 1;
constexpr int kSignatureBlockSize = 96;
constexpr int kSignatureSignedHeadSize = 20;  // the block's bytes the signature covers
constexpr int kSignatureFootSize = 12;
// A block of a later version may be longer; one longer than this is no block.
constexpr int kSignatureMaxBlockSize = 4096;

struct SignatureBlock {
    KeyId keyId;
    unsigned char signature[kSignatureSize] = {};
};

// The block's 96 bytes.
void EncodeSignatureBlock(const SignatureBlock& block, unsigned char* bytes);

// The first 20 bytes of the block for keyId: what the signature covers after the patch.
void EncodeSignedHead(const KeyId& keyId, unsigned char* bytes);

// The bytes of the patch before its signature block: the file's size less the block's length
// when the file ends with the block's foot, the file's size when it does not; -1 when the file
// cannot be read or its last 12 bytes give a length no block can have there. The file position
// is the same afterwards.
int64_t PatchBytesBeforeSignature(int fd);

enum class SignatureRead {
    kAbsent,    // the file does not end with the tag, nor with a block cut short
    kCutShort,  // the file does not end with the tag, but its last bytes begin a block
    kDamaged,   // it ends with the tag, but what precedes it is not a block this program reads;
                // or a block's head starts 96 bytes before the end, but its last tag is damaged
    kFound,
};

// Reads the block at the end of the open file fd; on kDamaged, problem says why. The file
// position is the same afterwards.
SignatureRead ReadSignatureBlock(int fd, SignatureBlock& block, std::u16string& problem);

// What checking a patch's signature against the trusted keys found.
enum class SignatureCheck {
    kHolds,         // signed by a trusted key, and the signature holds
    kCannotRead,    // the patch cannot be read
    kUnsigned,      // no signature block
    kCutShort,      // a signature block cut short
    kDamaged,       // a signature block this program does not read (problem)
    kUntrustedKey,  // signed by a key that is not trusted (keyId)
    kDoesNotHold,   // signed by a trusted key (keyId), but not these bytes
    kInvalidKey,    // a trusted key that is no public key (problem: the value given)
};

struct SignatureResult {
    SignatureCheck check = SignatureCheck::kCannotRead;
    KeyId keyId;  // the signer's, once the block has been read
    std::u16string problem;
};

// Checks the patch at path against trusted; kInvalidKey comes first, so that a mistyped trusted
// key refuses every patch instead of trusting fewer keys than meant.
SignatureResult CheckPatchSignature(const char16_t* path, const TrustedKeys& trusted);

// What the block of the patch at path says, without checking it: kFound with block filled.
SignatureRead ReadSignatureOfFile(const char16_t* path, SignatureBlock& block, std::u16string& problem);

// Why a check failed, as the log and the tools say it, after the patch's name: "PATCH is not
// signed", "PATCH is signed by key 0123456789ABCDEF, which is not trusted", ...; empty for kHolds.
std::u16string SignatureProblemText(const SignatureResult& result, const std::u16string& patchName);

// Signs the complete patch at path with key: reads it through and appends the block. 1 on
// success; 0 with problem ("it is signed already", "it cannot be read"): the file is as it was,
// unless writing the block failed ("the signature cannot be written"), which may leave part of it.
int SignPatchFile(const char16_t* path, const SecretKey& key, std::u16string& problem);

// The signature of bytes, as SignPatchFile makes it for a file holding those bytes (tests and
// benchmarks); 1 on success.
int SignBytes(const unsigned char* bytes, size_t count, const SecretKey& key, SignatureBlock& block);
