// A small type-checked formatter over char16_t for the program's messages. It knows the
// conversions "%s", "%d", "%i", "%u", "%x", "%X", "%c", "%f" with flags "0" and "-", a width, a
// precision and the length "l"; "%%" is a percent sign. Text in an argument is never interpreted.
// A conversion without a matching argument writes nothing; a mismatched one writes "?".
#pragma once

#include <cstdint>
#include <string>

class FormatArg {
public:
    enum class Kind { kInteger, kUnsigned, kReal, kText };

    FormatArg(int v) : kind_(Kind::kInteger), integer_(v) {}
    FormatArg(long v) : kind_(Kind::kInteger), integer_(v) {}
    FormatArg(long long v) : kind_(Kind::kInteger), integer_(v) {}
    FormatArg(unsigned v) : kind_(Kind::kUnsigned), unsigned_(v) {}
    FormatArg(unsigned long v) : kind_(Kind::kUnsigned), unsigned_(v) {}
    FormatArg(unsigned long long v) : kind_(Kind::kUnsigned), unsigned_(v) {}
    FormatArg(double v) : kind_(Kind::kReal), real_(v) {}
    FormatArg(float v) : kind_(Kind::kReal), real_(v) {}
    FormatArg(const char16_t* v) : kind_(Kind::kText), text_(v) {}

    Kind kind() const { return kind_; }
    int64_t integer() const { return integer_; }
    uint64_t unsignedValue() const { return unsigned_; }
    double real() const { return real_; }
    const char16_t* text() const { return text_; }

private:
    Kind kind_;
    union {
        int64_t integer_;
        uint64_t unsigned_;
        double real_;
        const char16_t* text_;
    };
};

// Formats into a growing string.
std::u16string FormatArgs(const char16_t* format, const FormatArg* args, int count);

template <class... Args>
std::u16string FormatString(const char16_t* format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatArgs(format, list, static_cast<int>(sizeof...(Args)));
}

// Formats into buffer of size units, cut and NUL-terminated; returns the units written.
int CopyFormatted(char16_t* buffer, int size, const std::u16string& text);

template <class... Args>
int FormatText(char16_t* buffer, int size, const char16_t* format, const Args&... args) {
    return CopyFormatted(buffer, size, FormatString(format, args...));
}
