#include "delta/solid_match_coder.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "catalog/catalog_format.h"
#include "delta/coded_numbers.h"
#include "delta/solid_match_blocks.h"
#include "foundation/memory.h"

using solid_match::kBlock;
using solid_match::StartPosition;

SolidMatchCoder::SolidMatchCoder() = default;

SolidMatchCoder::~SolidMatchCoder() {
    StopAhead();
    if (sorter_.joinable()) sorter_.join();
    for (auto& flight : flights_) {
        if (flight->worker.joinable()) flight->worker.join();
        flight->Free();
    }
    current_.reset();
    for (unsigned char* spare : spares_) FreeMemory(spare);
    FreeMemory(out_);
    FreeMemory(cache_);
}

namespace {

constexpr int kStreams = 3;  // control, difference, extra, packed in that order

// Bytes of the memory limit a block holds from when it is read until it is matched: its new
// bytes, their differences from its bases, the extra stream's old bytes, and its streams.
int64_t MatchNeed(int64_t size) { return 4 * size + int64_t{kPrefixMax}; }

// Bytes the packing of one stream takes beside it: the compressors' tables for its bytes (with
// the old bytes an extra stream is coded against), and the copies the candidates and the runs
// of zeros make of it.
int64_t PackNeed(int64_t rawSize, int64_t oldBytes) {
    if (rawSize == 0) return 0;
    return static_cast<int64_t>(PackStreamMemory(static_cast<uint64_t>(rawSize + oldBytes))) + 3 * rawSize;
}

}  // namespace

// One block on its way: read (its new bytes, how they compare with their bases), matched (its
// three streams and its checksum), its streams packed, one step each, then its coded bytes,
// held until Encode writes them.
struct SolidMatchCoder::BlockWork {
    enum class Stage { kWaiting, kRead, kMatched, kCoded };
    Stage stage = Stage::kWaiting;
    bool busy = false;  // being read or matched
    int steps = 0;      // its steps running
    int64_t size = 0;
    int64_t held = 0;   // bytes of the memory limit it holds, with the needs of its steps running
    PreparedBlock prepared;
    std::vector<unsigned char> bytes;
    BlockStreams streams;
    unsigned char checksum[8] = {};
    std::vector<unsigned char> packed[kStreams];
    bool packing[kStreams] = {}, packedDone[kStreams] = {};
    std::vector<unsigned char> coded;

    // What its buffers take now.
    int64_t Footprint() const {
        size_t bytesHeld = bytes.capacity() + prepared.prefix.capacity() + streams.control.capacity() +
                           streams.diff.capacity() + streams.extra.capacity() + coded.capacity();
        for (const std::vector<unsigned char>& diff : prepared.diffs) bytesHeld += diff.capacity();
        for (const std::vector<unsigned char>& stream : packed) bytesHeld += stream.capacity();
        return static_cast<int64_t>(bytesHeld);
    }
};

// The workers and what they share, all under lock. A step runs once it can: the index is sorted
// first (the whole catalog's at once, before a block is read, since nearly every block needs
// it); then the lowest block not yet coded (the lane) goes on; then the blocks read are matched,
// so that the index is freed, and its memory given to packing, as soon as every block is matched;
// then the next block is read; then the streams of matched blocks are packed. Each step reserves
// its need before it starts; steps of blocks other than the lane leave the lane room for its
// largest step, so that the lane can always go on and the limit is never passed, unless it is too
// small for one block alone: then the lane's steps run one at a time, with nothing else held.
struct SolidMatchCoder::Ahead {
    enum class Kind { kNone, kLoad, kRead, kMatch, kPack };
    struct Step {
        Kind kind = Kind::kNone;
        int64_t block = 0;
        int stream = 0;
        int64_t need = 0;
        int64_t windowStart = 0;
    };

    explicit Ahead(SolidMatchCoder& owner) : coder(owner) {}

    SolidMatchCoder& coder;
    OldCatalog catalog;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread> workers;
    std::vector<BlockWork> blocks;
    int64_t budget = 0;       // the limit less the index
    int64_t reserved = 0;     // held by the blocks
    int64_t codedHeld = 0;    // of that, by coded blocks not yet written
    int64_t laneReserve = 0;  // the largest need of one step
    int64_t indexBytes = 0;
    int64_t nextRead = 0, lane = 0, matched = 0;
    int64_t loaded = -1;  // the window start indexed
    bool loading = false, released = false, failed = false, stopping = false;
    bool forcing = false;  // the lane's next step runs whatever it needs
    int matching = 0, running = 0;
    int matchParts = 1;  // groups of pieces one block's matching is cut into

