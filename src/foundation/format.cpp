/*
 * A printf-style formatter for UTF-16 text that works on typed arguments instead of a variable
 * argument list. FormatArgs copies plain text and, at each "%", has ParseSpec read the
 * specification and Convert render the next argument, checking its kind against the conversion
 * first. Number builds the integer digits and Pad applies the width. A mismatch therefore shows up
 * as "?" in the output and never misreads memory.
 */
#include "foundation/format.h"

#include <cstdio>

namespace {

// A precision of -1 means none was given, which differs from 0: "%.0s" prints nothing, "%s" the
// whole text.
struct Spec {
    bool zero = false, left = false;
    int width = 0, precision = -1;
    char16_t conversion = 0;
};

// Reads flags, width, precision and length after a "%"; returns the position after the
// conversion character, or null when the text ends first.
const char16_t* ParseSpec(const char16_t* p, Spec& spec) {
    // Flags may come in any order and repeat; "+", space and "#" are accepted but have no effect.
    // A leading 0 is taken here, so "%08x" gives the zero flag and width 8.
    for (;; ++p) {
        if (*p == u'0') spec.zero = true;
        else if (*p == u'-') spec.left = true;
        else if (*p != u'+' && *p != u' ' && *p != u'#') break;
    }
    while (*p >= u'0' && *p <= u'9') spec.width = spec.width * 10 + (*p++ - u'0');
    if (*p == u'.') {
        // A point without digits means precision 0, as in printf.
        spec.precision = 0;
        ++p;
        while (*p >= u'0' && *p <= u'9') spec.precision = spec.precision * 10 + (*p++ - u'0');
    }
    while (*p == u'l' || *p == u'h' || *p == u'L' || *p == u'z') ++p;
    if (!*p) return nullptr;
    spec.conversion = *p;
    return p + 1;
}

void AppendAscii(std::u16string& out, const char* text) {
    while (*text) out += static_cast<char16_t>(static_cast<unsigned char>(*text++));
}

// Brings body up to the width; longer text is never cut. Left alignment is tested before zero
// filling and so overrides it. Zeros go between sign and digits: -42 with "%06d" becomes -00042.
void Pad(std::u16string& out, const std::u16string& body, const Spec& spec, bool numeric) {
    int pad = spec.width - static_cast<int>(body.size());
    if (pad <= 0) {
        out += body;
    } else if (spec.left) {
        out += body;
        out.append(static_cast<size_t>(pad), u' ');
    } else if (spec.zero && numeric) {
        size_t sign = (!body.empty() && body[0] == u'-') ? 1 : 0;
        out += body.substr(0, sign);
        out.append(static_cast<size_t>(pad), u'0');
        out += body.substr(sign);
    } else {
        out.append(static_cast<size_t>(pad), u' ');
        out += body;
    }
}

std::u16string Number(const FormatArg& arg, char16_t conversion, int precision) {
    char text[64];
    bool isUnsigned = arg.kind() == FormatArg::Kind::kUnsigned;
    // Both views are prepared because the conversion, not the argument's kind, picks which one is
    // printed.
    long long s = isUnsigned ? static_cast<long long>(arg.unsignedValue()) : arg.integer();
    unsigned long long u = isUnsigned ? arg.unsignedValue() : static_cast<unsigned long long>(arg.integer());
    switch (conversion) {
        // Cut to 32 bits because a negative value arrives sign-extended to 64: -1 prints as
        // ffffffff, not as sixteen f's.
        case u'x': std::snprintf(text, sizeof text, "%llx", u & 0xFFFFFFFFull); break;
        case u'X': std::snprintf(text, sizeof text, "%llX", u & 0xFFFFFFFFull); break;
        case u'u': std::snprintf(text, sizeof text, "%llu", isUnsigned ? u : (u & 0xFFFFFFFFull)); break;
        default: std::snprintf(text, sizeof text, "%lld", s); break;
    }
    std::u16string out;
    AppendAscii(out, text);
    if (precision > static_cast<int>(out.size()))
        out.insert(0, static_cast<size_t>(precision) - out.size(), u'0');
    return out;
}

// Writes one conversion; returns false when the argument does not fit the conversion.
bool Convert(std::u16string& out, const Spec& spec, const FormatArg& arg) {
    using Kind = FormatArg::Kind;
    switch (spec.conversion) {
        case u's': {
            if (arg.kind() != Kind::kText) return false;
            std::u16string body;
            // A null text prints as an empty one, still padded to the width.
            for (const char16_t* t = arg.text(); t && *t; ++t) {
                if (spec.precision >= 0 && static_cast<int>(body.size()) >= spec.precision) break;
                body += *t;
            }
            Pad(out, body, spec, false);
            return true;
        }
        case u'c':
            if (arg.kind() == Kind::kText || arg.kind() == Kind::kReal) return false;
            Pad(out, std::u16string(1, static_cast<char16_t>(arg.integer())), spec, false);
            return true;
        case u'f':
        case u'g':
        case u'e': {
            double v;
            if (arg.kind() == Kind::kReal) v = arg.real();
            else if (arg.kind() == Kind::kInteger) v = static_cast<double>(arg.integer());
            else if (arg.kind() == Kind::kUnsigned) v = static_cast<double>(arg.unsignedValue());
            else return false;
            // The largest double has 309 digits before the point, so "%f" with the default 6
            // decimals fits; snprintf cuts anything longer.
            char text[400];
            const char* form = spec.conversion == u'f' ? "%.*f" : spec.conversion == u'g' ? "%.*g" : "%.*e";
            std::snprintf(text, sizeof text, form, spec.precision < 0 ? 6 : spec.precision, v);
            std::u16string body;
            AppendAscii(body, text);
            Pad(out, body, spec, true);
            return true;
        }
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
            if (arg.kind() == Kind::kText || arg.kind() == Kind::kReal) return false;
            Pad(out, Number(arg, spec.conversion, spec.precision), spec, true);
            return true;
        default:
            return false;
    }
}

}  // namespace

std::u16string FormatArgs(const char16_t* format, const FormatArg* args, int count) {
    std::u16string out;
    if (!format) return out;
    int next = 0;
    for (const char16_t* p = format; *p;) {
        if (*p != u'%') {
            out += *p++;
            continue;
        }
        if (p[1] == u'%') {
            out += u'%';
            p += 2;
            continue;
        }
        Spec spec;
        const char16_t* after = ParseSpec(p + 1, spec);
        // The text ended inside a specification: what was built so far is the result.
        if (!after) break;
        p = after;
        // With no argument left the conversion prints nothing, and the text after it still
        // follows.
        if (next >= count) continue;
        // The argument is used up even on a mismatch, so later ones stay aligned: "%d %s" with the
        // texts a and b gives "? b".
        if (!Convert(out, spec, args[next++])) out += u'?';
    }
    return out;
}

// Copies what fits and always terminates it: "abcdef" into size 4 stores "abc" and returns 3, the
// length without the terminator. A null buffer or a size below 1 writes nothing.
int CopyFormatted(char16_t* buffer, int size, const std::u16string& text) {
    if (!buffer || size <= 0) return 0;
    int n = static_cast<int>(text.size());
    if (n > size - 1) n = size - 1;
    for (int i = 0; i < n; ++i) buffer[i] = text[static_cast<size_t>(i)];
    buffer[n] = 0;
    return n;
}
