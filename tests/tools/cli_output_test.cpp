#include "tools/cli_output.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_files.h"

namespace {

TEST(ShownPathTest, DerivedPathsKeepTheUsersSpelling) {
    const std::u16string native(1, PlatUserPathSeparator());
    const struct {
        const char16_t* argument;
        std::u16string core;
        std::u16string shown;
    } cases[] = {
        {u"/tmp/x/big", u"\\tmp\\x\\big\\sub\\HUGE.BIN", u"/tmp/x/big/sub/HUGE.BIN"},
        {u"C:\\Game\\src", u"C:\\Game\\src\\sub\\A.TXT", u"C:\\Game\\src\\sub\\A.TXT"},
        {u"out/update.pat", u"out\\update.out", u"out/update.out"},
        {u"p.pat", u"p.out", u"p.out"},
        {u".", u".\\MAPS\\L.MAP", u"." + native + u"MAPS" + native + u"L.MAP"},
        {u"a/b\\c", u"a\\b\\c\\d", u"a/b\\c" + native + u"d"},  // both separators: the system's for the rest
        {u"dir", u"other\\x", u"other" + native + u"x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownPath(MakeCliPath(c.argument), c.core), c.shown) << Narrow(c.core);
}

}  // namespace
