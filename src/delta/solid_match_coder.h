// The entry coder of codec 3: approximate matches against the whole old catalog, as codec 2's
// (delta/suffix_match_coder.h), in streams solid across the entries of a patch, so that many
// small changed entries share one set of streams and one checksum.
//
// The coded entries' bytes, joined in record order, are cut into blocks of kMatchBlockSize bytes
// (the last one shorter). A block's data is written in the data of the entry in which the block
// starts; an entry of 0 bytes holds none. So an entry's data is the blocks that start within it,
// and its first bytes come from the block before, when that one runs on into it. A block is:
//   LEB128 size s, 1 to kMatchBlockSize: the bytes it rebuilds;
//   control:    a packed stream (delta/stream_pack.h, methods 0-3) of at most kMatchBlockSize
//               raw bytes: steps, each LEB128 diffLength, LEB128 extraLength, zigzag seek;
//   difference: a packed stream, methods 0-4 (4 is sparse), of at most s raw bytes;
//   extra:      a packed stream, methods 0-3 or 5 (5 against old bytes), of exactly s less the
//               difference stream's raw bytes;
//   u64 checksum (filemanager/checksum64.h) of the s bytes the block rebuilds.
// The steps rebuild the block's bytes in order as codec 2's do (diffLength old bytes from the
// old position, each plus its difference; extraLength extra bytes; then the old position moved
// by seek), with two differences: a step never runs past the end of the entry it rebuilds, and
// the old position is set at a block's start and at the start of an entry with a base, to the
// base's offset plus the bytes of the entry before that point (0 instead of the base's offset for
// an entry without one), at most the old catalog's size; at the start of an entry without a base
// inside a block it stays where the steps before left it. An entry changed in place, and entries
// that follow each other in the old catalog as in the new, thus need no seek. A decoder reads a block when the entry it rebuilds needs
// bytes and the block before is used up; a block's steps must then use up its streams exactly,
// and after the last entry no block may have bytes left.
//
// Creating is told every entry first (PlanEncoding) and reads ahead through them; Encode without
// a plan codes the one entry alone, its blocks ending with it. It holds what codec 2's creating
// holds: the old catalog's index or a window of it (for a block, the window around its largest
// share of an entry), blocks coded at once with bytes the same whatever the threads, and the
// shortcut for a share of an entry that differs in few bytes from its base at the same offset.
// Creating matches an entry's share of a block from the old position as the decoder holds it,
// drops the seek of its last step, and offers the extra stream the bases of the block's matched
// shares as old bytes to code against (method 5).
// The blocks are coded ahead on a pool of workers as soon as they can be, across entries (a block
// read, matched, then its three streams packed apart), and Encode writes an entry's blocks in
// order once they are coded. Each step reserves the memory it needs from the limit left beside
// the index, which is sorted on a thread of its own from BeginEncoding (or the plan) on and freed
// once every block is matched. A block's bytes do not depend on when or where it is coded.
// Applying holds, for each block it has read, that block's coded bytes until they are unpacked,
// its control stream and byte streams (the difference stream of method 4 as its runs), a method 5
// stream's old bytes and, while it is unpacked, one decompressor; a window of old bytes for
// short reads and a piece of rebuilt bytes not yet written. Where the next blocks start inside
// the entry being rebuilt, their coded bytes are the next in the input: they are read ahead, as
// long as every block held stays within kFlightMemoryMax as counted (a block that would not fit
// is read in part, and the rest when it is needed), and worker threads unpack them while the
// blocks before are rebuilt. Every read stays on the calling thread, in the input's order; a
// failure of a block read ahead is reported where it would be without the look-ahead, after
// every byte of the blocks before it; after a failure that dropped blocks read ahead, every later
// call fails, since the input has moved past them. Skip with the old catalog rebuilds
// into nothing, so that the entries after it in the same block can still be rebuilt and the
// block's checksum checked; without it (a scan of the patch alone) it moves past the blocks by
// their streams' sizes, and no entry of a block it passed into can then be rebuilt.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "delta/entry_coder.h"
#include "delta/match_block.h"
#include "delta/stream_pack.h"
#include "filemanager/checksum64.h"

