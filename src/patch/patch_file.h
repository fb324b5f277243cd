// The one reader of patch files: the header's codec, the catalog a patch rebuilds, and a walk
// over the records that stops at the first damage with the field and byte offset that make no
// sense ("record 3 at byte 1200: unknown record code 7"). Applying, the command-line tools and the
// fuzz target all read patches through it; creating writes the header and the names with the
// same codec. Data is never held whole: a Changed record's bytes are copied file to file or
// skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "delta/entry_coder.h"
#include "delta/record_io.h"
#include "foundation/strings.h"
#include "patch/compact_records.h"
#include "patch/patch_format.h"
#include "patch/patch_reader.h"

// The 24 header bytes into their fields, and back, with the catalog header's codec; the two are
// exact inverses.
void DecodePatchHeader(const unsigned char* bytes, PatchHeader& header);
void EncodePatchHeader(const PatchHeader& header, unsigned char* bytes);

// The 24 header bytes of the catalog a patch rebuilds: the patch's header with the tag "CAT".
void EncodeRebuiltCatalogHeader(const PatchHeader& header, unsigned char* bytes);

// 1 when the tag, read as text up to its first NUL, is "PAT" in any letter case.
int HasPatchTag(const PatchHeader& header);

// 1 when the tag is a delta patch's of the first form, "PTD" in any letter case (codec 1, no id).
int HasDeltaPatchTag(const PatchHeader& header);

// 1 when the tag is a delta patch's that carries its codec id, "PTC" in any letter case.
int HasCodedPatchTag(const PatchHeader& header);

// 1 when the tag is a compact delta patch's, "PTK" in any letter case (compact_records.h).
int HasCompactPatchTag(const PatchHeader& header);

// The tag as text, up to its first NUL.
std::u16string PatchTagText(const PatchHeader& header);

// A name field (kPatchNameBytes of UTF-16LE) into a buffer of kMaxPath units, cut at its first
// NUL and always terminated. The one place where names from a patch are decoded.
void DecodePatchName(const unsigned char* bytes, char16_t* name);

// A name into a name field: at most kMaxPath - 1 units, zeros after the terminator.
void EncodePatchName(const char16_t* name, unsigned char* bytes);

// What is wrong with a patch, as far as its bytes tell.
enum class PatchDamage {
    kNone,
    kCannotOpen,       // the file cannot be opened for reading
    kHeaderShort,      // shorter than the 24-byte header
    kNotAPatch,        // the tag is not "PAT" (nor, with delta support, a delta patch's tag with a
                       // codec this program knows)
    kCutShort,         // a fixed field (catalogName, a size, a record code, a stored name) is cut short
    kFileCount,        // fileCount is negative, or more records than the file can hold
    kDirectoryLength,  // directoryLength is negative or beyond the end of the file
    kChangedSize,      // a Changed record's size is negative
    kChangedDataShort, // a Changed record's data goes beyond the end of the file
    kUnknownCode,      // a record code other than 0, 1 and 2 (and 3 in a delta patch)
    kDeltaSize,        // delta patch: a Delta record's new or old size is negative, or a coded
                       // record's data would make the catalog larger than destinationSize
    kStreamDamaged,    // delta patch: the record stream is not one (bad chunk, bad frame, records
                       // where entry data must start, bytes after the last record)
    kDirectoryDamaged, // compact patch: the coded directory does not decode against the old
                       // catalog into a directory of fileCount records
    kRunCount,         // compact patch: a run of no records, or of more than are left
    kSharedMismatch,   // compact patch: a run calls a record Shared where the directory does not,
                       // or the other way round
};

struct PatchProblem {
    PatchDamage damage = PatchDamage::kNone;
    int32_t value = 0;    // the number at fault: fileCount, directoryLength, a size or a code
    int32_t record = -1;  // the record at fault, or -1 before the records
    int64_t offset = 0;   // where the field at fault starts
    std::u16string text;  // e.g. "at byte 24: catalogName cut short", "record 1 at byte 800: ..."
};

