// create, end to end: the same patch, report and diff list as CreatePatchFile writes.
#include "patch/patch_create.h"
#include "patch/patch_trailer.h"

#include "patch/create_support.h"
#include "patch_pair.h"

namespace {

using CliCreateTest = PatchPairTest;

// The report without its first line (the time of the run).
std::u16string ReportAfterTime(const std::u16string& path) {
    // Dropping the first line matters because two runs can start at different times, and a
    // whole-file comparison would then fail at random. The cut is made just after the first
    // newline. A report with no newline comes back whole, since npos + 1 wraps round to 0.
    const std::u16string text = ReadUtf16Text(path);
    return text.substr(text.find(u'\n') + 1);
}

// Runs the command and CreatePatchFile on the same pair of catalogs, each writing into its own
// folder, then compares the three outputs: patch and diff list byte for byte, the report after its
// time line and path are evened out.
TEST_F(CliCreateTest, WritesWhatTheCoreWritesAndSumsItUp) {
    // Each run gets its own copy of the list because the list is both input and output: it goes in
    // naming a.txt and comes back with every entry written as changed. With one shared copy, the
    // second run would start from the first run's result.
    Put(u"out\\changes.lst", DiffListBytes({u"a.txt"}));
    Put(u"core\\changes.lst", DiffListBytes({u"a.txt"}));
    ProgramResult result =
        Cli({u"create", u"game/DATA.CAT", u"new.cat", u"out/update.pat", u"--diff", u"out/changes.lst"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ("", result.errors);

    {
        // The direct call needs this scope around it. The block ends it before the files are read
        // back below.
        FileManagerScope files;
        ASSERT_EQ(1, CreatePatchFile(u"game\\DATA.CAT", u"new.cat", u"core\\update.pat", u"core\\changes.lst"));
    }
    const Bytes patch = ReadBytes(At(u"out\\update.pat"));
    EXPECT_EQ(ReadBytes(At(u"core\\update.pat")), patch);
    EXPECT_EQ(ReadBytes(At(u"core\\changes.lst")), ReadBytes(At(u"out\\changes.lst")));
    // The comparison above would also pass if both lists were wrong in the same way, so the
    // content is pinned here. The forced name went in as a.txt and comes out as A.TXT, followed by
    // the changed B.TXT and the added D\E.DAT.
    EXPECT_EQ(DiffListBytes({u"A.TXT", u"B.TXT", u"D\\E.DAT"}), ReadBytes(At(u"out\\changes.lst")));
    std::u16string coreReport = ReportAfterTime(At(u"core\\update.out"));
    const std::u16string corePatchLine = u"core\\update.pat";
    // The report names the patch it belongs to, and the two runs wrote to different folders, so
    // that path is swapped before comparing. If the core report did not hold the path, find would
    // give npos and replace would throw, failing the test.
    coreReport.replace(coreReport.find(corePatchLine), corePatchLine.size(), u"out\\update.pat");
    EXPECT_EQ(coreReport, ReportAfterTime(At(u"out\\update.out")));

    // A forced, a changed and an added entry; the shared one; MAPS\M.DAT unchanged.
    EXPECT_EQ("out/update.pat: 5 entries, 3 changed, 1 shared, patch size " + std::to_string(patch.size()) +
                  " bytes\n",
              result.output);
}

// -q says nothing but errors; -v also names each entry written as changed, before the summary.
TEST_F(CliCreateTest, QuietAndVerboseSayLessAndMore) {
    // The text stops before the byte count, so one prefix serves all the cases without the size of
    // the patch being known.
    const std::string summary = "update.pat: 5 entries, 3 changed, 1 shared, patch size ";
    const struct {
        const char16_t* option;
        std::string before;  // what comes before the summary
        bool summarised;
    } cases[] = {
        {u"-q", "", false},
        {u"--quiet", "", false},
        {u"-v", "A.TXT\nB.TXT\nD\\E.DAT\n", true},
        {u"--verbose", "A.TXT\nB.TXT\nD\\E.DAT\n", true},
    };
    // The catalogs are the same in each pass, so only the option can account for a difference in
    // the output.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.option));
        // Written afresh in each pass, since the run before left three names in it. -f is needed
        // for a like reason: from the second pass on, update.pat and its report are already there.
        Put(u"changes.lst", DiffListBytes({u"a.txt"}));
        ProgramResult result =
            Cli({u"create", c.option, u"game/DATA.CAT", u"new.cat", u"update.pat", u"--diff", u"changes.lst", u"-f"});
        EXPECT_EQ(0, result.exitCode) << result.errors;
        EXPECT_EQ("", result.errors);
        if (c.summarised) {
            // A position of 0 means the output begins with the entry names and goes straight on to
            // the summary, so nothing may be printed ahead of them.
            EXPECT_EQ(0u, result.output.find(c.before + summary)) << result.output;
        } else {
            EXPECT_EQ("", result.output);
        }
    }
    // Quiet mode must still report a failure: the message and status 1 stay the same under -q.
    ProgramResult failed = Cli({u"create", u"-q", u"nope.cat", u"new.cat", u"update.pat", u"-f"});
    EXPECT_EQ(1, failed.exitCode);
    EXPECT_EQ("quillmend-cli: nope.cat: no such file\n", failed.errors);
}

// --no-verify writes the plain patch: the verified one with its trailer cut off.
TEST_F(CliCreateTest, NoVerifyWritesThePatchWithoutItsTrailer) {
    ProgramResult verified = Cli({u"create", u"game/DATA.CAT", u"new.cat", u"verified.pat"});
    ASSERT_EQ(0, verified.exitCode) << verified.errors;
    ProgramResult plain = Cli({u"create", u"game/DATA.CAT", u"new.cat", u"plain.pat", u"--no-verify"});
    ASSERT_EQ(0, plain.exitCode) << plain.errors;

    // The trailer records where the plain patch ends, and that length is what the two files are
    // compared by.
    PatchTrailer trailer;
    std::u16string problem;
    ASSERT_EQ(TrailerRead::kFound, ReadPatchTrailerOfFile(At(u"verified.pat").c_str(), trailer, problem))
        << Narrow(problem);
    const Bytes whole = ReadBytes(At(u"verified.pat"));
    // Must hold before the next step: a patchSize beyond the end of the file would put the
    // iterator past the buffer. Equality is ruled out as well, because the trailer itself takes up
    // some bytes.
    ASSERT_LT(trailer.patchSize, whole.size());
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(trailer.patchSize)),
              ReadBytes(At(u"plain.pat")));
    EXPECT_EQ(TrailerRead::kAbsent, ReadPatchTrailerOfFile(At(u"plain.pat").c_str(), trailer, problem));
    // Two entries changed here, not three as with --diff: no list forces A.TXT in, so only B.TXT
    // and D\E.DAT count.
    EXPECT_EQ("plain.pat: 5 entries, 2 changed, 1 shared, patch size " + std::to_string(ReadBytes(At(u"plain.pat")).size()) +
                  " bytes\n",
              plain.output);
}

