#include "filemanager/checksum64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The buffer of xxHash's own sanity check: byte i is the top byte of 2654435761 times
// 11400714785074694797 to the power i, modulo 2^64.
std::vector<unsigned char> SanityBuffer(size_t length) {
    std::vector<unsigned char> out(length);
    uint64_t generator = 2654435761u;
    for (auto& b : out) {
        b = static_cast<unsigned char>(generator >> 56);
        generator *= 11400714785074694797ull;
    }
    return out;
}

// xxHash's published XXH3-64 values for that buffer with seed 0, one length for each way the
// function hashes (short inputs, the middle ranges, whole and partial blocks).
struct Vector {
    size_t length;
    uint64_t checksum;
};
constexpr Vector kVectors[] = {
    {0, 0x2D06800538D394C2ull},    {1, 0xC44BDFF4074EECDBull},    {6, 0x27B56A84CD2D7325ull},
    {12, 0xA713DAF0DFBB77E7ull},   {24, 0xA3FE70BF9D3510EBull},   {48, 0x397DA259ECBA1F11ull},
    {80, 0xBCDEFBBB2C47C90Aull},   {195, 0xCD94217EE362EC3Aull},  {403, 0xCDEB804D65C6DEA4ull},
    {512, 0x617E49599013CB6Bull},  {2048, 0xDD59E2C3A5F038E0ull}, {2240, 0x6E73A90539CF2948ull},
    {2367, 0xCB37AEB9E5D361EDull},
};

TEST(Checksum64Test, GivesThePublishedValues) {
    const std::vector<unsigned char> buffer = SanityBuffer(2367);
    for (const Vector& v : kVectors) {
        EXPECT_EQ(Checksum64Of(buffer.data(), v.length), v.checksum) << v.length << " bytes, one buffer";
        Checksum64 stream;
        stream.Update(buffer.data(), v.length);
        EXPECT_EQ(stream.Digest(), v.checksum) << v.length << " bytes, streamed";
    }
    EXPECT_EQ(Checksum64Of(nullptr, 0), 0x2D06800538D394C2ull);
    // The text examples of docs/patch-format.md.
    EXPECT_EQ(Checksum64Of("abc", 3), 0x78AF5F94892F3950ull);
    EXPECT_EQ(Checksum64Of("123456789", 9), 0x72DCB18B67A17DFFull);
}

// The digest does not depend on how the stream is cut, and a copy continues on its own.
TEST(Checksum64Test, PiecesAndCopiesGiveTheSameDigest) {
    const std::vector<unsigned char> buffer = SanityBuffer(2367);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{255}, size_t{1000}}) {
        Checksum64 stream;
        for (size_t at = 0; at < buffer.size(); at += piece)
            stream.Update(buffer.data() + at, std::min(piece, buffer.size() - at));
        EXPECT_EQ(stream.Digest(), 0xCB37AEB9E5D361EDull) << "pieces of " << piece;
    }

    Checksum64 first;
    first.Update(buffer.data(), 1000);
    Checksum64 copy = first;
    first.Update(buffer.data() + 1000, 1367);
    EXPECT_EQ(first.Digest(), 0xCB37AEB9E5D361EDull);
    EXPECT_EQ(copy.Digest(), Checksum64Of(buffer.data(), 1000));  // untouched by first's bytes
    copy.Update(buffer.data() + 1000, 1048);
    EXPECT_EQ(copy.Digest(), 0xDD59E2C3A5F038E0ull);

    copy = first;
    copy.Reset();
    EXPECT_EQ(copy.Digest(), 0x2D06800538D394C2ull);
    EXPECT_EQ(first.Digest(), 0xCB37AEB9E5D361EDull);
}

}  // namespace
