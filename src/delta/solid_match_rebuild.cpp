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