// Each case breaks one argument and expects status 1, a message that starts with the argument as
// it was typed, nothing on standard output and no p.pat left behind.
TEST_F(CliCreateTest, RefusalsNameTheFile) {
    Put(u"junk.cat", AsciiBytes("not a catalog"));
    WriteCatalog(CatalogWriter(), u"empty.cat");
    CatalogWriter legacy(CatalogWriter::Layout::kLegacy);
    legacy.AddEntry(u"A.TXT", AsciiBytes("alpha"));
    WriteCatalog(legacy, u"legacy.cat");
    // A valid catalog with a single zero byte after its last entry. The entries are all readable,
    // but a patch rebuilds only what the directory describes, so the extra byte would be lost; the
    // message counts it as 1 byte.
    Bytes longer = newBytes;
    longer.push_back(0);
    Put(u"longer.cat", longer);
    // The faults cover each argument in turn: the source, the destination, the patch path and the
    // diff list. The spelling with forward slashes has to come back unchanged in the message.
    const struct {
        std::vector<std::u16string> args;
        std::string message;
    } cases[] = {
        {{u"nope.cat", u"new.cat", u"p.pat"}, "quillmend-cli: nope.cat: no such file\n"},
        {{u"game/DATA.CAT", u"junk.cat", u"p.pat"}, "quillmend-cli: junk.cat: not a catalog, or its directory is damaged\n"},
        {{u"game/DATA.CAT", u"legacy.cat", u"p.pat"},
         "quillmend-cli: legacy.cat: an 8-bit-layout catalog cannot be rebuilt by a patch\n"},
        {{u"game/DATA.CAT", u"empty.cat", u"p.pat"}, "quillmend-cli: empty.cat: has no entries; a patch needs at least one\n"},
        {{u"game/DATA.CAT", u"longer.cat", u"p.pat"},
         "quillmend-cli: longer.cat: a patch cannot rebuild it byte for byte: 1 byte follows the last entry's data\n"},
        {{u"game/DATA.CAT", u"new.cat", u"game"}, "quillmend-cli: game: is a folder\n"},
        {{u"game/DATA.CAT", u"new.cat", u"p.pat", u"--diff", u"no/x.lst"},
         "quillmend-cli: no/x.lst: its folder does not exist\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> args = {u"create"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult result = Cli(args);
        // An EXPECT, so that one failing case does not hide the ones after it; the expected
        // message tells which case it was.
        EXPECT_EQ(1, result.exitCode) << c.message;
        EXPECT_EQ(c.message, result.errors);
        EXPECT_EQ("", result.output);
        EXPECT_FALSE(FileExistsForTest(At(u"p.pat")));
    }
}

// The source here fails while the patch is being made, not when the arguments are checked, so the
// message carries the core's reason and the promise about the earlier files.
TEST_F(CliCreateTest, AFailedCreationSaysWhy) {
    // Only the last byte is missing. The directory still promises the full length of the last
    // entry, so the shortfall shows when that entry's data is read.
    Put(u"short.cat", Bytes(oldBytes.begin(), oldBytes.end() - 1));  // MAPS\M.DAT cut short
    // The folder has to exist beforehand, so that the unreadable entry is the only thing that can
    // fail. It also starts empty, which the last check relies on.
    ASSERT_EQ(1, PlatCreateDir(At(u"out").c_str()));
    ProgramResult result = Cli({u"create", u"short.cat", u"new.cat", u"out/p.pat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: out/p.pat: patch creation failed: unable to read all of MAPS\\M.DAT from the catalogs; "
              "the earlier files are as they were\n",
              result.errors);
    // An empty folder proves more than a missing p.pat would: no report and no temporary file may
    // remain either.
    EXPECT_EQ(std::set<std::u16string>{}, Names(At(u"out")));
}

// A PATCH (or its report) that names one of the catalogs, in any spelling, would take its place:
// refused with --force too, saying so, and both catalogs stay as they were.
TEST_F(CliCreateTest, APatchInACatalogsPlaceIsRefused) {
    // The three spellings are the exact name, a path that leads through game and back out, and
    // another letter case. A plain comparison of the strings would catch only the first.
    const struct {
        std::u16string patch;
        std::string message;
    } cases[] = {
        {u"game/DATA.CAT", "quillmend-cli: game/DATA.CAT: patch creation failed: the patch would take the place of the "
                           "source catalog; the earlier files are as they were\n"},
        {u"./game/../new.cat", "quillmend-cli: ./game/../new.cat: patch creation failed: the patch would take the "
                               "place of the destination catalog; the earlier files are as they were\n"},
        {u"game/data.cat", "quillmend-cli: game/data.cat: patch creation failed: the patch would take the place of the "
                           "source catalog; the earlier files are as they were\n"},
    };
    for (const auto& c : cases) {
        ProgramResult result = Cli({u"create", u"game/DATA.CAT", u"new.cat", c.patch, u"--force"});
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ(c.message, result.errors);
        // Both catalogs are checked in every case, because --force would otherwise allow the file
        // in the way to be replaced.
        EXPECT_EQ(oldBytes, ReadBytes(At(u"game\\DATA.CAT")));
        EXPECT_EQ(newBytes, ReadBytes(At(u"new.cat")));
    }
    // A catalog named like the patch's report.
    WriteCatalog(OldCatalog(), u"old.out");
    // The report takes the patch's name with the ending .out, so old.pat leads to old.out, which
    // is the source catalog here. The patch path itself is harmless, so this has to be caught
    // separately.
    ProgramResult result = Cli({u"create", u"old.out", u"new.cat", u"old.pat", u"-f"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("quillmend-cli: old.pat: patch creation failed: the report would take the place of the source catalog; "
              "the earlier files are as they were\n",
              result.errors);
    EXPECT_EQ(oldBytes, ReadBytes(At(u"old.out")));
}

// A patch or a report that exists is kept byte for byte, with status 1, unless --force (or -f)
// is given; the diff list is read and rewritten whatever is there.
TEST_F(CliCreateTest, ExistingOutputsAreKeptWithoutForce) {
    // Text that no run would write, so a later comparison shows whether the file was kept or
    // replaced.
    const Bytes notes = AsciiBytes("my notes\n");
    const struct {
        const char16_t* existing;
        const char* message;
    } cases[] = {
        {u"out\\update.pat", "quillmend-cli: out/update.pat: exists already; --force replaces it\n"},
        {u"out\\update.out", "quillmend-cli: out/update.out: exists already; --force replaces it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.existing));
        Put(c.existing, notes);
        Put(u"out\\changes.lst", DiffListBytes({u"A.TXT"}));
        const std::vector<std::u16string> create = {u"create", u"game/DATA.CAT", u"new.cat", u"out/update.pat",
                                                    u"--diff", u"out/changes.lst"};
        ProgramResult refused = Cli(create);
        EXPECT_EQ(1, refused.exitCode);
        EXPECT_EQ(c.message, refused.errors);
        EXPECT_EQ("", refused.output);
        EXPECT_EQ(notes, ReadBytes(At(c.existing)));
        // The list still holds its one name, so the refusal comes before the list is rewritten.
        EXPECT_EQ(DiffListBytes({u"A.TXT"}), ReadBytes(At(u"out\\changes.lst")));
        // substr(4) drops the four characters of "out\", leaving update.pat or update.out. The set
        // must hold just that file and the list, so the refused run did not create the other
        // output.
        EXPECT_EQ((std::set<std::u16string>{std::u16string(c.existing).substr(4), u"changes.lst"}), Names(At(u"out")));

        // The first pass replaces the notes; the second replaces the output of the first. The list
        // then already holds three names, and must come out with the same three and no duplicates.
        for (const char16_t* force : {u"--force", u"-f"}) {
            std::vector<std::u16string> forced = create;
            forced.push_back(force);
            ProgramResult result = Cli(forced);
            EXPECT_EQ(0, result.exitCode) << result.errors;
            // Finding a trailer shows that a patch was written in full. The lambda is called on
            // the spot and only gives the two output arguments somewhere to live.
            EXPECT_EQ(TrailerRead::kFound, [&] {
                PatchTrailer trailer;
                std::u16string problem;
                return ReadPatchTrailerOfFile(At(u"out\\update.pat").c_str(), trailer, problem);
            }());
            EXPECT_EQ(DiffListBytes({u"A.TXT", u"B.TXT", u"D\\E.DAT"}), ReadBytes(At(u"out\\changes.lst")));
            EXPECT_NE(notes, ReadBytes(At(c.existing)));
        }
        // Both outputs go before the next case, which must start with only its own file in the
        // way. A leftover update.pat would add a name to the folder and could be the one refused
        // instead.
        PlatDeleteFile(At(u"out\\update.pat").c_str());
        PlatDeleteFile(At(u"out\\update.out").c_str());
    }
}

// The patch is written, but a diff list the run cannot put in place fails the command with its
// own line, and the old list stays.
TEST_F(CliCreateTest, ADiffListThatCannotBeWrittenIsAFailure) {
    for (const std::u16string& list : ListsThatCannotBeReplaced()) {
        // --force is needed because the patch from the previous list is still there, and without
        // it the run would stop at that file before reaching the list.
        ExpectListRefused(Cli({u"create", u"game/DATA.CAT", u"new.cat", u"update.pat", u"--diff", list, u"--force"}),
                          list);
        EXPECT_FALSE(ReadBytes(At(u"update.pat")).empty());
    }
}

#ifndef _WIN32
// A create run again with --force and interrupted while it writes the new patch, its report or
// its diff list (strace sends the signal at a write of that file's temporary name): the files
// of the earlier run stay byte for byte and no temporary file is left.
TEST_F(CliCreateTest, AnInterruptedCreateLeavesTheEarlierFiles) {
    if (!FileExistsForTest(u"\\usr\\bin\\strace")) GTEST_SKIP() << "strace is not installed";
    const std::vector<std::u16string> create = {u"create", u"game/DATA.CAT", u"new.cat", u"update.pat", u"--diff",
                                                u"changes.lst", u"--force"};
    // This run leaves the files that the interrupted ones must not touch. The names are recorded
    // after it, so the snapshot includes its outputs.
    ASSERT_EQ(0, Cli(create).exitCode);
    const Bytes patch = ReadBytes(At(u"update.pat")), report = ReadBytes(At(u"update.out"));
    const Bytes list = ReadBytes(At(u"changes.lst"));
    const std::set<std::u16string> names = Names(dir.path());
    for (const char16_t* temp : {u"update.pat.tmp", u"update.out.tmp", u"changes.lst.tmp"}) {
        SCOPED_TRACE(Narrow(temp));
        // -P limits the tracing to the one temporary file, so when=1 means the first write to that
        // file and not the program's first write. -o sends the trace to /dev/null to keep it out
        // of the errors compared below. Leak detection is turned off because LeakSanitizer does
        // not work under ptrace.
        std::vector<std::u16string> args = {u"-f", u"-o", u"/dev/null", u"-P", NativeForm(At(temp)), u"-e",
                                            u"inject=write:signal=SIGINT:when=1", u"-E", u"LSAN_OPTIONS=detect_leaks=0",
                                            NativeForm(BuiltProgram(u"quillmend-cli"))};
        // The command's own arguments have to follow the program's path, since strace takes what
        // comes before it as its own options.
        args.insert(args.end(), create.begin(), create.end());
        const ProgramResult result = RunProgram(u"\\usr\\bin\\strace", args, dir.path());
        // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted program.
        EXPECT_EQ(130, result.exitCode) << result.errors;
        EXPECT_EQ("quillmend-cli: update.pat: interrupted; the earlier files are as they were\n", result.errors);
        EXPECT_EQ(patch, ReadBytes(At(u"update.pat")));
        EXPECT_EQ(report, ReadBytes(At(u"update.out")));
        EXPECT_EQ(list, ReadBytes(At(u"changes.lst")));
        // The same set of names as before means no .tmp file was left behind, whichever of the
        // three writes was interrupted.
        EXPECT_EQ(names, Names(dir.path()));
    }
}
#endif

}  // namespace

namespace {

// -j and --memory change how a delta patch is made, never its bytes (the pair is small enough
// for any limit); a value that is not a count is a usage error, and no patch is written.
TEST_F(CliCreateTest, ThreadsAndMemoryLeaveTheDeltaPatchAsItIs) {
    // The patch made with one thread is the reference for all the other settings.
    ProgramResult result = Cli({u"create", u"game/DATA.CAT", u"new.cat", u"one.pat", u"--delta", u"-j", u"1"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    const Bytes one = ReadBytes(At(u"one.pat"));
    // The sets also cover the ways of writing an option: -j4 with the value attached, --jobs=3
    // with an equals sign and --memory 64 as two arguments. The empty set takes the defaults.
    for (const std::vector<std::u16string>& limits :
         {std::vector<std::u16string>{u"-j4"}, {u"--jobs=3", u"--memory", u"64"}, {}}) {
        std::vector<std::u16string> args = {u"create", u"game/DATA.CAT", u"new.cat", u"other.pat", u"--delta",
                                            u"--force"};
        args.insert(args.end(), limits.begin(), limits.end());
        result = Cli(args);
        ASSERT_EQ(0, result.exitCode) << result.errors;
        EXPECT_EQ(one, ReadBytes(At(u"other.pat")));
    }
    // 0 lies just below the lowest count, and two is no number. -5 must be taken as the value of
    // --memory and not as another option, or the message would be a different one.
    const struct {
        std::u16string option, value;
        std::string message;
    } wrong[] = {
        {u"-j", u"0", "-j takes a count of threads from 1 to 1024"},
        {u"-j", u"two", "-j takes a count of threads from 1 to 1024"},
        {u"--memory", u"0", "--memory takes a size in MiB from 1 to 1048576"},
        {u"--memory", u"-5", "--memory takes a size in MiB from 1 to 1048576"},
    };
    for (const auto& w : wrong) {
        result = Cli({u"create", u"game/DATA.CAT", u"new.cat", u"bad.pat", u"--delta", w.option, w.value});
        // Status 2 marks a mistake in the command line, apart from the 1 given when a well-formed
        // command fails.
        EXPECT_EQ(2, result.exitCode);
        EXPECT_EQ("quillmend-cli: " + w.message + "\nTry 'quillmend-cli --help' for more information.\n", result.errors);
        EXPECT_FALSE(FileExistsForTest(At(u"bad.pat")));
    }
}

}  // namespace
