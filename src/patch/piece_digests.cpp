#include "patch/piece_digests.h"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/file_reads.h"
#include "patch/signing_key.h"
#include "platform/platform.h"

namespace {

constexpr int kMaxDigestThreads = 8;

void DigestPiece(const unsigned char* data, size_t length, PieceDigest& digest) {
    crypto_generichash(digest.bytes, kPieceDigestSize, data, static_cast<unsigned long long>(length), nullptr, 0);
}

int PieceLength(uint64_t count, size_t index) {
    const uint64_t left = count - static_cast<uint64_t>(index) * kDigestPieceSize;
    return left < static_cast<uint64_t>(kDigestPieceSize) ? static_cast<int>(left) : kDigestPieceSize;
}

// Pieces read on one thread and hashed on others: a pool of piece buffers, each either free or
// waiting in the queue or being hashed. With no worker started, a piece is hashed as it is handed.
class PieceHashers {
public:
    PieceHashers(int workers, std::vector<PieceDigest>& digests) : digests_(digests) {
        buffers_.resize(static_cast<size_t>(workers) + 1, std::vector<unsigned char>(kDigestPieceSize));
        for (auto& buffer : buffers_) free_.push_back(buffer.data());
        for (int i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // the threads started do the work
            }
        }
    }

    ~PieceHashers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    PieceHashers(const PieceHashers&) = delete;
    PieceHashers& operator=(const PieceHashers&) = delete;

    // A buffer to read the next piece into: while none is free, the reading thread hashes a
    // queued piece itself rather than wait.
    unsigned char* TakeBuffer() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!free_.empty()) {
                unsigned char* buffer = free_.back();
                free_.pop_back();
                return buffer;
            }
            if (queue_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const Piece piece = queue_.front();
            queue_.pop_front();
            lock.unlock();
            DigestPiece(piece.buffer, static_cast<size_t>(piece.length), digests_[piece.index]);
            lock.lock();
            free_.push_back(piece.buffer);
        }
    }

    // Piece index, read into buffer (from TakeBuffer), to be hashed.
    void Hand(size_t index, unsigned char* buffer, int length) {
        if (threads_.empty()) {
            DigestPiece(buffer, static_cast<size_t>(length), digests_[index]);
            GiveBack(buffer);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(Piece{index, buffer, length});
        }
        changed_.notify_all();
    }

    void GiveBack(unsigned char* buffer) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(buffer);
        }
        changed_.notify_all();
    }

private:
    struct Piece {
        size_t index;
        unsigned char* buffer;
        int length;
    };

    // A worker: hashes queued pieces until the reader has finished and the queue is empty.
    void Work() {
        for (;;) {
            Piece piece{};
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return finished_ || !queue_.empty(); });
                if (queue_.empty()) return;
                piece = queue_.front();
                queue_.pop_front();
            }
            DigestPiece(piece.buffer, static_cast<size_t>(piece.length), digests_[piece.index]);
            GiveBack(piece.buffer);
        }
    }

    std::vector<PieceDigest>& digests_;
    std::vector<std::vector<unsigned char>> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<unsigned char*> free_;
    std::deque<Piece> queue_;
    bool finished_ = false;
    std::vector<std::thread> threads_;  // last: started once everything they use exists
};

}  // namespace

size_t PieceCountOf(uint64_t count) {
    return static_cast<size_t>(count / kDigestPieceSize + (count % kDigestPieceSize != 0));
}

int DefaultDigestThreads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors < 1 ? 1 : std::min(static_cast<int>(processors), kMaxDigestThreads);
}

int DigestFilePieces(int fd, int64_t count, int threads, std::vector<PieceDigest>& digests) {
    digests.assign(PieceCountOf(count < 0 ? 0 : static_cast<uint64_t>(count)), PieceDigest{});
    if (count < 0 || !StartSodium() || PlatFileSeek(fd, 0, 0) != 0) return 0;
    const size_t pieces = digests.size();
    const int workers = pieces < 2 || threads < 1 ? 0 : static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), pieces));
    PieceHashers hashers(workers, digests);
    for (size_t i = 0; i < pieces; ++i) {
        unsigned char* buffer = hashers.TakeBuffer();
        const int length = PieceLength(static_cast<uint64_t>(count), i);
        if (!ReadExactly(fd, buffer, length)) {
            hashers.GiveBack(buffer);
            return 0;
        }
        hashers.Hand(i, buffer, length);
    }
    return 1;  // the hashers' end waits for the last pieces
}

void DigestBytePieces(const unsigned char* bytes, size_t count, std::vector<PieceDigest>& digests) {
    digests.assign(PieceCountOf(count), PieceDigest{});
    for (size_t i = 0; i < digests.size(); ++i)
        DigestPiece(bytes + i * kDigestPieceSize, static_cast<size_t>(PieceLength(count, i)), digests[i]);
}
