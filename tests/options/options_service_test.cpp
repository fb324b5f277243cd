/*
 * Checks the options service by opening an ini document, lending it out as counted pointers and
 * writing it back when they are released. The fixture starts the service before each test and
 * stops it afterwards, so no document or count carries over. Calls go through the interface
 * pointer, while refCount() and file() on the concrete object show the state behind them. The
 * tests follow a loan from Open through Acquire to its release, then cover failed saves, releases
 * that match no loan, suppressed defaults, and changes made while loans are out.
 */
#include "options/options_service.h"

#include <gtest/gtest.h>

#include "option_test_support.h"
#include "options/option_ini_file.h"
#include "support/debug_capture.h"

namespace {

class OptionsServiceTest : public OptionFilesTest {
protected:
    void SetUp() override {
        OptionFilesTest::SetUp();
        service_.optInit();
    }
    void TearDown() override {
        // Stops the service before the base fixture is torn down, the reverse of the order in
        // SetUp.
        service_.optExit();
        OptionFilesTest::TearDown();
    }

    optOptionsClass service_;
    optIOptionsClass* options_ = &service_;  // callers reach the service through its interface
};

TEST_F(OptionsServiceTest, AcquireBeforeOpenFails) {
    // Any recognisable non-null value would do: the test only compares it, to show that a failed
    // Acquire leaves the caller's pointer untouched.
    OptionIniFile* lent = reinterpret_cast<OptionIniFile*>(&service_);
    EXPECT_EQ(0, options_->Acquire(&lent));
    EXPECT_EQ(reinterpret_cast<OptionIniFile*>(&service_), lent);
    EXPECT_EQ(0, options_->Reload());
}

TEST_F(OptionsServiceTest, LastReleaseAndSaveReopensFromDisk) {
    WriteAnsi(u"shared.ini", "[A]\r\nk=1\r\n");
    OptionIniFile* opened = options_->Open(u"shared");
    ASSERT_NE(nullptr, opened);
    // A bare name gains the current folder and an upper-case extension, yet must still reach the
    // file written as shared.ini.
    EXPECT_EQ(Narrow(u".\\shared.INI"), Narrow(opened->path()));

    OptionIniFile *first = nullptr, *second = nullptr;
    ASSERT_EQ(1, options_->Acquire(&first));
    ASSERT_EQ(1, options_->Acquire(&second));
    EXPECT_EQ(opened, first);
    // Open takes no loan itself; the count comes from the two Acquire calls.
    EXPECT_EQ(2, service_.refCount());

    first->SetInt(u"A", u"n", 5);
    EXPECT_EQ(1, options_->ReleaseAndSave(&first));
    EXPECT_EQ(nullptr, first);
    EXPECT_EQ(1, service_.refCount());
    EXPECT_EQ(opened, service_.file());
    // SetInt leaves an Integer in memory, whereas a reread would give String, so the type shows
    // that no reopening has happened yet.
    EXPECT_EQ(OptionValueType::Integer, second->FindKey(u"A", u"n")->type);  // the same document
    EXPECT_EQ(SavedBytes(u"[A]\r\nk=1\r\nn=5\r\n\r\n"), ReadBytes(u"shared.ini"));

    second->SetString(u"B", u"s", u"t");
    EXPECT_EQ(1, options_->ReleaseAndSave(&second));
    EXPECT_EQ(nullptr, second);
    EXPECT_EQ(0, service_.refCount());
    EXPECT_EQ(SavedBytes(u"[A]\r\nk=1\r\nn=5\r\n\r\n[B]\r\ns=t\r\n\r\n"), ReadBytes(u"shared.ini"));
    // A fresh document read from the file just written: numbers come back as text.
    OptionKey* n = service_.file()->FindKey(u"A", u"n");
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(OptionValueType::String, n->type);
    EXPECT_EQ(Narrow(u"5"), Narrow(n->text));
    EXPECT_EQ(Narrow(u".\\shared.INI"), Narrow(service_.file()->path()));
}

TEST_F(OptionsServiceTest, FailedSaveKeepsTheDocument) {
    options_->Open(u"no such folder\\x.ini");
    OptionIniFile* lent = nullptr;
    ASSERT_EQ(1, options_->Acquire(&lent));
    lent->SetInt(u"A", u"k", 1);
    // The loan ends even though the save fails: the pointer is cleared and the count drops to 0,
    // but the edit stays in memory.
    EXPECT_EQ(0, options_->ReleaseAndSave(&lent));
    EXPECT_EQ(nullptr, lent);
    EXPECT_EQ(0, service_.refCount());
    EXPECT_EQ(1, service_.file()->HasKey(u"A", u"k"));
}

TEST_F(OptionsServiceTest, ReleaseWithoutALoan) {
    options_->Open(u"x.ini");
    DebugCapture capture;
    OptionIniFile* lent = service_.file();
    EXPECT_EQ(0, options_->Release(&lent));
    EXPECT_EQ(nullptr, lent);
    EXPECT_TRUE(capture.Saw(u"Unable to release OptionIniFile, reference count already at 0!"));
    EXPECT_FALSE(capture.Saw(u"Invalid pOptionsIniFile!!"));

    // Release cleared the pointer, so it must be set again.
    lent = service_.file();
    EXPECT_EQ(0, options_->ReleaseAndSave(&lent));
    EXPECT_EQ(nullptr, lent);
    EXPECT_FALSE(FileExistsForTest(u"x.ini"));  // nothing saved
}

TEST_F(OptionsServiceTest, ReleaseWithAnotherPointerStillCounts) {
    options_->Open(u"x.ini");
    OptionIniFile *a = nullptr, *b = nullptr;
    options_->Acquire(&a);
    options_->Acquire(&b);
    DebugCapture capture;
    OptionIniFile other;
    OptionIniFile* wrong = &other;
    // The results are the loans left: 1 here, then 0 after a is released, and the document stays
    // open even at 0.
    EXPECT_EQ(1, options_->Release(&wrong));
    EXPECT_TRUE(capture.Saw(u"Invalid pOptionsIniFile!!"));
    EXPECT_EQ(nullptr, wrong);
    EXPECT_EQ(0, options_->Release(&a));
    EXPECT_EQ(service_.file(), b);
}

TEST_F(OptionsServiceTest, SuppressDefaults) {
    options_->Open(u"x.ini");
    // Reading a missing key adds it with the default given.
    service_.file()->GetInt(u"A", u"added", 1);
    EXPECT_EQ(1, service_.file()->HasKey(u"A", u"added"));

    // Returns the previous setting, hence 0 and then 1.
    EXPECT_EQ(0, options_->SetSuppressDefaults(1));
    EXPECT_EQ(1, options_->SetSuppressDefaults(1));
    service_.file()->GetInt(u"A", u"skipped", 1);
    EXPECT_EQ(0, service_.file()->HasKey(u"A", u"skipped"));

    options_->Open(u"x.ini");  // replaces the document, also opened without defaults
    service_.file()->GetInt(u"A", u"skipped", 1);
    EXPECT_EQ(0, service_.file()->HasKey(u"A", u"skipped"));

    EXPECT_EQ(1, options_->SetSuppressDefaults(0));
    service_.file()->GetInt(u"A", u"added", 1);
    EXPECT_EQ(1, service_.file()->HasKey(u"A", u"added"));
}

TEST_F(OptionsServiceTest, OpenAndReloadActWhileLent) {
    WriteAnsi(u"x.ini", "[A]\r\n");
    options_->Open(u"x.ini");
    OptionIniFile* lent = nullptr;
    options_->Acquire(&lent);
    WriteAnsi(u"x.ini", "[B]\r\n");
    EXPECT_EQ(1, options_->Reload());
    // Reload refreshes the document that the existing loan points to.
    EXPECT_EQ(1, lent->HasSection(u"B"));
    ASSERT_NE(nullptr, options_->Open(u"y.ini"));
    // Opening another file leaves the count alone; y.ini was never written, so its document has no
    // sections.
    EXPECT_EQ(1, service_.refCount());
    EXPECT_EQ(0, service_.file()->SectionCount());
}

TEST_F(OptionsServiceTest, StopWithTwoLoans) {
    options_->Open(u"x.ini");
    OptionIniFile *a = nullptr, *b = nullptr;
    options_->Acquire(&a);
    options_->Acquire(&b);
    DebugCapture capture;
    service_.optExit();
    EXPECT_TRUE(capture.Saw(u"Reference count for OptionIniFile is 2!"));
    EXPECT_EQ(nullptr, service_.file());
    // Restarting clears the count left by the two loans and gives TearDown a running service to
    // stop.
    service_.optInit();
    EXPECT_EQ(0, service_.refCount());
}

}  // namespace
