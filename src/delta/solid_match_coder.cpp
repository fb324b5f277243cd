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
