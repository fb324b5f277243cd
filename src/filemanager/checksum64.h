// The 64-bit checksum of patch files and the data they name: XXH3-64 (xxHash 0.8) with seed 0
// and the default secret, the same value on every platform and byte order. It is made for
// speed (several GB/s), not against someone who forges data. The empty input gives
// 0x2D06800538D394C2.
//
// A Checksum64 hashes a stream given in pieces of any size; the digest does not depend on how
// the stream is cut. Copies are independent: a copy taken mid-stream continues from there.
#pragma once

#include <cstddef>
#include <cstdint>

class Checksum64 {
public:
    // A checksum of no bytes yet.
    Checksum64();
    Checksum64(const Checksum64& other);
    Checksum64& operator=(const Checksum64& other);

    // Starts again with no bytes.
    void Reset();

    // Adds length bytes (data may be null when length is 0).
    void Update(const void* data, size_t length);

    // The checksum of every byte added since the last Reset; more bytes may still be added.
    uint64_t Digest() const;

    static constexpr size_t kStateSize = 576;

private:
    alignas(64) unsigned char state_[kStateSize];
};

// The checksum of one buffer.
uint64_t Checksum64Of(const void* data, size_t length);
