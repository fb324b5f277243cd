#include "delta/solid_match_coder.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "catalog/catalog_format.h"
#include "delta/coded_numbers.h"
#include "foundation/memory.h"

namespace {

constexpr int64_t kBlock = kMatchBlockSize;

// The old position where an entry's bytes start at offset within it.
int64_t StartPosition(const OldEntry& base, int64_t offset, int64_t oldSize) {
    const int64_t position = (base.present ? base.offset : 0) + offset;
    return position < 0 ? 0 : position > oldSize ? oldSize : position;
}

}  // namespace

// A block ready to be coded: its size, its pieces, and for each whether it is near its base's
// bytes (with their differences) or is to be matched against the index from windowStart.
struct SolidMatchCoder::PreparedBlock {
    int32_t size = 0;
    std::vector<Piece> pieces;
    std::vector<BaseFit> fits;
    std::vector<std::vector<unsigned char>> diffs;
    bool needsIndex = false;
    int64_t windowStart = 0;
    std::vector<unsigned char> prefix;  // the ranges' old bytes, joined, for the extra stream
    std::vector<OldRange> ranges;
};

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

void SolidMatchCoder::BeginEncoding(const OldCatalog& catalog) {
    if (sorter_.joinable() || ahead_) return;
    const OldCatalog old = catalog.read ? catalog : OldCatalog{};
    if (old.size <= 0 || !index_.Plan(old.size) || index_.Window() < old.size || !index_.Read(old, 0)) return;
    try {
        sorter_ = std::thread([this] { sorted_ = index_.Sort(); });
    } catch (const std::exception&) {
        // Sorted when the first block needs it instead.
    }
}

void SolidMatchCoder::SetEncodeLimits(const EncodeLimits& limits) {
    limits_ = limits;
    index_.SetLimits(limits);
}

