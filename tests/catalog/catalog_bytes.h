// Byte builders for hand-made catalog fixtures: damaged headers and directories that the
// writer never produces.
#pragma once

#include <cstdint>
#include <string>

#include "support/test_files.h"

inline void PutLe16(Bytes& out, int v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

inline void PutLe32(Bytes& out, int64_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// UTF-16LE of text and a zero code unit.
inline void PutWide(Bytes& out, const std::u16string& text) {
    for (char16_t c : text) PutLe16(out, c);
    PutLe16(out, 0);
}

// A Unicode-layout header.
inline Bytes UnicodeHeader(int fileCount, int extensionCount, int dataSize, int version = 1,
                           const std::u16string& tag = u"CAT") {
    Bytes out;
    for (char16_t c : tag) PutLe16(out, c);
    for (size_t i = tag.size(); i < 4; ++i) PutLe16(out, 0);
    PutLe16(out, version);
    PutLe16(out, 0);
    PutLe32(out, fileCount);
    PutLe32(out, extensionCount);
    PutLe32(out, dataSize);
    return out;
}

// A Unicode-layout directory record with the name's bytes and terminator (nameLength computed).
inline void PutRecord(Bytes& out, int offset, int size, const std::u16string& name) {
    PutLe32(out, offset);
    PutLe32(out, size);
    PutLe32(out, static_cast<int64_t>(name.size() + 1) * 2);
    PutWide(out, name);
}

// A Unicode-layout extension record.
inline void PutExtension(Bytes& out, const std::u16string& text) {
    PutLe32(out, static_cast<int64_t>(text.size() + 1) * 2);
    PutWide(out, text);
}

// An 8-bit-layout header; bytes 4 to 15 hold filler.
inline Bytes LegacyHeader(int fileCount, int extensionCount, int dataSize, unsigned char filler = 0) {
    Bytes out = {'C', 'A', 'T', 0};
    for (int i = 0; i < 12; ++i) out.push_back(filler);
    PutLe32(out, fileCount);
    PutLe32(out, extensionCount);
    PutLe32(out, dataSize);
    return out;
}

inline void PutLegacyText(Bytes& out, const std::string& text) {
    PutLe32(out, static_cast<int64_t>(text.size()) + 1);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

inline void PutLegacyRecord(Bytes& out, int offset, const std::string& name) {
    PutLe32(out, offset);
    PutLegacyText(out, name);
}
