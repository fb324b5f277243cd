// The commands that write files, run in this process with every file call made to fail in turn
// (once and for good): a command that succeeds wrote everything whole; one that fails says so on
// stderr and leaves no temporary file, no partial file and the old output as it was. A full disk
// is named in the message.
#include <set>

#include "cli_fixture.h"
#include "support/fault_injection.h"
#include "tools/cli.h"
#include "tools/cli_output.h"

namespace {

std::u16string g_errors;

void CaptureErrors(int stream, const std::u16string& text) {
    if (stream == kPlatStderr) g_errors += text;
}

class CliFaultsTest : public CliTest {
protected:
    void SetUp() override { previous_ = SetCliTextSink(CaptureErrors); }
    void TearDown() override { SetCliTextSink(previous_); }

    // Runs one command line here, with stderr in g_errors.
    int Run(const std::vector<std::u16string>& args) {
        g_errors.clear();
        return RunCli(args);
    }

    // Runs args under every fault; check gets the kind of call and the exit status after the
    // message of a failure has been checked. Returns the number of failed runs.
    int EveryFault(const std::function<void()>& setUp, const std::vector<std::u16string>& args,
                   const std::function<void(int call, int status)>& check) {
        int failed = 0;
        for (const bool persistent : {false, true}) {
            SCOPED_TRACE(persistent ? "every call from the nth on fails" : "the nth call fails");
            ForEachInjectedFault(
                setUp, [&] { return Run(args); },
                [&](int call, int status) {
                    if (status != kExitSuccess) {
                        ++failed;
                        EXPECT_EQ(kExitFailure, status);
                        EXPECT_TRUE(Contains(Narrow(g_errors), "quillmend-cli: "));
                    }
                    check(call, status);
                },
                kPlatErrNoSpace, persistent);
        }
        return failed;
    }

    // src.cat and dst.cat: one entry the same, one changed.
    void PutCatalogPair() {
        CatalogWriter source, destination;
        source.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        source.AddEntry(u"B.TXT", AsciiBytes("bravo"));
        destination.AddEntry(u"A.TXT", AsciiBytes("alpha"));
        destination.AddEntry(u"B.TXT", AsciiBytes("bravo, new"));
        WriteCatalog(source, u"src.cat");
        WriteCatalog(destination, u"dst.cat");
    }

