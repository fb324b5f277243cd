#include "delta/stream_pack.h"

#include <lzma.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_estimateCCtxSize_usingCCtxParams
#include <zstd.h>

#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include "delta/coded_numbers.h"
#include "delta/parallel_run.h"

namespace {

// LZMA at its highest preset with the extreme match search: the search depth matters on the
// difference stream, where long runs of zeros hide the few bytes that are not. No cheaper match
// search comes close there: on the 8 MiB difference streams of a large library's update, depth 64
// or a nice length of 128 took 10 to 25 % more bytes for at most half the time.
constexpr uint32_t kLzmaPreset = 9 | LZMA_PRESET_EXTREME;
// zstd at its strongest level that keeps its tables to about ten times the window, with long-
// distance matching, inside the same window bound.
constexpr int kZstdLevel = 19;
// Streams of at most kPackSmallStream bytes also try zstd and a second LZMA literal setting,
// which cost little there. On larger streams (difference streams and their runs of 0.4 to 8 MiB)
// LZMA at its preset measured smaller than zstd on every one tried, by 1 to 25 %, while zstd took
// a third of the packing time; the second literal setting saved well under 1 % there for as long again.
// The second literal setting: one bit of the previous byte and no position bits as context,
// which suits numbers and differences (about 3 % fewer bytes on control streams). LZMA2 carries
// these properties in the stream itself, so the decoder needs nothing more.
constexpr uint32_t kNumbersLc = 1, kNumbersPb = 0;
// Against old bytes (method 5), the prefix is up to kPrefixMax bytes that zstd indexes before it
// codes the few extra bytes: at level 19's search (chain 2^24, 2^6 attempts) that indexing took
// 1 to 3 s a stream. A chain of 2^16 and 2 attempts measured 1 % more bytes at a fifth of the time;
// long-distance matching found nothing more there.
constexpr int kPrefixChainLog = 16, kPrefixSearchLog = 1;

int LzmaOptions(lzma_options_lzma& options, uint64_t size) {
    if (lzma_lzma_preset(&options, kLzmaPreset)) return 0;
    options.dict_size = StreamDictionarySize(size);
    return 1;
}

// One raw LZMA2 stream of raw[0, size); with numbers, at the second literal setting.
int CompressLzma(const unsigned char* raw, size_t size, std::vector<unsigned char>& coded, bool numbers = false) {
    lzma_options_lzma options;
    if (!LzmaOptions(options, size)) return 0;
    if (numbers) {
        options.lc = kNumbersLc;
        options.pb = kNumbersPb;
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    coded.resize(lzma_stream_buffer_bound(size));
    size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, raw, size, coded.data(), &written, coded.size()) != LZMA_OK) return 0;
    coded.resize(written);
    return 1;
}

int WindowLog(uint64_t size) {
    int log = 10;
    while (log < 23 && (uint64_t{1} << log) < size) ++log;
    return log;
}

// One zstd frame of raw[0, size), against prefix[0, prefixSize) when prefixSize > 0 (with the
// search of kPrefixChainLog and kPrefixSearchLog, without long-distance matching).
int CompressZstd(const unsigned char* raw, size_t size, std::vector<unsigned char>& coded,
                 const unsigned char* prefix = nullptr, size_t prefixSize = 0) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context) return 0;
    const int log = WindowLog(size + prefixSize);
    int ok = 1;
    for (const auto& [parameter, value] : std::initializer_list<std::pair<ZSTD_cParameter, int>>{
             {ZSTD_c_compressionLevel, kZstdLevel},
             {ZSTD_c_windowLog, log},
             {ZSTD_c_enableLongDistanceMatching, prefixSize > 0 ? 0 : 1},
             {ZSTD_c_contentSizeFlag, 0},
             {ZSTD_c_checksumFlag, 0},
             {ZSTD_c_dictIDFlag, 0}})
        if (ZSTD_isError(ZSTD_CCtx_setParameter(context, parameter, value))) ok = 0;
    if (prefixSize > 0 && (ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_chainLog, kPrefixChainLog)) ||
                           ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_searchLog, kPrefixSearchLog)) ||
                           ZSTD_isError(ZSTD_CCtx_refPrefix(context, prefix, prefixSize))))
        ok = 0;
    coded.resize(ZSTD_compressBound(size));
    const size_t written = ok ? ZSTD_compress2(context, coded.data(), coded.size(), raw, size) : 0;
    ZSTD_freeCCtx(context);
    if (!ok || ZSTD_isError(written)) return 0;
    coded.resize(written);
    return 1;
}

