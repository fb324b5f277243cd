// The byte layout of a catalog archive (".CAT") in both of its layouts, and little-endian
// readers and writers for its fields.
//
// Unicode layout: CatalogHeader (24 bytes), fileCount directory records, extensionCount extension
// records, then the data area. Directory record: offset, size, nameLength (int32 each), then
// nameLength bytes of UTF-16 name with its terminator. Extension record: length (int32), then
// length bytes of UTF-16 text with its terminator.
//
// 8-bit layout: LegacyCatalogHeader (28 bytes), directory records of offset and nameLength (no
// size; sizes follow from the next record's offset), extension records as above; all text in the
// ANSI code page.
//
// Every integer is little-endian; offsets are absolute and int32, so a catalog is at most
// 2^31 - 1 bytes long.
#pragma once

#include <cstdint>

#include "foundation/strings.h"
#include "foundation/utf16le.h"

// Sizes of the two headers in the file; the directory starts right after them.
constexpr int kCatalogHeaderSize = 24;
constexpr int kLegacyCatalogHeaderSize = 28;

// The only version of the Unicode layout.
constexpr int kCatalogVersion = 1;

// Fixed part of a Unicode-layout directory record (offset, size, nameLength), of an 8-bit-layout
// one (offset, nameLength) and of an extension record (length).
constexpr int kCatalogRecordFixedSize = 12;
constexpr int kLegacyRecordFixedSize = 8;
constexpr int kCatalogExtensionFixedSize = 4;

// A nameLength or extension length must be below this (bytes, terminator included).
constexpr int kCatalogTextLengthLimit = 260;

// Longest name a Unicode-layout record can carry: 128 code units and the terminator (258 bytes).
constexpr int kCatalogMaxNameUnits = 128;

// Extensions and directory parts are held cut to this many characters.
constexpr int kCatalogMaxExtensionChars = 255;

// Directory lists of a catalog hold fewer entries than this.
constexpr int kCatalogListLimit = 65535;

// The tag of the Unicode layout: "CAT" and a zero code unit.
constexpr unsigned char kCatalogMagic[8] = {0x43, 0x00, 0x41, 0x00, 0x54, 0x00, 0x00, 0x00};
// The tag of the 8-bit layout: "CAT" and a zero byte.
constexpr unsigned char kLegacyCatalogMagic[4] = {0x43, 0x41, 0x54, 0x00};

// Puts the Unicode layout's tag into the four code units of a header's magic field.
inline void CopyCatalogMagic(char16_t* magic) {
    for (int i = 0; i < 4; ++i) magic[i] = Utf16LeUnit(kCatalogMagic + 2 * i);
}

// The text of a directory or extension record (length bytes): UTF-16LE in the Unicode layout,
// 8-bit text in the ANSI code page in the 8-bit layout (legacyLayout non-zero). Cut at its first
// zero and to maxUnits units, and terminated: dst holds maxUnits + 1 units. A negative length is
// no text. Returns the units before the terminator.
int DecodeCatalogText(const unsigned char* bytes, int length, int legacyLayout, char16_t* dst, int maxUnits);

// The Unicode-layout header, as held in memory (decoded field by field from 24 bytes).
struct CatalogHeader {
    char16_t magic[4] = {};
    int16_t version = 0;
    int16_t reserved = 0;
    int32_t fileCount = 0;
    int32_t extensionCount = 0;
    int32_t dataSize = 0;
};

// The 8-bit-layout header (28 bytes); bytes 4 to 15 are not interpreted.
struct LegacyCatalogHeader {
    char magic[4] = {};
    unsigned char unused[12] = {};
    int32_t fileCount = 0;
    int32_t extensionCount = 0;
    int32_t dataSize = 0;
};

// One directory record in memory: the stored file's absolute offset and size, whether its data
// lies inside an earlier record's data, its normalised (upper-cased) name, and its place in the
// directory (from 0), so that a record found by name tells which one it is.
struct CatalogFileHeader {
    int32_t offset = 0;
    int32_t size = 0;
    int sharedData = 0;
    char16_t name[kMaxPath] = {};
    int index = 0;
};

// The fixed part of one extension record; the text follows it in the file.
struct CatalogExtension {
    int32_t length = 0;
};

// Little-endian field access over raw bytes.
inline int16_t ReadLe16(const unsigned char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline int32_t ReadLe32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
inline void WriteLe16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void WriteLe32(unsigned char* p, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// An unsigned little-endian field of 1 to 8 bytes.
inline uint64_t ReadLeField(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline void WriteLeField(unsigned char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Where each field of the 24 header bytes lies.
constexpr int kCatalogVersionOffset = 8;
constexpr int kCatalogReservedOffset = 10;
constexpr int kCatalogFileCountOffset = 12;
constexpr int kCatalogExtensionCountOffset = 16;
constexpr int kCatalogDataSizeOffset = 20;

// Decodes the 24 header bytes of the Unicode layout: the one codec of that header, which a patch's
// header shares (patch/patch_format.h).
inline CatalogHeader DecodeCatalogHeader(const unsigned char* bytes) {
    CatalogHeader h;
    for (int i = 0; i < 4; ++i) h.magic[i] = Utf16LeUnit(bytes + 2 * i);
    h.version = ReadLe16(bytes + kCatalogVersionOffset);
    h.reserved = ReadLe16(bytes + kCatalogReservedOffset);
    h.fileCount = ReadLe32(bytes + kCatalogFileCountOffset);
    h.extensionCount = ReadLe32(bytes + kCatalogExtensionCountOffset);
    h.dataSize = ReadLe32(bytes + kCatalogDataSizeOffset);
    return h;
}

// Encodes a Unicode-layout header into 24 bytes; the exact inverse of DecodeCatalogHeader.
inline void EncodeCatalogHeader(const CatalogHeader& h, unsigned char* bytes) {
    for (int i = 0; i < 4; ++i) WriteLe16(bytes + 2 * i, h.magic[i]);
    WriteLe16(bytes + kCatalogVersionOffset, static_cast<uint16_t>(h.version));
    WriteLe16(bytes + kCatalogReservedOffset, static_cast<uint16_t>(h.reserved));
    WriteLe32(bytes + kCatalogFileCountOffset, h.fileCount);
    WriteLe32(bytes + kCatalogExtensionCountOffset, h.extensionCount);
    WriteLe32(bytes + kCatalogDataSizeOffset, h.dataSize);
}
static_assert(kCatalogDataSizeOffset + 4 == kCatalogHeaderSize);

// Decodes the 28 header bytes of the 8-bit layout.
inline LegacyCatalogHeader DecodeLegacyCatalogHeader(const unsigned char* bytes) {
    LegacyCatalogHeader h;
    for (int i = 0; i < 4; ++i) h.magic[i] = static_cast<char>(bytes[i]);
    for (int i = 0; i < 12; ++i) h.unused[i] = bytes[4 + i];
    h.fileCount = ReadLe32(bytes + 16);
    h.extensionCount = ReadLe32(bytes + 20);
    h.dataSize = ReadLe32(bytes + 24);
    return h;
}
