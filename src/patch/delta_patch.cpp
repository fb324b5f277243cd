#include "patch/delta_patch.h"

#include <cstring>
#include <utility>

#include "patch/patch_format.h"

DeltaPatchWriter::DeltaPatchWriter(ByteSink write) : write_(write), records_(std::move(write)) {}

int DeltaPatchWriter::WriteHeader(const unsigned char* header) {
    unsigned char bytes[kPatchHeaderSize];
    std::memcpy(bytes, header, sizeof bytes);
    std::memcpy(bytes, kDeltaPatchMagic, sizeof kDeltaPatchMagic);
    return write_(bytes, sizeof bytes);
}

ByteSink DeltaPatchWriter::IntoRecords() {
    return [this](const void* data, int count) { return records_.Write(data, count); };
}

int DeltaPatchWriter::WriteChanged(int32_t size, const CatalogByteSource& readNew) {
    return records_.WriteInt32(static_cast<int32_t>(PatchRecordCode::Changed)) && records_.WriteInt32(size) &&
           encoder_.Encode(readNew, size, {}, 0, IntoRecords());
}

int DeltaPatchWriter::WriteDelta(const char16_t* name, int32_t size, const CatalogByteSource& readNew,
                                 int32_t oldSize, const CatalogByteSource& readOld) {
    return records_.WriteInt32(static_cast<int32_t>(PatchRecordCode::Delta)) && records_.WriteName(name) &&
           records_.WriteInt32(size) && records_.WriteInt32(oldSize) &&
           encoder_.Encode(readNew, size, readOld, oldSize, IntoRecords());
}
