// UTF-8 and the core's UTF-16, converted without the C library's locale. This is the program's
// one UTF-8 codec. It lives in the platform layer, beside the two halves rather than in one,
// because its first user is the POSIX half (every path and console text crosses into UTF-8
// there) and a layer includes only the layers below it; the layers above decode the UTF-8 that
// reaches them from outside (POSIX arguments, the GTK dialog, answer files) with the same code.
// It makes no call to the operating system.
#pragma once

#include <cstddef>
#include <string>

// What a decode makes of a byte that begins no well-formed sequence: a continuation byte where a
// sequence should start, a lead byte without all its continuation bytes, C0, C1 and F5..FF, an
// overlong form, a surrogate code point (ED A0..BF) or a value past U+10FFFF. Each such byte
// stands alone; decoding goes on with the byte after it.
enum class Utf8Invalid {
    kReplace,   // it becomes U+FFFD
    kKeepByte,  // it becomes the code unit of the same value (as Latin-1 reads it)
};

// UTF-16 of length bytes of UTF-8; a zero byte is decoded like any other. Code points past
// U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(const char* text, size_t length, Utf8Invalid invalid);

// The same up to the terminator of a NUL-terminated text; empty for null.
std::u16string Utf8ToUtf16(const char* text, Utf8Invalid invalid);

// UTF-8 of NUL-terminated UTF-16; an unpaired surrogate becomes U+FFFD (EF BF BD). Empty for null.
std::string Utf16ToUtf8(const char16_t* text);
