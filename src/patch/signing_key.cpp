/*
 * Makes Ed25519 key pairs, stores them as short text files and finds trusted public keys by id.
 * Generated and decoded secret keys both pass through FromSeed, which derives the public key and
 * its id from the seed. An id is computed from the public key; one written in a key file is only
 * compared with the computed id. libsodium has to be started before its primitives are used, so
 * the functions that derive keys and ids call StartSodium themselves.
 */
#include "patch/signing_key.h"

#include <sodium.h>

#include <cstring>

#include "foundation/file_reads.h"
#include "platform/platform.h"

namespace {

// The title must match exactly, which keeps a public key file from being read as a secret one and
// the reverse.
constexpr const char* kPublicTitle = "Quillmend public key";
constexpr const char* kSecretTitle = "Quillmend secret key";
constexpr int kMaxKeyFileSize = 4096;

// Two capital digits a byte, high half first: 167 gives "A7". ParseHex accepts small letters as
// well.
std::string HexOf(const unsigned char* bytes, int count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

int HexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Exactly 2 * count hexadecimal digits into bytes; 1 on success.
template <class Text>
int ParseHex(const Text& text, unsigned char* bytes, int count) {
    // The length is checked first, so the indexing below stays inside text. A bad digit further on
    // leaves the earlier bytes already written, so the output counts only when 1 is returned.
    if (text.size() != static_cast<size_t>(2 * count)) return 0;
    for (int i = 0; i < count; ++i) {
        const int high = HexDigit(static_cast<char32_t>(text[2 * i]));
        const int low = HexDigit(static_cast<char32_t>(text[2 * i + 1]));
        if (high < 0 || low < 0) return 0;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return 1;
}

// The three lines of a key file: its title, then "id: " and "NAME: " values.
struct KeyFileLines {
    // Both still as hexadecimal text; value is the public key or the seed, depending on the file.
    std::string id;
    std::string value;
};

// Accepts LF or CRLF line ends, and the last line may lack its own. An extra empty line at the end
// counts as a fourth line and is refused.
int SplitKeyFile(const std::string& text, const char* title, const char* valueName, KeyFileLines& lines) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        found.push_back(line);
        start = end + 1;
    }
    const std::string idPrefix = "id: ";
    const std::string valuePrefix = std::string(valueName) + ": ";
    // The count is tested first, because the other conditions index found.
    if (found.size() != 3 || found[0] != title || found[1].compare(0, idPrefix.size(), idPrefix) != 0 ||
        found[2].compare(0, valuePrefix.size(), valuePrefix) != 0)
        return 0;
    lines.id = found[1].substr(idPrefix.size());
    lines.value = found[2].substr(valuePrefix.size());
    return 1;
}

// An id that is not valid hexadecimal of the right length counts as a mismatch.
int IdMatches(const std::string& idText, const KeyId& id) {
    KeyId written;
    return ParseHex(idText, written.bytes, kKeyIdSize) && written == id;
}

int ReadSmallFile(const char16_t* path, std::string& text) {
    const int fd = PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
    if (fd < 0) return 0;
    // The extra byte tells a file of exactly 4096 bytes from a longer one, which is refused rather
    // than cut.
    char buffer[kMaxKeyFileSize + 1];
    const int total = ReadUpTo(fd, buffer, sizeof buffer);
    PlatFileClose(fd);
    if (total < 0 || total > kMaxKeyFileSize) return 0;
    text.assign(buffer, static_cast<size_t>(total));
    // The buffer may have held a seed; sodium_memzero, unlike a plain memset, is not optimized
    // away.
    sodium_memzero(buffer, sizeof buffer);
    return 1;
}

// Creates path exclusively and writes text; 1 on success, and nothing left at path on failure.
int WriteNewFile(const char16_t* path, const std::string& text, unsigned extraFlags) {
    const int fd = PlatFileOpen(path, kPlatWrite | kPlatCreate | kPlatExclusive | extraFlags, kPlatDenyAll);
    // With exclusive creation, a file already at path fails here, before the deletion below, which
    // can thus remove only a file this call created.
    if (fd < 0) return 0;
    const int n = static_cast<int>(text.size());
    const int written = PlatFileWrite(fd, text.data(), n) == n && PlatFileFlush(fd);
    PlatFileClose(fd);
    if (!written) PlatDeleteFile(path);
    return written;
}

}  // namespace

bool KeyId::operator==(const KeyId& other) const { return std::memcmp(bytes, other.bytes, kKeyIdSize) == 0; }

// sodium_init returns 1 when it has already run, so calling this repeatedly is fine.
int StartSodium() { return sodium_init() >= 0; }

SecretKey::~SecretKey() {
    sodium_memzero(seed_, sizeof seed_);
    sodium_memzero(expanded_, sizeof expanded_);
}

// The same seed gives the same key pair, which is why a secret key file needs to hold only the
// seed.
int SecretKey::FromSeed(const unsigned char* seed) {
    if (!StartSodium()) return 0;
    std::memcpy(seed_, seed, kKeySeedSize);
    if (crypto_sign_ed25519_seed_keypair(public_.bytes, expanded_, seed_) != 0) return 0;
    public_.id = KeyIdOf(public_.bytes);
    return 1;
}

int SecretKey::Generate() {
    if (!StartSodium()) return 0;
    unsigned char seed[kKeySeedSize];
    randombytes_buf(seed, sizeof seed);
    const int made = FromSeed(seed);
    // The local copy is wiped whether or not the key was made.
    sodium_memzero(seed, sizeof seed);
    return made;
}

