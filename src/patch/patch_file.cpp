/*
 * Reads a patch front to back as a state machine: the tag picks how fields are read, then
 * preamble, directory and records are taken in file order. Fields come through records_, which is
 * either the file itself or a decompressing stream over it, so the same parsing serves plain and
 * delta patches. The first damage is stored in problem_, which the preamble, directory check and
 * record walk test before doing anything. Data that follows a record is left pending until the
 * caller takes it or the next record is asked for. Sizes are checked against the file or the
 * promised catalog before data is decoded.
 */
#include "patch/patch_file.h"

#include "catalog/catalog_format.h"
#include "delta/record_stream.h"
#include "foundation/format.h"
#include "foundation/paths.h"
#include "foundation/utf16le.h"
#include "patch/plain_records.h"
#include "platform/platform.h"

namespace {

// A patch header is read with the catalog header's codec, so its record count sits at the same
// offset.
constexpr int kFileCountOffset = kCatalogFileCountOffset;

std::u16string At(int64_t offset) { return FormatString(u"at byte %d: ", static_cast<long long>(offset)); }

}  // namespace

// Only the CatalogHeader part of header is assigned; the cast keeps the assignment to the base
// class.
void DecodePatchHeader(const unsigned char* bytes, PatchHeader& header) {
    static_cast<CatalogHeader&>(header) = DecodeCatalogHeader(bytes);
}

void EncodePatchHeader(const PatchHeader& header, unsigned char* bytes) { EncodeCatalogHeader(header, bytes); }

// Works on a copy, so the caller's header keeps its patch tag while every other field goes into
// the catalog unchanged.
void EncodeRebuiltCatalogHeader(const PatchHeader& header, unsigned char* bytes) {
    PatchHeader rebuilt = header;
    CopyCatalogMagic(rebuilt.magic);
    EncodePatchHeader(rebuilt, bytes);
}

std::u16string PatchTagText(const PatchHeader& header) {
    std::u16string text;
    // The tag may fill all four units without a NUL, hence the bound. "PAT" and a NUL give three
    // letters and match; "PATX" gives four and does not.
    for (int i = 0; i < 4 && header.magic[i]; ++i) text += header.magic[i];
    return text;
}

int HasPatchTag(const PatchHeader& header) { return StrEquals(PatchTagText(header).c_str(), u"PAT", 0); }

int HasDeltaPatchTag(const PatchHeader& header) { return StrEquals(PatchTagText(header).c_str(), u"PTD", 0); }

int HasCodedPatchTag(const PatchHeader& header) { return StrEquals(PatchTagText(header).c_str(), u"PTC", 0); }

int HasCompactPatchTag(const PatchHeader& header) { return StrEquals(PatchTagText(header).c_str(), u"PTK", 0); }

void DecodePatchName(const unsigned char* bytes, char16_t* name) {
    // The decoder is told to stop at kMaxPath - 1 units, which leaves room for the terminator; the
    // two lengths must agree for that limit to suit both the field and the buffer.
    static_assert(kPatchNameUnits == kMaxPath);
    DecodeUtf16Le(bytes, kPatchNameBytes, name, kMaxPath - 1, Utf16LeZero::kEndsText);
}

void EncodePatchName(const char16_t* name, unsigned char* bytes) {
    // Zeroing the whole field first leaves no stale bytes after the name and guarantees a
    // terminator, since the loop below never writes the last unit. A null name gives a field of
    // zeros.
    for (int i = 0; i < kPatchNameBytes; ++i) bytes[i] = 0;
    for (int i = 0; i < kPatchNameUnits - 1 && name && name[i]; ++i) WriteLe16(bytes + 2 * i, name[i]);
}

int PatchFile::Fail(PatchDamage damage, int64_t offset, const std::u16string& what, int32_t value) {
    problem_.damage = damage;
    problem_.value = value;
    problem_.offset = offset;
    problem_.text = what;
    return 0;
}

