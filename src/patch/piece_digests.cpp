#include "patch/piece_digests.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "foundation/file_reads.h"
#include "patch/signing_key.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxDigestThreads = 16;
constexpr int kReadSize = 128 << 10;  // a thread's buffer: small enough to stay in its cache

int PieceLength(uint64_t count, size_t index) {
    const uint64_t left = count - static_cast<uint64_t>(index) * kDigestPieceSize;
    return left < static_cast<uint64_t>(kDigestPieceSize) ? static_cast<int>(left) : kDigestPieceSize;
}

// The pieces of one file, taken in turn by every thread that hashes them: each reads the pieces
// it takes through its own descriptor, so that no read waits for another thread's.
class PieceWork {
public:
    PieceWork(int64_t count, std::vector<PieceDigest>& digests) : count_(count), digests_(digests) {}

    // Hashes pieces read through fd until none is left or a read fails; 0 when one failed.
    int Run(int fd) {
        std::vector<unsigned char> buffer(kReadSize);
        for (size_t index; !failed_ && (index = next_++) < digests_.size();) {
            if (!DigestPieceAt(fd, index, buffer)) {
                failed_ = true;
                return 0;
            }
        }
        return 1;
    }

    int Failed() const { return failed_; }

private:
    int DigestPieceAt(int fd, size_t index, std::vector<unsigned char>& buffer) {
        const int64_t at = static_cast<int64_t>(index) * kDigestPieceSize;
        if (PlatFileSeek(fd, at, 0) != at) return 0;
        crypto_generichash_state state;
        if (crypto_generichash_init(&state, nullptr, 0, kPieceDigestSize) != 0) return 0;
        for (int left = PieceLength(static_cast<uint64_t>(count_), index); left > 0;) {
            const int n = left < kReadSize ? left : kReadSize;
            if (!ReadExactly(fd, buffer.data(), n)) return 0;
            crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
            left -= n;
        }
        return crypto_generichash_final(&state, digests_[index].bytes, kPieceDigestSize) == 0;
    }

    const int64_t count_;
    std::vector<PieceDigest>& digests_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
};

// A worker: opens path for itself and hashes pieces; one that cannot open the file (held without
// sharing reads) leaves its share to the others.
void RunWorker(const char16_t* path, PieceWork& work) {
    const int fd = PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
    if (fd < 0) return;
    work.Run(fd);
    PlatFileClose(fd);
}

}  // namespace

size_t PieceCountOf(uint64_t count) {
    return static_cast<size_t>(count / kDigestPieceSize + (count % kDigestPieceSize != 0));
}

int DefaultDigestThreads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors < 1 ? 1 : std::min(static_cast<int>(processors), kMaxDigestThreads);
}

int DigestFilePieces(const char16_t* path, int fd, int64_t count, int threads, std::vector<PieceDigest>& digests) {
    digests.assign(PieceCountOf(count < 0 ? 0 : static_cast<uint64_t>(count)), PieceDigest{});
    if (count < 0 || !StartSodium()) return 0;
    PieceWork work(count, digests);
    const size_t pieces = digests.size();
    // The calling thread is one of the threads.
    const int workers = path ? static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), pieces)) - 1 : 0;
    std::vector<std::thread> started;
    for (int i = 0; i < workers; ++i) {
        try {
            started.emplace_back(RunWorker, path, std::ref(work));
        } catch (const std::system_error&) {
            break;  // the threads started, and this one, do the work
        }
    }
    const int ran = work.Run(fd);
    for (auto& thread : started) thread.join();
    if (!ran || !work.Failed()) return ran;
    // Another thread's read failed: read through again on this one, so that a failure that lasts
    // leaves its error with the caller (the last error is each thread's own).
    return DigestFilePieces(nullptr, fd, count, 1, digests);
}

void DigestBytePieces(const unsigned char* bytes, size_t count, std::vector<PieceDigest>& digests) {
    digests.assign(PieceCountOf(count), PieceDigest{});
    for (size_t i = 0; i < digests.size(); ++i)
        crypto_generichash(digests[i].bytes, kPieceDigestSize, bytes + i * kDigestPieceSize,
                           static_cast<unsigned long long>(PieceLength(count, i)), nullptr, 0);
}
