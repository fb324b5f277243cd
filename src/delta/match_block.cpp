/*
 * Turns blocks of new bytes into control, difference and extra streams by matching them against
 * indexed old bytes, and reads packed streams back with their sizes checked. On the coding side, a
 * plan made once from the memory limit fixes the window size and thread count; a window's bytes
 * are then read, sorted into an index and handed to the step writer. A block close to its base can
 * skip the index and be taken as plain differences. On the reading side, a stream's header is
 * checked before its coded bytes are read or skipped, and failures come back as short or damaged.
 */
#include "delta/match_block.h"

#include <new>
#include <thread>

#include "delta/coded_numbers.h"
#include "delta/match_scan.h"
#include "foundation/memory.h"

// The last piece may be shorter: 2.5 MiB is read as 1, 1 and 0.5 MiB. A size of 0 succeeds without
// calling source; after a failure, buffer may hold the earlier pieces.
int ReadWhole(const ByteSource& source, unsigned char* buffer, int64_t size) {
    for (int64_t offset = 0; offset < size; offset += kReadPiece) {
        const int count = static_cast<int>(size - offset < kReadPiece ? size - offset : kReadPiece);
        if (!source(offset, buffer + offset, count)) return 0;
    }
    return 1;
}

int ReadOldBytes(const OldCatalog& catalog, int64_t from, unsigned char* buffer, int64_t size) {
    return ReadWhole([&catalog, from](int64_t at, unsigned char* piece, int n) { return catalog.read(from + at, piece, n); },
                     buffer, size);
}

void PutStep(BlockStreams& streams, uint64_t diffLength, uint64_t extraLength, int64_t seek) {
    PutVarint(streams.control, diffLength);
    PutVarint(streams.control, extraLength);
    PutSignedVarint(streams.control, seek);
}

// Appends to streams without clearing them, so a caller can gather several runs in one set.
int64_t AppendMatchSteps(const SuffixIndex& old, const unsigned char* bytes, int64_t size, BlockStreams& streams,
                         int64_t startPosition, bool lastSeek) {
    const unsigned char* oldBytes = old.Data();
    // Each step is put when the next one comes, so that the last one's seek can still be dropped.
    MatchStep held;
    bool holding = false;
    int64_t position = startPosition;
    const auto put = [&streams](const MatchStep& step) {
        PutStep(streams, static_cast<uint64_t>(step.diffLength), static_cast<uint64_t>(step.extraLength), step.seek);
    };
    ScanMatches(
        old, bytes, size,
        [&](const MatchStep& step, int64_t newOffset, int64_t oldAt) {
            if (holding) put(held);
            held = step;
            holding = true;
            // The old position before this step's seek; the seek is added at the end, once it is
            // known whether it was dropped.
            position = oldAt + step.diffLength;
            // Differences wrap modulo 256: new 3 against old 5 gives 254, and 5 + 254 wraps back
            // to 3.
            for (int64_t i = 0; i < step.diffLength; ++i)
                streams.diff.push_back(static_cast<unsigned char>(bytes[newOffset + i] - oldBytes[oldAt + i]));
            const unsigned char* extra = bytes + newOffset + step.diffLength;
            streams.extra.insert(streams.extra.end(), extra, extra + step.extraLength);
        },
        startPosition);
    // No new bytes means no steps, and the old position has not moved.
    if (!holding) return position;
    if (!lastSeek) held.seek = 0;
    put(held);
    return position + held.seek;
}

BaseFit CompareWithBase(const OldCatalog& catalog, const OldEntry& base, int64_t offset, const unsigned char* bytes,
                        int32_t size, std::vector<unsigned char>& diff) {
    // This return leaves diff as the caller passed it.
    if (!base.present || offset + size > base.size) return BaseFit::kFar;
    diff.resize(static_cast<size_t>(size));
    int64_t differing = 0;
    for (int64_t done = 0; done < size; done += kReadPiece) {
        const int n = static_cast<int>(size - done < kReadPiece ? size - done : kReadPiece);
        // The old bytes are read into diff itself and replaced in place by the differences, so no
        // second buffer is needed.
        unsigned char* out = diff.data() + done;
        if (!catalog.read(base.offset + offset + done, out, n)) {
            diff.clear();
            return BaseFit::kFar;
        }
        for (int i = 0; i < n; ++i) {
            out[i] = static_cast<unsigned char>(bytes[done + i] - out[i]);
            differing += out[i] != 0;
        }
        // The count only grows, so once over the share the rest need not be read. A size below 16
        // allows no differing byte at all, as the division gives 0.
        if (differing > size / kNearShare) break;
    }
    if (differing > size / kNearShare) {
        std::vector<unsigned char>().swap(diff);
        return BaseFit::kFar;
    }
    return BaseFit::kNear;
}