    int64_t Count() const { return static_cast<int64_t>(blocks.size()); }

    void SetHeld(BlockWork& work, int64_t held) {
        reserved += held - work.held;
        work.held = held;
        if (reserved > coder.peakBlockMemory_) coder.peakBlockMemory_ = reserved;
    }

    bool Fits(int64_t block, int64_t need) const {
        const BlockWork& work = blocks[static_cast<size_t>(block)];
        if (block != lane) return reserved + need + laneReserve <= budget;
        if (forcing) return true;
        const int64_t working = reserved - codedHeld;
        return working + need <= budget || (working == work.held && work.steps == 0 && !work.busy);
    }

    // The window the index should hold next, or -1 to keep it.
    int64_t WantedWindow() const {
        if (coder.index_.Window() >= catalog.size) return loaded < 0 ? 0 : -1;
        int64_t want = -1;
        for (int64_t b = lane; b < nextRead; ++b) {
            const BlockWork& work = blocks[static_cast<size_t>(b)];
            if (work.stage != BlockWork::Stage::kRead || work.busy || !work.prepared.needsIndex) continue;
            if (work.prepared.windowStart == loaded) return -1;  // served first
            if (want < 0) want = work.prepared.windowStart;
        }
        return want;
    }

    Step MatchOf(int64_t b) {
        BlockWork& work = blocks[static_cast<size_t>(b)];
        if (work.stage != BlockWork::Stage::kRead || work.busy) return {};
        if (work.prepared.needsIndex && (loading || loaded != work.prepared.windowStart)) return {};
        work.busy = true;
        if (work.prepared.needsIndex) ++matching;
        return {Kind::kMatch, b};
    }

    Step PackOf(int64_t b) {
        BlockWork& work = blocks[static_cast<size_t>(b)];
        if (work.stage != BlockWork::Stage::kMatched) return {};
        // The difference stream first, then the extra stream: the longest to pack start first.
        for (const int s : {1, 2, 0}) {
            if (work.packing[s] || work.packedDone[s]) continue;
            const std::vector<unsigned char>& raw = s == 0 ? work.streams.control : s == 1 ? work.streams.diff : work.streams.extra;
            const int64_t oldBytes = s == 2 ? static_cast<int64_t>(work.prepared.prefix.size()) : 0;
            const int64_t need = PackNeed(static_cast<int64_t>(raw.size()), oldBytes);
            if (!Fits(b, need)) continue;
            work.packing[s] = true;
            ++work.steps;
            SetHeld(work, work.held + need);
            return {Kind::kPack, b, s, need};
        }
        return {};
    }

    Step ReadOf(int64_t b) {
        if (b != nextRead || b >= Count()) return {};
        BlockWork& work = blocks[static_cast<size_t>(b)];
        const int64_t need = MatchNeed(work.size);
        if (!Fits(b, need)) return {};
        ++nextRead;
        work.busy = true;
        SetHeld(work, need);
        return {Kind::kRead, b, 0, need};
    }

    // The next step that can run, marked as running; kNone when none can yet.
    Step Pick() {
        if (!loading && matching == 0 && !released) {
            const int64_t want = WantedWindow();
            if (want >= 0) {
                loading = true;
                return {Kind::kLoad, 0, 0, 0, want};
            }
        }
        Step step = ReadOf(lane);
        if (step.kind == Kind::kNone) step = MatchOf(lane);
        if (step.kind == Kind::kNone) step = PackOf(lane);
        for (int64_t b = lane + 1; step.kind == Kind::kNone && b < nextRead; ++b) step = MatchOf(b);
        if (step.kind == Kind::kNone) step = ReadOf(nextRead);
        for (int64_t b = lane + 1; step.kind == Kind::kNone && b < nextRead; ++b) step = PackOf(b);
        return step;
    }