// One record as the walk meets it.
struct PatchRecordView {
    int32_t index = 0;
    int64_t offset = 0;  // of its code
    PatchRecordCode code = PatchRecordCode::Unchanged;
    char16_t name[kMaxPath] = {};  // Unchanged, Delta: the stored name it asks for
    int32_t size = 0;              // Changed, Delta: the bytes of the entry it rebuilds
    int64_t dataOffset = 0;        // Changed: where they start
    int32_t oldSize = 0;           // Delta: the size of the old entry its data is coded against
    // A compact patch's record: name and size are the new directory's, an Unchanged record's
    // stored file must be of that size, and a Delta record's base is the old stored file of its
    // name when the old catalog holds one (oldSize is not given), else none.
    bool byName = false;
};

// A patch read in order: Open, ReadPreamble, CheckDirectory, CopyDirectory or SkipDirectory,
// then NextRecord until it returns 0. Each step returns 1 on success and 0 on damage, which
// Problem() then describes; a step after a failed one fails too.
class PatchFile {
public:
    // Opens path (raw, others may read but not write) and reads the header: kCannotOpen,
    // kHeaderShort, kNotAPatch. Header() holds the fields even when the tag is wrong. A delta
    // patch is read as one unless delta support is off (then it is kNotAPatch, as an applier
    // that knows only plain patches takes it); its codec id is read with the header.
    int Open(const char16_t* path);

    void SetDeltaSupport(bool on) { deltaSupport_ = on; }
    int IsDelta() const { return codecId_ != 0; }
    // The delta patch's codec (1 for a patch of the first form); 0 for a plain patch.
    uint32_t CodecId() const { return codecId_; }
    // 1 for a compact patch: its directory, and so its records, can be read only against the
    // old catalog (UseOldCatalog before CopyDirectory).
    int IsCompact() const { return compact_; }
    // The old catalog a compact patch's directory is decoded against (it outlives the reads).
    void UseOldCatalog(const OldCatalog& old) { old_ = old; }
    // A compact patch: the size of the old catalog's directory block its directory is coded
    // against.
    int32_t OldDirectoryLength() const { return oldDirectoryLength_; }
    // A compact patch's probe: the offset of a byte in which the rebuilt catalog differs from the
    // old one it was made from (-1: none given), and the rebuilt catalog's byte there.
    int32_t ProbeOffset() const { return probeOffset_; }
    unsigned char ProbeByte() const { return probeByte_; }

    // The largest catalog the patch may rebuild: a delta patch's destinationSize, which its writer
    // always sets, or the 2147483647 bytes a catalog can hold (a plain patch's destinationSize is
    // informative only). Nothing past it may be written.
    int64_t CatalogSizeLimit() const;

    // catalogName, destinationSize and directoryLength (a compact patch: and oldDirectoryLength)
    // (kCutShort), then fileCount >= 0 (kFileCount). Nothing has to be created before this step has succeeded.
    int ReadPreamble();

    // directoryLength within the bytes left (kDirectoryLength).
    int CheckDirectory();

    // The directory bytes to the descriptor fd: 1, or -1 when a read or a write failed. With
    // through, they pass through its buffer and visitor (PatchReader::CopyTo). A compact patch's
    // directory is decoded against the old catalog and kept, for its records (kDirectoryDamaged).
    int CopyDirectory(int fd, const BufferedCopy* through = nullptr);
    int SkipDirectory();

    // 1 when fileCount records of at least a code each fit in the bytes left (kFileCount
    // otherwise). Applying does not ask this; it meets the end of the file at the record itself.
    int CheckRecordCount();

    // The next record into record: 1 when one was read; 0 after the last (Problem() then says
    // kNone and AtEnd() is 1) or on damage (kCutShort, kChangedSize, kChangedDataShort,
    // kUnknownCode). A Changed record's data is checked to be there; it is skipped at the next
    // call unless CopyRecordData took it.
    int NextRecord(PatchRecordView& record);