class SolidMatchCoder : public EntryCoder {
public:
    SolidMatchCoder();
    ~SolidMatchCoder() override;
    SolidMatchCoder(const SolidMatchCoder&) = delete;
    SolidMatchCoder& operator=(const SolidMatchCoder&) = delete;

    uint32_t CodecId() const override { return kCodecSolidMatch; }
    int IsReady() const override { return 1; }

    void SetEncodeLimits(const EncodeLimits& limits) override;
    int PlanEncoding(const std::vector<EntryToEncode>& entries) override;
    int Encode(const EntryToEncode& entry, RecordOutput& out) override;

    DeltaDecodeResult Decode(const EntryToDecode& entry, RecordInput& in, const ByteSink& out) override;
    DeltaDecodeResult Skip(const EntryToDecode& entry, RecordInput& in) override;
    DeltaDecodeResult FinishDecoding(RecordInput& in) override;

    // Decoding so far: the most blocks held at once (the one being rebuilt and those read ahead)
    // and the most memory they took, as counted against kFlightMemoryMax.
    struct HeldPeak {
        size_t blocks = 0;
        uint64_t bytes = 0;
    };
    HeldPeak Held() const { return heldPeak_; }
    // The most the blocks held may take, as counted, for one more to be read ahead.
    static constexpr uint64_t kFlightMemoryMax = uint64_t{48} << 20;

private:
    // A block's share of one planned entry.
    struct Piece {
        size_t entry = 0;
        int64_t offset = 0;  // within the entry
        int32_t size = 0;
        int32_t at = 0;      // within the block
    };
    struct PreparedBlock;

    std::vector<Piece> PiecesOf(int64_t block) const;
    int64_t WindowOf(const std::vector<Piece>& pieces, int64_t oldSize) const;
    int EncodeBlocks(int64_t first, int64_t last, RecordOutput& out);
    int PrepareBlock(int64_t block, unsigned char* bytes, PreparedBlock& prepared) const;
    int ReadPrefix(PreparedBlock& prepared) const;
    int MatchBlock(const PreparedBlock& prepared, const unsigned char* bytes, BlockStreams& streams, int parts) const;
    int MatchPieces(const PreparedBlock& prepared, const unsigned char* bytes, size_t first, size_t last,
                    BlockStreams& streams) const;

    DeltaDecodeResult Rebuild(const EntryToDecode& entry, RecordInput& in, const ByteSink& out);
    DeltaDecodeResult RebuildSteps(const EntryToDecode& entry, RecordInput& in, const ByteSink& out);
    int Flush(const ByteSink& out);
    int ReadOld(const OldCatalog& catalog, int64_t position, unsigned char* buffer, int n);
    DeltaDecodeResult RunStep(const OldCatalog& catalog, int64_t& oldPosition, int64_t& left, const ByteSink& out);
    DeltaDecodeResult SkipBlock(RecordInput& in);
    DeltaDecodeResult EndBlock();

    // Creating: the plan, each entry's offset in the joined bytes, and the old catalog as indexed.
    MatchIndex index_;
    std::vector<EntryToEncode> plan_;
    std::vector<int64_t> starts_;
    int64_t total_ = 0;
    size_t next_ = 0;
    bool planGiven_ = false;

public:
    // Reads the old catalog and sorts its index on a thread of its own, when the whole catalog
    // fits in the memory limit.
    void BeginEncoding(const OldCatalog& catalog) override;

    // The most bytes of the memory limit the blocks coded ahead have held at once (their
    // buffers, streams and compressors' tables, as counted before each step), beside the index.
    int64_t PeakBlockMemory() const { return peakBlockMemory_; }

private:
    // Creating ahead: every block of the plan is read, matched and packed on worker threads as
    // soon as the index and the memory limit allow, and Encode writes each entry's blocks in
    // order once they are coded.
    struct BlockWork;
    struct Ahead;
    int StartAhead();
    void StopAhead();
    EncodeLimits limits_;
    std::unique_ptr<Ahead> ahead_;
    std::thread sorter_;  // sorting the index from BeginEncoding on
    int sorted_ = 0;
    int64_t peakBlockMemory_ = 0;

