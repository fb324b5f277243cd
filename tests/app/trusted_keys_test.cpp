/*
 * Checks how trusted keys are gathered from the [Quillmend] section of an option file. One test
 * reads hand-written files directly with ReadTrustedKeys; the other lets the application plan a
 * run and looks at the keys the plan carries. Each case starts the services before it touches an
 * option file, and closes that file before it ends them, so no case inherits state from the one
 * before.
 */
#include "app/trusted_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "app/quillmend_app.h"
#include "framework/services.h"
#include "options/option_ini_file.h"
#include "support/test_files.h"

namespace {

const std::string kKeyA = "D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A";
const std::string kKeyB = "3D4017C3E843895A92B70AA74D1B7EBC9C982CCF2EC4968CC0CD55F12AF4660C";

TEST(TrustedKeysTest, EveryKeyNamedTrustedKeySomethingCounts) {
    const struct {
        const char* what;
        std::string lines;
        size_t keys;
        // Counts values that are present but are no key. An empty value adds to neither count, and
        // a 63-digit value, kKeyB without its first digit, adds one here.
        size_t invalid;
    } cases[] = {
        {"none", "ApplyPatch=x.pat\r\n", 0, 0},
        {"one", "TrustedKey=" + kKeyA + "\r\n", 1, 0},
        {"two, any letter case, any suffix", "trustedkey=" + kKeyA + "\r\nTRUSTEDKEYnext=" + kKeyB + "\r\n", 2, 0},
        {"a gap in numbered keys", "TrustedKey1=" + kKeyA + "\r\nTrustedKey3=" + kKeyB + "\r\n", 2, 0},
        {"an empty value sets none", "TrustedKey=\r\nTrustedKey2=" + kKeyB + "\r\n", 1, 0},
        {"a value that is no key", "TrustedKey=" + kKeyA + "\r\nTrustedKey2=" + kKeyB.substr(1) + "\r\n", 1, 1},
        {"the first of two alike wins", "TrustedKey=nokey\r\nTrustedKey=" + kKeyA + "\r\n", 0, 1},
        {"other names", "Trusted=" + kKeyA + "\r\nKeyTrusted=" + kKeyA + "\r\n", 0, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The key in [Other] must not be counted: if sections were mixed, the case "none" would
        // give 1 instead of 0.
        ASSERT_TRUE(WriteBytes(dir.Join(u"job.ini"), AsciiBytes("[Quillmend]\r\n" + c.lines + "[Other]\r\nTrustedKey=" + kKeyB + "\r\n")));
        InitServices();  // option files are read through the file manager
        OptionIniFile file;
        file.Open(dir.Join(u"job.ini").c_str(), 0, 0, 1024);
        TrustedKeys keys;
        ReadTrustedKeys(file, u"Quillmend", keys);
        EXPECT_EQ(c.keys, keys.keys.size()) << c.what;
        EXPECT_EQ(c.invalid, keys.invalid.size()) << c.what;
        file.Close();
        ExitServices();
    }
}

// Patch mode takes the keys of ".\Quillmend.ini"; an option file naming a patch, its own.
TEST(TrustedKeysTest, RunsThatApplyAPatchTakeTheirKeys) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(dir.Join(u"Quillmend.ini"), AsciiBytes("[Quillmend]\r\nTrustedKey=" + kKeyA + "\r\n")));
    ASSERT_TRUE(WriteBytes(dir.Join(u"job.ini"), AsciiBytes("[Quillmend]\r\nApplyPatch=u.pat\r\nTrustedKey=" + kKeyB +
                                                           "\r\nTrustedKey2=" + kKeyA + "\r\n")));
    const struct {
        std::u16string commandLine;
        size_t keys;
    } cases[] = {{u"update.pat", 1}, {u"job.ini", 2}};
    for (const auto& c : cases) {
        InitServices();
        CQuillmend2App app(c.commandLine, false);
        // The test writes neither update.pat nor u.pat, so planning has to pick the work and the
        // keys without a patch to read.
        const RunPlan plan = app.PlanRun();
        EXPECT_EQ(static_cast<int>(RunWork::kApplyPatch), static_cast<int>(plan.work)) << Narrow(c.commandLine);
        EXPECT_EQ(c.keys, plan.trusted.keys.size()) << Narrow(c.commandLine);
        CQuillmend2App::CloseOptionFile();
        ExitServices();
    }
}

}  // namespace
