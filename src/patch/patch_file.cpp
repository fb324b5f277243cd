#include "patch/patch_file.h"

#include "catalog/catalog_format.h"
#include "foundation/format.h"
#include "foundation/paths.h"

namespace {

constexpr int kFileCountOffset = 12;

std::u16string At(int64_t offset) { return FormatString(u"at byte %d: ", static_cast<long long>(offset)); }

// A catalog name from the patch may only name a file in the patch's own folder.
int IsPlainFileName(const char16_t* name) {
    if (StrIsEmpty(name) || StrEquals(name, u".", 1) || StrEquals(name, u"..", 1)) return 0;
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':') return 0;
    return 1;
}

}  // namespace

void DecodePatchHeader(const unsigned char* bytes, PatchHeader& header) {
    for (int i = 0; i < 4; ++i) header.magic[i] = static_cast<char16_t>(static_cast<uint16_t>(ReadLe16(bytes + 2 * i)));
    header.version = static_cast<uint16_t>(ReadLe16(bytes + 8));
    header.reserved = static_cast<uint16_t>(ReadLe16(bytes + 10));
    header.fileCount = ReadLe32(bytes + kFileCountOffset);
    header.extensionCount = ReadLe32(bytes + 16);
    header.dataSize = ReadLe32(bytes + 20);
}

void EncodePatchHeader(const PatchHeader& header, unsigned char* bytes) {
    for (int i = 0; i < 4; ++i) WriteLe16(bytes + 2 * i, header.magic[i]);
    WriteLe16(bytes + 8, header.version);
    WriteLe16(bytes + 10, header.reserved);
    WriteLe32(bytes + kFileCountOffset, header.fileCount);
    WriteLe32(bytes + 16, header.extensionCount);
    WriteLe32(bytes + 20, header.dataSize);
}

std::u16string PatchTagText(const PatchHeader& header) {
    std::u16string text;
    for (int i = 0; i < 4 && header.magic[i]; ++i) text += header.magic[i];
    return text;
}

int HasPatchTag(const PatchHeader& header) { return StrEquals(PatchTagText(header).c_str(), u"PAT", 0); }

void DecodePatchName(const unsigned char* bytes, char16_t* name) {
    static_assert(kPatchNameUnits == kMaxPath);
    for (int i = 0; i < kMaxPath; ++i) {
        name[i] = static_cast<char16_t>(static_cast<uint16_t>(ReadLe16(bytes + 2 * i)));
        if (!name[i]) return;
    }
    name[kMaxPath - 1] = 0;
}

void EncodePatchName(const char16_t* name, unsigned char* bytes) {
    for (int i = 0; i < kPatchNameBytes; ++i) bytes[i] = 0;
    for (int i = 0; i < kPatchNameUnits - 1 && name && name[i]; ++i) WriteLe16(bytes + 2 * i, name[i]);
}

void FormPatchTarget(const char16_t* catalogName, PatchTarget& target) {
    PathReplaceExt(catalogName, u"CAT", target.displayName, kMaxPath);
    PathResolveWithExt(u".\\", catalogName, u"CAT", target.catalogPath, kMaxPath);
    PathReplaceExt(target.catalogPath, u"TMP", target.tempPath, kMaxPath);
    const bool here = target.catalogPath[0] == u'.' && target.catalogPath[1] == u'\\';
    StrCopy(target.fileName, target.catalogPath + (here ? 2 : 0), kMaxPath);
}

PatchTargetCheck ResolvePatchTarget(const char16_t* catalogName, PatchTarget& target) {
    FormPatchTarget(catalogName, target);
    if (!IsPlainFileName(catalogName)) return PatchTargetCheck::kInvalidName;
    if (StrEquals(target.catalogPath, target.tempPath, 0)) return PatchTargetCheck::kOwnTempFile;
    return PatchTargetCheck::kValid;
}

int PatchFile::Fail(PatchDamage damage, int64_t offset, const std::u16string& what, int32_t value) {
    problem_.damage = damage;
    problem_.value = value;
    problem_.offset = offset;
    problem_.text = what;
    return 0;
}

int PatchFile::FailRecord(PatchDamage damage, const std::u16string& what, int32_t value) {
    problem_.record = recordsRead_;
    return Fail(damage, recordOffset_,
                FormatString(u"record %d ", recordsRead_) + At(recordOffset_) + what, value);
}

int PatchFile::Open(const char16_t* path) {
    problem_ = PatchProblem{};
    header_ = PatchHeader{};
    recordsRead_ = 0;
    pendingData_ = 0;
    if (!reader_.Open(path)) return Fail(PatchDamage::kCannotOpen, 0, u"cannot be opened");
    unsigned char bytes[kPatchHeaderSize];
    if (!reader_.Read(bytes, kPatchHeaderSize))
        return Fail(PatchDamage::kHeaderShort, 0,
                    FormatString(u"too short for a patch header (%d bytes)", static_cast<long long>(reader_.Size())));
    DecodePatchHeader(bytes, header_);
    if (!HasPatchTag(header_)) return Fail(PatchDamage::kNotAPatch, 0, u"not a patch (the tag is not \"PAT\")");
    return 1;
}

