/*
 * Maps codec ids to coder objects and runs a decode under a size check that does not depend on the
 * coder. DecodeEntry puts a counting sink between the coder and the caller's output, then weighs
 * the count against the coder's own result.
 */
#include "delta/entry_coder.h"

#include "delta/piece_window_coder.h"
#include "delta/solid_match_coder.h"
#include "delta/suffix_match_coder.h"

namespace {

struct CodecEntry {
    uint32_t id;
    std::unique_ptr<EntryCoder> (*create)();
};

template <class Coder>
std::unique_ptr<EntryCoder> Make() {
    return std::make_unique<Coder>();
}

// Every coder, by id: one line each.
constexpr CodecEntry kCodecs[] = {
    {kCodecWindowZstd, Make<PieceWindowCoder>},
    {kCodecSuffixMatch, Make<SuffixMatchCoder>},
    {kCodecSolidMatch, Make<SolidMatchCoder>},
};

}  // namespace

std::unique_ptr<EntryCoder> CreateEntryCoder(uint32_t codecId) {
    for (const CodecEntry& codec : kCodecs)
        if (codec.id == codecId) return codec.create();
    return nullptr;
}

int IsKnownCodec(uint32_t codecId) {
    for (const CodecEntry& codec : kCodecs)
        if (codec.id == codecId) return 1;
    return 0;
}

DeltaDecodeResult DecodeEntry(EntryCoder& coder, const EntryToDecode& entry, RecordInput& in, const ByteSink& out) {
    if (entry.newSize < 0) return DeltaDecodeResult::kDamaged;
    int64_t written = 0;
    bool overrun = false;
    const ByteSink bounded = [&](const void* data, int count) {
        // Comparing with what remains avoids adding first: with newSize 10 and 8 written, a count
        // of 3 exceeds 2 and is refused.
        if (count < 0 || count > entry.newSize - written) {
            overrun = true;
            return 0;
        }
        written += count;
        return out(data, count);
    };
    const DeltaDecodeResult result = coder.Decode(entry, in, bounded);
    // This comes before result is looked at, because a coder stopped by the sink reports kWrite,
    // though the cause is the data and not the output.
    if (overrun) return DeltaDecodeResult::kDamaged;
    if (result == DeltaDecodeResult::kDone && written != entry.newSize) return DeltaDecodeResult::kDamaged;
    return result;
}