    // The data of the Changed record just read, to the descriptor fd: 1, or -1 when a read or a
    // write failed. With through, they pass through its buffer and visitor (PatchReader::CopyTo).
    // Plain patches only.
    int CopyRecordData(int fd, const BufferedCopy* through = nullptr);

    // Delta patches: decodes the data of the Changed or Delta record just read to write, through
    // the patch's coder: a Delta record's against base, its old entry in catalog (the caller has
    // checked base's size against the record's oldSize). write sees at most the record's size
    // in bytes: data that would give more, or fewer, is kDamaged. The data is then consumed
    // whatever the result.
    DeltaDecodeResult DecodeRecordData(const OldCatalog& catalog, const OldEntry& base, const ByteSink& write);

    const PatchHeader& Header() const { return header_; }
    const char16_t* CatalogName() const { return catalogName_; }
    int32_t DestinationSize() const { return destinationSize_; }
    int32_t DirectoryLength() const { return directoryLength_; }
    const PatchProblem& Problem() const { return problem_; }

    int AtEnd() const { return recordsRead_ == header_.fileCount && problem_.damage == PatchDamage::kNone; }
    int64_t Size() const { return reader_.Size(); }
    // After the last record: where anything after the records (a trailer) begins.
    int64_t Position() const { return reader_.Position(); }
    int64_t Remaining() const { return reader_.Remaining(); }

    void Close() { reader_.Close(); }

private:
    int Fail(PatchDamage damage, int64_t offset, const std::u16string& what, int32_t value = 0);
    int FailRecord(PatchDamage damage, const std::u16string& what, int32_t value = 0);
    int ReadUnchanged(PatchRecordView& record);
    int ReadChanged(PatchRecordView& record);
    int ReadDeltaRecord(PatchRecordView& record);
    int TakeCodedRoom(int32_t size);
    int DecodeCompactDirectory(int fd, const BufferedCopy* through);
    int ReadCompactRecord(PatchRecordView& record);
    int FailDirectory(DeltaDecodeResult result);
    int OpenCoded(uint32_t codecId);
    // Fields, through the record stream (the file's bytes, or a delta patch's compressed stream).
    int ReadField(void* buffer, int count) { return records_ && records_->Read(buffer, count); }
    int ReadFieldInt32(int32_t& value) { return records_ && records_->ReadInt32(value); }
    EntryCoder* Coder();
    // A field that could not be read: cut short, or a damaged record stream.
    int FailField(int64_t offset, const std::u16string& what);
    int FailRecordField(const std::u16string& what);
    int SkipPendingData();
    int FinishStream();

    PatchReader reader_;
    PatchHeader header_;
    char16_t catalogName_[kMaxPath] = {};
    int32_t destinationSize_ = 0;
    int32_t directoryLength_ = 0;
    int32_t recordsRead_ = 0;
    int64_t recordOffset_ = 0;   // of the record being read
    int64_t pendingData_ = 0;    // Changed data not yet copied or skipped
    PatchProblem problem_;
    bool deltaSupport_ = true;
    uint32_t codecId_ = 0;                   // delta patches: their coder's id
    std::unique_ptr<RecordInput> records_;   // the record stream, plain or compressed
    std::unique_ptr<EntryCoder> coder_;      // delta patches, once data is decoded or skipped
    bool recordsEnded_ = false;              // the stream's end has been checked
    int32_t pendingCoded_ = -1;              // the size whose coded data follows, or -1
    int64_t codedRoom_ = 0;                  // delta patches: catalog bytes left for coded data
    bool compact_ = false;                   // a compact patch (compact_records.h)
    int32_t oldDirectoryLength_ = 0;
    int32_t probeOffset_ = -1;
    unsigned char probeByte_ = 0;
    OldCatalog old_;
    std::vector<CompactDirectoryRecord> directory_;  // a compact patch's, once decoded
    bool directoryRead_ = false;
    int runKind_ = 0;                        // the kind of the run being read
    uint32_t runLeft_ = 0;                   // its records not yet given
};