int DecompressLzma(const unsigned char* coded, size_t codedSize, unsigned char* raw, size_t rawSize) {
    lzma_options_lzma options;
    if (!LzmaOptions(options, rawSize)) return 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t read = 0, written = 0;
    const lzma_ret result = lzma_raw_buffer_decode(filters, nullptr, coded, &read, codedSize, raw, &written, rawSize);
    return result == LZMA_OK && read == codedSize && written == rawSize;
}

int DecompressZstd(const unsigned char* coded, size_t codedSize, unsigned char* raw, size_t rawSize,
                   const unsigned char* prefix = nullptr, size_t prefixSize = 0) {
    if (ZSTD_findFrameCompressedSize(coded, codedSize) != codedSize) return 0;
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!context) return 0;
    size_t written = 0;
    if (!ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 23)) &&
        (prefixSize == 0 || !ZSTD_isError(ZSTD_DCtx_refPrefix(context, prefix, prefixSize))))
        written = ZSTD_decompressDCtx(context, raw, rawSize, coded, codedSize);
    ZSTD_freeDCtx(context);
    return !ZSTD_isError(written) && written == rawSize;
}

int IsAllZero(const unsigned char* raw, size_t size) {
    static const unsigned char kZeros[256] = {};
    size_t done = 0;
    for (; done + sizeof kZeros <= size; done += sizeof kZeros)
        if (std::memcmp(raw + done, kZeros, sizeof kZeros) != 0) return 0;
    return std::memcmp(raw + done, kZeros, size - done) == 0;
}

// The runs form of a sparse stream. A literal run goes on through runs of fewer than
// kZeroRunMin zeros, which cost less as literals than as a pair of their own.
constexpr size_t kZeroRunMin = 3;
// Runs of at most one byte in this many of the stream's are packed as method 4 alone.
constexpr size_t kSparseShare = 64;

size_t ZerosAt(const unsigned char* raw, size_t size, size_t at) {
    size_t end = at;
    while (end < size && raw[end] == 0) ++end;
    return end - at;
}

std::vector<unsigned char> RunsOf(const unsigned char* raw, size_t size) {
    std::vector<unsigned char> runs;
    for (size_t at = 0; at < size;) {
        const size_t zeros = ZerosAt(raw, size, at);
        size_t end = at + zeros;
        while (end < size) {
            const size_t gap = ZerosAt(raw, size, end);
            if (gap >= kZeroRunMin || end + gap == size) break;
            end += gap > 0 ? gap : 1;
        }
        PutVarint(runs, zeros);
        PutVarint(runs, end - at - zeros);
        runs.insert(runs.end(), raw + at + zeros, raw + end);
        at = end;
    }
    return runs;
}

// 1 when runs[0, size) are pairs that add up to exactly rawSize bytes.
int AreRunsOf(const unsigned char* runs, size_t size, uint64_t rawSize) {
    size_t position = 0;
    uint64_t left = rawSize;
    while (position < size) {
        uint64_t zeros = 0, literals = 0;
        if (!GetVarint(runs, size, position, zeros) || !GetVarint(runs, size, position, literals)) return 0;
        if ((zeros == 0 && literals == 0) || zeros > left || literals > left - zeros || literals > size - position)
            return 0;
        left -= zeros + literals;
        position += static_cast<size_t>(literals);
    }
    return left == 0;
}

}  // namespace

uint32_t StreamDictionarySize(uint64_t size) {
    uint32_t dictionary = 4096;
    while (dictionary < kStreamWindowMax && dictionary < size) dictionary <<= 1;
    return dictionary;
}

