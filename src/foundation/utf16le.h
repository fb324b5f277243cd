// UTF-16LE bytes (as catalogs, patches, logs and diff lists store text) decoded into the core's
// UTF-16 code units. The decoder copies code units as they are: a surrogate, paired or not,
// passes through unchanged (the core's strings are code units; the POSIX half replaces an
// unpaired one where a text leaves for the operating system).
#pragma once

#include <cstddef>
#include <string>

// What a decode makes of a zero code unit.
enum class Utf16LeZero {
    kEndsText,  // the text ends before it (a name or a field padded with zeros)
    kIsText,    // it is decoded like any other unit
};

// The code unit stored at bytes: bytes[0] is its low byte, bytes[1] its high byte.
inline char16_t Utf16LeUnit(const unsigned char* bytes) {
    return static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
}

// Decodes the whole code units among the first count bytes (an odd last byte is ignored; a
// negative count is none), at most maxUnits of them, into dst and terminates it; returns the
// number of units before the terminator. dst holds maxUnits + 1 units. dst may share memory with
// bytes when it starts at or before them (decoding in place in the buffer the bytes were read
// into): each unit is written after its two bytes were read.
int DecodeUtf16Le(const unsigned char* bytes, int count, char16_t* dst, int maxUnits, Utf16LeZero zero);

// The same without a length limit, as a string.
std::u16string DecodeUtf16Le(const unsigned char* bytes, size_t count, Utf16LeZero zero);