// recordsRead_ is still the index of the record being read, because NextRecord counts a record
// only once it is complete, and recordOffset_ is where that record began.
int PatchFile::FailRecord(PatchDamage damage, const std::u16string& what, int32_t value) {
    problem_.record = recordsRead_;
    return Fail(damage, recordOffset_,
                FormatString(u"record %d ", recordsRead_) + At(recordOffset_) + what, value);
}

// Resets the walk's state first, so one object can open several patches in turn. deltaSupport_ and
// old_ are kept, being the caller's settings. The header is decoded before the tag is judged, so
// it can be inspected even when the patch is refused.
int PatchFile::Open(const char16_t* path) {
    problem_ = PatchProblem{};
    header_ = PatchHeader{};
    recordsRead_ = 0;
    pendingData_ = 0;
    pendingCoded_ = -1;
    codecId_ = 0;
    records_.reset();
    coder_.reset();
    recordsEnded_ = false;
    compact_ = false;
    oldDirectoryLength_ = 0;
    probeOffset_ = -1;
    probeByte_ = 0;
    directory_.clear();
    directoryRead_ = false;
    runLeft_ = 0;
    if (!reader_.Open(path)) return Fail(PatchDamage::kCannotOpen, 0, u"cannot be opened");
    unsigned char bytes[kPatchHeaderSize];
    if (!reader_.Read(bytes, kPatchHeaderSize))
        return Fail(PatchDamage::kHeaderShort, 0,
                    FormatString(u"too short for a patch header (%d bytes)", static_cast<long long>(reader_.Size())));
    DecodePatchHeader(bytes, header_);
    if (HasPatchTag(header_)) {
        // codecId_ stays 0 here, and that is what makes IsDelta() false for the rest of the walk.
        // Fields and Changed data then share the one position in reader_.
        records_ = std::make_unique<PlainRecordInput>(reader_);
        return 1;
    }
    if (deltaSupport_ && HasDeltaPatchTag(header_)) return OpenCoded(kCodecWindowZstd);
    compact_ = HasCompactPatchTag(header_);
    // Both of these tags are followed by a codec id that lies uncompressed in the file, so it is
    // read straight from reader_; the record stream can start only after it.
    if (deltaSupport_ && (HasCodedPatchTag(header_) || compact_)) {
        unsigned char id[kCodedPatchCodecIdSize];
        if (!reader_.Read(id, sizeof id))
            return Fail(PatchDamage::kCutShort, kCodedPatchCodecIdOffset, At(kCodedPatchCodecIdOffset) + u"codec id cut short");
        return OpenCoded(static_cast<uint32_t>(ReadLe32(id)));
    }
    return Fail(PatchDamage::kNotAPatch, 0, u"not a patch (the tag is not \"PAT\")");
}

// A delta patch: its records come through the compressed stream and its coded data through the
// coder of codecId.
int PatchFile::OpenCoded(uint32_t codecId) {
    if (!IsKnownCodec(codecId))
        return Fail(PatchDamage::kNotAPatch, kCodedPatchCodecIdOffset,
                    At(kCodedPatchCodecIdOffset) + FormatString(u"a delta patch of codec %d, which this program cannot decode",
                                                                static_cast<long long>(codecId)));
    // From here on IsDelta() is true, which switches the size checks, the error offsets and the
    // way record data is read.
    codecId_ = codecId;
    // The stream fetches its compressed bytes through this object's reader_, so reader_.Position()
    // tells how far the compressed input was consumed, not where a field lies. The lambda holds
    // this, so the object must not be moved while records_ exists.
    auto stream = std::make_unique<RecordStreamReader>([this](void* buffer, int count) { return reader_.Read(buffer, count); });
    if (!stream->IsReady()) return Fail(PatchDamage::kCannotOpen, 0, u"not enough memory to read it");
    records_ = std::move(stream);
    return 1;
}

