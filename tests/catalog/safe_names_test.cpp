/*
 * Checks which stored names may be used as paths inside a folder. IsSafeStoredName returns 1 or 0
 * and gives its reason through the second argument. The refusal tests compare that text exactly,
 * so they also fix which rule answers when a name breaks more than one.
 */
#include "catalog/safe_names.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

TEST(SafeNamesTest, AcceptsOrdinaryRelativeNames) {
    // Near misses of the refused forms: dots that are just part of a longer component, COM10 with
    // two digits, LPT with none, and a device name used as an extension.
    for (const std::u16string name : {u"A.TXT", u"maps\\level1.map", u"a/b/c", u"..hidden", u"x..y\\z", u".\\a",
                                      u"NULL.TXT", u"CONSOLE", u"COM10", u"LPT", u"XNUL", u"a.NUL", u"COMX.TXT"}) {
        std::u16string reason;
        EXPECT_EQ(1, IsSafeStoredName(name, reason)) << Narrow(name) << ": " << Narrow(reason);
    }
}

// These two texts must match the function's wording letter for letter.
constexpr const char16_t* kDevice = u"Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9)";
constexpr const char16_t* kTrailing = u"name ending in a dot or a space, which Windows drops";

TEST(SafeNamesTest, RefusesNamesThatLeaveTheFolder) {
    // Both separators count. Dots followed by more dots or a space, as in "...\evil" and "..
    // \evil", are reported as climbing and not as a trailing dot or space. The literal with 0x1F
    // is split because the b after it would be read as another hex digit.
    const struct {
        std::u16string name;
        std::u16string reason;
    } cases[] = {
        {u"", u"empty name"},
        {u"\\etc\\passwd", u"absolute name"},
        {u"/etc/passwd", u"absolute name"},
        {u"C:\\evil.txt", u"name with a drive or a ':'"},
        {u"C:evil.txt", u"name with a drive or a ':'"},
        {u"a.txt:stream", u"name with a drive or a ':'"},
        {u"..\\evil.txt", u"name that climbs out of the folder (\"..\")"},
        {u"a\\..\\..\\evil.txt", u"name that climbs out of the folder (\"..\")"},
        {u"a/../../evil", u"name that climbs out of the folder (\"..\")"},
        {u"...\\evil", u"name that climbs out of the folder (\"..\")"},
        {u".. \\evil", u"name that climbs out of the folder (\"..\")"},
        {u"..", u"name that climbs out of the folder (\"..\")"},
        {u"a\\\\b", u"name with an empty component"},
        {u"a\\", u"name with an empty component"},
        {u"a\nb", u"name with a control character"},
        {u"a\x1F" u"b", u"name with a control character"},  // the last of them
    };
    for (const auto& c : cases) {
        std::u16string reason;
        EXPECT_EQ(0, IsSafeStoredName(c.name, reason)) << Narrow(c.name);
        EXPECT_EQ(c.reason, reason) << Narrow(c.name);
    }
}

// Names that Windows turns into a device or into another name.
TEST(SafeNamesTest, RefusesNamesThatWindowsChanges) {
    // The device check covers each component and the part before its first dot, without trailing
    // spaces: "NUL .txt" and "a/b/prn.dat.bak" are both caught. A superscript one counts as a
    // digit, so LPT followed by U+00B9 is a device as well.
    const struct {
        std::u16string name;
        std::u16string reason;
    } cases[] = {
        {u"NUL", kDevice},
        {u"nul.txt", kDevice},
        {u"NUL .txt", kDevice},
        {u"sub\\Aux", kDevice},
        {u"a/b/prn.dat.bak", kDevice},
        {u"COM1.TXT", kDevice},
        {u"com9", kDevice},
        {u"COM0", kDevice},
        {u"LPT1.log", kDevice},
        {u"LPT\u00B9", kDevice},
        {u"CONIN$", kDevice},
        {u"CON\\x", kDevice},
        {u"trail.", kTrailing},
        {u"trail ", kTrailing},
        {u"sub.\\x", kTrailing},
        {u"a\\b. .", kTrailing},
    };
    for (const auto& c : cases) {
        std::u16string reason;
        // The name is printed on failure, since the loop alone would not tell which case went
        // wrong.
        EXPECT_EQ(0, IsSafeStoredName(c.name, reason)) << Narrow(c.name);
        EXPECT_EQ(c.reason, reason) << Narrow(c.name);
    }
}

}  // namespace
