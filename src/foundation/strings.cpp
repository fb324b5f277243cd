/*
 * Measures, compares, copies and edits text in simple loops that end at the terminator. StrIsEmpty
 * and StrLength turn a null pointer into empty text, and the comparing and copying helpers build
 * on them. The editing helpers work in the caller's buffer, while StrClone takes a new block that
 * StrFree gives back.
 */
#include "foundation/strings.h"

#include "foundation/memory.h"

namespace {

// Accented and other non-ASCII letters pass unchanged, so their two cases compare as different.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool SameUnit(char16_t a, char16_t b, int caseSensitive) {
    return caseSensitive ? a == b : FoldAscii(a) == FoldAscii(b);
}

}  // namespace

int StrIsEmpty(const char16_t* text) { return (!text || !text[0]) ? 1 : 0; }

int StrLength(const char16_t* text) {
    if (!text) return 0;
    int n = 0;
    while (text[n]) ++n;
    return n;
}

char16_t* StrClear(char16_t* buffer) {
    if (buffer) buffer[0] = 0;
    return buffer;
}

char16_t* StrClone(const char16_t* text) {
    if (!text) return nullptr;
    const int length = StrLength(text);
    // The length is widened before the terminator is added, so the size is not computed in int.
    auto* copy = static_cast<char16_t*>(AllocMemory((static_cast<size_t>(length) + 1) * sizeof(char16_t)));
    if (!copy) return nullptr;
    for (int i = 0; i < length; ++i) copy[i] = text[i];
    copy[length] = 0;
    return copy;
}

void StrFree(char16_t** text) {
    if (!text || !*text) return;
    FreeMemory(*text);
    *text = nullptr;
}

int StrEquals(const char16_t* a, const char16_t* b, int caseSensitive) {
    const int emptyA = StrIsEmpty(a);
    const int emptyB = StrIsEmpty(b);
    // Settling the empty cases here also keeps null pointers out of the loop below.
    if (emptyA || emptyB) return (emptyA && emptyB) ? 1 : 0;
    for (;; ++a, ++b) {
        if (!SameUnit(*a, *b, caseSensitive)) return 0;
        // The units are equal at this point, so a terminator in a means that b ends here too.
        if (!*a) return 1;
    }
}

int StrEqualsN(const char16_t* a, const char16_t* b, int count, int caseSensitive) {
    if (count <= 0) return 0;
    const int emptyA = StrIsEmpty(a);
    const int emptyB = StrIsEmpty(b);
    if (emptyA || emptyB) return (emptyA && emptyB) ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        // A shorter string differs at its terminator, which stops the loop before it reads
        // further: 'ab' and 'abc' match for count 2 but not for count 3.
        if (!SameUnit(a[i], b[i], caseSensitive)) return 0;
        if (!a[i]) return 1;  // both ended together
    }
    return 1;
}

char16_t* StrCopy(char16_t* dst, const char16_t* src, int size) {
    if (!dst || size <= 0) return dst;
    int i = 0;
    if (src) {
        // A forward copy, so copying a string onto itself is harmless.
        for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
    }
    dst[i] = 0;
    return dst;
}

char16_t* StrAppend(char16_t* dst, const char16_t* src, int size) {
    if (!dst || StrIsEmpty(src) || size <= 0) return dst;
    int length = StrLength(dst);
    if (length >= size) {
        // Already longer than the buffer claims: keep it terminated within size.
        dst[size - 1] = 0;
        return dst;
    }
    // With size 5, appending 'cdef' to 'ab' stops at length 4 and leaves 'abcd' plus the
    // terminator.
    for (; length < size - 1 && *src; ++length, ++src) dst[length] = *src;
    dst[length] = 0;
    return dst;
}

// Splitting 'key=value' at the "=" leaves 'key' in place and returns 'value'. position must lie
// before the string's terminator, or the result points past the text.
char16_t* StrSplitAt(char16_t* position) {
    if (!position) return nullptr;
    *position = 0;
    return position + 1;
}

char16_t* StrUpper(char16_t* text) {
    if (!text) return text;
    for (char16_t* p = text; *p; ++p)
        if (*p >= u'a' && *p <= u'z') *p = char16_t(*p - u'a' + u'A');
    return text;
}

char16_t* StrLower(char16_t* text) {
    if (!text) return text;
    for (char16_t* p = text; *p; ++p)
        if (*p >= u'A' && *p <= u'Z') *p = char16_t(*p - u'A' + u'a');
    return text;
}

int StrIsSpace(char16_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    // No white space lies between 0x21 and 0x84, so ordinary ASCII text skips the switch.
    if (c < 0x85) return 0;
    switch (c) {
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return 1;
        default:
            return (c >= 0x2000 && c <= 0x200A) ? 1 : 0;
    }
}

char16_t* StrTrimLeft(char16_t* text) {
    if (!text) return text;
    int skip = 0;
    while (text[skip] && StrIsSpace(text[skip])) ++skip;
    if (skip > 0) {
        int i = 0;
        // The loop tests each unit after moving it, so the terminator moves too: for two spaces
        // and 'ab', three units shift left by 2.
        do {
            text[i] = text[i + skip];
        } while (text[i++]);
    }
    return text;
}

char16_t* StrTrimRight(char16_t* text) {
    if (!text) return text;
    int end = StrLength(text);
    while (end > 0 && StrIsSpace(text[end - 1])) --end;
    // Written even when nothing was trimmed, so text must be writable.
    text[end] = 0;
    return text;
}

char16_t* StrTrimSpace(char16_t* text) {
    if (StrIsEmpty(text)) return text;
    // Text of white space alone is already empty after this call, which leaves StrTrimRight
    // nothing to scan.
    StrTrimLeft(text);
    return StrTrimRight(text);
}