    // Runs a step, without the lock: it touches only its own block (or the index, which no
    // match uses while it loads).
    int Run(const Step& step) {
        BlockWork& work = blocks[static_cast<size_t>(step.block)];
        try {
            switch (step.kind) {
                case Kind::kLoad:
                    // The sort BeginEncoding started, when it sorted this window.
                    if (coder.sorter_.joinable()) coder.sorter_.join();
                    if (coder.sorted_ && coder.index_.IsLoaded(step.windowStart)) return 1;
                    return coder.index_.Load(catalog, step.windowStart);
                case Kind::kRead:
                    work.bytes.resize(static_cast<size_t>(work.size));
                    if (!coder.PrepareBlock(step.block, work.bytes.data(), work.prepared)) return 0;
                    work.prepared.windowStart = coder.WindowOf(work.prepared.pieces, catalog.size);
                    return 1;
                case Kind::kMatch:
                    if (!coder.MatchBlock(work.prepared, work.bytes.data(), work.streams, matchParts)) return 0;
                    WriteLeField(work.checksum, Checksum64Of(work.bytes.data(), work.bytes.size()), 8);
                    std::vector<unsigned char>().swap(work.bytes);
                    std::vector<std::vector<unsigned char>>().swap(work.prepared.diffs);
                    return 1;
                case Kind::kPack:
                    return PackOne(work, step.stream);
                case Kind::kNone:
                    break;
            }
        } catch (const std::exception&) {
        }
        return 0;
    }

    static int PackOne(BlockWork& work, int s) {
        std::vector<unsigned char>& out = work.packed[s];
        const BlockStreams& streams = work.streams;
        if (s == 0) return PackStream(streams.control.data(), streams.control.size(), out);
        if (s == 1) return PackDifferenceStream(streams.diff.data(), streams.diff.size(), out);
        return PackExtraStream(streams.extra.data(), streams.extra.size(), work.prepared.prefix, work.prepared.ranges, out);
    }

    // The block's coded bytes once its three streams are packed: its size, the streams in order,
    // its checksum.
    static void JoinCoded(BlockWork& work) {
        PutVarint(work.coded, static_cast<uint64_t>(work.size));
        for (std::vector<unsigned char>& stream : work.packed) {
            work.coded.insert(work.coded.end(), stream.begin(), stream.end());
            std::vector<unsigned char>().swap(stream);
        }
        work.coded.insert(work.coded.end(), work.checksum, work.checksum + 8);
    }

    void ReleaseIndex() {
        if (released || loading || matched < Count()) return;
        coder.index_.Release();
        released = true;
        budget += indexBytes;
    }

    // Takes a step's result into the shared state.
    void Finish(const Step& step, int ok) {
            BlockWork& work = blocks[static_cast<size_t>(step.block)];
        if (!ok) failed = true;
        switch (step.kind) {
            case Kind::kLoad:
                loading = false;
                loaded = ok ? step.windowStart : -1;
                ReleaseIndex();
                return;
            case Kind::kRead:
                work.busy = false;
                work.stage = BlockWork::Stage::kRead;
                return;
            case Kind::kMatch:
                work.busy = false;
                if (work.prepared.needsIndex) --matching;
                work.stage = BlockWork::Stage::kMatched;
                ++matched;
                SetHeld(work, work.Footprint());
                ReleaseIndex();
                return;
            case Kind::kPack:
                break;
            case Kind::kNone:
                return;
        }
        // The block's other streams may be packing still: only this stream's buffers are looked at.
        work.packing[step.stream] = false;
        work.packedDone[step.stream] = ok != 0;
        --work.steps;
        int64_t held = work.held - step.need;
        if (ok) {
            std::vector<unsigned char>& raw =
                step.stream == 0 ? work.streams.control : step.stream == 1 ? work.streams.diff : work.streams.extra;
            held += static_cast<int64_t>(work.packed[step.stream].capacity()) - static_cast<int64_t>(raw.capacity());
            std::vector<unsigned char>().swap(raw);
            if (step.stream == 2) {
                held -= static_cast<int64_t>(work.prepared.prefix.capacity());
                std::vector<unsigned char>().swap(work.prepared.prefix);
            }
        }
        if (ok && work.packedDone[0] && work.packedDone[1] && work.packedDone[2]) {
            try {
                JoinCoded(work);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            work.stage = BlockWork::Stage::kCoded;
            work.prepared = PreparedBlock{};
            SetHeld(work, work.Footprint());
            codedHeld += work.held;
            while (lane < Count() && blocks[static_cast<size_t>(lane)].stage == BlockWork::Stage::kCoded) ++lane;
            return;
        }
        SetHeld(work, held);
    }

    // One worker: steps until every block is coded, a step fails, or the coder stops.
    void Work() {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping && !failed && lane < Count()) {
            Step step = Pick();
            if (step.kind == Kind::kNone && running == 0) {
                // With nothing running the lane can always go on within the limit, as long as
                // the blocks' buffers stay within what their steps reserved; should they not,
                // the lane's step runs anyway rather than creating stopping.
                forcing = true;
                step = Pick();
                forcing = false;
                if (step.kind == Kind::kNone) failed = true;
            }
            if (step.kind == Kind::kNone) {
                if (!failed) changed.wait(hold);
                continue;
            }
            ++running;
            hold.unlock();
            const int ok = Run(step);
            hold.lock();
            --running;
            Finish(step, ok);
            changed.notify_all();
        }
        changed.notify_all();
    }
};

