/*
 * Encodes the verification trailer, finds it from the end of a patch and decodes it.
 * ReadPatchTrailer first learns where the patch's bytes end without a signature block, takes the
 * length from the foot before that point, then reads the whole trailer and hands it to
 * DecodePatchTrailer. Decoding tests length and checksum before it looks at any field. It also
 * enforces the entry order that PatchTrailer::Find relies on for its binary search. The checksums
 * of the patch and the catalog are only handed on, not compared with any data here.
 */
#include "patch/patch_trailer.h"

#include <cstring>

#include "catalog/catalog_format.h"
#include "filemanager/checksum64.h"
#include "foundation/file_reads.h"
#include "foundation/format.h"
#include "patch/patch_signature.h"
#include "platform/platform.h"

namespace {

// A strict order: of two entries with the same record and kind neither comes first, which is how
// decoding catches duplicates.
bool InOrder(const TrailerEntry& a, const TrailerEntry& b) {
    return a.record < b.record || (a.record == b.record && a.kind < b.kind);
}

// A kind added to TrailerEntryKind must be added here as well, or decoding refuses every trailer
// that uses it.
bool IsKnownKind(uint16_t kind) {
    return kind == static_cast<uint16_t>(TrailerEntryKind::SourceEntry) ||
           kind == static_cast<uint16_t>(TrailerEntryKind::DeltaBase);
}

// Reads exactly count bytes at offset; 1 on success.
int ReadAt(int fd, int64_t offset, unsigned char* buffer, int64_t count) {
    // The range test comes before the cast, as a count beyond int would be cut to a different
    // length.
    return count >= 0 && count <= INT32_MAX && ReadExactlyAt(fd, offset, buffer, static_cast<int>(count));
}

}  // namespace

const TrailerEntry* PatchTrailer::Find(uint32_t record, TrailerEntryKind kind) const {
    TrailerEntry key;
    key.record = record;
    key.kind = kind;
    // Narrows to the first entry not before key. With one kind and records 2, 5 and 9, a search
    // for 5 tries index 1 (high becomes 1), then index 0 (low becomes 1), and ends at index 1.
    size_t low = 0, high = entries.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (InOrder(entries[middle], key)) low = middle + 1;
        else high = middle;
    }
    // low may be past the end or at the next greater entry, so a match still has to be confirmed.
    // The pointer holds only until entries changes.
    if (low < entries.size() && entries[low].record == record && entries[low].kind == kind) return &entries[low];
    return nullptr;
}

std::vector<unsigned char> EncodePatchTrailer(const PatchTrailer& trailer) {
    const size_t length = kTrailerHeadSize + kTrailerEntrySize * trailer.entries.size() + kTrailerFootSize;
    // The zero fill matters: each entry's flags at offset 6 are not written below, and decoding
    // refuses any other value there.
    std::vector<unsigned char> bytes(length, 0);
    unsigned char* p = bytes.data();
    std::memcpy(p, kTrailerTag, sizeof kTrailerTag);
    WriteLeField(p + 8, kTrailerVersion, 2);
    WriteLeField(p + 10, 0, 2);
    WriteLeField(p + 12, trailer.entries.size(), 4);
    WriteLeField(p + 16, trailer.patchSize, 8);
    WriteLeField(p + 24, trailer.patchChecksum, 8);
    WriteLeField(p + 32, trailer.catalogSize, 8);
    WriteLeField(p + 40, trailer.catalogChecksum, 8);
    p += kTrailerHeadSize;
    for (const TrailerEntry& entry : trailer.entries) {
        WriteLeField(p, entry.record, 4);
        WriteLeField(p + 4, static_cast<uint16_t>(entry.kind), 2);
        WriteLeField(p + 8, entry.size, 8);
        WriteLeField(p + 16, entry.checksum, 8);
        p += kTrailerEntrySize;
    }
    // The loop has left p at the foot. The length goes in before the checksum is taken, because
    // the checksum covers it: with 2 entries the trailer has 48 + 48 + 24 = 120 bytes, of which
    // the first 104 are summed.
    WriteLeField(p, length, 8);
    WriteLeField(p + 8, Checksum64Of(bytes.data(), length - 16), 8);
    std::memcpy(p + 16, kTrailerTag, sizeof kTrailerTag);
    return bytes;
}

