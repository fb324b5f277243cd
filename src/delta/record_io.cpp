/*
 * Fixed-width fields on top of a stream's own Read and Write: little-endian integers, and names
 * padded to 520 bytes.
 */
#include "delta/record_io.h"

#include "catalog/catalog_format.h"

namespace {

constexpr int kNameUnits = 260;

}  // namespace

int RecordInput::ReadInt32(int32_t& value) {
    unsigned char bytes[4];
    if (!Read(bytes, 4)) return 0;
    value = ReadLe32(bytes);
    return 1;
}

int RecordOutput::WriteInt32(int32_t value) {
    unsigned char bytes[4];
    WriteLe32(bytes, value);
    return Write(bytes, 4);
}

int RecordOutput::WriteName(const char16_t* name) {
    unsigned char bytes[2 * kNameUnits] = {};
    // Stops after 259 units, so the last one stays zero; a null name gives all zeros.
    for (int i = 0; i < kNameUnits - 1 && name && name[i]; ++i) WriteLe16(bytes + 2 * i, name[i]);
    return Write(bytes, sizeof bytes);
}
