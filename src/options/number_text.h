// Numbers read from option values, independent of the C library's locale: the decimal point is
// always ".", and white space is the wide class of StrIsSpace.
#pragma once

#include <cstdint>

// Leading white space, an optional sign and decimal digits up to the first non-digit; 0 when
// there is no digit. Values beyond the 32-bit range give INT32_MIN or INT32_MAX.
int32_t ParseDecimalInt(const char16_t* text);

// Leading white space, an optional sign, digits with an optional "." and fraction (at least one
// digit), then an optional exponent ("e" or "E", sign, digits); 0 when there is no number.
// Overflow gives an infinity, underflow zero.
double ParseDecimalFloat(const char16_t* text);

// Leading white space, an optional sign, then a number whose base follows its prefix: "0x" or
// "0X" hexadecimal, a leading "0" octal, otherwise decimal; reading stops at the first character
// that does not fit; 0 when there is no number. A minus negates modulo 2^32; values beyond 32 bits
// give 0xFFFFFFFF.
uint32_t ParseUnsignedAuto(const char16_t* text);

// The double as a float; values beyond the float range become infinities of their sign.
float NarrowToFloat(double value);

// The float truncated toward zero, limited to the 32-bit range (NaN gives 0).
int32_t TruncateToInt(float value);
