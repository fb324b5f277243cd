// Coded entries of the match coders built by hand, block by block, for tests of hostile
// data: each stream stored, the steps written as given.
#pragma once

#include <cstdint>
#include <vector>

#include "delta/coded_numbers.h"
#include "filemanager/checksum64.h"

namespace match_bytes {

using Bytes = std::vector<unsigned char>;

struct Step {
    uint64_t diff, extra;
    int64_t seek;
};

// A stored stream: method 0, raw size, coded size, the bytes.
inline void PutStored(Bytes& out, const Bytes& raw) {
    out.push_back(0);
    PutVarint(out, raw.size());
    PutVarint(out, raw.size());
    out.insert(out.end(), raw.begin(), raw.end());
}

inline Bytes ControlOf(const std::vector<Step>& steps) {
    Bytes control;
    for (const Step& s : steps) {
        PutVarint(control, s.diff);
        PutVarint(control, s.extra);
        PutSignedVarint(control, s.seek);
    }
    return control;
}

// An entry of codec 2 of one block of stored streams, then the checksum of result, what it should
// rebuild.
inline Bytes Block(const Bytes& control, const Bytes& diff, const Bytes& extra, const Bytes& result) {
    Bytes out;
    PutStored(out, control);
    PutStored(out, diff);
    PutStored(out, extra);
    const uint64_t sum = Checksum64Of(result.data(), result.size());
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(sum >> (8 * i)));
    return out;
}

// A block of codec 3: its size, then as Block.
inline Bytes SolidBlock(uint64_t size, const Bytes& control, const Bytes& diff, const Bytes& extra, const Bytes& result) {
    Bytes out;
    PutVarint(out, size);
    const Bytes block = Block(control, diff, extra, result);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

}  // namespace match_bytes