// The coder is created at the first coded data, so a patch that has none never pays for it. Null
// means a plain patch or a coder that could not get ready; callers report it as lack of memory.
EntryCoder* PatchFile::Coder() {
    if (!coder_ && codecId_ != 0) coder_ = CreateEntryCoder(codecId_);
    return coder_ && coder_->IsReady() ? coder_.get() : nullptr;
}

int64_t PatchFile::CatalogSizeLimit() const { return IsDelta() ? destinationSize_ : INT32_MAX; }

// Call it right after the failed read: for a delta patch it asks the stream for its last failure
// to tell damaged compression from a file that simply ends. The offset argument is used only for
// plain patches.
int PatchFile::FailField(int64_t offset, const std::u16string& what) {
    if (!IsDelta()) return Fail(PatchDamage::kCutShort, offset, At(offset) + what);
    // In a delta patch the fields have no offsets of their own: the chunk being read is named.
    const int64_t at = reader_.Position();
    if (records_ && records_->LastFailure() == RecordFailure::kDamaged)
        return Fail(PatchDamage::kStreamDamaged, at, At(at) + u"the compressed records are damaged (" + what + u")");
    return Fail(PatchDamage::kCutShort, at, At(at) + what);
}

// FailField replaces the problem's text, so the record prefix is added after it, giving for
// example "record 2: at byte 900: stored name cut short". The record number can be set earlier
// because FailField does not touch it.
int PatchFile::FailRecordField(const std::u16string& what) {
    if (!IsDelta()) return FailRecord(PatchDamage::kCutShort, what);
    problem_.record = recordsRead_;
    const std::u16string record = FormatString(u"record %d: ", recordsRead_);
    FailField(reader_.Position(), what);
    problem_.text = record + problem_.text;
    return 0;
}

// The fields are read in their file order, and none can be left out, since each read moves the
// stream on to the next. It also sets codedRoom_, on which CheckDirectory and every coded record
// depend.
int PatchFile::ReadPreamble() {
    if (problem_.damage != PatchDamage::kNone || !reader_.IsOpen()) return 0;
    unsigned char name[kPatchNameBytes];
    if (!ReadField(name, kPatchNameBytes)) return FailField(kPatchCatalogNameOffset, u"catalogName cut short");
    DecodePatchName(name, catalogName_);
    if (!ReadFieldInt32(destinationSize_))
        return FailField(kPatchDestinationSizeOffset, u"destinationSize cut short");
    if (!ReadFieldInt32(directoryLength_))
        return FailField(kPatchDirectoryLengthOffset, u"directoryLength cut short");
    // These fields exist only in a compact patch; reading them for another kind would swallow the
    // first bytes of its directory. The || keeps them in file order and stops at the first that
    // fails.
    if (compact_ && (!ReadFieldInt32(oldDirectoryLength_) || !ReadFieldInt32(probeOffset_) || !ReadField(&probeByte_, 1)))
        return FailField(kPatchDirectoryOffset, u"oldDirectoryLength or the probe cut short");
    if (header_.fileCount < 0)
        return Fail(PatchDamage::kFileCount, kFileCountOffset,
                    At(kFileCountOffset) +
                        FormatString(u"fileCount %d is more records than the file can hold", header_.fileCount),
                    header_.fileCount);
    // What a delta patch's coded data may add to the catalog: its size less the header and the
    // directory (negative when they do not fit, which CheckDirectory reports).
    codedRoom_ = static_cast<int64_t>(destinationSize_) - kPatchHeaderSize - directoryLength_;
    return 1;
}

