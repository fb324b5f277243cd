/*
 * Writes the parts of a delta patch: the header goes straight to the sink, and the records pass
 * through the record stream, with entry data coded by the chosen coder. The header therefore has
 * to be written before any record. OldCatalogOf gives the coder its view of the old catalog.
 */
#include "patch/delta_patch.h"

#include <cstring>
#include <utility>

#include "catalog/catalog_file.h"
#include "catalog/catalog_format.h"
#include "patch/patch_create.h"
#include "patch/patch_format.h"

OldCatalog OldCatalogOf(CatalogFile& catalog) {
    OldCatalog old;
    old.size = catalog.FileSize();
    if (old.size < 0) return OldCatalog{};
    // The entry starts at offset 0, so the offsets asked for count from the start of the catalog
    // file. The catalog is captured by reference.
    old.read = [&catalog](int64_t offset, unsigned char* buffer, int count) {
        return ReadDestinationBytes(DestinationEntry{&catalog, 0, 0}, offset, buffer, count);
    };
    return old;
}

// The sink is copied into write_ before records_ takes it by move; the member order in the class
// keeps it that way.
DeltaPatchWriter::DeltaPatchWriter(ByteSink write, uint32_t codecId, const EncodeLimits& limits, bool compact)
    : write_(write), codecId_(codecId), compact_(compact), records_(std::move(write)), coder_(CreateEntryCoder(codecId)) {
    if (coder_) coder_->SetEncodeLimits(limits);
}

int DeltaPatchWriter::WriteHeader(const unsigned char* header) {
    unsigned char bytes[kPatchHeaderSize + kCodedPatchCodecIdSize];
    std::memcpy(bytes, header, kPatchHeaderSize);
    // Codec 1 keeps the first form, so that its patches are what they always were.
    if (codecId_ == kCodecWindowZstd && !compact_) {
        std::memcpy(bytes, kDeltaPatchMagic, sizeof kDeltaPatchMagic);
        return write_(bytes, kPatchHeaderSize);
    }
    // A compact patch comes here even with codec 1, so its codec id is always stored.
    std::memcpy(bytes, compact_ ? kCompactPatchMagic : kCodedPatchMagic, sizeof kCodedPatchMagic);
    WriteLe32(bytes + kCodedPatchCodecIdOffset, static_cast<int32_t>(codecId_));
    return write_(bytes, sizeof bytes);
}

int DeltaPatchWriter::WriteChanged(const EntryToEncode& entry) {
    return coder_ && records_.WriteInt32(static_cast<int32_t>(PatchRecordCode::Changed)) &&
           records_.WriteInt32(entry.newSize) && coder_->Encode(entry, records_);
}

// The order of the writes is the record's layout, and the first one that fails stops the rest.
int DeltaPatchWriter::WriteDelta(const char16_t* name, const EntryToEncode& entry) {
    return coder_ && records_.WriteInt32(static_cast<int32_t>(PatchRecordCode::Delta)) && records_.WriteName(name) &&
           records_.WriteInt32(entry.newSize) && records_.WriteInt32(entry.base.size) &&
           coder_->Encode(entry, records_);
}
