// Ed25519 signing keys: a key pair made from 32 random bytes (the seed), the key id that names a
// public key (the first 8 bytes of the SHA-512 of its 32 bytes), and the two small text files that
// hold them. libsodium does the arithmetic.
//
//   public key file                         secret key file (its owner's alone)
//     Quillmend public key                    Quillmend secret key
//     id: 16 hexadecimal digits               id: 16 hexadecimal digits
//     key: 64 hexadecimal digits              seed: 64 hexadecimal digits
//
// Lines end with LF (CR LF is read as well); the id line must name the key the other line holds.
#pragma once

#include <string>
#include <vector>

constexpr int kKeyIdSize = 8;
constexpr int kPublicKeySize = 32;
constexpr int kKeySeedSize = 32;
constexpr int kSignatureSize = 64;

struct KeyId {
    unsigned char bytes[kKeyIdSize] = {};
    bool operator==(const KeyId& other) const;
};

struct PublicKey {
    unsigned char bytes[kPublicKeySize] = {};
    KeyId id;
};

// A secret key: the seed and libsodium's 64-byte form of it, wiped when the object goes.
class SecretKey {
public:
    SecretKey() = default;
    ~SecretKey();
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    // Derives the key pair from seed; 1 on success.
    int FromSeed(const unsigned char* seed);
    // A new key pair from the system's random bytes; 1 on success.
    int Generate();

    const unsigned char* Seed() const { return seed_; }
    const unsigned char* Expanded() const { return expanded_; }  // libsodium's secret key
    const PublicKey& Public() const { return public_; }

private:
    unsigned char seed_[kKeySeedSize] = {};
    unsigned char expanded_[64] = {};
    PublicKey public_;
};

// 1 once libsodium is ready (it is started on first use).
int StartSodium();

// The id of a public key's 32 bytes.
KeyId KeyIdOf(const unsigned char* publicKey);

// An id as the tools and the log show it: 16 upper-case hexadecimal digits.
std::u16string KeyIdText(const KeyId& id);

// 64 hexadecimal digits (either case) into a public key with its id; 1 on success.
int ParsePublicKeyText(const std::u16string& text, PublicKey& key);

// The public key as 64 upper-case hexadecimal digits: the "key:" line's value and the form a
// trusted key takes in an option file.
std::u16string PublicKeyText(const PublicKey& key);

// The key files' texts, and back. Parsing gives 1, or 0 with problem set ("it is not a Quillmend
// public key file", "its id does not match its key").
std::string EncodePublicKeyFile(const PublicKey& key);
std::string EncodeSecretKeyFile(const SecretKey& key);
int DecodePublicKeyFile(const std::string& text, PublicKey& key, std::u16string& problem);
int DecodeSecretKeyFile(const std::string& text, SecretKey& key, std::u16string& problem);

// Reads a key file (at most 4 KiB); 1 on success, 0 with problem ("it cannot be read", or the
// decoder's).
int ReadPublicKeyFile(const char16_t* path, PublicKey& key, std::u16string& problem);
int ReadSecretKeyFile(const char16_t* path, SecretKey& key, std::u16string& problem);

// Writes a new key pair's two files, each created exclusively (an existing file is never
// touched), the secret one readable by its owner only. 1 on success; 0 with problem, and neither
// file left behind.
int WriteKeyPairFiles(const SecretKey& key, const char16_t* secretPath, const char16_t* publicPath,
                      std::u16string& problem);

// The keys an updater trusts: a patch must be signed by one of them when any is set.
struct TrustedKeys {
    std::vector<PublicKey> keys;
    std::vector<std::u16string> invalid;  // values given as trusted keys that are no public key

    // 1 when any trusted key was given, valid or not: then only signed patches are applied.
    int AnySet() const { return !keys.empty() || !invalid.empty(); }
    // The trusted key of that id, or null.
    const PublicKey* Find(const KeyId& id) const;
    // Adds a key given as text (PublicKeyText's form); an invalid one is kept in invalid.
    void AddText(const std::u16string& text);
};