int PatchFile::ReadPreamble() {
    if (problem_.damage != PatchDamage::kNone || !reader_.IsOpen()) return 0;
    unsigned char name[kPatchNameBytes];
    if (!reader_.Read(name, kPatchNameBytes))
        return Fail(PatchDamage::kCutShort, kPatchCatalogNameOffset, At(kPatchCatalogNameOffset) + u"catalogName cut short");
    DecodePatchName(name, catalogName_);
    if (!reader_.ReadInt32(destinationSize_))
        return Fail(PatchDamage::kCutShort, kPatchDestinationSizeOffset,
                    At(kPatchDestinationSizeOffset) + u"destinationSize cut short");
    if (!reader_.ReadInt32(directoryLength_))
        return Fail(PatchDamage::kCutShort, kPatchDirectoryLengthOffset,
                    At(kPatchDirectoryLengthOffset) + u"directoryLength cut short");
    if (header_.fileCount < 0)
        return Fail(PatchDamage::kFileCount, kFileCountOffset,
                    At(kFileCountOffset) +
                        FormatString(u"fileCount %d is more records than the file can hold", header_.fileCount),
                    header_.fileCount);
    return 1;
}

int PatchFile::CheckDirectory() {
    if (problem_.damage != PatchDamage::kNone || !reader_.IsOpen()) return 0;
    if (directoryLength_ < 0 || directoryLength_ > reader_.Remaining())
        return Fail(PatchDamage::kDirectoryLength, kPatchDirectoryLengthOffset,
                    At(kPatchDirectoryLengthOffset) +
                        FormatString(u"directoryLength %d does not fit in the file", directoryLength_),
                    directoryLength_);
    return 1;
}

int PatchFile::CopyDirectory(int fd) { return reader_.CopyTo(fd, directoryLength_) == 1 ? 1 : -1; }

int PatchFile::SkipDirectory() { return reader_.Skip(directoryLength_); }

int PatchFile::CheckRecordCount() {
    if (header_.fileCount < 0 || header_.fileCount > reader_.Remaining() / kPatchRecordCodeSize)
        return Fail(PatchDamage::kFileCount, kFileCountOffset,
                    At(kFileCountOffset) +
                        FormatString(u"fileCount %d is more records than the file can hold", header_.fileCount),
                    header_.fileCount);
    return 1;
}

int PatchFile::ReadUnchanged(PatchRecordView& record) {
    unsigned char name[kPatchNameBytes];
    if (!reader_.Read(name, kPatchNameBytes)) return FailRecord(PatchDamage::kCutShort, u"stored name cut short");
    DecodePatchName(name, record.name);
    return 1;
}

int PatchFile::ReadChanged(PatchRecordView& record) {
    if (!reader_.ReadInt32(record.size)) return FailRecord(PatchDamage::kCutShort, u"data size cut short");
    const std::u16string what = FormatString(u"data of %d bytes, but %d bytes are left", record.size,
                                             static_cast<long long>(reader_.Remaining()));
    if (record.size < 0) return FailRecord(PatchDamage::kChangedSize, what, record.size);
    if (record.size > reader_.Remaining()) return FailRecord(PatchDamage::kChangedDataShort, what, record.size);
    record.dataOffset = reader_.Position();
    pendingData_ = record.size;
    return 1;
}

int PatchFile::NextRecord(PatchRecordView& record) {
    if (problem_.damage != PatchDamage::kNone || !reader_.IsOpen()) return 0;
    if (pendingData_ > 0 && !reader_.Skip(pendingData_))
        return Fail(PatchDamage::kCutShort, reader_.Position(), At(reader_.Position()) + u"data cannot be skipped");
    pendingData_ = 0;
    if (recordsRead_ >= header_.fileCount) return 0;
    recordOffset_ = reader_.Position();
    record = PatchRecordView{};
    record.index = recordsRead_;
    record.offset = recordOffset_;
    int32_t code = 0;
    if (!reader_.ReadInt32(code)) return FailRecord(PatchDamage::kCutShort, u"record code cut short");
    switch (code) {
        case static_cast<int32_t>(PatchRecordCode::Unchanged):
            record.code = PatchRecordCode::Unchanged;
            if (!ReadUnchanged(record)) return 0;
            break;
        case static_cast<int32_t>(PatchRecordCode::Changed):
            record.code = PatchRecordCode::Changed;
            if (!ReadChanged(record)) return 0;
            break;
        case static_cast<int32_t>(PatchRecordCode::Shared):
            record.code = PatchRecordCode::Shared;
            break;
        default:
            return FailRecord(PatchDamage::kUnknownCode, FormatString(u"unknown record code %d", code), code);
    }
    ++recordsRead_;
    return 1;
}

int PatchFile::CopyRecordData(int fd) {
    const int64_t count = pendingData_;
    pendingData_ = 0;
    return reader_.CopyTo(fd, count) == 1 ? 1 : -1;
}