int64_t TrailerLengthFromFoot(const unsigned char* foot, int64_t fileSize) {
    if (std::memcmp(foot + 16, kTrailerTag, sizeof kTrailerTag) != 0) return 0;
    const uint64_t length = ReadLeField(foot, 8);
    // Compared unsigned, so a huge length cannot pass as a negative one. The minimum is tested
    // first, which keeps the subtraction from wrapping: 120 leaves 48, two whole entries, while
    // 100 leaves 28 and is refused.
    if (length < static_cast<uint64_t>(kTrailerMinSize) || length > static_cast<uint64_t>(kTrailerMaxSize) ||
        length > static_cast<uint64_t>(fileSize) || (length - kTrailerMinSize) % kTrailerEntrySize != 0)
        return -1;
    return static_cast<int64_t>(length);
}

int DecodePatchTrailer(const unsigned char* bytes, int64_t length, int64_t fileSize, PatchTrailer& trailer,
                       std::u16string& problem) {
    trailer = PatchTrailer{};
    // The size test must come first, since the foot is addressed back from the end of bytes. A
    // missing tag (0) and an impossible length (-1) both fail here too, as neither can equal
    // length. fileSize counts up to the trailer's end, without a signature block.
    if (length < kTrailerMinSize || TrailerLengthFromFoot(bytes + length - kTrailerFootSize, fileSize) != length) {
        problem = u"its length does not fit the file";
        return 0;
    }
    const unsigned char* foot = bytes + length - kTrailerFootSize;
    if (Checksum64Of(bytes, static_cast<size_t>(length - 16)) != ReadLeField(foot + 8, 8)) {
        problem = u"its checksum does not match";
        return 0;
    }
    // The checksum holds, so what follows is the writer's own account, checked for what this
    // program can read.
    if (std::memcmp(bytes, kTrailerTag, sizeof kTrailerTag) != 0) {
        problem = u"it does not begin with its tag";
        return 0;
    }
    const auto version = static_cast<unsigned>(ReadLeField(bytes + 8, 2));
    const auto flags = static_cast<unsigned>(ReadLeField(bytes + 10, 2));
    // Tested before the flags and entries, whose meaning is known for this version only.
    if (version != kTrailerVersion) {
        problem = FormatString(u"it is of version %u, which this program does not read", version);
        return 0;
    }
    if (flags != 0) {
        problem = FormatString(u"it has flags 0x%04x, which this program does not know", flags);
        return 0;
    }
    const uint64_t count = ReadLeField(bytes + 12, 4);
    // Ties count to the bytes really present, so the reserve and the loop below stay within them.
    // The product is formed in 64 bits and cannot overflow for a 4-byte count.
    if (static_cast<uint64_t>(kTrailerMinSize) + count * kTrailerEntrySize != static_cast<uint64_t>(length)) {
        problem = FormatString(u"its %u entries do not fill its length", count);
        return 0;
    }
    trailer.patchSize = ReadLeField(bytes + 16, 8);
    trailer.patchChecksum = ReadLeField(bytes + 24, 8);
    trailer.catalogSize = ReadLeField(bytes + 32, 8);
    trailer.catalogChecksum = ReadLeField(bytes + 40, 8);
    // In a file of 1000 bytes a trailer of 120 must state 880; another number means bytes were
    // added or lost before it.
    if (trailer.patchSize != static_cast<uint64_t>(fileSize - length)) {
        problem = FormatString(u"it vouches for %u bytes before it, but %u bytes precede it", trailer.patchSize,
                               static_cast<uint64_t>(fileSize - length));
        return 0;
    }
    trailer.entries.reserve(static_cast<size_t>(count));
    const unsigned char* p = bytes + kTrailerHeadSize;
    for (uint64_t i = 0; i < count; ++i, p += kTrailerEntrySize) {
        const auto kind = static_cast<uint16_t>(ReadLeField(p + 4, 2));
        const auto entryFlags = static_cast<unsigned>(ReadLeField(p + 6, 2));
        if (!IsKnownKind(kind) || entryFlags != 0) {
            problem = FormatString(u"its entry %u is of kind %u with flags 0x%04x, which this program does not know", i,
                                   static_cast<unsigned>(kind), entryFlags);
            trailer = PatchTrailer{};
            return 0;
        }
        TrailerEntry entry;
        entry.record = static_cast<uint32_t>(ReadLeField(p, 4));
        entry.kind = static_cast<TrailerEntryKind>(kind);
        entry.size = ReadLeField(p + 8, 8);
        entry.checksum = ReadLeField(p + 16, 8);
        // Each entry must come strictly after the last one accepted, so a repeated record and kind
        // is refused like a wrong order.
        if (!trailer.entries.empty() && !InOrder(trailer.entries.back(), entry)) {
            problem = FormatString(u"its entry %u is out of order", i);
            trailer = PatchTrailer{};
            return 0;
        }
        trailer.entries.push_back(entry);
    }
    return 1;
}