    void PutSources() {
        Put(u"src\\a.txt", AsciiBytes("alpha"));
        Put(u"src\\maps\\m.dat", Bytes(3000, 0x5A));
        Put(u"src\\empty.dat", {});
    }

private:
    CliTextSink previous_ = nullptr;
};

TEST_F(CliFaultsTest, PackKeepsTheOldCatalogOrWritesTheNewOneWhole) {
    PutSources();
    ASSERT_EQ(kExitSuccess, Run({u"pack", u"src", u"data.cat"}));
    const Bytes packed = ReadBytes(At(u"data.cat"));
    const Bytes old = AsciiBytes("an earlier catalog");
    const std::set<std::u16string> names = Names(dir.path());
    const int failed = EveryFault([&] { Put(u"data.cat", old); }, {u"pack", u"src", u"data.cat"},
                                  [&](int, int status) {
                                      EXPECT_EQ(names, Names(dir.path()));  // no temporary file is left
                                      EXPECT_EQ(status == kExitSuccess ? packed : old, ReadBytes(At(u"data.cat")));
                                  });
    EXPECT_GT(failed, 10);
}

TEST_F(CliFaultsTest, ExtractLeavesNoPartialFile) {
    PutSources();
    ASSERT_EQ(kExitSuccess, Run({u"pack", u"src", u"data.cat"}));
    const std::map<std::u16string, Bytes> whole = {{u"a.txt", AsciiBytes("alpha")},
                                                   {u"maps\\m.dat", Bytes(3000, 0x5A)},
                                                   {u"empty.dat", {}}};
    const auto clear = [&] {
        for (const auto& [name, bytes] : whole) PlatDeleteFile(At(u"out\\" + name).c_str());
    };
    const int failed = EveryFault(clear, {u"extract", u"data.cat", u"-C", u"out"}, [&](int, int status) {
        for (const auto& [name, bytes] : whole) {
            SCOPED_TRACE(Narrow(name));
            const std::u16string path = At(u"out\\" + name);
            if (status == kExitSuccess || FileExistsForTest(path)) {
                EXPECT_EQ(bytes, ReadBytes(path));  // whole, or absent after a failure
            }
        }
    });
    EXPECT_GT(failed, 5);
}

// The close of an extracted file is the last word on whether it reached the disk: a failed one
// fails the command and leaves the file out.
TEST_F(CliFaultsTest, ExtractReportsAFailedClose) {
    PutSources();
    ASSERT_EQ(kExitSuccess, Run({u"pack", u"src", u"data.cat"}));
    {
        InjectedFault closes(kPlatCallClose, 1, kPlatErrIo, true);
        EXPECT_EQ(kExitFailure, Run({u"extract", u"data.cat", u"-C", u"out"}));
    }
    EXPECT_TRUE(Contains(Narrow(g_errors), "a.txt: cannot be written")) << Narrow(g_errors);
    for (const char16_t* name : {u"out\\a.txt", u"out\\empty.dat", u"out\\maps\\m.dat"})
        EXPECT_FALSE(FileExistsForTest(At(name))) << Narrow(name);
}

TEST_F(CliFaultsTest, CreateAndUpdateDiffReportEveryFailure) {
    PutCatalogPair();
    // The plain patch and the delta patch, each made again over the one before: whatever call
    // fails, the patch there afterwards is whole and no temporary file is left.
    for (const std::vector<std::u16string>& create :
         {std::vector<std::u16string>{u"create", u"src.cat", u"dst.cat", u"update.pat", u"--force"},
          std::vector<std::u16string>{u"create", u"src.cat", u"dst.cat", u"update.pat", u"--delta", u"-f"}}) {
        SCOPED_TRACE(create.size());
        ASSERT_EQ(kExitSuccess, Run(create));
        const Bytes patch = ReadBytes(At(u"update.pat"));
        const std::set<std::u16string> names = Names(dir.path());
        const int createFailed = EveryFault([] {}, create, [&](int, int) {
            EXPECT_EQ(patch, ReadBytes(At(u"update.pat")));
            EXPECT_EQ(names, Names(dir.path()));
        });
        EXPECT_GT(createFailed, 5);
    }

    const Bytes oldList = AsciiBytes("OLD.TXT\r\n");
    ASSERT_EQ(kExitSuccess, Run({u"update-diff", u"src.cat", u"dst.cat", u"changes.lst"}));
    const Bytes list = ReadBytes(At(u"changes.lst"));
    const std::set<std::u16string> names = Names(dir.path());
    const int updateFailed = EveryFault([&] { Put(u"changes.lst", oldList); },
                                        {u"update-diff", u"src.cat", u"dst.cat", u"changes.lst"}, [&](int, int status) {
                                            EXPECT_EQ(names, Names(dir.path()));
                                            const Bytes now = ReadBytes(At(u"changes.lst"));
                                            if (status == kExitSuccess) {
                                                EXPECT_TRUE(now == list || now == oldList);
                                            } else {
                                                EXPECT_EQ(oldList, now);
                                            }
                                        });
    EXPECT_GT(updateFailed, 3);
}

TEST_F(CliFaultsTest, AFullDiskIsNamedInTheMessage) {
    PutSources();
    ASSERT_EQ(kExitSuccess, Run({u"pack", u"src", u"data.cat"}));
    CatalogWriter source, destination;
    source.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    destination.AddEntry(u"A.TXT", AsciiBytes("alpha, new"));
    WriteCatalog(source, u"src.cat");
    WriteCatalog(destination, u"dst.cat");
    const std::vector<std::u16string> commands[] = {
        {u"pack", u"src", u"again.cat"},
        {u"extract", u"data.cat", u"-C", u"out"},
        {u"create", u"src.cat", u"dst.cat", u"update.pat"},
        {u"create", u"src.cat", u"dst.cat", u"update.pat", u"--delta"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(Narrow(args[0]));
        InjectedFault full(kPlatCallWrite, 1, kPlatErrNoSpace, true);
        EXPECT_EQ(kExitFailure, Run(args));
        EXPECT_TRUE(Contains(Narrow(g_errors), ": no space left on the device")) << Narrow(g_errors);
    }
}

// A folder that may not be written in (each open that fails, with permission denied) and a full
// disk (each write): every failed apply and create says the system's reason on stderr.
TEST_F(CliFaultsTest, AReadOnlyFolderAndAFullDiskAreNamed) {
    PutCatalogPair();
    const Bytes old = ReadBytes(At(u"src.cat"));
    ASSERT_EQ(kExitSuccess, Run({u"create", u"src.cat", u"dst.cat", u"made.pat"}));
    const Bytes patch = ReadBytes(At(u"made.pat"));
    const std::vector<std::u16string> commands[] = {
        {u"apply", u"made.pat", u"--log", u"apply.log"},
        {u"apply", u"made.pat"},
        {u"create", u"src.cat", u"dst.cat", u"update.pat", u"--force"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(Narrow(args[0]) + " " + std::to_string(args.size()));
        for (const int error : {kPlatErrAccess, kPlatErrNoSpace}) {
            const std::string reason = ": " + Narrow(PlatErrorText(error));
            int named = 0;
            ForEachInjectedFault(
                [&] {
                    Put(u"src.cat", old);
                    Put(u"made.pat", patch);
                    PlatDeleteFile(At(u"update.pat").c_str());
                },
                [&] { return Run(args); },
                [&](int call, int status) {
                    if (status == kExitSuccess || call != (error == kPlatErrAccess ? kPlatCallOpen : kPlatCallWrite))
                        return;
                    EXPECT_TRUE(Contains(Narrow(g_errors), reason));
                    ++named;
                },
                error, false);
            EXPECT_GT(named, 0);
        }
    }
}

}  // namespace
