// Applying to a catalog another user owns: the rebuilt catalog keeps the old one's owner, group
// and set-id bits where the run may give them (as root), and otherwise belongs to the run's user
// without set-id bits, which the log says. POSIX only; skipped where the suite is not root.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "create_support.h"
#include "patch/patch_apply.h"
#include "patch_bytes.h"
#include "platform/platform.h"
#include "support/other_user.h"
#include "support/test_files.h"

namespace {

std::u16string LogText(const Bytes& bytes) {
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

TEST(ApplyOwnerTest, TheRebuiltCatalogKeepsItsOwnerOrLosesItsSetIdBits) {
    OtherUser other;
    const std::string why = WhyNoOtherUser(&other);
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    FileManagerScope files;
    CatalogWriter source, destination;
    source.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    source.AddEntry(u"B.TXT", AsciiBytes("bravo"));
    destination.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    destination.AddEntry(u"B.TXT", AsciiBytes("bravo-new"));
    const Bytes newCatalog = WriteCatalog(destination, dir.Join(u"new.cat"));
    PatchBytes patch(newCatalog, u"DATA");
    patch.Unchanged(u"A.TXT").Changed(AsciiBytes("bravo-new"));
    ASSERT_TRUE(WriteBytes(u"update.pat", patch.bytes()));
    ASSERT_EQ(0, chmod(".", 0777));
    ASSERT_EQ(0, chmod("update.pat", 0644));

    const std::u16string warning =
        u"Warning! unable to keep the owner of .\\DATA.CAT: it now belongs to this user, without set-id bits!\r\n";
    struct Case {
        const char* what;
        bool catalogIsOthers;  // else root's
        bool appliedByOther;   // else by root
        bool ownerIsOthers;    // afterwards
        mode_t modeAfter;
        std::u16string logged;  // between "Patching" and "Patch Successful!"
    };
    const Case cases[] = {
        {"root applies to another's catalog", true, false, true, 04755, u""},
        {"another applies to root's catalog", false, true, true, 0755, warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(1, source.Write(u"DATA.CAT"));
        ASSERT_EQ(0, chown("DATA.CAT", c.catalogIsOthers ? other.uid : 0, c.catalogIsOthers ? other.gid : 0));
        ASSERT_EQ(0, chmod("DATA.CAT", 04755));
        PlatDeleteFile(u"log.txt");
        const auto apply = [] { return ApplyPatchFile(u"update.pat", u"log.txt"); };
        ASSERT_EQ(1, c.appliedByOther ? RunAsOtherUser(other, apply) : apply());
        EXPECT_EQ(newCatalog, ReadBytes(u"DATA.CAT"));
        struct stat st;
        ASSERT_EQ(0, stat("DATA.CAT", &st));
        EXPECT_EQ(c.ownerIsOthers ? other.uid : 0u, st.st_uid);
        EXPECT_EQ(c.modeAfter, st.st_mode & 07777);
        EXPECT_EQ(u"Applying patch update.pat\r\nPatching DATA.CAT...\r\n" + c.logged +
                      u"Patch Successful! number of files changed=1\r\n" + std::u16string(70, u'-') + u"\r\n",
                  LogText(ReadBytes(u"log.txt")));
        PlatDeleteFile(u"DATA.CAT");
    }
}

}  // namespace
#endif
