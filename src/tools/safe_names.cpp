#include "tools/safe_names.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// ".." and the spellings Windows trims to it ("...", ". .", ".. ").
bool IsParentLike(const std::u16string& component) {
    int dots = 0;
    for (char16_t c : component) {
        if (c == u'.') ++dots;
        else if (c != u' ') return false;
    }
    return dots >= 2;
}

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Windows opens a device for these names whatever extension follows and whatever folder they
// stand in ("NUL.TXT", "sub\aux", "Com1 .log"): the part before the first dot, trailing spaces
// dropped, compared without ASCII case.
bool IsDeviceName(const std::u16string& component) {
    std::u16string base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (char16_t& c : base) c = UpperAscii(c);
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
        if (base == device) return true;
    if (base.size() != 4 || (base.compare(0, 3, u"COM") != 0 && base.compare(0, 3, u"LPT") != 0)) return false;
    const char16_t digit = base[3];
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}

// Windows drops trailing dots and spaces from a name, so "trail." and "trail " are "trail".
// "." alone is the folder itself.
bool EndsInDotOrSpace(const std::u16string& component) {
    return component != u"." && (component.back() == u'.' || component.back() == u' ');
}

}  // namespace

int IsSafeStoredName(const std::u16string& name, std::u16string& reason) {
    if (name.empty()) {
        reason = u"empty name";
        return 0;
    }
    if (IsSeparator(name[0])) {
        reason = u"absolute name";
        return 0;
    }
    for (char16_t c : name) {
        if (c == u':') {
            reason = u"name with a drive or a ':'";
            return 0;
        }
        if (c < 0x20) {
            reason = u"name with a control character";
            return 0;
        }
    }
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::u16string component = name.substr(start, end - start);
        if (component.empty()) {
            reason = u"name with an empty component";
            return 0;
        }
        if (IsParentLike(component)) {
            reason = u"name that climbs out of the folder (\"..\")";
            return 0;
        }
        if (EndsInDotOrSpace(component)) {
            reason = u"name ending in a dot or a space, which Windows drops";
            return 0;
        }
        if (IsDeviceName(component)) {
            reason = u"Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)";
            return 0;
        }
        if (end == name.size()) break;
        start = end + 1;
    }
    return 1;
}