// Must run between ReadPreamble, which supplies the lengths and codedRoom_, and CopyDirectory,
// which does not check directoryLength_ again.
int PatchFile::CheckDirectory() {
    if (problem_.damage != PatchDamage::kNone || !reader_.IsOpen()) return 0;
    // A delta patch's directory is compressed: its bytes cannot be counted before they are read,
    // but they must fit in the catalog the patch promises.
    if (directoryLength_ < 0 || (!IsDelta() && directoryLength_ > reader_.Remaining()))
        return Fail(PatchDamage::kDirectoryLength, kPatchDirectoryLengthOffset,
                    At(kPatchDirectoryLengthOffset) +
                        FormatString(u"directoryLength %d does not fit in the file", directoryLength_),
                    directoryLength_);
    // A compact patch keeps its directory while it reads the records: it may hold no more than
    // its records and extension records can take.
    const int64_t directoryLimit = static_cast<int64_t>(header_.fileCount) * (kCatalogRecordFixedSize + kCatalogTextLengthLimit) +
                                   static_cast<int64_t>(header_.extensionCount < 0 ? 0 : header_.extensionCount) *
                                       (kCatalogExtensionFixedSize + kCatalogTextLengthLimit);
    // A negative oldDirectoryLength_ has to be refused here, because DecodeCompactDirectory only
    // checks that header plus length is within the old catalog, which a negative length would
    // pass. The value reported is the one of the two at fault.
    if (compact_ && (directoryLength_ > directoryLimit || oldDirectoryLength_ < 0))
        return Fail(PatchDamage::kDirectoryLength, kPatchDirectoryLengthOffset,
                    At(kPatchDirectoryLengthOffset) +
                        FormatString(u"directoryLength %d, oldDirectoryLength %d: not a directory of %d records",
                                     directoryLength_, oldDirectoryLength_, header_.fileCount),
                    directoryLength_ > directoryLimit ? directoryLength_ : oldDirectoryLength_);
    // With a destinationSize of 200 and a directoryLength of 190, the 24-byte header leaves 200 -
    // 24 - 190 = -14, so the directory alone would overrun the catalog.
    if (IsDelta() && codedRoom_ < 0)
        return Fail(PatchDamage::kDirectoryLength, kPatchDirectoryLengthOffset,
                    At(kPatchDirectoryLengthOffset) +
                        FormatString(u"directoryLength %d does not fit in a catalog of %d bytes", directoryLength_,
                                     destinationSize_),
                    directoryLength_);
    return 1;
}

namespace {

// Reads count bytes through read in pieces, giving each to use; 1 when all came and were used.
template <class Read, class Use>
int PassThrough(int64_t count, Read read, Use use) {
    // A count of 40000 is passed on as pieces of 16384, 16384 and 7232 bytes. A count of 0 reads
    // nothing and succeeds.
    unsigned char piece[1 << 14];
    for (int64_t done = 0; done < count;) {
        const int n = count - done < static_cast<int64_t>(sizeof piece) ? static_cast<int>(count - done)
                                                                          : static_cast<int>(sizeof piece);
        // A failed read gives 0 and a failed use gives -1, so that the caller can blame the patch
        // for the first and not for the second.
        if (!read(piece, n)) return 0;
        if (!use(piece, n)) return -1;
        done += n;
    }
    return 1;
}

}  // namespace

// A short result counts as a cut file only when the record stream itself ran short; otherwise the
// directory's coding is at fault. Lack of memory is kept apart, since it says nothing about the
// patch.
int PatchFile::FailDirectory(DeltaDecodeResult result) {
    const int64_t at = reader_.Position();
    if (result == DeltaDecodeResult::kShort && records_->LastFailure() == RecordFailure::kShort)
        return Fail(PatchDamage::kCutShort, at, At(at) + u"directory cut short");
    if (result == DeltaDecodeResult::kNoMemory) return Fail(PatchDamage::kCannotOpen, 0, u"not enough memory to read it");
    return Fail(PatchDamage::kDirectoryDamaged, kPatchDirectoryOffset,
                At(at) + u"the directory does not decode against the old catalog");
}

