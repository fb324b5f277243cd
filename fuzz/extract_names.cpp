// Fuzz target: the name checks of extract. Any stored name (UTF-16 units from the input) that
// the check accepts, joined to the extraction folder as extract joins it, must name a place
// inside that folder, read as Windows reads a path: "\" and "/" separate, "." stays, ".."
// climbs, trailing dots and spaces of a component are dropped, ":" names a drive or a stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalog/safe_names.h"
#include "foundation/paths.h"
#include "foundation/utf16le.h"

namespace {

// The component as Windows opens it: trailing dots and spaces dropped.
std::u16string AsWindowsOpens(std::u16string component) {
    while (!component.empty() && (component.back() == u'.' || component.back() == u' ')) component.pop_back();
    return component;
}

// How many folders below base the path's end lies, walking its components; -1 when any step
// leaves base or the path does not start with base.
int DepthBelow(const std::u16string& base, const std::u16string& path) {
    if (path.compare(0, base.size(), base) != 0 || path.size() <= base.size() || path[base.size()] != u'\\') return -1;
    int depth = 0;
    size_t start = base.size() + 1;
    for (;;) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = path.size();
        const std::u16string raw = path.substr(start, end - start);
        if (raw.find(u':') != std::u16string::npos) return -1;
        const std::u16string component = raw == u"." || raw == u".." ? raw : AsWindowsOpens(raw);
        if (component == u"..") {
            if (--depth < 0) return -1;
        } else if (!component.empty() && component != u".") {
            ++depth;
        }
        if (end == path.size()) return depth;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    const std::u16string name = DecodeUtf16Le(data, size, Utf16LeZero::kIsText);
    std::u16string reason;
    if (!IsSafeStoredName(name, reason)) {
        if (reason.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const std::u16string base = u"C:\\out\\here";
    const std::u16string target = JoinPath(base, PathUseBackslashes(name));
    // An accepted name never lands outside the folder.
    if (DepthBelow(base, target) < 0) std::abort();
    return 0;
}
