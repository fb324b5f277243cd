/*
 * Two stateless checks on a single path component, both answering 0 for null.
 */
#include "foundation/windows_names.h"

#include <string>

namespace {

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

int IsWindowsDeviceName(const char16_t* component) {
    if (!component) return 0;
    std::u16string base;
    // "Com1 .log" is collected as "COM1 ", and the loop below trims that to "COM1".
    for (const char16_t* p = component; *p && *p != u'.'; ++p) base += UpperAscii(*p);
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
        if (base == device) return 1;
    // Past this line base has exactly four units, so base[3] exists; "COM10" has five and is no
    // device.
    if (base.size() != 4 || (base.compare(0, 3, u"COM") != 0 && base.compare(0, 3, u"LPT") != 0)) return 0;
    const char16_t digit = base[3];
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}

int EndsInDotOrSpace(const char16_t* component) {
    if (!component || !*component || (component[0] == u'.' && !component[1])) return 0;
    const char16_t* last = component;
    while (last[1]) ++last;
    return *last == u'.' || *last == u' ';
}
