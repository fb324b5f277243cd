/*
 * Turns UTF-16 option text into numbers by hand-written scanning, so the C library's locale plays
 * no part. The three parsers share one opening: null gives zero, then white space and one sign are
 * skipped and the sign is applied to the finished magnitude. Only the float parser hands its
 * digits on, as a narrow string, to std::from_chars. The two conversions at the end bring a result
 * into a smaller type without an undefined cast.
 */
#include "options/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "foundation/strings.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Skips white space and reads an optional sign; returns the position after them.
const char16_t* SkipSpaceAndSign(const char16_t* p, bool* negative) {
    while (*p && StrIsSpace(*p)) ++p;
    *negative = false;
    if (*p == u'+' || *p == u'-') {
        *negative = *p == u'-';
        ++p;
    }
    return p;
}

// 99 is above every base in use, so a non-digit, the terminator included, ends the caller's loop.
int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return 99;
}

}  // namespace

int32_t ParseDecimalInt(const char16_t* text) {
    if (!text) return 0;
    bool negative;
    const char16_t* p = SkipSpaceAndSign(text, &negative);
    // Accumulate the magnitude, stopping its growth just past the largest magnitude allowed.
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - u'0');
        // Pinning the value each round keeps the next multiplication by ten far inside 64 bits,
        // however many digits follow.
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

double ParseDecimalFloat(const char16_t* text) {
    if (!text) return 0.0;
    bool negative;
    const char16_t* p = SkipSpaceAndSign(text, &negative);
    std::string digits;
    long long scale = 0;  // decimal exponent of the first significant digit, for range errors
    bool seenDigit = false, seenSignificant = false;
    for (; IsDigit(*p); ++p) {
        seenDigit = true;
        if (*p != u'0') seenSignificant = true;
        if (seenSignificant) ++scale;
        digits += static_cast<char>(*p);
    }
    if (*p == u'.') {
        const char16_t* q = p + 1;
        std::string fraction;
        for (; IsDigit(*q); ++q) {
            if (*q != u'0') seenSignificant = true;
            // Zeros before the first significant digit lower the exponent: "0.001" ends at -2,
            // while "123" ends at 3.
            if (!seenSignificant) --scale;
            fraction += static_cast<char>(*q);
        }
        // A digit on either side of the point is enough, so "5." and ".5" are numbers and "." is
        // not.
        if (seenDigit || !fraction.empty()) {
            seenDigit = true;
            digits += '.';
            digits += fraction;
            p = q;
        }
    }
    if (!seenDigit) return 0.0;
    if (*p == u'e' || *p == u'E') {
        const char16_t* q = p + 1;
        std::string exponent = "e";
        if (*q == u'+' || *q == u'-') exponent += static_cast<char>(*q++);
        long long e = 0;
        bool any = false;
        for (; IsDigit(*q); ++q) {
            any = true;
            exponent += static_cast<char>(*q);
            // The cap only guards this counter against overflow; the exponent text keeps every
            // digit.
            if (e < 100000) e = e * 10 + (*q - u'0');
        }
        // An exponent without digits is dropped, so "5e+" reads as 5.
        if (any) {
            digits += exponent;
            scale += exponent[1] == '-' ? -e : e;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars leaves value untouched here, so scale picks the result: "1e400" has 401 and gives
    // infinity, "1e-400" has -399 and gives zero.
    if (result.ec == std::errc::result_out_of_range)
        value = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

uint32_t ParseUnsignedAuto(const char16_t* text) {
    if (!text) return 0;
    bool negative;
    const char16_t* p = SkipSpaceAndSign(text, &negative);
    int base = 10;
    // Without a hexadecimal digit after it, "0x" falls to the octal branch and reads as 0.
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == u'0') {
        base = 8;
    }
    uint64_t value = 0;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        value = value * base + d;
        // This returns before the sign is applied, so an oversized negative number also gives
        // 0xFFFFFFFF.
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    const auto magnitude = static_cast<uint32_t>(value);
    return negative ? 0u - magnitude : magnitude;
}

float NarrowToFloat(double value) {
    // 2^128 - 2^103: the smallest magnitude that rounds to infinity; below it the conversion is
    // defined and rounds to the nearest float.
    static const double kOverflow = std::ldexp(1.0 - std::ldexp(1.0, -25), 128);
    if (value >= kOverflow) return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

int32_t TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    // INT32_MAX has no exact float, so the test uses 2^31, the first value the cast cannot take.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}
