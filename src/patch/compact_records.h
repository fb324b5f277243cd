// The records of a compact delta patch (tag "PTK"): the directory and the records coded against
// the old catalog, so that what the new directory already says is never said again.
//
//   offset 0   the 24-byte header of a patch, with the tag "PTK"
//   offset 24  uint32, the codec id of the patch's entry coder (delta/entry_coder.h)
//   offset 28  the record stream (delta/record_stream.h), which holds in order:
//     catalogName         260 UTF-16 code units, as in a plain patch
//     destinationSize     int32, the rebuilt catalog's exact size
//     directoryLength     int32 D, the new directory block's size (record 0's offset minus 24)
//     oldDirectoryLength  int32 M, the old directory block's size the directory is coded against
//     probeOffset         int32 P: -1, or the offset of a byte in which the rebuilt catalog differs
//                         from the old one it was made from, both being of one size (the first
//                         such byte of the header and directory, else of the first changed entry
//                         that keeps its place)
//     probeByte           1 byte, the rebuilt catalog's byte at P (0 when P is -1): an old catalog
//                         whose byte at P is another is not the rebuilt one, which applying tells
//                         without reading it through
//     the directory       D bytes coded by the entry coder as the first coded entry, its base the
//                         old catalog's bytes [24, 24 + M)
//     runs                until fileCount records are covered, each a kind byte:
//       0 Unchanged run   LEB128 k (1 <= k <= records left): k records whose stored files are
//                         copied from the old catalog, each by its name in the new directory
//       1 Coded record    one record: its entry's N bytes coded by the entry coder, N being its
//                         size in the new directory; the base is the old catalog's stored file
//                         of its name when it holds one, else none
//       2 Shared run      LEB128 k (1 <= k <= records left): k records whose data lies inside an
//                         earlier entry's, as the directory's offsets say
//     then whatever the coder writes after the last entry; the stream ends there.
//
// A record is Shared exactly when the directory says its data starts before the end of the last
// record that does not share: a run that says otherwise is damage. A coded record's N must fit
// in what destinationSize leaves. LEB128 is unsigned, seven bits a byte, low bits first, at most
// five bytes, and never more than 2147483647.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delta/record_io.h"

// The kind byte of a run.
enum class CompactRun : unsigned char {
    kUnchanged = 0,
    kCoded = 1,
    kShared = 2,
};

// One record of the new directory, as the runs need it.
struct CompactDirectoryRecord {
    std::u16string name;  // upper-cased, as a catalog holds names
    int32_t size = 0;
    bool shared = false;
};

// The fileCount records at the start of a Unicode-layout directory block of size bytes; 1 when
// every record is whole and of a size >= 0, 0 when the block is not such a directory.
int ParseCompactDirectory(const unsigned char* bytes, int64_t size, int32_t fileCount,
                          std::vector<CompactDirectoryRecord>& records);

// A count as LEB128; 1 when written.
int WriteRunCount(RecordOutput& out, uint32_t count);

// A LEB128 count of at most five bytes and 2147483647; 1 when read, 0 when cut short or too long.
int ReadRunCount(RecordInput& in, uint32_t& count);

// Collects the records of a patch in order and writes them as runs: Unchanged and Shared records
// are counted and written when a record of another kind comes (or at Flush); a coded record's
// kind byte is written at once, so that its data may follow.
class CompactRunWriter {
public:
    explicit CompactRunWriter(RecordOutput& out) : out_(out) {}

    int AddUnchanged() { return Add(CompactRun::kUnchanged); }
    int AddShared() { return Add(CompactRun::kShared); }
    // The kind byte of a coded record; its data is the caller's to write next.
    int AddCoded();
    // The run still being counted.
    int Flush();

private:
    int Add(CompactRun kind);

    RecordOutput& out_;
    CompactRun kind_ = CompactRun::kCoded;
    uint32_t count_ = 0;
};