    // Applying: how much of the current block is used.
    const unsigned char* controlBytes_ = nullptr;
    int64_t blockLeft_ = 0;  // bytes of the current block not yet rebuilt
    int64_t position_ = 0;   // the old position
    bool lost_ = false;      // passed into without its streams
    size_t controlSize_ = 0, controlUsed_ = 0;
    uint64_t diffLeft_ = 0, extraLeft_ = 0;
    const unsigned char* extra_ = nullptr;
    DifferenceReader diff_;
    Checksum64 checksum_;
    uint64_t expected_ = 0;

    // Decoding: blocks as read from the input, each with its streams' headers and coded bytes,
    // what of them is read and unpacked, and its buffers (of the sizes its headers give).
    struct Flight {
        uint64_t size = 0;
        StreamHeader headers[3];
        unsigned char* coded[3] = {};
        unsigned char* prefix = nullptr;  // the old bytes of an extra stream of method 5
        size_t prefixSize = 0, rangesUsed = 0;
        unsigned char* control = nullptr;  // the control stream's raw bytes
        unsigned char* bytes = nullptr;    // the difference stream (or its runs), then the extra stream
        size_t held = 0;                   // the bytes of bytes the difference stream takes
        int read = 0;                      // streams whose coded bytes are read
        bool headerRead = false;           // the header of stream `read` is read too
        bool summed = false;               // the checksum is read
        uint64_t expected = 0;
        DeltaDecodeResult readResult = DeltaDecodeResult::kDone;  // the failure that stopped the reads
        int unpacked = 0;
        DeltaDecodeResult unpackResult = DeltaDecodeResult::kDone;  // the failure unpacking stream `unpacked`
        std::atomic<bool> unpackedAll{false};
        std::thread worker;  // unpacking the streams read ahead

        Flight() = default;
        ~Flight() { Free(); }
        Flight(const Flight&) = delete;
        Flight& operator=(const Flight&) = delete;
        void FreeCoded();
        void Free();
        uint64_t Memory() const;
    };
    static constexpr size_t kFlightsMax = 6;

    DeltaDecodeResult ReadBlock(RecordInput& in, const OldCatalog& catalog, int64_t entryLeft);
    void ReadAhead(RecordInput& in, const OldCatalog& catalog, int64_t entryLeft);
    void ReadFlight(RecordInput& in, const OldCatalog& catalog, Flight& flight, bool ahead);
    DeltaDecodeResult ReadFlightPrefix(const OldCatalog& catalog, Flight& flight);
    static void StartUnpacking(Flight& flight);
    static void UnpackFlight(Flight& flight);
    static DeltaDecodeResult UnpackOne(Flight& flight, int stream);
    uint64_t FlightsMemory() const;
    void DropFlights();
    std::unique_ptr<Flight> NewFlight();
    void Release(Flight& flight);

    std::deque<std::unique_ptr<Flight>> flights_;  // read, not yet rebuilt, in order
    std::unique_ptr<Flight> current_;              // the block being rebuilt
    bool readAhead_ = false;  // the entry being rebuilt had a block read ahead
    bool failed_ = false;     // blocks read ahead were dropped: the input is out of step
    HeldPeak heldPeak_;
    static constexpr size_t kSparesMax = 2;
    std::vector<unsigned char*> spares_;  // buffers of bytes let go by blocks rebuilt, for the next ones

    // Applying: the rebuilt bytes not yet given to the sink (kReadPiece bytes), and a window of
    // the old catalog kept for the short reads of steps (the old catalog is the same one for
    // every entry of a patch; another size starts the window afresh).
    static constexpr int kOldWindow = 1 << 18;
    unsigned char* out_ = nullptr;
    size_t pending_ = 0;
    unsigned char* cache_ = nullptr;
    int64_t cacheStart_ = 0;
    int64_t cacheSize_ = 0;
    int64_t cachedCatalogSize_ = -1;
};
