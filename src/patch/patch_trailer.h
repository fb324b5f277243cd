// The verification trailer: what a patch vouches for, written after its last record so that
// an applier that stops after fileCount records never sees it. It is found from the end of the
// file, and carries its own length and checksum, so that a damaged or foreign tail is told apart
// from a trailer. Checksums are Checksum64 (XXH3-64, seed 0). Every integer is little-endian.
//
//   head, 48 bytes
//     0   8  tag "QMVERIFY"
//     8   2  version          1
//     10  2  flags            0 (version 1 defines none; a trailer with any flag set is refused)
//     12  4  entryCount       E
//     16  8  patchSize        bytes of the patch before the trailer (the trailer's offset)
//     24  8  patchChecksum    checksum of those bytes
//     32  8  catalogSize      length of the catalog the patch rebuilds
//     40  8  catalogChecksum  checksum of that catalog, all of it
//   entries, E x 24 bytes, ordered by record and then kind, no two alike
//     0   4  record           index of the patch record the entry belongs to
//     4   2  kind             TrailerEntryKind
//     6   2  flags            0
//     8   8  size             of the data the entry vouches for
//     16  8  checksum         of that data
//   foot, 24 bytes (its form is the same in every version)
//     0   8  trailerLength    48 + 24 E + 24
//     8   8  trailerChecksum  checksum of the trailer's bytes before this field
//     16  8  tag "QMVERIFY"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What one entry vouches for. Kinds are added for new record kinds; an applier refuses a trailer
// with a kind it does not know.
enum class TrailerEntryKind : uint16_t {
    SourceEntry = 1,  // the old catalog's stored file that an Unchanged record copies
    DeltaBase = 2,    // the old catalog's stored file that a delta patch's Delta record is coded
                      // against (delta_patch.h)
};

struct TrailerEntry {
    uint32_t record = 0;
    TrailerEntryKind kind = TrailerEntryKind::SourceEntry;
    uint64_t size = 0;
    uint64_t checksum = 0;
};

struct PatchTrailer {
    uint64_t patchSize = 0;
    uint64_t patchChecksum = 0;
    uint64_t catalogSize = 0;
    uint64_t catalogChecksum = 0;
    std::vector<TrailerEntry> entries;  // ordered by record, then kind

    // The entry of kind for record, or null when the trailer holds none.
    const TrailerEntry* Find(uint32_t record, TrailerEntryKind kind) const;
};

constexpr unsigned char kTrailerTag[8] = {'Q', 'M', 'V', 'E', 'R', 'I', 'F', 'Y'};
constexpr uint16_t kTrailerVersion = 1;
constexpr int kTrailerHeadSize = 48;
constexpr int kTrailerEntrySize = 24;
constexpr int kTrailerFootSize = 24;
constexpr int kTrailerMinSize = kTrailerHeadSize + kTrailerFootSize;
// A longer trailer (more than about 700 000 entries) is refused rather than read into memory.
constexpr int64_t kTrailerMaxSize = 16 << 20;

// The trailer's bytes; entries must already be in order.
std::vector<unsigned char> EncodePatchTrailer(const PatchTrailer& trailer);

// The trailer's length as the last kTrailerFootSize bytes of a file of fileSize bytes give it: 0
// when they do not end with the tag (no trailer), -1 when the length cannot be a trailer's in
// that file (shorter than head and foot, not a whole number of entries, longer than the file or
// than kTrailerMaxSize).
int64_t TrailerLengthFromFoot(const unsigned char* foot, int64_t fileSize);

// Decodes the length bytes of a trailer that ends a file of fileSize bytes. 1 with trailer
// filled; 0 with problem saying what is wrong ("its checksum does not match", "it is of version
// 2, which this program does not read", ...).
int DecodePatchTrailer(const unsigned char* bytes, int64_t length, int64_t fileSize, PatchTrailer& trailer,
                       std::u16string& problem);

enum class TrailerRead {
    kAbsent,   // the file does not end with the tag: no trailer (a plain patch, or one cut short)
    kFound,    // a whole trailer of a known version that starts where the patch's bytes end
    kDamaged,  // the file ends with the tag, but what precedes it is not a trailer this program reads
};

// Reads the trailer at the end of the open file fd (before its signature block, when it has one); on kDamaged, problem says why (also "it
// cannot be read" when a read fails). The file position is the same afterwards.
TrailerRead ReadPatchTrailer(int fd, PatchTrailer& trailer, std::u16string& problem);

// The same for the file at path, opened for reading with writers denied; a file that cannot
// be opened gives kDamaged with "it cannot be read".
TrailerRead ReadPatchTrailerOfFile(const char16_t* path, PatchTrailer& trailer, std::u16string& problem);

// A checksum as the tools and the log show it: 16 upper-case hexadecimal digits.
std::u16string ChecksumText(uint64_t checksum);