// The directory of a compact patch: decoded against the old catalog's, passed on as it comes,
// and kept for the records.
int PatchFile::DecodeCompactDirectory(int fd, const BufferedCopy* through) {
    EntryCoder* coder = Coder();
    // FailDirectory returns 0, but this method reports failure as -1, hence the comma expressions
    // here and below.
    if (!coder) return FailDirectory(DeltaDecodeResult::kNoMemory), -1;
    // Fails when UseOldCatalog was not given a reader, or when the old directory block would run
    // past the end of the old catalog. The sum is made in 64 bits because the length may be close
    // to the 32-bit maximum.
    if (!old_.read || static_cast<int64_t>(kCatalogHeaderSize) + oldDirectoryLength_ > old_.size)
        return FailDirectory(DeltaDecodeResult::kReadOld), -1;
    std::vector<unsigned char> bytes;
    bool writeFailed = false;
    // Each decoded piece is kept, shown to the visitor and written, in that order; an fd of -1
    // writes nothing. Pieces leave as they are decoded, so the output may already hold directory
    // bytes when a later check fails.
    const ByteSink keep = [&](const void* data, int count) {
        const auto* piece = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), piece, piece + count);
        if (through && through->onPiece) through->onPiece(piece, count);
        if (fd >= 0 && PlatFileWrite(fd, piece, count) != count) writeFailed = true;
        return writeFailed ? 0 : 1;
    };
    EntryToDecode entry;
    entry.newSize = directoryLength_;
    entry.catalog = old_;
    entry.base = OldEntry{true, kCatalogHeaderSize, oldDirectoryLength_};
    const DeltaDecodeResult result = DecodeEntry(*coder, entry, *records_, keep);
    // Tested before the decoder's result, because a refused write also ends decoding and would
    // otherwise be recorded as damage to the patch.
    if (writeFailed) return -1;
    if (result != DeltaDecodeResult::kDone) return FailDirectory(result), -1;
    // ReadCompactRecord indexes directory_ by record number without a check of its own, so the
    // parsed directory has to hold fileCount records.
    if (!ParseCompactDirectory(bytes.data(), static_cast<int64_t>(bytes.size()), header_.fileCount, directory_))
        return FailDirectory(DeltaDecodeResult::kDamaged), -1;
    directoryRead_ = true;
    return 1;
}

int PatchFile::CopyDirectory(int fd, const BufferedCopy* through) {
    if (compact_) return DecodeCompactDirectory(fd, through);
    if (!IsDelta()) return reader_.CopyTo(fd, directoryLength_, through) == 1 ? 1 : -1;
    const int result = PassThrough(
        directoryLength_, [this](unsigned char* piece, int n) { return ReadField(piece, n); },
        [fd, through](const unsigned char* piece, int n) {
            if (through && through->onPiece) through->onPiece(piece, n);
            return fd < 0 || PlatFileWrite(fd, piece, n) == n;  // fd -1: only shown
        });
    // Only a failed read is damage to the patch. A failed write or a visitor's output problem
    // leaves Problem() as it was, and the caller sees just -1.
    if (result == 0) FailField(kPatchDirectoryOffset, u"directory cut short");
    return result == 1 ? 1 : -1;
}

int PatchFile::SkipDirectory() {
    if (compact_)
        return Fail(PatchDamage::kDirectoryDamaged, kPatchDirectoryOffset,
                    At(kPatchDirectoryOffset) + u"the directory can be read only against the old catalog");
    // A successful skip makes the whole expression 1; otherwise FailField records the damage and
    // its 0 becomes the result.
    return (records_ && directoryLength_ >= 0 && records_->Skip(directoryLength_)) ||
           FailField(kPatchDirectoryOffset, u"directory cut short");
}

int PatchFile::CheckRecordCount() {
    if (IsDelta()) return header_.fileCount >= 0;  // compressed records take no fixed room
    // Ask this when the reader stands at the first record, since Remaining() would otherwise count
    // the directory too. Dividing avoids an overflowing product: with 4-byte codes, 100 bytes left
    // allow at most 25 records.
    if (header_.fileCount < 0 || header_.fileCount > reader_.Remaining() / kPatchRecordCodeSize)
        return Fail(PatchDamage::kFileCount, kFileCountOffset,
                    At(kFileCountOffset) +
                        FormatString(u"fileCount %d is more records than the file can hold", header_.fileCount),
                    header_.fileCount);
    return 1;
}