TrailerRead ReadPatchTrailer(int fd, PatchTrailer& trailer, std::u16string& problem) {
    trailer = PatchTrailer{};
    const int64_t position = PlatFileSeek(fd, 0, 1);
    // A signature block ends the file after the trailer: the trailer ends where the block starts.
    const int64_t fileSize = PatchBytesBeforeSignature(fd);
    if (position < 0 || fileSize < 0) {
        // When the size can still be read, the failure is put down to the signature block, not to
        // the file.
        problem = position >= 0 && PlatFileSize(fd) >= 0 ? u"the signature block after it does not fit the file"
                                                          : u"it cannot be read";
        return TrailerRead::kDamaged;
    }
    TrailerRead result = TrailerRead::kAbsent;
    unsigned char foot[kTrailerFootSize];
    // A file too short for a foot counts as having no trailer, not as damaged.
    if (fileSize >= kTrailerFootSize) {
        if (!ReadAt(fd, fileSize - kTrailerFootSize, foot, kTrailerFootSize)) {
            problem = u"it cannot be read";
            result = TrailerRead::kDamaged;
        } else if (const int64_t length = TrailerLengthFromFoot(foot, fileSize); length < 0) {
            problem = u"its length does not fit the file";
            result = TrailerRead::kDamaged;
        } else if (length > 0) {
            // The length has passed TrailerLengthFromFoot, so this allocates no more than
            // kTrailerMaxSize, whatever the file claims.
            std::vector<unsigned char> bytes(static_cast<size_t>(length));
            if (!ReadAt(fd, fileSize - length, bytes.data(), length)) {
                problem = u"it cannot be read";
                result = TrailerRead::kDamaged;
            } else {
                result = DecodePatchTrailer(bytes.data(), length, fileSize, trailer, problem) ? TrailerRead::kFound
                                                                                              : TrailerRead::kDamaged;
            }
        }
    }
    // A caller reading on from a wrong position would misread the patch, so a failed return
    // overrides even kFound; trailer may be filled then, so go by the result. Damage found earlier
    // keeps its own problem text.
    if (PlatFileSeek(fd, position, 0) != position && result != TrailerRead::kDamaged) {
        problem = u"it cannot be read";
        result = TrailerRead::kDamaged;
    }
    return result;
}

TrailerRead ReadPatchTrailerOfFile(const char16_t* path, PatchTrailer& trailer, std::u16string& problem) {
    const int fd = PlatFileOpen(path, kPlatRead, kPlatDenyWrite);
    if (fd < 0) {
        // ReadPatchTrailer, which otherwise clears trailer, is not reached here, so old contents
        // have to be dropped.
        trailer = PatchTrailer{};
        problem = u"it cannot be read";
        return TrailerRead::kDamaged;
    }
    const TrailerRead result = ReadPatchTrailer(fd, trailer, problem);
    PlatFileClose(fd);
    return result;
}

std::u16string ChecksumText(uint64_t checksum) {
    // Printed as two 32-bit halves, high one first, each padded with zeros: 0x1F gives
    // "000000000000001F".
    return FormatString(u"%08X%08X", static_cast<unsigned>(checksum >> 32), static_cast<unsigned>(checksum & 0xFFFFFFFFu));
}
