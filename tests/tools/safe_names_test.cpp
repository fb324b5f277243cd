/*
 * Runs IsSafeStoredName over tables of names, some to be accepted and some refused. It returns 1
 * or 0 and, on refusal, sets a reason whose exact wording is checked too, so a name refused on the
 * wrong ground also fails.
 */
#include "tools/safe_names.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace {

TEST(SafeNamesTest, AcceptsOrdinaryRelativeNames) {
    // Two dots count only as a whole component, so "..hidden" and "x..y" pass, as does a single
    // dot. Both slashes are accepted as separators.
    for (const std::u16string name : {u"A.TXT", u"maps\\level1.map", u"a/b/c", u"..hidden", u"x..y\\z", u".\\a"}) {
        std::u16string reason;
        EXPECT_EQ(1, IsSafeStoredName(name, reason)) << Narrow(name) << ": " << Narrow(reason);
    }
}

TEST(SafeNamesTest, RefusesNamesThatLeaveTheFolder) {
    // Components of three dots, or of two dots and a space, are refused just like "..", and a
    // trailing separator counts as an empty component.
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
    };
    for (const auto& c : cases) {
        std::u16string reason;
        EXPECT_EQ(0, IsSafeStoredName(c.name, reason)) << Narrow(c.name);
        EXPECT_EQ(c.reason, reason) << Narrow(c.name);
    }
}

}  // namespace
