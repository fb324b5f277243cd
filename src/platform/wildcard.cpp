// Windows wildcard matching, shared by both halves so that listings agree.
#include "platform/platform.h"

namespace {

char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool Match(const char16_t* p, const char16_t* n) {
    // Iterative glob match with one backtrack point for the last "*".
    const char16_t* starP = nullptr;
    const char16_t* starN = nullptr;
    while (*n) {
        if (*p == u'*') {
            starP = ++p;
            starN = n;
        } else if (*p == u'?' || (*p && Fold(*p) == Fold(*n))) {
            ++p;
            ++n;
        } else if (starP) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing "*" and, as on Windows, a trailing ".*" or "." match the end of a name.
    while (*p == u'*' || (*p == u'.' && (p[1] == 0 || p[1] == u'*'))) ++p;
    return *p == 0;
}

}  // namespace

int PlatWildcardMatch(const char16_t* pattern, const char16_t* name) {
    if (!pattern || !name) return 0;
    return Match(pattern, name) ? 1 : 0;
}
