/*
 * Decides whether a stored name may become a path below an extraction folder, and gives the first
 * reason found against it. Checks on the whole name run first, then the name is cut at either
 * separator and the pieces are tested in turn. reason is left untouched when the name passes.
 */
#include "catalog/safe_names.h"

#include "foundation/windows_names.h"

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
        // This also bars a zero unit, at which the c_str() calls below would cut a component
        // short.
        if (c < 0x20) {
            reason = u"name with a control character";
            return 0;
        }
    }
    size_t start = 0;
    for (;;) {
        // A trailing separator, as in "sub/", leaves start at name.size(), so the last component
        // is empty and the name is refused.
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
        if (EndsInDotOrSpace(component.c_str())) {
            reason = u"name ending in a dot or a space, which Windows drops";
            return 0;
        }
        if (IsWindowsDeviceName(component.c_str())) {
            reason = u"Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)";
            return 0;
        }
        if (end == name.size()) break;
        start = end + 1;
    }
    return 1;
}
