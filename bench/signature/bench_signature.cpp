// Times the parts of checking a signed patch, best of several rounds, in one process:
//   bench_signature PATCH PUBLIC [ROUNDS]     (default 7 rounds)
// reading the patch through in pieces on one thread, digesting its pieces on 1, 2, 4, 8 and 16
// threads, and the whole check as applying makes it (reading the block, digesting on the default
// threads, one Ed25519 verification).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/file_reads.h"
#include "patch/patch_signature.h"
#include "patch/piece_digests.h"
#include "platform/platform.h"

namespace {

std::u16string Wide(const char* text) {
    std::u16string wide;
    for (const char* p = text; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return wide;
}

// The best seconds of rounds runs of work; 0 when a run fails.
double Best(int rounds, const std::function<int()>& work) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!work()) return 0;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    return best;
}

int ReadThrough(const std::u16string& path) {
    const int fd = PlatFileOpen(path.c_str(), kPlatRead, kPlatDenyWrite);
    if (fd < 0) return 0;
    std::vector<unsigned char> buffer(kDigestPieceSize);
    int n;
    while ((n = ReadUpTo(fd, buffer.data(), kDigestPieceSize)) > 0) {
    }
    PlatFileClose(fd);
    return n == 0;
}

int Digest(const std::u16string& path, int threads) {
    const int fd = PlatFileOpen(path.c_str(), kPlatRead, kPlatDenyWrite);
    if (fd < 0) return 0;
    std::vector<PieceDigest> digests;
    const int ok = DigestFilePieces(path.c_str(), fd, PlatFileSize(fd), threads, digests);
    PlatFileClose(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_signature PATCH PUBLIC [ROUNDS]\n");
        return 2;
    }
    const std::u16string patch = Wide(argv[1]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    PublicKey key;
    std::u16string problem;
    if (!ReadPublicKeyFile(Wide(argv[2]).c_str(), key, problem)) {
        std::fprintf(stderr, "bench_signature: the public key cannot be read\n");
        return 2;
    }
    TrustedKeys trusted;
    trusted.keys.push_back(key);
    if (CheckPatchSignature(patch.c_str(), trusted).check != SignatureCheck::kHolds) {
        std::fprintf(stderr, "bench_signature: the signature does not hold\n");
        return 1;
    }
    std::printf("read through %.4fs", Best(rounds, [&] { return ReadThrough(patch); }));
    for (const int threads : {1, 2, 4, 8, 16})
        std::printf(", digests on %d threads %.4fs", threads, Best(rounds, [&] { return Digest(patch, threads); }));
    std::printf("; the whole check (%d threads) %.4fs\n", DefaultDigestThreads(), Best(rounds, [&] {
                    return CheckPatchSignature(patch.c_str(), trusted).check == SignatureCheck::kHolds ? 1 : 0;
                }));
    return 0;
}