// Also reads the start of a Delta record, which begins with the same name field.
int PatchFile::ReadUnchanged(PatchRecordView& record) {
    unsigned char name[kPatchNameBytes];
    if (!ReadField(name, kPatchNameBytes)) return FailRecordField(u"stored name cut short");
    DecodePatchName(name, record.name);
    return 1;
}

// In a plain patch the data lies raw in the file, so it is measured against the bytes left; in a
// delta patch it is compressed, so it can be measured only against the room left in the catalog.
int PatchFile::ReadChanged(PatchRecordView& record) {
    if (!ReadFieldInt32(record.size)) return FailRecordField(u"data size cut short");
    if (IsDelta()) {
        if (record.size < 0)
            return FailRecord(PatchDamage::kChangedSize, FormatString(u"data of %d bytes", record.size), record.size);
        return TakeCodedRoom(record.size);
    }
    const std::u16string what = FormatString(u"data of %d bytes, but %d bytes are left", record.size,
                                             static_cast<long long>(reader_.Remaining()));
    if (record.size < 0) return FailRecord(PatchDamage::kChangedSize, what, record.size);
    if (record.size > reader_.Remaining()) return FailRecord(PatchDamage::kChangedDataShort, what, record.size);
    record.dataOffset = reader_.Position();
    // The data stays unread: this count tells CopyRecordData what to copy, or the next NextRecord
    // what to skip.
    pendingData_ = record.size;
    return 1;
}

int PatchFile::ReadDeltaRecord(PatchRecordView& record) {
    if (!ReadUnchanged(record)) return 0;
    if (!ReadFieldInt32(record.size) || !ReadFieldInt32(record.oldSize)) return FailRecordField(u"sizes cut short");
    // Both sizes are tested, but the old one is not compared with any catalog here. When both are
    // negative, the new size is the one reported.
    if (record.size < 0 || record.oldSize < 0)
        return FailRecord(PatchDamage::kDeltaSize,
                          FormatString(u"a delta of %d bytes against %d bytes", record.size, record.oldSize),
                          record.size < 0 ? record.size : record.oldSize);
    return TakeCodedRoom(record.size);
}

// A coded record's data is about to follow: it must fit in what the catalog has left, before any
// byte of it is decoded.
int PatchFile::TakeCodedRoom(int32_t size) {
    // With a catalog of 1000 bytes and a directory of 300, the room starts at 676. A record of 600
    // leaves 76, and a following one of 100 is refused. Unchanged and Shared records take no room.
    if (size > codedRoom_)
        return FailRecord(PatchDamage::kDeltaSize,
                          FormatString(u"data of %d bytes, more than the %d bytes left of the %d-byte catalog", size,
                                       static_cast<long long>(codedRoom_ < 0 ? 0 : codedRoom_), destinationSize_),
                          size);
    codedRoom_ -= size;
    pendingCoded_ = size;
    return 1;
}

int PatchFile::SkipPendingData() {
    if (pendingData_ > 0 && !reader_.Skip(pendingData_))
        return Fail(PatchDamage::kCutShort, reader_.Position(), At(reader_.Position()) + u"data cannot be skipped");
    pendingData_ = 0;
    // Zero counts as pending: even an empty entry is handed to the coder, and only -1 means that
    // nothing follows.
    if (pendingCoded_ >= 0) {
        EntryToDecode entry;
        entry.newSize = pendingCoded_;
        // Cleared before the attempt, so the same data is never asked for twice, even when
        // skipping fails.
        pendingCoded_ = -1;
        EntryCoder* coder = Coder();
        // The record gives only the decoded size, not how many compressed bytes hold it, so the
        // coder has to find the end of the data. No old catalog is supplied for this.
        const DeltaDecodeResult skipped = coder ? coder->Skip(entry, *records_) : DeltaDecodeResult::kNoMemory;
        if (skipped != DeltaDecodeResult::kDone)
            return Fail(skipped == DeltaDecodeResult::kShort ? PatchDamage::kCutShort : PatchDamage::kStreamDamaged,
                        reader_.Position(), At(reader_.Position()) + u"an entry's data cannot be skipped");
    }
    return 1;
}