int SolidMatchCoder::PlanEncoding(const std::vector<EntryToEncode>& entries) {
    StopAhead();
    try {
        plan_ = entries;
        starts_.clear();
        total_ = 0;
        for (const EntryToEncode& entry : plan_) {
            if (entry.newSize < 0) return 0;
            starts_.push_back(total_);
            total_ += entry.newSize;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    next_ = 0;
    planGiven_ = true;
    // The blocks are coded ahead from now on, the index sorted first.
    if (total_ == 0) return 1;
    const OldCatalog& catalog = plan_.front().catalog;
    return index_.Plan(catalog.read ? catalog.size : 0) && StartAhead();
}

int SolidMatchCoder::Encode(const EntryToEncode& entry, RecordOutput& out) {
    if (entry.newSize < 0) return 0;
    if (!planGiven_) {
        // No plan: the entry alone, as if it were the only one.
        StopAhead();
        try {
            plan_.assign(1, entry);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        starts_.assign(1, 0);
        total_ = entry.newSize;
        next_ = 0;
    }
    if (next_ >= plan_.size() || plan_[next_].newSize != entry.newSize) return 0;
    const size_t k = next_++;
    const int64_t oldSize = entry.catalog.read ? entry.catalog.size : 0;
    if (!index_.Plan(oldSize)) return 0;
    if (entry.newSize == 0) return 1;
    // The blocks that start within the entry; none when it lies inside the one before.
    const int64_t first = (starts_[k] + kBlock - 1) / kBlock, last = (starts_[k] + entry.newSize - 1) / kBlock;
    const int ok = first > last ? 1 : EncodeBlocks(first, last, out);
    if (!planGiven_) StopAhead();
    return ok;
}

std::vector<SolidMatchCoder::Piece> SolidMatchCoder::PiecesOf(int64_t block) const {
    const int64_t from = block * kBlock;
    const int64_t to = from + kBlock < total_ ? from + kBlock : total_;
    // The first entry that ends after from, by a binary search of the starts.
    size_t low = 0, high = starts_.size();
    while (low + 1 < high) {
        const size_t middle = (low + high) / 2;
        (starts_[middle] <= from ? low : high) = middle;
    }
    std::vector<Piece> pieces;
    for (size_t k = low; k < plan_.size() && starts_[k] < to; ++k) {
        const int64_t entryEnd = starts_[k] + plan_[k].newSize;
        if (entryEnd <= from) continue;
        const int64_t first = starts_[k] > from ? starts_[k] : from;
        const int64_t last = entryEnd < to ? entryEnd : to;
        pieces.push_back({k, first - starts_[k], static_cast<int32_t>(last - first), static_cast<int32_t>(first - from)});
    }
    return pieces;
}

int64_t SolidMatchCoder::WindowOf(const std::vector<Piece>& pieces, int64_t oldSize) const {
    const int64_t window = index_.Window();
    if (window >= oldSize) return 0;
    const Piece* largest = &pieces.front();
    for (const Piece& piece : pieces)
        if (piece.size > largest->size) largest = &piece;
    const OldEntry& base = plan_[largest->entry].base;
    return WindowStart(base.present ? base.offset : 0, largest->offset, largest->size, window, oldSize);
}

int SolidMatchCoder::PrepareBlock(int64_t block, unsigned char* bytes, PreparedBlock& prepared) const {
    prepared.pieces = PiecesOf(block);
    prepared.fits.assign(prepared.pieces.size(), BaseFit::kFar);
    prepared.diffs.assign(prepared.pieces.size(), {});
    prepared.size = 0;
    prepared.needsIndex = false;
    for (size_t i = 0; i < prepared.pieces.size(); ++i) {
        const Piece& piece = prepared.pieces[i];
        const EntryToEncode& entry = plan_[piece.entry];
        const ByteSource from = [&entry, &piece](int64_t at, unsigned char* buffer, int n) {
            return entry.readNew(piece.offset + at, buffer, n);
        };
        if (!ReadWhole(from, bytes + piece.at, piece.size)) return 0;
        const OldCatalog catalog = entry.catalog.read ? entry.catalog : OldCatalog{};
        prepared.fits[i] = CompareWithBase(catalog, entry.base, piece.offset, bytes + piece.at, piece.size, prepared.diffs[i]);
        if (prepared.fits[i] == BaseFit::kFar) prepared.needsIndex = true;
        prepared.size += piece.size;
    }
    return ReadPrefix(prepared);
}

// The extra stream's prefix: for each piece matched against the index that has a base, in
// order, the base's bytes around the piece's own span, until kPrefixMax bytes. Its extra bytes
// are the likeliest to hold short matches against them that the matching leaves out.
int SolidMatchCoder::ReadPrefix(PreparedBlock& prepared) const {
    prepared.prefix.clear();
    prepared.ranges.clear();
    for (size_t i = 0; i < prepared.pieces.size() && prepared.ranges.size() < kPrefixRangesMax; ++i) {
        const Piece& piece = prepared.pieces[i];
        const EntryToEncode& entry = plan_[piece.entry];
        const int64_t room = int64_t{kPrefixMax} - static_cast<int64_t>(prepared.prefix.size());
        if (prepared.fits[i] != BaseFit::kFar || !entry.base.present || entry.base.size <= 0 || !entry.catalog.read ||
            piece.size == 0 || room <= 0)
            continue;
        const int64_t size = entry.base.size < room ? entry.base.size : room;
        int64_t start = piece.offset + piece.size / 2 - size / 2;
        if (start > entry.base.size - size) start = entry.base.size - size;
        if (start < 0) start = 0;
        const int64_t from = entry.base.offset + start;
        const size_t at = prepared.prefix.size();
        prepared.prefix.resize(at + static_cast<size_t>(size));
        if (!ReadOldBytes(entry.catalog, from, prepared.prefix.data() + at, size)) return 0;
        prepared.ranges.push_back({static_cast<uint64_t>(from), static_cast<uint64_t>(size)});
    }
    return 1;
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

int SolidMatchCoder::MatchPieces(const PreparedBlock& prepared, const unsigned char* bytes, size_t first, size_t last,
                                 BlockStreams& streams) const {
    try {
        // The old position as the decoder holds it, within the window: set at the block's start
        // and at each entry with a base; an entry without one starts where the one before left it.
        int64_t position = 0;
        for (size_t i = first; i < last; ++i) {
            const Piece& piece = prepared.pieces[i];
            const EntryToEncode& entry = plan_[piece.entry];
            if (piece.size == 0) continue;  // rebuilds nothing, so runs no step and moves nothing
            const int64_t oldSize = entry.catalog.read ? entry.catalog.size : 0;
            if (piece.at == 0 || entry.base.present)
                position = StartPosition(entry.base, piece.offset, oldSize) - prepared.windowStart;
            if (prepared.fits[i] == BaseFit::kNear) {
                // The old position already lies at the base's bytes of the same offset.
                PutStep(streams, static_cast<uint64_t>(piece.size), 0, 0);
                streams.diff.insert(streams.diff.end(), prepared.diffs[i].begin(), prepared.diffs[i].end());
                position += piece.size;
                continue;
            }
            // The scan starts at the old position when the window holds it; else a seek takes it
            // to the window's start first. The last step's seek is dropped: the scan ends where
            // its last old bytes end, where the next entry without a base goes on.
            if (position < 0 || position > index_.Index().Size()) {
                PutStep(streams, 0, 0, -position);
                position = 0;
            }
            position = AppendMatchSteps(index_.Index(), bytes + piece.at, piece.size, streams, position, false);
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int SolidMatchCoder::MatchBlock(const PreparedBlock& prepared, const unsigned char* bytes, BlockStreams& streams,
                                int parts) const {
    try {
        // A piece that sets the old position afresh starts a run of pieces that can be matched
        // apart from the ones before: the runs are cut into at most parts groups of about equal
        // bytes to match (those near their bases' cost next to nothing), matched at once, and their
        // streams joined in order, as one pass would write them.
        int64_t far = 0;
        for (size_t i = 0; i < prepared.pieces.size(); ++i)
            if (prepared.fits[i] == BaseFit::kFar) far += prepared.pieces[i].size;
        std::vector<size_t> cuts{0};
        const int64_t share = far / (parts > 1 ? parts : 1) + 1;
        int64_t since = 0;
        for (size_t i = 0; i < prepared.pieces.size(); ++i) {
            const Piece& piece = prepared.pieces[i];
            const bool fresh = piece.size > 0 && (piece.at == 0 || plan_[piece.entry].base.present);
            if (fresh && i > cuts.back() && since >= share && static_cast<int>(cuts.size()) < parts) {
                cuts.push_back(i);
                since = 0;
            }
            if (prepared.fits[i] == BaseFit::kFar) since += piece.size;
        }
        cuts.push_back(prepared.pieces.size());
        const size_t groups = cuts.size() - 1;
        std::vector<BlockStreams> found(groups);
        std::vector<int> ok(groups, 0);
        streams.diff.reserve(static_cast<size_t>(prepared.size));
        const auto match = [&](int64_t g) {
            const size_t k = static_cast<size_t>(g);
            ok[k] = MatchPieces(prepared, bytes, cuts[k], cuts[k + 1], groups == 1 ? streams : found[k]);
        };
        if (groups == 1) match(0);
        else RunInParallel(static_cast<int64_t>(groups), match);
        for (size_t k = 0; k < groups; ++k) {
            if (!ok[k]) return 0;
            if (groups == 1) break;
            streams.control.insert(streams.control.end(), found[k].control.begin(), found[k].control.end());
            streams.diff.insert(streams.diff.end(), found[k].diff.begin(), found[k].diff.end());
            streams.extra.insert(streams.extra.end(), found[k].extra.begin(), found[k].extra.end());
            found[k] = BlockStreams{};
        }
        // Steps too many to hold in one block's control buffer when applying: the bytes as they
        // are instead, one step for each piece.
        if (streams.control.size() > static_cast<size_t>(kBlock)) {
            streams = BlockStreams{};
            for (const Piece& piece : prepared.pieces) PutStep(streams, 0, static_cast<uint64_t>(piece.size), 0);
            streams.extra.assign(bytes, bytes + prepared.size);
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

DeltaDecodeResult SolidMatchCoder::Decode(const EntryToDecode& entry, RecordInput& in, const ByteSink& out) {
    return Rebuild(entry, in, out);
}

DeltaDecodeResult SolidMatchCoder::Skip(const EntryToDecode& entry, RecordInput& in) {
    if (entry.newSize < 0 || failed_) return DeltaDecodeResult::kDamaged;
    if (entry.catalog.read) return Rebuild(entry, in, [](const void*, int) { return 1; });
    for (int64_t left = entry.newSize; left > 0;) {
        if (blockLeft_ == 0)
            if (const DeltaDecodeResult r = SkipBlock(in); r != DeltaDecodeResult::kDone) return r;
        lost_ = true;
        const int64_t n = left < blockLeft_ ? left : blockLeft_;
        left -= n;
        blockLeft_ -= n;
    }
    return DeltaDecodeResult::kDone;
}

DeltaDecodeResult SolidMatchCoder::FinishDecoding(RecordInput& in) {
    (void)in;
    return blockLeft_ == 0 && !failed_ ? DeltaDecodeResult::kDone : DeltaDecodeResult::kDamaged;
}

// The entry's bytes gather in out_ and go to out a piece at a time; those gathered before a
// failure still go, as they would have step by step.
DeltaDecodeResult SolidMatchCoder::Rebuild(const EntryToDecode& entry, RecordInput& in, const ByteSink& out) {
    if (failed_) return DeltaDecodeResult::kDamaged;
    readAhead_ = false;
    DeltaDecodeResult result = RebuildSteps(entry, in, out);
    if (result != DeltaDecodeResult::kDone) DropFlights();
    if (result != DeltaDecodeResult::kWrite && !Flush(out) && result == DeltaDecodeResult::kDone)
        result = DeltaDecodeResult::kWrite;
    pending_ = 0;
    return result;
}

DeltaDecodeResult SolidMatchCoder::RebuildSteps(const EntryToDecode& entry, RecordInput& in, const ByteSink& out) {
    if (entry.newSize < 0) return DeltaDecodeResult::kDamaged;
    const OldCatalog catalog = entry.catalog.read ? entry.catalog : OldCatalog{};
    if (!out_) out_ = static_cast<unsigned char*>(AllocMemory(kReadPiece));
    if (!out_) return DeltaDecodeResult::kNoMemory;
    if (catalog.size != cachedCatalogSize_) {
        cacheSize_ = 0;
        cachedCatalogSize_ = catalog.size;
    }
    int64_t left = entry.newSize;
    while (left > 0) {
        bool fresh = left == entry.newSize && entry.base.present;
        if (blockLeft_ == 0) {
            if (const DeltaDecodeResult r = ReadBlock(in, catalog, left); r != DeltaDecodeResult::kDone) return r;
            fresh = true;
        }
        if (lost_) return DeltaDecodeResult::kDamaged;
        if (fresh) position_ = StartPosition(entry.base, entry.newSize - left, catalog.size);
        // An entry without a base goes on from the old position the entry before left, which
        // another old catalog's size may have put past its end.
        if (position_ > catalog.size) return DeltaDecodeResult::kDamaged;
        while (left > 0 && blockLeft_ > 0)
            if (const DeltaDecodeResult r = RunStep(catalog, position_, left, out); r != DeltaDecodeResult::kDone)
                return r;
        if (blockLeft_ == 0)
            if (const DeltaDecodeResult r = EndBlock(); r != DeltaDecodeResult::kDone) return r;
    }
    return DeltaDecodeResult::kDone;
}

// One step, checked against what is left of the entry, of both byte streams and of the old
// catalog before it writes anything.
DeltaDecodeResult SolidMatchCoder::RunStep(const OldCatalog& catalog, int64_t& oldPosition, int64_t& left,
                                           const ByteSink& out) {
    uint64_t diffLength = 0, extraLength = 0;
    int64_t seek = 0;
    if (!GetVarint(controlBytes_, controlSize_, controlUsed_, diffLength) ||
        !GetVarint(controlBytes_, controlSize_, controlUsed_, extraLength) ||
        !GetSignedVarint(controlBytes_, controlSize_, controlUsed_, seek))
        return DeltaDecodeResult::kDamaged;
    const uint64_t entryLeft = static_cast<uint64_t>(left);
    if (diffLength > diffLeft_ || extraLength > extraLeft_ || diffLength > entryLeft ||
        extraLength > entryLeft - diffLength || diffLength > static_cast<uint64_t>(catalog.size - oldPosition))
        return DeltaDecodeResult::kDamaged;
    // The old bytes are read into out_, where their differences are added and from where they go.
    for (uint64_t done = 0; done < diffLength;) {
        if (pending_ == static_cast<size_t>(kReadPiece) && !Flush(out)) return DeltaDecodeResult::kWrite;
        const uint64_t room = static_cast<uint64_t>(kReadPiece) - pending_;
        const int n = static_cast<int>(diffLength - done < room ? diffLength - done : room);
        unsigned char* at = out_ + pending_;
        if (!ReadOld(catalog, oldPosition + static_cast<int64_t>(done), at, n)) return DeltaDecodeResult::kReadOld;
        diff_.AddNext(at, static_cast<size_t>(n));
        checksum_.Update(at, static_cast<size_t>(n));
        pending_ += static_cast<size_t>(n);
        done += static_cast<uint64_t>(n);
    }
    diffLeft_ -= diffLength;
    oldPosition += static_cast<int64_t>(diffLength);
    if (extraLength > 0) {
        checksum_.Update(extra_, static_cast<size_t>(extraLength));
        // Extra bytes that fit join the gathered ones; more go out as they are.
        if (extraLength > static_cast<uint64_t>(kReadPiece) - pending_) {
            if (!Flush(out)) return DeltaDecodeResult::kWrite;
            if (extraLength >= static_cast<uint64_t>(kReadPiece) && !out(extra_, static_cast<int>(extraLength)))
                return DeltaDecodeResult::kWrite;
        }
        if (extraLength < static_cast<uint64_t>(kReadPiece)) {
            std::memcpy(out_ + pending_, extra_, static_cast<size_t>(extraLength));
            pending_ += static_cast<size_t>(extraLength);
        }
        extra_ += extraLength;
        extraLeft_ -= extraLength;
    }
    const int64_t written = static_cast<int64_t>(diffLength + extraLength);
    left -= written;
    blockLeft_ -= written;
    if (seek < -oldPosition || seek > catalog.size - oldPosition) return DeltaDecodeResult::kDamaged;
    oldPosition += seek;
    return DeltaDecodeResult::kDone;
}

int SolidMatchCoder::Flush(const ByteSink& out) {
    const size_t count = pending_;
    pending_ = 0;
    return count == 0 || out(out_, static_cast<int>(count));
}

// Reads n old bytes at position into buffer. Short reads, which steps of small entries make one
// after another close together, are served from a window of the old catalog read once.
int SolidMatchCoder::ReadOld(const OldCatalog& catalog, int64_t position, unsigned char* buffer, int n) {
    if (n >= kOldWindow / 4) return catalog.read(position, buffer, n);
    if (position < cacheStart_ || position + n > cacheStart_ + cacheSize_) {
        if (!cache_) cache_ = static_cast<unsigned char*>(AllocMemory(kOldWindow));
        if (!cache_) return catalog.read(position, buffer, n);
        const int64_t rest = catalog.size - position;
        const int size = static_cast<int>(rest < kOldWindow ? rest : kOldWindow);
        cacheSize_ = 0;
        if (size < n || !catalog.read(position, cache_, size)) return 0;
        cacheStart_ = position;
        cacheSize_ = size;
    }
    std::memcpy(buffer, cache_ + (position - cacheStart_), static_cast<size_t>(n));
    return 1;
}

namespace {

// The most memory a decompressor takes while it unpacks a stream of rawSize bytes by method.
uint64_t DecoderMemory(StreamMethod method, uint64_t rawSize) {
    constexpr uint64_t kTables = uint64_t{1} << 20;
    switch (method) {
        case StreamMethod::kLzma:
        case StreamMethod::kSparse:  // its runs may be LZMA too
            return StreamDictionarySize(rawSize) + kTables;
        case StreamMethod::kZstd:
        case StreamMethod::kPrefixZstd:
            return kTables;
        case StreamMethod::kStored:
        case StreamMethod::kZeros:
            break;
    }
    return 0;
}

unsigned char* Allocate(uint64_t size) { return static_cast<unsigned char*>(AllocMemory(size > 0 ? size : 1)); }

}  // namespace

void SolidMatchCoder::Flight::FreeCoded() {
    for (unsigned char*& buffer : coded) {
        FreeMemory(buffer);
        buffer = nullptr;
    }
    FreeMemory(prefix);
    prefix = nullptr;
}

void SolidMatchCoder::Flight::Free() {
    FreeCoded();
    FreeMemory(control);
    FreeMemory(bytes);
    control = bytes = nullptr;
}

// What a block's buffers take: its raw streams always (its buffer of bytes as the most a block
// holds, since the buffer passes from block to block), and until it is unpacked its coded bytes,
// its old bytes and its decompressor.
uint64_t SolidMatchCoder::Flight::Memory() const {
    uint64_t total = (read > 0 ? headers[0].rawSize : 0) + uint64_t{kMatchBlockSize};
    if (unpackedAll.load(std::memory_order_acquire)) return total;
    uint64_t decoder = 0;
    for (int i = 0; i < read; ++i) {
        total += headers[i].codedSize;
        const uint64_t d = DecoderMemory(headers[i].method, headers[i].rawSize);
        if (d > decoder) decoder = d;
    }
    return total + prefixSize + decoder;
}

uint64_t SolidMatchCoder::FlightsMemory() const {
    uint64_t total = 0;
    for (const auto& flight : flights_) total += flight->Memory();
    total += spares_.size() * uint64_t{kMatchBlockSize};
    return total;
}

// The next block of the entry being rebuilt, entryLeft bytes of which are still to come: the
// first one read ahead, or one read now; more are read ahead while the entry goes on past them.
DeltaDecodeResult SolidMatchCoder::ReadBlock(RecordInput& in, const OldCatalog& catalog, int64_t entryLeft) {
    if (current_) {
        Release(*current_);
        current_.reset();
    }
    if (flights_.empty()) {
        try {
            flights_.push_back(NewFlight());
        } catch (const std::bad_alloc&) {
            return DeltaDecodeResult::kNoMemory;
        }
        ReadFlight(in, catalog, *flights_.back(), false);
        StartUnpacking(*flights_.back());
    }
    ReadAhead(in, catalog, entryLeft);
    const uint64_t memory = FlightsMemory();
    if (memory > heldPeak_.bytes) heldPeak_.bytes = memory;
    if (flights_.size() > heldPeak_.blocks) heldPeak_.blocks = flights_.size();
    current_ = std::move(flights_.front());
    flights_.pop_front();
    Flight& flight = *current_;
    if (flight.worker.joinable()) flight.worker.join();
    // A block read ahead in part has the rest of its streams read now, and unpacked here.
    if (flight.readResult == DeltaDecodeResult::kDone && !flight.summed) ReadFlight(in, catalog, flight, false);
    UnpackFlight(flight);
    // Its failures in the order a block read and unpacked stream by stream meets them.
    for (int i = 0; i < 3; ++i) {
        if (i >= flight.read) return flight.readResult;
        if (i >= flight.unpacked) return flight.unpackResult;
    }
    if (!flight.summed) return flight.readResult;
    flight.FreeCoded();
    controlBytes_ = flight.control;
    controlSize_ = static_cast<size_t>(flight.headers[0].rawSize);
    controlUsed_ = 0;
    diffLeft_ = flight.headers[1].rawSize;
    extraLeft_ = flight.headers[2].rawSize;
    if (flight.headers[1].method == StreamMethod::kSparse) diff_.StartRuns(flight.bytes, flight.held);
    else if (flight.headers[1].method == StreamMethod::kZeros) diff_.StartZeros();
    else diff_.StartRaw(flight.bytes);
    extra_ = flight.bytes + flight.held;
    expected_ = flight.expected;
    checksum_.Reset();
    blockLeft_ = static_cast<int64_t>(flight.size);
    lost_ = false;
    return DeltaDecodeResult::kDone;
}

// While the entry goes on past the blocks held, the next block starts inside it and its coded
// bytes are the next in the input: they are read, as far as kFlightMemoryMax allows, and unpacked
// on a worker thread while the blocks before are rebuilt.
void SolidMatchCoder::ReadAhead(RecordInput& in, const OldCatalog& catalog, int64_t entryLeft) {
    int64_t held = 0;
    for (const auto& flight : flights_) held += static_cast<int64_t>(flight->size);
    // A block read ahead in part goes on where it stopped, now that a block has been let go.
    Flight& last = *flights_.back();
    if (!last.summed && last.readResult == DeltaDecodeResult::kDone && last.size > 0) {
        ReadFlight(in, catalog, last, true);
        StartUnpacking(last);
    }
    while (flights_.size() < kFlightsMax && held < entryLeft) {
        if (!flights_.back()->summed || flights_.back()->readResult != DeltaDecodeResult::kDone) return;
        try {
            flights_.push_back(NewFlight());
        } catch (const std::bad_alloc&) {
            return;
        }
        Flight& flight = *flights_.back();
        ReadFlight(in, catalog, flight, true);
        if (flight.read == 0 && flight.readResult == DeltaDecodeResult::kDone && flight.size == 0) {
            flights_.pop_back();  // nothing fitted; read when it is needed
            return;
        }
        readAhead_ = true;
        StartUnpacking(flight);
        held += static_cast<int64_t>(flight.size);
    }
}

// Reads flight's streams from the first not yet read (the header of stream `read` perhaps read
// already), each header, its coded bytes (for an extra stream of method 5, its old bytes too),
// then the checksum. Read ahead, it stops before anything that would take the blocks held past
// kFlightMemoryMax, leaving the rest for when the block is needed. A failure stops the reads and
// is kept in readResult.
void SolidMatchCoder::ReadFlight(RecordInput& in, const OldCatalog& catalog, Flight& flight, bool ahead) {
    if (flight.size == 0) {
        if (ahead && FlightsMemory() + DecoderMemory(StreamMethod::kLzma, kBlock) > kFlightMemoryMax) return;
        if (const DeltaDecodeResult r = ReadVarint(in, flight.size); r != DeltaDecodeResult::kDone) {
            flight.readResult = r;
            flight.size = 1;  // read, so that it is not taken for a block not begun
            return;
        }
        if (flight.size == 0 || flight.size > static_cast<uint64_t>(kBlock)) {
            flight.readResult = DeltaDecodeResult::kDamaged;
            flight.size = 1;
            return;
        }
    }
    for (; flight.read < 3; ++flight.read) {
        const int i = flight.read;
        StreamHeader& header = flight.headers[i];
        if (!flight.headerRead) {
            const uint64_t rawMax = i == 0 ? kBlock : i == 1 ? flight.size : flight.size - flight.headers[1].rawSize;
            const int methods = i == 0 ? kStreamMethodCount : i == 1 ? kDifferenceMethodCount : kExtraMethodCount;
            if (const DeltaDecodeResult r = ReadStreamHeader(in, rawMax, methods, header); r != DeltaDecodeResult::kDone) {
                flight.readResult = r;
                return;
            }
            if (i == 2 && (header.rawSize != rawMax || header.method == StreamMethod::kSparse)) {
                flight.readResult = DeltaDecodeResult::kDamaged;
                return;
            }
            flight.headerRead = true;
        }
        if (ahead) {
            const uint64_t more = header.codedSize + (i == 0 ? header.rawSize : 0) +
                                  (i == 2 && header.method == StreamMethod::kPrefixZstd ? kPrefixMax : 0) +
                                  DecoderMemory(header.method, header.rawSize);
            if (FlightsMemory() + more > kFlightMemoryMax) return;
        }
        if (header.codedSize > 0) {
            flight.coded[i] = Allocate(header.codedSize);
            if (!flight.coded[i]) {
                flight.readResult = DeltaDecodeResult::kNoMemory;
                return;
            }
            if (!in.Read(flight.coded[i], static_cast<int>(header.codedSize))) {
                flight.readResult = FailureOf(in);
                return;
            }
        }
        if (i == 2 && header.method == StreamMethod::kPrefixZstd)
            if (const DeltaDecodeResult r = ReadFlightPrefix(catalog, flight); r != DeltaDecodeResult::kDone) {
                flight.readResult = r;
                return;
            }
        flight.headerRead = false;
    }
    unsigned char sum[8];
    if (!in.Read(sum, 8)) {
        flight.readResult = FailureOf(in);
        return;
    }
    flight.expected = ReadLeField(sum, 8);
    flight.summed = true;
}

// The old bytes of a method 5 extra stream, their ranges checked against the old catalog before
// anything is allocated.
DeltaDecodeResult SolidMatchCoder::ReadFlightPrefix(const OldCatalog& catalog, Flight& flight) {
    const StreamHeader& header = flight.headers[2];
    std::vector<OldRange> ranges;
    try {
        if (!ReadPrefixRanges(flight.coded[2], static_cast<size_t>(header.codedSize),
                              static_cast<uint64_t>(catalog.size), ranges, flight.rangesUsed))
            return DeltaDecodeResult::kDamaged;
    } catch (const std::bad_alloc&) {
        return DeltaDecodeResult::kNoMemory;
    }
    uint64_t total = 0;
    for (const OldRange& range : ranges) total += range.size;
    flight.prefix = Allocate(total);
    if (!flight.prefix) return DeltaDecodeResult::kNoMemory;
    for (const OldRange& range : ranges) {
        if (!ReadOldBytes(catalog, static_cast<int64_t>(range.start), flight.prefix + flight.prefixSize,
                          static_cast<int64_t>(range.size)))
            return DeltaDecodeResult::kReadOld;
        flight.prefixSize += static_cast<size_t>(range.size);
    }
    return DeltaDecodeResult::kDone;
}

// Unpacks the streams of a block read whole on a worker thread; without one, or for a block
// read in part, they are unpacked when it is needed.
void SolidMatchCoder::StartUnpacking(Flight& flight) {
    if (!flight.summed) return;
    try {
        flight.worker = std::thread([&flight] { UnpackFlight(flight); });
    } catch (const std::exception&) {
    }
}

// Unpacks the streams read and not yet unpacked, in order, up to the first that fails.
void SolidMatchCoder::UnpackFlight(Flight& flight) {
    if (flight.unpackResult != DeltaDecodeResult::kDone) return;  // a stream failed already
    for (; flight.unpacked < flight.read; ++flight.unpacked)
        if ((flight.unpackResult = UnpackOne(flight, flight.unpacked)) != DeltaDecodeResult::kDone) break;
    if (flight.unpacked == 3) flight.unpackedAll.store(true, std::memory_order_release);
}

// Unpacks stream (0 control, 1 difference, 2 extra) of flight: the control stream into its own
// buffer; the difference stream's raw bytes, or for a sparse one its runs, into bytes, and the
// extra stream after them.
DeltaDecodeResult SolidMatchCoder::UnpackOne(Flight& flight, int stream) {
    const StreamHeader& header = flight.headers[stream];
    const unsigned char* coded = flight.coded[stream];
    const size_t codedSize = static_cast<size_t>(header.codedSize), rawSize = static_cast<size_t>(header.rawSize);
    if (stream == 0) {
        flight.control = Allocate(header.rawSize);
        if (!flight.control) return DeltaDecodeResult::kNoMemory;
        return UnpackStream(header.method, coded, codedSize, flight.control, rawSize) ? DeltaDecodeResult::kDone
                                                                                        : DeltaDecodeResult::kDamaged;
    }
    if (stream == 1) {
        if (!flight.bytes) flight.bytes = Allocate(kBlock);  // of a block's most, so that the next may use it
        if (!flight.bytes) return DeltaDecodeResult::kNoMemory;
        if (header.method == StreamMethod::kSparse)
            return UnpackSparseRuns(coded, codedSize, header.rawSize, flight.bytes, flight.held)
                       ? DeltaDecodeResult::kDone
                       : DeltaDecodeResult::kDamaged;
        if (header.method == StreamMethod::kZeros) {
            // Checked as UnpackStream checks it, without writing the zeros out.
            flight.held = 0;
            return codedSize == 0 ? DeltaDecodeResult::kDone : DeltaDecodeResult::kDamaged;
        }
        flight.held = rawSize;
        return UnpackStream(header.method, coded, codedSize, flight.bytes, rawSize) ? DeltaDecodeResult::kDone
                                                                                      : DeltaDecodeResult::kDamaged;
    }
    unsigned char* raw = flight.bytes + flight.held;
    if (header.method != StreamMethod::kPrefixZstd)
        return UnpackStream(header.method, coded, codedSize, raw, rawSize) ? DeltaDecodeResult::kDone
                                                                           : DeltaDecodeResult::kDamaged;
    return UnpackPrefixStream(coded + flight.rangesUsed, codedSize - flight.rangesUsed, flight.prefix,
                              flight.prefixSize, raw, rawSize)
               ? DeltaDecodeResult::kDone
               : DeltaDecodeResult::kDamaged;
}

// A block's buffer of bytes once used is kept for the next block, so that its pages are not
// taken from the system and cleared again for every block; a block gets one when it begins.
std::unique_ptr<SolidMatchCoder::Flight> SolidMatchCoder::NewFlight() {
    auto flight = std::make_unique<Flight>();
    if (!spares_.empty()) {
        flight->bytes = spares_.back();
        spares_.pop_back();
    }
    return flight;
}

void SolidMatchCoder::Release(Flight& flight) {
    if (flight.bytes && spares_.size() < kSparesMax) {
        spares_.push_back(flight.bytes);
        flight.bytes = nullptr;
    }
    flight.Free();
}

// After a failure: the workers are waited for and the blocks read ahead let go. When any was
// read ahead the input has moved past bytes the entry never used, so every later call fails.
void SolidMatchCoder::DropFlights() {
    for (auto& flight : flights_) {
        if (flight->worker.joinable()) flight->worker.join();
        flight->Free();
    }
    flights_.clear();
    if (readAhead_) failed_ = true;
}

DeltaDecodeResult SolidMatchCoder::SkipBlock(RecordInput& in) {
    uint64_t size = 0, controlSize = 0, diffSize = 0, extraSize = 0;
    if (const DeltaDecodeResult r = ReadVarint(in, size); r != DeltaDecodeResult::kDone) return r;
    if (size == 0 || size > static_cast<uint64_t>(kBlock)) return DeltaDecodeResult::kDamaged;
    if (const DeltaDecodeResult r = SkipStream(in, kBlock, kStreamMethodCount, controlSize); r != DeltaDecodeResult::kDone)
        return r;
    if (const DeltaDecodeResult r = SkipStream(in, size, kDifferenceMethodCount, diffSize); r != DeltaDecodeResult::kDone)
        return r;
    StreamHeader extra;
    if (const DeltaDecodeResult r = ReadStreamHeader(in, size - diffSize, kExtraMethodCount, extra);
        r != DeltaDecodeResult::kDone)
        return r;
    if (extra.method == StreamMethod::kSparse) return DeltaDecodeResult::kDamaged;
    if (!in.Skip(static_cast<int64_t>(extra.codedSize))) return FailureOf(in);
    extraSize = extra.rawSize;
    if (diffSize + extraSize != size) return DeltaDecodeResult::kDamaged;
    if (!in.Skip(8)) return FailureOf(in);
    blockLeft_ = static_cast<int64_t>(size);
    return DeltaDecodeResult::kDone;
}

// The block's last byte is rebuilt: its steps must be used up, and its bytes match its checksum.
DeltaDecodeResult SolidMatchCoder::EndBlock() {
    if (controlUsed_ != controlSize_) return DeltaDecodeResult::kDamaged;
    return checksum_.Digest() == expected_ ? DeltaDecodeResult::kDone : DeltaDecodeResult::kDamaged;
}