int SolidMatchCoder::StartAhead() {
    try {
        ahead_ = std::make_unique<Ahead>(*this);
        Ahead& ahead = *ahead_;
        ahead.catalog = plan_.front().catalog.read ? plan_.front().catalog : OldCatalog{};
        const int64_t count = (total_ + kBlock - 1) / kBlock;
        ahead.blocks.resize(static_cast<size_t>(count));
        for (int64_t b = 0; b < count; ++b)
            ahead.blocks[static_cast<size_t>(b)].size = total_ - b * kBlock < kBlock ? total_ - b * kBlock : kBlock;
        ahead.indexBytes = 5 * index_.Window();
        ahead.budget = limits_.memoryBytes - ahead.indexBytes;
        const int64_t match = MatchNeed(kBlock), pack = PackNeed(kBlock, kPrefixMax);
        ahead.laneReserve = match > pack ? match : pack;
        int64_t workers = limits_.threads > 0 ? limits_.threads : static_cast<int64_t>(std::thread::hardware_concurrency());
        // Fewer blocks than cores: each block's matching takes a share of the idle ones.
        ahead.matchParts = workers > count ? static_cast<int>(workers / count) : 1;
        if (workers > 1 + kStreams * count) workers = 1 + kStreams * count;
        for (int64_t i = 0; i < workers; ++i) ahead.workers.emplace_back([&ahead] { ahead.Work(); });
    } catch (const std::exception&) {
        // Fewer workers than asked for; with none, the calling thread codes every block.
        if (!ahead_ || ahead_->blocks.empty()) return 0;
    }
    if (ahead_->workers.empty()) ahead_->Work();
    return 1;
}

void SolidMatchCoder::StopAhead() {
    if (!ahead_) return;
    {
        const std::lock_guard<std::mutex> hold(ahead_->lock);
        ahead_->stopping = true;
    }
    ahead_->changed.notify_all();
    for (std::thread& worker : ahead_->workers) worker.join();
    ahead_.reset();
}

// Writes the coded blocks first to last in order, each once the workers have coded it.

int SolidMatchCoder::EncodeBlocks(int64_t first, int64_t last, RecordOutput& out) {
    if (!ahead_ && !StartAhead()) return 0;
    Ahead& ahead = *ahead_;
    if (last >= ahead.Count()) return 0;
    for (int64_t b = first; b <= last; ++b) {
        BlockWork& work = ahead.blocks[static_cast<size_t>(b)];
        {
            std::unique_lock<std::mutex> hold(ahead.lock);
            ahead.changed.wait(hold, [&] { return ahead.failed || work.stage == BlockWork::Stage::kCoded; });
            if (ahead.failed) return 0;
        }
        const int written = out.Write(work.coded.data(), static_cast<int>(work.coded.size()));
        {
            const std::lock_guard<std::mutex> hold(ahead.lock);
            ahead.codedHeld -= work.held;
            std::vector<unsigned char>().swap(work.coded);
            ahead.SetHeld(work, 0);
            if (!written) ahead.failed = true;
        }
        ahead.changed.notify_all();
        if (!written) return 0;
    }
    return 1;
}