// The id is the first kKeyIdSize bytes of the SHA-512 of the public key, so changing the hash or
// the size would make the ids in existing key files mismatch.
KeyId KeyIdOf(const unsigned char* publicKey) {
    KeyId id;
    unsigned char hash[crypto_hash_sha512_BYTES];
    if (StartSodium() && crypto_hash_sha512(hash, publicKey, kPublicKeySize) == 0)
        std::memcpy(id.bytes, hash, kKeyIdSize);
    return id;
}

std::u16string KeyIdText(const KeyId& id) {
    const std::string hex = HexOf(id.bytes, kKeyIdSize);
    return std::u16string(hex.begin(), hex.end());
}

int ParsePublicKeyText(const std::u16string& text, PublicKey& key) {
    if (!ParseHex(text, key.bytes, kPublicKeySize)) return 0;
    key.id = KeyIdOf(key.bytes);
    return 1;
}

std::u16string PublicKeyText(const PublicKey& key) {
    const std::string hex = HexOf(key.bytes, kPublicKeySize);
    return std::u16string(hex.begin(), hex.end());
}

std::string EncodePublicKeyFile(const PublicKey& key) {
    return std::string(kPublicTitle) + "\nid: " + HexOf(key.id.bytes, kKeyIdSize) +
           "\nkey: " + HexOf(key.bytes, kPublicKeySize) + "\n";
}

// The returned text contains the seed, so the caller has to wipe it, as WriteKeyPairFiles does.
std::string EncodeSecretKeyFile(const SecretKey& key) {
    return std::string(kSecretTitle) + "\nid: " + HexOf(key.Public().id.bytes, kKeyIdSize) +
           "\nseed: " + HexOf(key.Seed(), kKeySeedSize) + "\n";
}

int DecodePublicKeyFile(const std::string& text, PublicKey& key, std::u16string& problem) {
    KeyFileLines lines;
    if (!SplitKeyFile(text, kPublicTitle, "key", lines) || !ParseHex(lines.value, key.bytes, kPublicKeySize)) {
        problem = u"it is not a Quillmend public key file";
        return 0;
    }
    key.id = KeyIdOf(key.bytes);
    // Catches a mistyped digit in either line. The key has been filled in by now, so a caller must
    // go by the return value.
    if (!IdMatches(lines.id, key.id)) {
        problem = u"its id does not match its key";
        return 0;
    }
    return 1;
}

int DecodeSecretKeyFile(const std::string& text, SecretKey& key, std::u16string& problem) {
    KeyFileLines lines;
    unsigned char seed[kKeySeedSize];
    if (!SplitKeyFile(text, kSecretTitle, "seed", lines) || !ParseHex(lines.value, seed, kKeySeedSize)) {
        problem = u"it is not a Quillmend secret key file";
        return 0;
    }
    // The result is kept until the seed's copies are wiped, so that both outcomes pass through the
    // wiping.
    const int made = key.FromSeed(seed);
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(lines.value.data(), lines.value.size());
    if (!made) {
        problem = u"its key cannot be used";
        return 0;
    }
    // The id can be checked only now, since it depends on the public key derived from the seed; on
    // a mismatch, key already holds that seed.
    if (!IdMatches(lines.id, key.Public().id)) {
        problem = u"its id does not match its key";
        return 0;
    }
    return 1;
}

int ReadPublicKeyFile(const char16_t* path, PublicKey& key, std::u16string& problem) {
    std::string text;
    if (!ReadSmallFile(path, text)) {
        problem = u"it cannot be read";
        return 0;
    }
    return DecodePublicKeyFile(text, key, problem);
}

int ReadSecretKeyFile(const char16_t* path, SecretKey& key, std::u16string& problem) {
    std::string text;
    if (!ReadSmallFile(path, text)) {
        problem = u"it cannot be read";
        return 0;
    }
    const int decoded = DecodeSecretKeyFile(text, key, problem);
    // Wiped after a failed decoding too, as the text may still contain a seed.
    sodium_memzero(text.data(), text.size());
    return decoded;
}

int WriteKeyPairFiles(const SecretKey& key, const char16_t* secretPath, const char16_t* publicPath,
                      std::u16string& problem) {
    PlatPathStat there;
    // Both names are checked before either file is created, so an existing public key file does
    // not leave a new secret key behind.
    if (PlatEntryInfo(secretPath, &there) || PlatEntryInfo(publicPath, &there)) {
        problem = u"a key file exists already, and is never overwritten";
        return 0;
    }
    std::string secretText = EncodeSecretKeyFile(key);
    const int secretWritten = WriteNewFile(secretPath, secretText, kPlatOwnerOnly);
    sodium_memzero(secretText.data(), secretText.size());
    if (!secretWritten) {
        problem = u"the secret key file cannot be created";
        return 0;
    }
    if (!WriteNewFile(publicPath, EncodePublicKeyFile(key.Public()), 0)) {
        // Half a pair must not remain: the leftover secret key file would also make the next
        // attempt fail the check above.
        PlatDeleteFile(secretPath);
        problem = u"the public key file cannot be created";
        return 0;
    }
    return 1;
}

// With two keys of the same id, the first added wins. The pointer refers to an element of keys,
// not to a copy.
const PublicKey* TrustedKeys::Find(const KeyId& id) const {
    for (const PublicKey& key : keys)
        if (key.id == id) return &key;
    return nullptr;
}

// Text that is not exactly one key in hexadecimal is kept in invalid as given, rather than
// dropped.
void TrustedKeys::AddText(const std::u16string& text) {
    PublicKey key;
    if (ParsePublicKeyText(text, key)) keys.push_back(key);
    else invalid.push_back(text);
}
