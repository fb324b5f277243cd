/*
 * Splits, joins and resolves paths by finding the last "\" and the extension dot, then copying
 * bounded pieces into the caller's buffer. PathExtensionDot settles what counts as an extension
 * for the helpers that read, strip, replace or add one. PathResolve builds its result in dst,
 * starting from the base, and leaves the final join to PathAppendComponent; PathResolveWithExt
 * then adds a default extension to that result.
 */
#include "foundation/paths.h"

#include "foundation/strings.h"

namespace {

// Every "/" in [begin, end) becomes "\".
void TurnSlashes(char16_t* begin, char16_t* end) {
    for (char16_t* p = begin; p != end; ++p)
        if (*p == u'/') *p = u'\\';
}

// The last "\" of path, or null.
const char16_t* LastSeparator(const char16_t* path) {
    const char16_t* last = nullptr;
    for (const char16_t* p = path; p && *p; ++p)
        if (*p == u'\\') last = p;
    return last;
}

bool HasChar(const char16_t* text, char16_t c) {
    for (const char16_t* p = text; p && *p; ++p)
        if (*p == c) return true;
    return false;
}

// Copies the first count units of src into dst of size units, cut and terminated. A forward
// copy, so dst may be src itself.
char16_t* CopyPrefix(char16_t* dst, const char16_t* src, int count, int size) {
    if (!dst || size <= 0) return dst;
    int i = 0;
    // Stops at the first of three limits: count, the room left beside the terminator, or the end
    // of src.
    for (; i < count && i < size - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

// Appends at most room units of text at dst[length] and terminates; returns the new length.
int AppendBounded(char16_t* dst, int length, const char16_t* text, int room) {
    // The caller's room already leaves out the terminator, so the write after the loop stays
    // inside the buffer.
    for (; room > 0 && text && *text; --room, ++text) dst[length++] = *text;
    dst[length] = 0;
    return length;
}

}  // namespace

const char16_t* PathExtensionDot(const char16_t* path) {
    if (StrIsEmpty(path)) return nullptr;
    const int length = StrLength(path);
    const char16_t* separator = LastSeparator(path);
    const int componentStart = separator ? static_cast<int>(separator - path) : 0;
    // 'report.html' has 11 units, so the scan covers indexes 10 down to 6 and finds the dot at 6.
    // 'data.xhtml' has 10, so it ends at 5 and misses the dot at 4.
    int from = length - 5;
    // Keeps the scan out of the directory part and, for short paths, from running below index 0:
    // 'a.b' would otherwise start at -2.
    if (from < componentStart) from = componentStart;
    // Scanning backwards makes the last dot win when several lie in range.
    for (int i = length - 1; i >= from; --i)
        if (path[i] == u'.') return path + i;
    return nullptr;
}

char16_t* PathGetDirectory(const char16_t* path, char16_t* dst, int size) {
    if (StrIsEmpty(path)) return StrCopy(dst, nullptr, size);
    const char16_t* separator = LastSeparator(path);
    if (!separator) return StrCopy(dst, u".\\", size);
    return CopyPrefix(dst, path, static_cast<int>(separator - path), size);
}

char16_t* PathGetFileName(const char16_t* path, char16_t* dst, int size) {
    if (StrIsEmpty(path)) return StrCopy(dst, nullptr, size);
    const char16_t* separator = LastSeparator(path);
    return StrCopy(dst, separator ? separator + 1 : path, size);
}

char16_t* PathGetExt(const char16_t* path, char16_t* dst, int size) {
    const char16_t* dot = PathExtensionDot(path);
    // Without a dot StrCopy gets null, which empties dst.
    return StrCopy(dst, dot ? dot + 1 : nullptr, size);
}

char16_t* PathStripExt(const char16_t* path, char16_t* dst, int size) {
    if (StrIsEmpty(path)) return StrCopy(dst, nullptr, size);
    const char16_t* dot = PathExtensionDot(path);
    return CopyPrefix(dst, path, dot ? static_cast<int>(dot - path) : StrLength(path), size);
}

char16_t* PathGetTitle(const char16_t* path, char16_t* dst, int size) {
    if (StrIsEmpty(path)) return StrCopy(dst, nullptr, size);
    const char16_t* separator = LastSeparator(path);
    const char16_t* name = separator ? separator + 1 : path;
    // The dot is looked up in name, so dot - name is the title's length: 'C:\a\b.txt' has the name
    // 'b.txt' with its dot at 1, giving 'b'.
    const char16_t* dot = PathExtensionDot(name);
    return CopyPrefix(dst, name, dot ? static_cast<int>(dot - name) : StrLength(name), size);
}

char16_t* PathReplaceExt(const char16_t* path, const char16_t* ext, char16_t* dst, int size) {
    if (StrIsEmpty(path)) return StrCopy(dst, nullptr, size);
    PathStripExt(path, dst, size);
    // dst now ends before the old dot, so PathAppendExt supplies the new one when ext does not
    // bring its own. ext must not point into dst, which has already been rewritten.
    if (ext) PathAppendExt(dst, size, ext);
    return dst;
}

char16_t* PathAppendComponent(char16_t* dst, int size, const char16_t* component) {
    if (!dst || size <= 0) return dst;
    int length = StrLength(dst);
    // One unit is kept for the terminator. With size 8 and 'C:\a' in dst, room is 3; the separator
    // takes one and leaves two units for component. A full buffer is returned unchanged.
    int room = size - length - 1;
    if (room <= 0) return dst;
    if (length > 0 && dst[length - 1] != u'\\') {
        dst[length++] = u'\\';
        dst[length] = 0;
        --room;
    }
    if (room > 0) AppendBounded(dst, length, component, room);
    dst[size - 1] = 0;
    return dst;
}

char16_t* PathAppendExt(char16_t* dst, int size, const char16_t* ext) {
    if (!dst || size <= 0) return dst;
    int length = StrLength(dst);
    int room = size - length - 1;
    if (room <= 0) return dst;
    // An empty ext has no dot either, so it still adds a lone ".".
    if (!PathExtensionDot(ext)) {
        dst[length++] = u'.';
        dst[length] = 0;
        --room;
    }
    if (room > 0) AppendBounded(dst, length, ext, room);
    dst[size - 1] = 0;
    return dst;
}

char16_t* PathJoin(const char16_t* name, const char16_t* dir, char16_t* dst, int size) {
    if (!dst || size <= 0) return dst;
    // dst is overwritten with dir before name is read, so name must not point into dst.
    StrCopy(dst, dir, size);
    if (StrIsEmpty(name)) return dst;
    int length = StrLength(dst);
    int room = size - length - 1;
    if (room <= 0) return dst;
    // A name that starts with "\" brings its own separator, unlike in PathAppendComponent, where
    // only the end of dst is tested.
    if (length > 0 && dst[length - 1] != u'\\' && name[0] != u'\\') {
        dst[length++] = u'\\';
        dst[length] = 0;
        --room;
    }
    if (room > 0) AppendBounded(dst, length, name, room);
    dst[size - 1] = 0;
    return dst;
}

char16_t* PathResolve(const char16_t* base, const char16_t* path, char16_t* dst, int size) {
    // Without room the ".." and "\" steps below would still write a terminator into dst.
    if (!dst || size <= 0) return dst;
    if (StrIsEmpty(path)) return StrCopy(dst, nullptr, size);

    // The working copy of path; taken first so that dst may be the path's own buffer.
    char16_t work[kMaxPath];
    StrCopy(work, path, kMaxPath);
    // The next step overwrites dst with the base, so a path that lives there must be read from the
    // copy.
    if (path == dst) path = work;

    bool baseIsCurrent;
    if (StrIsEmpty(base)) {
        StrCopy(dst, u".\\", size);
        baseIsCurrent = true;
    } else {
        baseIsCurrent = StrEquals(base, u".\\", 1) == 1;
        StrCopy(dst, base, size);
    }

    // This test comes before the one for a current-directory base: an empty base has put ".\" into
    // dst, and a plain file name must be appended to it rather than replace it.
    if (!HasChar(path, u'\\')) return PathAppendComponent(dst, size, path);
    // A path with a drive, or one taken from the current directory, replaces the base in dst and
    // keeps its dots unresolved.
    if (baseIsCurrent || HasChar(path, u':')) return StrCopy(dst, path, size);

    // Each leading ".." shortens dst and each "." is skipped; the first ordinary component ends
    // the walk, and everything from there on is appended in one piece. For base 'C:\Game\Data' and
    // path '..\Maps\a.cat', ".." leaves 'C:\Game', then 'Maps\a.cat' follows.
    char16_t* component = work;
    for (;;) {
        char16_t* separator = component;
        while (*separator && *separator != u'\\') ++separator;
        if (!*separator) return PathAppendComponent(dst, size, component);

        const int componentLength = static_cast<int>(separator - component);
        if (componentLength == 2 && StrEqualsN(component, u"..", 2, 0)) {
            int length = StrLength(dst);
            // A trailing "\" goes first; otherwise the search below would stop at it and remove no
            // component.
            if (length > 0 && dst[length - 1] == u'\\') dst[--length] = 0;
            while (length > 0 && dst[length - 1] != u'\\') --length;
            // Cuts at the "\" before the last component: for 'C:\Game\Data' length stops at 8 and
            // the terminator goes to index 7. A base without any "\" becomes empty.
            dst[length > 0 ? length - 1 : 0] = 0;
        } else if (componentLength == 1 && component[0] == u'.') {
            // The current directory: nothing to do.
        } else if (componentLength == 0) {
            StrClear(dst);
            return PathAppendComponent(dst, size, separator + 1);
        } else {
            return PathAppendComponent(dst, size, component);
        }
        component = separator + 1;
    }
}

char16_t* PathResolveWithExt(const char16_t* base, const char16_t* path, const char16_t* defaultExt,
                             char16_t* dst, int size) {
    if (!dst || size <= 0) return dst;
    if (StrIsEmpty(path)) return StrCopy(dst, nullptr, size);
    PathResolve(base, path, dst, size);
    // The test reads the resolved path, where the dot of a leading ".\" lies outside the last
    // component and so does not pass for an extension.
    if (defaultExt && !PathExtensionDot(dst)) PathAppendExt(dst, size, defaultExt);
    return dst;
}

int PathIsAbsolute(const char16_t* path) {
    if (StrIsEmpty(path)) return 0;
    return path[0] == u'\\' || HasChar(path, u':') ? 1 : 0;
}

char16_t* PathUseBackslashes(const char16_t* path, char16_t* dst, int size) {
    StrCopy(dst, path, size);
    // With size zero or less nothing was copied, so dst may have no terminator to measure. A null
    // dst has length 0 and gives an empty range.
    if (size > 0) TurnSlashes(dst, dst + StrLength(dst));
    return dst;
}

std::u16string PathUseBackslashes(std::u16string path) {
    // path is the function's own copy, so the caller's string stays as it was.
    TurnSlashes(path.data(), path.data() + path.size());
    return path;
}

std::u16string JoinPath(const std::u16string& dir, const std::u16string& name) {
    if (dir.empty() || dir == u".\\") return name;
    if (name.empty()) return dir;
    if (dir.back() == u'\\') return dir + name;
    return dir + u"\\" + name;
}
