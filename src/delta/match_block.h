// What the match coders (delta/suffix_match_coder.h, delta/solid_match_coder.h) share: blocks of
// new bytes matched against a suffix index of the old catalog, or of a window of it, coded as
// control, difference and extra streams; and the reads of those streams back from a record stream.
#pragma once

#include <cstdint>
#include <vector>

#include "delta/entry_coder.h"
#include "delta/parallel_run.h"
#include "delta/stream_pack.h"
#include "delta/suffix_index.h"

constexpr int32_t kMatchBlockSize = 1 << 23;  // 8 MiB of new bytes per block

// The smallest window of the old catalog that creating indexes, whatever the memory limit: it
// holds a block with a margin of three blocks on each side.
constexpr int64_t kMinWindow = 4 * int64_t{kMatchBlockSize};

// A block that differs from its base's bytes at the same offset in at most one byte in this many
// is coded as those differences, without a search.
constexpr int kNearShare = 16;
enum class BaseFit { kNear, kFar };

constexpr int kReadPiece = 1 << 20;  // bytes per read of an old catalog or a new entry

// Reads size bytes at offset 0 of source into buffer, a piece at a time.
int ReadWhole(const ByteSource& source, unsigned char* buffer, int64_t size);

// Reads size bytes of the old catalog from offset from into buffer, a piece at a time.
int ReadOldBytes(const OldCatalog& catalog, int64_t from, unsigned char* buffer, int64_t size);

// The three streams of a block, before packing.
struct BlockStreams {
    std::vector<unsigned char> control, diff, extra;
};

// Adds one step: LEB128 diffLength, LEB128 extraLength, zigzag seek.
void PutStep(BlockStreams& streams, uint64_t diffLength, uint64_t extraLength, int64_t seek);

// Appends the steps of size new bytes matched against old (their old position starting at
// startPosition within old, 0 to its size) and their difference and extra bytes. Without
// lastSeek the last step's seek is 0. Returns the old position after the steps.
int64_t AppendMatchSteps(const SuffixIndex& old, const unsigned char* bytes, int64_t size, BlockStreams& streams,
                      int64_t startPosition = 0, bool lastSeek = true);

// How size new bytes compare with the base's bytes at offset within it: differing in at most one
// byte in kNearShare (diff then holds the differences, perhaps all zero), or not (or not all of
// them lie within the base).
BaseFit CompareWithBase(const OldCatalog& catalog, const OldEntry& base, int64_t offset, const unsigned char* bytes,
                        int32_t size, std::vector<unsigned char>& diff);

// The window of the old catalog a block is matched against when the whole catalog does not fit:
// window bytes placed so that the block's own span, measured from origin, lies in its middle
// half, on a grid of half a window so that neighbouring blocks share it.
int64_t WindowStart(int64_t origin, int64_t blockOffset, int32_t blockSize, int64_t window, int64_t oldSize);

// The most memory one block takes while it is coded: its new bytes, its streams, the packed block
// and the coded copy of the stream being packed (four blocks' worth), the old bytes its extra
// stream is coded against (kPrefixMax), and the compressors' tables (PackStreamPeakMemory).
int64_t BlockPeakMemory();

// How many blocks are coded at once: as many as fit in memoryBytes beside an index of indexBytes
// (five bytes per old byte) at BlockPeakMemory each, at most cores, at least one (a limit too
// small for one block is then passed by that block's cost).
int PlanThreads(int64_t memoryBytes, int64_t indexBytes, int cores);

// The old catalog as creating indexes it: whole where the memory limit allows, otherwise one
// window of it at a time, as large as fits (at least kMinWindow), read and sorted only when a
// block needs it. The plan depends on the memory limit and the catalog's size alone, never on
// the threads, so that the patch's bytes do not either.
class MatchIndex {
public:
    MatchIndex() = default;
    ~MatchIndex();
    MatchIndex(const MatchIndex&) = delete;
    MatchIndex& operator=(const MatchIndex&) = delete;

    void SetLimits(const EncodeLimits& limits) { limits_ = limits; }
    // Once, with the old catalog's size; later calls keep the first plan. 0 for a negative size.
    int Plan(int64_t oldSize);
    int64_t Window() const { return window_; }
    int Threads() const { return threads_; }
    // Reads and sorts window bytes of catalog from start (kept when they are already indexed).
    int Load(const OldCatalog& catalog, int64_t start);
    // Load in two halves: the bytes read, then sorted (which may run on another thread).
    int Read(const OldCatalog& catalog, int64_t start);
    int Sort();
    // 1 when window bytes from start are indexed already.
    int IsLoaded(int64_t start) const { return indexed_ && windowStart_ == start; }
    const SuffixIndex& Index() const { return index_; }
    // Frees the index and its bytes (a later Load reads and sorts them again).
    void Release();

private:
    EncodeLimits limits_;
    bool planned_ = false;
    int threads_ = 1;
    int64_t window_ = 0;
    bool indexed_ = false;
    bool read_ = false;
    int64_t windowStart_ = 0;
    unsigned char* old_ = nullptr;
    SuffixIndex index_;
};

// Decoding.

DeltaDecodeResult FailureOf(const RecordInput& in);

// Reads one LEB128 number from in.
DeltaDecodeResult ReadVarint(RecordInput& in, uint64_t& value);

struct StreamHeader {
    StreamMethod method = StreamMethod::kStored;
    uint64_t rawSize = 0;
    uint64_t codedSize = 0;
};

// Reads a packed stream's header and checks it against the most raw bytes the stream may hold
// and the methods it may use (those below methodCount).
DeltaDecodeResult ReadStreamHeader(RecordInput& in, uint64_t rawMax, int methodCount, StreamHeader& header);

// Reads a packed stream of at most rawMax raw bytes, methods 0 to 3, and decodes it into raw.
DeltaDecodeResult ReadStream(RecordInput& in, uint64_t rawMax, unsigned char* coded, unsigned char* raw,
                             StreamHeader& header);

// Moves past a packed stream of at most rawMax raw bytes; its raw size in rawSize.
DeltaDecodeResult SkipStream(RecordInput& in, uint64_t rawMax, int methodCount, uint64_t& rawSize);