// With a 32 MiB window, origin 0 and an 8 MiB block at 40 MiB, centre is 40 + 4 - 8 = 36 MiB,
// rounded down to the 16 MiB grid as 32. The window covers 32 to 64 MiB and the block lies in its
// middle half, 40 to 56.
int64_t WindowStart(int64_t origin, int64_t blockOffset, int32_t blockSize, int64_t window, int64_t oldSize) {
    const int64_t grid = window / 2;
    const int64_t centre = origin + blockOffset + blockSize / 2 - window / 4;
    int64_t start = centre < 0 ? 0 : centre / grid * grid;
    // Near the catalog's end the window slides back off the grid to stay full; a catalog smaller
    // than the window gives a negative start, raised to 0.
    if (start > oldSize - window) start = oldSize - window;
    return start < 0 ? 0 : start;
}

namespace {

// The memory a window of the old catalog leaves beside its index when the whole catalog does not
// fit. Fixed, so that the window a limit gives, and with it the patch's bytes, stays the same
// however the cost of coding a block is counted.
constexpr int64_t kWindowReserve = 5 * int64_t{kMatchBlockSize} + (int64_t{112} << 20);

}  // namespace

int64_t BlockPeakMemory() {
    return 4 * int64_t{kMatchBlockSize} + int64_t{kPrefixMax} + static_cast<int64_t>(PackStreamPeakMemory());
}

int PlanThreads(int64_t memoryBytes, int64_t indexBytes, int cores) {
    // Negative when the index alone passes the limit; the result is then raised to one thread, as
    // it is for 0 cores.
    const int64_t fit = (memoryBytes - indexBytes) / BlockPeakMemory();
    const int64_t threads = cores < fit ? cores : fit;
    return threads < 1 ? 1 : static_cast<int>(threads);
}

MatchIndex::~MatchIndex() { FreeMemory(old_); }

int MatchIndex::Plan(int64_t oldSize) {
    if (planned_) return 1;
    if (oldSize < 0) return 0;
    const int64_t left = limits_.memoryBytes - kWindowReserve;
    window_ = oldSize;
    // The size test comes first, so the product is only formed for sizes up to kSuffixIndexMax.
    // With 500 MiB left, a 200 MiB catalog would need 1000, so the window becomes 100 MiB.
    if (oldSize > kSuffixIndexMax || 5 * oldSize > left) {
        const int64_t fits = left / 5;
        window_ = fits < kMinWindow ? kMinWindow : fits;
        // Keeps the window from exceeding the catalog, as when the minimum window is larger than a
        // small catalog; Read would otherwise run past its end.
        if (window_ >= oldSize) window_ = oldSize < kSuffixIndexMax ? oldSize : kSuffixIndexMax;
    }
    // hardware_concurrency may return 0, which PlanThreads turns into one thread.
    const int cores = limits_.threads > 0 ? limits_.threads : static_cast<int>(std::thread::hardware_concurrency());
    threads_ = PlanThreads(limits_.memoryBytes, 5 * window_, cores);
    planned_ = true;
    return 1;
}

// The index is emptied before the buffer it was built on is freed. The plan stays, so a later Read
// allocates the same size again.
void MatchIndex::Release() {
    index_.Build(nullptr, 0);
    FreeMemory(old_);
    old_ = nullptr;
    indexed_ = false;
    read_ = false;
}

int MatchIndex::Load(const OldCatalog& catalog, int64_t start) {
    if (indexed_ && windowStart_ == start) return 1;
    return Read(catalog, start) && Sort();
}