// After the last record the record stream must end, with whatever the coder still holds.
int PatchFile::FinishStream() {
    // Once the end has been checked records_ is gone, so further NextRecord calls past the last
    // record return here without touching it.
    if (recordsEnded_ || !records_) return 1;
    const DeltaDecodeResult coded = coder_ ? coder_->FinishDecoding(*records_) : DeltaDecodeResult::kDone;
    if (coded != DeltaDecodeResult::kDone || !records_->IsAtEnd()) {
        const int64_t at = reader_.Position();
        return Fail(coded == DeltaDecodeResult::kShort || records_->LastFailure() == RecordFailure::kShort
                        ? PatchDamage::kCutShort
                        : PatchDamage::kStreamDamaged,
                    at, At(at) + u"the record stream does not end after the last record");
    }
    recordsEnded_ = true;
    coder_.reset();
    records_.reset();  // a compressed stream's buffers are no longer needed
    return 1;
}

// Each call first clears what the previous record left behind, then reads one record. The count
// goes up only on success, so after damage recordsRead_ names the faulty record.
int PatchFile::NextRecord(PatchRecordView& record) {
    if (problem_.damage != PatchDamage::kNone || !reader_.IsOpen()) return 0;
    // Must come before recordOffset_ is taken: until the previous record's data is passed, the
    // reader does not stand at the next record.
    if (!SkipPendingData()) return 0;
    if (recordsRead_ >= header_.fileCount) {
        FinishStream();  // damage found there is in Problem()
        return 0;
    }
    recordOffset_ = reader_.Position();
    // Starts from defaults so that a name, size or offset from the caller's previous record cannot
    // linger in fields this kind does not fill.
    record = PatchRecordView{};
    record.index = recordsRead_;
    record.offset = recordOffset_;
    if (compact_) {
        if (!ReadCompactRecord(record)) return 0;
        ++recordsRead_;
        return 1;
    }
    int32_t code = 0;
    if (!ReadFieldInt32(code)) return FailRecordField(u"record code cut short");
    switch (code) {
        case static_cast<int32_t>(PatchRecordCode::Unchanged):
            record.code = PatchRecordCode::Unchanged;
            if (!ReadUnchanged(record)) return 0;
            break;
        case static_cast<int32_t>(PatchRecordCode::Changed):
            record.code = PatchRecordCode::Changed;
            if (!ReadChanged(record)) return 0;
            break;
        // Nothing follows a Shared record's code, so the view carries no name or size.
        case static_cast<int32_t>(PatchRecordCode::Shared):
            record.code = PatchRecordCode::Shared;
            break;
        case static_cast<int32_t>(PatchRecordCode::Delta):
            // The code is valid only where there is a coder to decode its data; a plain patch
            // treats it like any other unknown code.
            if (!IsDelta()) return FailRecord(PatchDamage::kUnknownCode, FormatString(u"unknown record code %d", code), code);
            record.code = PatchRecordCode::Delta;
            if (!ReadDeltaRecord(record)) return 0;
            break;
        default:
            return FailRecord(PatchDamage::kUnknownCode, FormatString(u"unknown record code %d", code), code);
    }
    ++recordsRead_;
    return 1;
}

