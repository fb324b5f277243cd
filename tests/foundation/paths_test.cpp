/*
 * Drives the path helpers with tables of inputs and expected results, then with small buffers to
 * see where a text is cut. Functions that take a path, a destination and a size share RunTable;
 * the others loop over a table of their own. Destinations in the tables start out as "garbage", so
 * a function that writes nothing fails. Paths are handled as text alone: no test here creates or
 * opens a file.
 */
#include "foundation/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/strings.h"
#include "support/test_files.h"

namespace {

// Failure messages print paths through this, so a null table entry never reaches Narrow.
std::string Show(const char16_t* text) { return text ? Narrow(text) : std::string("(null)"); }

// One path in, one text out.
struct PathCase {
    const char16_t* path;
    const char16_t* expected;
};

using PathFunction = char16_t* (*)(const char16_t*, char16_t*, int);

// Each row checks two things: the function returns dst itself, and dst holds the expected text.
void RunTable(PathFunction function, const PathCase* begin, const PathCase* end) {
    for (const PathCase* c = begin; c != end; ++c) {
        char16_t dst[kMaxPath] = u"garbage";
        EXPECT_EQ(function(c->path, dst, kMaxPath), dst);
        EXPECT_EQ(std::u16string(dst), c->expected) << Show(c->path);
    }
}

// The last dot counts, and only within the last component: "a.b.c" gives 3, while the dot in
// "dir.d\file" stands before the separator. Four characters after the dot still make an extension,
// five do not, so "report.html" gives 6 and "data.xhtml" gives -1.
TEST(PathExtensionDot, Table) {
    const struct {
        const char16_t* path;
        int dotIndex;  // -1 for none
    } cases[] = {
        {u"report.html", 6}, {u"Quillmend.ini", 9}, {u"a.b.c", 3},   {u"data.xhtml", -1},
        {u"dir.d\\file", -1}, {u".out", 0},         {u"TMP", -1},    {u"a\\b.", 3},
        {u"", -1},           {nullptr, -1},        {u"x\\.cat", 2},
    };
    for (const auto& c : cases) {
        const char16_t* dot = PathExtensionDot(c.path);
        // The offset is taken only when a dot was found, so a null path is never subtracted.
        EXPECT_EQ(dot ? static_cast<int>(dot - c.path) : -1, c.dotIndex) << Show(c.path);
    }
}

// The result is what precedes the last backslash, so "C:\file.pat" gives "C:". A bare file name
// gives ".\", but empty and null paths give empty text.
TEST(PathGetDirectory, Table) {
    const PathCase cases[] = {
        {u"file.pat", u".\\"}, {u"C:\\file.pat", u"C:"}, {u"C:\\a\\b.txt", u"C:\\a"},
        {u"\\b.txt", u""},     {u"", u""},               {nullptr, u""},
        {u"a\\b\\", u"a\\b"},
    };
    RunTable(PathGetDirectory, std::begin(cases), std::end(cases));
}

// The text comes without its dot. "a\b." has a dot but nothing after it, so it gives the same
// empty text as a name with no extension.
TEST(PathGetExt, Table) {
    const PathCase cases[] = {
        {u"C:\\dir.old\\name", u""}, {u"x.jpeg", u"jpeg"}, {u"x.xhtml", u""}, {u"report.html", u"html"},
        {u"a.b.c", u"c"},           {u"a\\b.", u""},      {u"", u""},        {nullptr, u""},
    };
    RunTable(PathGetExt, std::begin(cases), std::end(cases));
}

// The title is the file name less its extension. "C:\dir.old\name" is not stripped because its dot
// belongs to the directory, nor is "x.xhtml", whose ending is too long to count.
TEST(PathGetFileNameStripTitle, Table) {
    const PathCase names[] = {{u"C:\\a\\b.txt", u"b.txt"}, {u"b.txt", u"b.txt"}, {u"a\\", u""}, {nullptr, u""}};
    RunTable(PathGetFileName, std::begin(names), std::end(names));
    const PathCase stripped[] = {
        {u"C:\\a\\b.txt", u"C:\\a\\b"}, {u"C:\\dir.old\\name", u"C:\\dir.old\\name"}, {u"x.xhtml", u"x.xhtml"}, {u"", u""}};
    RunTable(PathStripExt, std::begin(stripped), std::end(stripped));
    const PathCase titles[] = {{u"C:\\a\\b.txt", u"b"}, {u"dir.d\\file", u"file"}, {u"a.b.c", u"a.b"}, {u"", u""}};
    RunTable(PathGetTitle, std::begin(titles), std::end(titles));
}

// The new extension may come with or without its dot. Empty and null differ: "" leaves the dot, as
// in "a\b.", while null takes the whole extension off. An empty path stays empty.
TEST(PathReplaceExt, Table) {
    const struct {
        const char16_t* path;
        const char16_t* ext;
        const char16_t* expected;
    } cases[] = {
        {u"a\\b.cat", u"TMP", u"a\\b.TMP"}, {u"a\\b.cat", u".out", u"a\\b.out"}, {u"a\\b.cat", u"", u"a\\b."},
        {u"a\\b.cat", nullptr, u"a\\b"},    {u"a\\b", u"pat", u"a\\b.pat"},      {u"", u"TMP", u""},
    };
    for (const auto& c : cases) {
        char16_t dst[kMaxPath] = u"garbage";
        PathReplaceExt(c.path, c.ext, dst, kMaxPath);
        EXPECT_EQ(std::u16string(dst), c.expected) << Show(c.path) << " + " << Show(c.ext);
    }
}

struct ResolveCase {
    // An empty base is not a null one: empty turns a bare name into ".\name", null leaves the path
    // as it is.
    const char16_t* base;
    const char16_t* path;
    const char16_t* expected;
};

// Each leading "..\" takes one component off the base: "C:\a" shrinks to "C:", then to nothing,
// and a third one is simply dropped, leaving "z". A ".." further inside the path is kept as text.
// A path with a drive ignores the base; one that starts with a backslash loses both the base and
// that backslash.
TEST(PathResolve, Table) {
    const ResolveCase cases[] = {
        {u"C:\\Game\\Data", u"..\\Maps\\a.cat", u"C:\\Game\\Maps\\a.cat"},
        {u"C:\\Game\\Data", u".\\x\\..\\y", u"C:\\Game\\Data\\x\\..\\y"},
        {u"C:\\a", u"..\\..\\..\\z", u"z"},
        {u"C:\\a", u"\\y\\z", u"y\\z"},
        {u"C:\\a", u"D:x\\y", u"D:x\\y"},
        {u".\\", u"..\\x", u"..\\x"},
        {u"", u"Quillmend.ini", u".\\Quillmend.ini"},
        {nullptr, u"a\\b", u"a\\b"},
        {u"C:\\Data", u"Quillmend.ini", u"C:\\Data\\Quillmend.ini"},
        {u"C:\\Data\\", u"x.ini", u"C:\\Data\\x.ini"},
        {u"C:\\a\\b\\", u"..\\c", u"C:\\a\\c"},
        {u"C:\\a\\b", u"..\\\\c", u"c"},  // an empty component drops the base
        {u"C:\\a", u"", u""},
    };
    for (const auto& c : cases) {
        char16_t dst[kMaxPath] = u"garbage";
        EXPECT_EQ(PathResolve(c.base, c.path, dst, kMaxPath), dst);
        EXPECT_EQ(std::u16string(dst), c.expected) << Show(c.base) << " | " << Show(c.path);
    }
}

// The result, 18 units, is longer than the 13 of the path it is built from, so the base must not
// overwrite path text that is still to be read.
TEST(PathResolve, PathMayShareTheDestination) {
    char16_t buffer[kMaxPath] = u"..\\Maps\\a.cat";
    PathResolve(u"C:\\Game\\Data", buffer, buffer, kMaxPath);
    EXPECT_EQ(std::u16string(buffer), u"C:\\Game\\Maps\\a.cat");
}

// The extension is added only to a path that has none: ".ini" is kept although "INI" was passed. A
// null extension adds nothing, and an empty path stays empty.
TEST(PathResolveWithExt, Table) {
    const struct {
        const char16_t* base;
        const char16_t* path;
        const char16_t* ext;
        const char16_t* expected;
    } cases[] = {
        {u"", u"Quillmend", u"INI", u".\\Quillmend.INI"},
        {u"", u".\\Quillmend.ini", u"INI", u".\\Quillmend.ini"},
        {u"C:\\a", u"x", nullptr, u"C:\\a\\x"},
        {u"C:\\a", u"x", u".out", u"C:\\a\\x.out"},
        {u"C:\\a", u"", u"INI", u""},
    };
    for (const auto& c : cases) {
        char16_t dst[kMaxPath] = u"garbage";
        PathResolveWithExt(c.base, c.path, c.ext, dst, kMaxPath);
        EXPECT_EQ(std::u16string(dst), c.expected) << Show(c.base) << " | " << Show(c.path);
    }
}

// The name comes before the directory here, the reverse of JoinPath. One backslash joins them
// whether the directory ends with it, the name begins with it or neither has it; an empty or null
// part brings none.
TEST(PathJoin, Table) {
    const struct {
        const char16_t* name;
        const char16_t* dir;
        const char16_t* expected;
    } cases[] = {
        {u"\\b", u"C:\\a", u"C:\\a\\b"}, {u"b", u"", u"b"},          {u"b", u"C:\\a", u"C:\\a\\b"},
        {u"b", u"C:\\a\\", u"C:\\a\\b"}, {u"", u"C:\\a", u"C:\\a"}, {u"Saved Games", nullptr, u"Saved Games"},
    };
    for (const auto& c : cases) {
        char16_t dst[kMaxPath] = u"garbage";
        PathJoin(c.name, c.dir, dst, kMaxPath);
        EXPECT_EQ(std::u16string(dst), c.expected) << Show(c.name) << " in " << Show(c.dir);
    }
}

// The form for paths of any length: one "\" between, none added after one.
TEST(JoinPath, StringsOfAnyLength) {
    const struct {
        const char16_t* dir;
        const char16_t* name;
        const char16_t* expected;
    } cases[] = {
        {u"C:\\a", u"b", u"C:\\a\\b"}, {u"C:\\a\\", u"b", u"C:\\a\\b"}, {u"", u"b", u"b"},
        {u".\\", u"b", u"b"},          {u"C:\\a", u"", u"C:\\a"},        {u"a", u"*", u"a\\*"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinPath(c.dir, c.name), c.expected) << Show(c.dir) << " + " << Show(c.name);
    // Nothing is cut: the result has all 302 units.
    const std::u16string deep(300, u'd');
    EXPECT_EQ(JoinPath(deep, u"x"), deep + u"\\x");
}

// The size counts the terminator. With 6, "ab" and the backslash leave room for two more units,
// hence "ab\cd"; with 7, "abcd" takes a dot and one letter.
TEST(PathAppend, ComponentAndExtensionAreCutToSize) {
    char16_t dst[8] = u"ab";
    PathAppendComponent(dst, 6, u"cdefg");
    EXPECT_EQ(std::u16string(dst), u"ab\\cd");
    PathAppendComponent(dst, 6, u"x");  // full: unchanged
    EXPECT_EQ(std::u16string(dst), u"ab\\cd");

    char16_t name[8] = u"abcd";
    PathAppendExt(name, 7, u"TMP");
    EXPECT_EQ(std::u16string(name), u"abcd.T");
    char16_t other[8] = u"ab";
    PathAppendExt(other, 8, u".out");
    EXPECT_EQ(std::u16string(other), u"ab.out");
}

TEST(PathJoin, CutToSize) {
    char16_t dst[6];
    PathJoin(u"name", u"ab", dst, 6);
    EXPECT_EQ(std::u16string(dst), u"ab\\na");
    // A directory is cut by the same rule: size 4 leaves "abc".
    PathGetDirectory(u"abcdef\\x", dst, 4);
    EXPECT_EQ(std::u16string(dst), u"abc");
}

TEST(PathUseBackslashes, Table) {
    const PathCase cases[] = {
        {u"/srv/game/update.pat", u"\\srv\\game\\update.pat"}, {u"C:/a\\b", u"C:\\a\\b"},
        {u"plain", u"plain"}, {u"", u""}, {nullptr, u""},
    };
    // The name is overloaded; the PathFunction parameter of RunTable picks the buffer form.
    RunTable(PathUseBackslashes, std::begin(cases), std::end(cases));
}

// The form for command-line arguments and dialog paths: the same rule, and no length limit.
TEST(PathUseBackslashes, StringsOfAnyLength) {
    const PathCase cases[] = {
        {u"/home/x/update.pat", u"\\home\\x\\update.pat"}, {u"game/maps\\a.cat", u"game\\maps\\a.cat"},
        {u"plain", u"plain"}, {u"", u""},
    };
    for (const PathCase& c : cases) EXPECT_EQ(PathUseBackslashes(std::u16string(c.path)), c.expected) << Show(c.path);
    std::u16string longPath;
    for (int i = 0; i < 100; ++i) longPath += u"dir/";
    const std::u16string converted = PathUseBackslashes(longPath);
    // Each slash is replaced by one backslash, so the 400 units stay 400.
    ASSERT_EQ(converted.size(), longPath.size());
    EXPECT_EQ(converted.find(u'/'), std::u16string::npos);
    EXPECT_EQ(converted.substr(0, 8), u"dir\\dir\\");
}

// A drive letter is enough, with or without a backslash after it: "C:x.pat" counts as absolute. So
// does a path that begins with a backslash.
TEST(PathIsAbsolute, Table) {
    const struct {
        const char16_t* path;
        int absolute;
    } cases[] = {
        {u"\\srv\\x.pat", 1}, {u"\\\\server\\share", 1}, {u"C:\\x.pat", 1}, {u"C:x.pat", 1},
        {u"x.pat", 0},         {u"sub\\x.pat", 0},          {u"..\\x", 0},      {u"", 0}, {nullptr, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PathIsAbsolute(c.path), c.absolute) << Show(c.path);
}

}  // namespace