namespace {

// zstd's tables for a frame of windowBytes at level 19, with the window set as CompressZstd sets
// it and, for a prefix frame, its chain and search; zstd sizes them to the bytes it is given. Its
// estimate leaves out the long-distance tables (a hash table of 8-byte entries of a 128th of the
// window, with its buckets and sequences), which are added for a plain frame.
uint64_t ZstdMemory(uint64_t windowBytes, bool prefix) {
    ZSTD_compressionParameters parameters = ZSTD_getCParams(kZstdLevel, windowBytes, 0);
    const int log = WindowLog(windowBytes);
    parameters.windowLog = static_cast<unsigned>(log);
    if (prefix) {
        parameters.chainLog = kPrefixChainLog;
        parameters.searchLog = kPrefixSearchLog;
    }
    parameters = ZSTD_adjustCParams(parameters, windowBytes, 0);
    const size_t tables = ZSTD_estimateCCtxSize_usingCParams(parameters);
    if (ZSTD_isError(tables)) return UINT64_MAX;
    return tables + (prefix ? 0 : (uint64_t{16} << (log - 7))) + (uint64_t{1} << 20);
}

uint64_t LzmaMemory(uint64_t windowBytes) {
    lzma_options_lzma options;
    if (!LzmaOptions(options, windowBytes)) return UINT64_MAX;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return lzma_raw_encoder_memusage(filters);
}

}  // namespace

uint64_t PackStreamMemory(uint64_t windowBytes) {
    if (windowBytes == 0) windowBytes = 1;  // zstd reads a size of 0 as one it does not know
    // As each library counts its tables for the parameters used on such a stream: LZMA always;
    // on a small stream its second setting and plain zstd at once beside it; on a small extra
    // stream all those at once beside zstd against old bytes, whose window holds them; on a
    // larger one zstd against old bytes after LZMA.
    constexpr uint64_t kFallback = uint64_t{152} << 20;
    const uint64_t small = windowBytes < kPackSmallStream ? windowBytes : kPackSmallStream;
    const uint64_t lzma = LzmaMemory(windowBytes), lzmaSmall = LzmaMemory(small);
    const uint64_t prefixed = ZstdMemory(windowBytes, true), plainSmall = ZstdMemory(small, false);
    if (lzma == UINT64_MAX || lzmaSmall == UINT64_MAX || prefixed == UINT64_MAX || plainSmall == UINT64_MAX)
        return kFallback;
    const uint64_t smallCandidates = 2 * lzmaSmall + plainSmall;
    const uint64_t alone = windowBytes <= kPackSmallStream ? smallCandidates : lzma;
    const uint64_t againstOld = prefixed + smallCandidates;
    return alone > againstOld ? alone : againstOld;
}

uint64_t PackStreamPeakMemory() { return PackStreamMemory(kStreamWindowMax); }