// The next record of a compact patch's runs, its name and size from the directory.
int PatchFile::ReadCompactRecord(PatchRecordView& record) {
    // Names and sizes come from the directory, so CopyDirectory must have succeeded before the
    // first record is read.
    if (!directoryRead_)
        return FailRecord(PatchDamage::kDirectoryDamaged, u"the directory has not been decoded");
    if (runLeft_ == 0) {
        unsigned char kind = 0;
        if (!ReadField(&kind, 1)) return FailRecordField(u"run kind cut short");
        runKind_ = kind;
        // A coded run has no count and stands for one record, since that record's data comes next
        // in the stream. Unchanged and Shared runs replace this 1 with the count they store.
        runLeft_ = 1;
        if (kind == static_cast<unsigned char>(CompactRun::kUnchanged) ||
            kind == static_cast<unsigned char>(CompactRun::kShared)) {
            if (!ReadRunCount(*records_, runLeft_)) {
                if (records_->LastFailure() != RecordFailure::kNone) return FailRecordField(u"run count cut short");
                return FailRecord(PatchDamage::kRunCount, u"a run count longer than five bytes");
            }
            const uint32_t left = static_cast<uint32_t>(header_.fileCount - recordsRead_);
            // With 10 records and 7 already given, a run of 4 is refused because 3 are left. This
            // also keeps the directory index below in range; an empty run would make the decrement
            // wrap around.
            if (runLeft_ == 0 || runLeft_ > left)
                return FailRecord(PatchDamage::kRunCount,
                                  FormatString(u"a run of %d records, but %d are left", static_cast<long long>(runLeft_),
                                               static_cast<long long>(left)),
                                  static_cast<int32_t>(runLeft_));
        } else if (kind != static_cast<unsigned char>(CompactRun::kCoded)) {
            return FailRecord(PatchDamage::kUnknownCode, FormatString(u"unknown run kind %d", kind), kind);
        }
    }
    --runLeft_;
    const CompactDirectoryRecord& entry = directory_[static_cast<size_t>(recordsRead_)];
    const bool shared = runKind_ == static_cast<int>(CompactRun::kShared);
    // The run kind and the directory each say whether the record shares data, and they must agree
    // before either is relied on.
    if (shared != entry.shared)
        return FailRecord(PatchDamage::kSharedMismatch,
                          shared ? u"a Shared record whose data the directory gives a place of its own"
                                 : u"a record whose data the directory places inside an earlier entry's");
    record.byName = true;
    StrCopy(record.name, entry.name.c_str(), kMaxPath);
    record.size = entry.size;
    switch (static_cast<CompactRun>(runKind_)) {
        case CompactRun::kUnchanged:
            record.code = PatchRecordCode::Unchanged;
            return 1;
        case CompactRun::kShared:
            record.code = PatchRecordCode::Shared;
            return 1;
        case CompactRun::kCoded:
            break;
    }
    record.code = PatchRecordCode::Delta;
    // Every coded record of a compact patch is presented as Delta, even if it turns out to have no
    // old entry; byName tells the caller to look for one by name.
    return TakeCodedRoom(record.size);
}

// The pending count is cleared before copying, so the next NextRecord does not skip these bytes a
// second time. After a record without raw data the count is 0.
int PatchFile::CopyRecordData(int fd, const BufferedCopy* through) {
    const int64_t count = pendingData_;
    pendingData_ = 0;
    return reader_.CopyTo(fd, count, through) == 1 ? 1 : -1;
}

DeltaDecodeResult PatchFile::DecodeRecordData(const OldCatalog& catalog, const OldEntry& base, const ByteSink& write) {
    // Nothing is pending after a record without coded data, or when this record's data was already
    // decoded.
    if (pendingCoded_ < 0) return DeltaDecodeResult::kDamaged;
    EntryToDecode entry;
    entry.newSize = pendingCoded_;
    entry.catalog = catalog;
    entry.base = base;
    // Cleared before the coder is obtained, so the next NextRecord will not try to skip this data,
    // whatever happens below. Failures go back only as the result; Problem() is not filled in, so
    // the caller must act on them.
    pendingCoded_ = -1;
    EntryCoder* coder = Coder();
    if (!coder) return DeltaDecodeResult::kNoMemory;
    const DeltaDecodeResult result = DecodeEntry(*coder, entry, *records_, write);
    // Data that cannot be read because the record stream is damaged is damaged data.
    if (result == DeltaDecodeResult::kShort && records_->LastFailure() == RecordFailure::kDamaged)
        return DeltaDecodeResult::kDamaged;
    return result;
}