int MatchIndex::Read(const OldCatalog& catalog, int64_t start) {
    // Both flags drop before the buffer is overwritten, so a failed read cannot leave the old
    // index passing for loaded, and Sort refuses to run.
    indexed_ = false;
    read_ = false;
    if (!old_) {
        // Allocated once and reused for each window, which works because Plan, called beforehand,
        // fixes window_. An empty catalog still gets one byte.
        old_ = static_cast<unsigned char*>(AllocMemory(static_cast<size_t>(window_ > 0 ? window_ : 1)));
        if (!old_) return 0;
    }
    const ByteSource from = [&catalog, start](int64_t offset, unsigned char* buffer, int count) {
        return catalog.read(start + offset, buffer, count);
    };
    if (window_ > 0 && !ReadWhole(from, old_, window_)) return 0;
    windowStart_ = start;
    read_ = true;
    return 1;
}

int MatchIndex::Sort() {
    if (!read_ || !index_.Build(old_, window_)) return 0;
    indexed_ = true;
    return 1;
}

// Meaningful only right after a failed read or skip on in.
DeltaDecodeResult FailureOf(const RecordInput& in) {
    return in.LastFailure() == RecordFailure::kShort ? DeltaDecodeResult::kShort : DeltaDecodeResult::kDamaged;
}

// Reads byte by byte, so nothing after the number is consumed. For 0x96 0x01 the first byte's high
// bit says go on, the second ends it, and the value is 22 + 128 = 150.
DeltaDecodeResult ReadVarint(RecordInput& in, uint64_t& value) {
    unsigned char bytes[kMaxVarintBytes];
    for (int i = 0; i < kMaxVarintBytes; ++i) {
        if (!in.Read(bytes + i, 1)) return FailureOf(in);
        if ((bytes[i] & 0x80) == 0) {
            size_t position = 0;
            return GetVarint(bytes, static_cast<size_t>(i) + 1, position, value) ? DeltaDecodeResult::kDone
                                                                                 : DeltaDecodeResult::kDamaged;
        }
    }
    return DeltaDecodeResult::kDamaged;
}

DeltaDecodeResult ReadStreamHeader(RecordInput& in, uint64_t rawMax, int methodCount, StreamHeader& header) {
    unsigned char method = 0;
    if (!in.Read(&method, 1)) return FailureOf(in);
    if (method >= methodCount) return DeltaDecodeResult::kDamaged;
    header.method = static_cast<StreamMethod>(method);
    if (const DeltaDecodeResult r = ReadVarint(in, header.rawSize); r != DeltaDecodeResult::kDone) return r;
    if (const DeltaDecodeResult r = ReadVarint(in, header.codedSize); r != DeltaDecodeResult::kDone) return r;
    // Coded size is at most raw size, and that at most rawMax, so buffers of rawMax bytes hold
    // either form.
    if (header.rawSize > rawMax || header.codedSize > header.rawSize) return DeltaDecodeResult::kDamaged;
    return DeltaDecodeResult::kDone;
}

DeltaDecodeResult ReadStream(RecordInput& in, uint64_t rawMax, unsigned char* coded, unsigned char* raw,
                             StreamHeader& header) {
    if (const DeltaDecodeResult r = ReadStreamHeader(in, rawMax, kStreamMethodCount, header);
        r != DeltaDecodeResult::kDone)
        return r;
    // The cast needs rawMax to fit an int; the header check has already bounded codedSize by it.
    if (header.codedSize > 0 && !in.Read(coded, static_cast<int>(header.codedSize))) return FailureOf(in);
    return UnpackStream(header.method, coded, static_cast<size_t>(header.codedSize), raw,
                        static_cast<size_t>(header.rawSize))
               ? DeltaDecodeResult::kDone
               : DeltaDecodeResult::kDamaged;
}

// The coded bytes are passed over undecoded, so damage inside them goes unnoticed here; rawSize is
// set only on success.
DeltaDecodeResult SkipStream(RecordInput& in, uint64_t rawMax, int methodCount, uint64_t& rawSize) {
    StreamHeader header;
    if (const DeltaDecodeResult r = ReadStreamHeader(in, rawMax, methodCount, header); r != DeltaDecodeResult::kDone)
        return r;
    if (!in.Skip(static_cast<int64_t>(header.codedSize))) return FailureOf(in);
    rawSize = header.rawSize;
    return DeltaDecodeResult::kDone;
}