int PackStream(const unsigned char* raw, size_t size, std::vector<unsigned char>& out) {
    try {
        StreamMethod method = StreamMethod::kStored;
        std::vector<unsigned char> best;
        if (size > 0 && IsAllZero(raw, size)) {
            out.push_back(static_cast<unsigned char>(StreamMethod::kZeros));
            PutVarint(out, size);
            PutVarint(out, 0);
            return 1;
        }
        // The candidates in order, each kept when smaller than the raw bytes and than the best
        // before it; those of a small stream run at once, each on a thread of its own.
        constexpr StreamMethod kCandidates[] = {StreamMethod::kLzma, StreamMethod::kLzma, StreamMethod::kZstd};
        const int64_t count = size == 0 ? 0 : size <= kPackSmallStream ? 3 : 1;
        std::vector<unsigned char> coded[3];
        int ok[3] = {1, 1, 1};
        RunInParallel(count, [&](int64_t i) {
            try {
                ok[i] = i == 2 ? CompressZstd(raw, size, coded[i]) : CompressLzma(raw, size, coded[i], i == 1);
            } catch (const std::bad_alloc&) {
                ok[i] = 0;
            }
        });
        for (int64_t i = 0; i < count; ++i) {
            if (!ok[i]) return 0;
            if (coded[i].size() >= (method == StreamMethod::kStored ? size : best.size())) continue;
            method = kCandidates[i];
            best.swap(coded[i]);
        }
        out.push_back(static_cast<unsigned char>(method));
        PutVarint(out, size);
        if (method == StreamMethod::kStored) {
            PutVarint(out, size);
            out.insert(out.end(), raw, raw + size);
        } else {
            PutVarint(out, best.size());
            out.insert(out.end(), best.begin(), best.end());
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int UnpackStream(StreamMethod method, const unsigned char* coded, size_t codedSize, unsigned char* raw,
                 size_t rawSize) {
    switch (method) {
        case StreamMethod::kStored:
            if (codedSize != rawSize) return 0;
            if (rawSize > 0) std::memcpy(raw, coded, rawSize);
            return 1;
        case StreamMethod::kLzma:
            return codedSize > 0 && DecompressLzma(coded, codedSize, raw, rawSize);
        case StreamMethod::kZstd:
            return codedSize > 0 && DecompressZstd(coded, codedSize, raw, rawSize);
        case StreamMethod::kZeros:
            if (codedSize != 0) return 0;
            if (rawSize > 0) std::memset(raw, 0, rawSize);
            return 1;
        case StreamMethod::kSparse:  // its runs are read as they are (UnpackSparseRuns)
        case StreamMethod::kPrefixZstd:  // needs its old bytes (UnpackPrefixStream)
            return 0;
    }
    return 0;
}

int PackDifferenceStream(const unsigned char* raw, size_t size, std::vector<unsigned char>& out) {
    try {
        if (size == 0 || IsAllZero(raw, size)) return PackStream(raw, size, out);
        const std::vector<unsigned char> runs = RunsOf(raw, size);
        std::vector<unsigned char> flat, sparse, inner;
        if (runs.size() <= size) {
            if (!PackStream(runs.data(), runs.size(), inner)) return 0;
            if (inner.size() < size) {
                sparse.push_back(static_cast<unsigned char>(StreamMethod::kSparse));
                PutVarint(sparse, size);
                PutVarint(sparse, inner.size());
                sparse.insert(sparse.end(), inner.begin(), inner.end());
            }
        }
        // Runs far smaller than the bytes win without the others being tried, which on a long
        // stream of zeros would take the compressors far longer than the runs do.
        if (sparse.empty() || runs.size() > size / kSparseShare) {
            if (!PackStream(raw, size, flat)) return 0;
            if (sparse.empty() || flat.size() <= sparse.size()) sparse.swap(flat);
        }
        out.insert(out.end(), sparse.begin(), sparse.end());
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int PackExtraStream(const unsigned char* raw, size_t size, const std::vector<unsigned char>& prefix,
                    const std::vector<OldRange>& ranges, std::vector<unsigned char>& out) {
    try {
        if (ranges.size() > kPrefixRangesMax || prefix.size() > kPrefixMax) return 0;
        // The others and the frame against old bytes: at once on a small stream, whose others'
        // tables are small beside the frame's; one after the other on a larger one.
        std::vector<unsigned char> packed, frame;
        const bool againstOld = !ranges.empty() && size > 0 && !IsAllZero(raw, size);
        int packedOk = 1, frameOk = 0;
        const auto code = [&](int64_t i) {
            try {
                if (i == 0) packedOk = PackStream(raw, size, packed);
                else frameOk = CompressZstd(raw, size, frame, prefix.data(), prefix.size());
            } catch (const std::bad_alloc&) {
                (i == 0 ? packedOk : frameOk) = 0;
            }
        };
        if (againstOld && size <= kPackSmallStream) {
            RunInParallel(2, code);
        } else {
            code(0);
            if (againstOld && packedOk) code(1);
        }
        if (!packedOk) return 0;
        if (!frameOk) {
            out.insert(out.end(), packed.begin(), packed.end());
            return 1;
        }
        std::vector<unsigned char> coded;
        PutVarint(coded, ranges.size());
        for (const OldRange& range : ranges) {
            PutVarint(coded, range.start);
            PutVarint(coded, range.size);
        }
        coded.insert(coded.end(), frame.begin(), frame.end());
        std::vector<unsigned char> candidate{static_cast<unsigned char>(StreamMethod::kPrefixZstd)};
        PutVarint(candidate, size);
        PutVarint(candidate, coded.size());
        candidate.insert(candidate.end(), coded.begin(), coded.end());
        // Only when smaller than the raw bytes and than the best of the others.
        const std::vector<unsigned char>& best = coded.size() < size && candidate.size() < packed.size() ? candidate : packed;
        out.insert(out.end(), best.begin(), best.end());
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ReadPrefixRanges(const unsigned char* coded, size_t codedSize, uint64_t oldSize, std::vector<OldRange>& ranges,
                     size_t& used) {
    used = 0;
    uint64_t count = 0, total = 0;
    if (!GetVarint(coded, codedSize, used, count) || count == 0 || count > kPrefixRangesMax) return 0;
    try {
        ranges.clear();
        for (uint64_t i = 0; i < count; ++i) {
            OldRange range;
            if (!GetVarint(coded, codedSize, used, range.start) || !GetVarint(coded, codedSize, used, range.size) ||
                range.size == 0 || range.size > kPrefixMax - total || range.start > oldSize ||
                range.size > oldSize - range.start)
                return 0;
            total += range.size;
            ranges.push_back(range);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int UnpackPrefixStream(const unsigned char* coded, size_t codedSize, const unsigned char* prefix, size_t prefixSize,
                       unsigned char* raw, size_t rawSize) {
    return codedSize > 0 && prefixSize > 0 && DecompressZstd(coded, codedSize, raw, rawSize, prefix, prefixSize);
}

int UnpackSparseRuns(const unsigned char* coded, size_t codedSize, uint64_t rawSize, unsigned char* runs,
                     size_t& runsSize) {
    if (codedSize == 0) return 0;
    const unsigned char method = coded[0];
    size_t position = 1;
    uint64_t innerRaw = 0, innerCoded = 0;
    if (method > static_cast<unsigned char>(StreamMethod::kZstd) || !GetVarint(coded, codedSize, position, innerRaw) ||
        !GetVarint(coded, codedSize, position, innerCoded))
        return 0;
    if (innerRaw > rawSize || innerCoded > innerRaw || innerCoded != codedSize - position) return 0;
    if (!UnpackStream(static_cast<StreamMethod>(method), coded + position, static_cast<size_t>(innerCoded), runs,
                      static_cast<size_t>(innerRaw)))
        return 0;
    runsSize = static_cast<size_t>(innerRaw);
    return AreRunsOf(runs, runsSize, rawSize);
}

namespace {

// bytes[i] += diff[i] mod 256 for i in [0, count), eight bytes at a time: the low seven bits of
// each byte are added without carrying into the next, and the top bit is their sum's xor. Words
// of differences that are all zero, most of them in a difference stream, are passed over.
void AddDifferences(unsigned char* bytes, const unsigned char* diff, size_t count) {
    constexpr uint64_t kLow = 0x7f7f7f7f7f7f7f7fu, kHigh = 0x8080808080808080u;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t d = 0;
        std::memcpy(&d, diff + i, 8);
        if (d == 0) continue;
        uint64_t b = 0;
        std::memcpy(&b, bytes + i, 8);
        b = ((b & kLow) + (d & kLow)) ^ ((b ^ d) & kHigh);
        std::memcpy(bytes + i, &b, 8);
    }
    for (; i < count; ++i) bytes[i] = static_cast<unsigned char>(bytes[i] + diff[i]);
}

}  // namespace

void DifferenceReader::StartZeros() {
    *this = DifferenceReader{};
    zerosOnly_ = true;
}

void DifferenceReader::StartRaw(const unsigned char* raw) {
    *this = DifferenceReader{};
    bytes_ = raw;
}

void DifferenceReader::StartRuns(const unsigned char* runs, size_t size) {
    *this = DifferenceReader{};
    bytes_ = runs;
    size_ = size;
    sparse_ = true;
}

void DifferenceReader::AddNext(unsigned char* bytes, size_t count) {
    if (zerosOnly_) return;
    if (!sparse_) {
        AddDifferences(bytes, bytes_ + position_, count);
        position_ += count;
        return;
    }
    while (count > 0) {
        if (zeros_ == 0 && literals_ == 0) {
            // Checked by UnpackSparseRuns: a whole pair lies here.
            GetVarint(bytes_, size_, position_, zeros_);
            GetVarint(bytes_, size_, position_, literals_);
        }
        if (zeros_ > 0) {
            const size_t n = zeros_ < count ? static_cast<size_t>(zeros_) : count;
            zeros_ -= n;
            bytes += n;
            count -= n;
            continue;
        }
        const size_t n = literals_ < count ? static_cast<size_t>(literals_) : count;
        AddDifferences(bytes, bytes_ + position_, n);
        position_ += n;
        literals_ -= n;
        bytes += n;
        count -= n;
    }
}
