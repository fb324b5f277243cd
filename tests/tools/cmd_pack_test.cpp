// pack, end to end: the catalog a folder gives, byte for byte.
#include "catalog/catalog_file.h"
#include "cli_fixture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using CliPackTest = CliTest;

// A path as the command line shows it: with the separator the system's users write.
std::string Shown(std::string path) {
    // Works on a copy, as path is taken by value. It changes every backslash in the text, so a
    // message passed here must contain none apart from its path separators.
    for (char& c : path)
        if (c == '\\') c = static_cast<char>(PlatUserPathSeparator());
    return path;
}

// The files are put in an order other than the expected one, so packing them as they were created
// would fail. The expected catalog is made by CatalogWriter and compared as a file, which covers
// the directory and the data alike.
TEST_F(CliPackTest, WritesTheCatalogOfTheFolderSortedWithBackslashNames) {
    Put(u"src\\b.txt", AsciiBytes("bravo"));
    Put(u"src\\A.txt", AsciiBytes("alpha"));
    Put(u"src\\maps\\m1.map", AsciiBytes("mike"));
    // A file without bytes still gets an entry, of length zero.
    Put(u"src\\maps\\empty.dat", {});

    ProgramResult result = Cli({u"pack", u"src", u"out.cat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;
    EXPECT_EQ("", result.errors);

    CatalogWriter expected;
    expected.AddEntry(u"A.txt", AsciiBytes("alpha"));
    expected.AddEntry(u"b.txt", AsciiBytes("bravo"));
    expected.AddEntry(u"maps\\empty.dat", Bytes{});
    expected.AddEntry(u"maps\\m1.map", AsciiBytes("mike"));
    // Written beside src and not inside it, so it cannot become part of a packed folder.
    WriteCatalog(expected, u"expected.cat");
    EXPECT_EQ(ReadBytes(At(u"expected.cat")), ReadBytes(At(u"out.cat")));
    EXPECT_EQ("out.cat: 4 entries (0 sharing data), " + std::to_string(expected.TotalSize()) + " bytes\n",
              result.output);
}

TEST_F(CliPackTest, ShareIdenticalPointsLaterCopiesAtTheFirst) {
    Put(u"src\\a.wav", AsciiBytes("same-sound"));
    // Ten bytes like "same-sound" but different ones, so equal length alone must not make two
    // files share data.
    Put(u"src\\b.wav", AsciiBytes("other-snd!"));
    Put(u"src\\c.wav", AsciiBytes("same-sound"));
    Put(u"src\\d\\e.wav", AsciiBytes("same-sound"));
    Put(u"src\\x.txt", {});
    Put(u"src\\y.txt", {});

    ProgramResult result = Cli({u"pack", u"--share-identical", u"src", u"out.cat"});
    ASSERT_EQ(0, result.exitCode) << result.errors;

    CatalogWriter expected;
    const int a = expected.AddEntry(u"a.wav", AsciiBytes("same-sound"));
    expected.AddEntry(u"b.wav", AsciiBytes("other-snd!"));
    // Covers the whole of the first copy, from byte 0 for 10 bytes. The file in the subfolder
    // points at a.wav too, not at c.wav.
    expected.AddSharedEntry(u"c.wav", a, 0, 10);
    expected.AddSharedEntry(u"d\\e.wav", a, 0, 10);
    expected.AddEntry(u"x.txt", Bytes{});  // files without bytes have nothing to share
    expected.AddEntry(u"y.txt", Bytes{});
    WriteCatalog(expected, u"expected.cat");
    EXPECT_EQ(ReadBytes(At(u"expected.cat")), ReadBytes(At(u"out.cat")));
    // Counts the entries that point at another's data, c.wav and d\e.wav. a.wav holds the bytes
    // and is not counted.
    EXPECT_TRUE(Contains(result.output, "6 entries (2 sharing data)"));
}

// The output lies inside the folder being packed. It does not exist at the first run and does at
// the second, so equal results show that the second run left it out. Otherwise the catalog would
// gain an entry each time.
TEST_F(CliPackTest, TheCatalogIsNotPackedIntoItself) {
    Put(u"src\\a.txt", AsciiBytes("a"));
    ASSERT_EQ(0, Cli({u"pack", u"src", u"src/self.cat"}).exitCode);
    // Read before the second run, which writes to the same path.
    const Bytes first = ReadBytes(At(u"src\\self.cat"));
    ProgramResult again = Cli({u"pack", u"src", u"src/self.cat"});
    ASSERT_EQ(0, again.exitCode) << again.errors;
    EXPECT_EQ(first, ReadBytes(At(u"src\\self.cat")));
}

TEST_F(CliPackTest, FailuresNameTheFileAndKeepAnOldCatalog) {
    // 130 + 4 = 134 characters, over the limit of 128. The file lies in src from the start, but
    // the cases with a bad output path are still expected to report that path.
    Put(u"src\\" + std::u16string(130, u'n') + u".txt", AsciiBytes("long"));
    Put(u"old.cat", AsciiBytes("previous"));
    const struct {
        std::vector<std::u16string> args;
        std::string message;
    } cases[] = {
        {{u"pack", u"nowhere", u"x.cat"}, "quillmend-cli: nowhere: not a folder\n"},
        {{u"pack", u"src", u"src"}, "quillmend-cli: src: is a folder\n"},
        {{u"pack", u"src", u"no/such/x.cat"}, "quillmend-cli: no/such/x.cat: its folder does not exist\n"},
        {{u"pack", u"src", u"old.cat"},
         "quillmend-cli: " + std::string(130, 'n') + ".txt: name longer than the 128 characters a catalog holds\n"},
    };
    // The paths given on the command line come back as typed, while the name that is too long is
    // shown relative to the packed folder.
    for (const auto& c : cases) {
        ProgramResult result = Cli(c.args);
        EXPECT_EQ(1, result.exitCode);
        EXPECT_EQ(c.message, result.errors);
        EXPECT_EQ("", result.output);
    }
    // The last case aimed at this file, so it checks that a refused pack does not truncate or
    // replace an existing output.
    EXPECT_EQ(AsciiBytes("previous"), ReadBytes(At(u"old.cat")));
}

// A name of the 128 characters a catalog holds is packed as it is; one more is refused.
TEST_F(CliPackTest, ANameOfTheLargestLengthIsPacked) {
    // 124 + 4 gives exactly 128 characters. The leading m in the folder "over" makes it 129, one
    // past the limit.
    const std::u16string longest = std::u16string(124, u'n') + u".txt";
    Put(u"fits\\" + longest, AsciiBytes("x"));
    Put(u"over\\m" + longest, AsciiBytes("x"));
    const ProgramResult fits = Cli({u"pack", u"fits", u"fits.cat"});
    ASSERT_EQ(0, fits.exitCode) << fits.errors;
    CatalogFile catalog;
    ASSERT_EQ(1, catalog.Open(At(u"fits.cat").c_str()));
    // Guards the use of Entry(0) on the next line. The name is then compared in full, which would
    // reveal one cut short at the boundary.
    ASSERT_EQ(1, catalog.FileCount());
    EXPECT_EQ(longest, catalog.Entry(0)->storedName);
    const ProgramResult over = Cli({u"pack", u"over", u"over.cat"});
    EXPECT_EQ(1, over.exitCode);
    EXPECT_EQ("quillmend-cli: m" + Narrow(longest) + ": name longer than the 128 characters a catalog holds\n",
              over.errors);
}

// Sparse files beyond what a catalog's 32-bit sizes and offsets hold: one file too large, and
// files that fit alone but not together. Nothing is read and the old catalog stays.
TEST_F(CliPackTest, FoldersBeyondTheFormatsLimitsAreRefused) {
    Put(u"old.cat", AsciiBytes("previous"));
    PlatCreateDir(At(u"one").c_str());
    PlatCreateDir(At(u"two").c_str());
    // int64_t{1} makes the shifts happen in 64 bits, as 1 << 31 does not fit an int. The two
    // smaller files pass 2^30 by one each, so together they exceed 2^31. A system that cannot make
    // such files skips the test, since that says nothing about pack.
    if (!WriteSparseFile(At(u"one\\huge.bin"), (int64_t{1} << 31), "Z") ||
        !WriteSparseFile(At(u"two\\a.bin"), (int64_t{1} << 30) + 1, "Z") ||
        !WriteSparseFile(At(u"two\\b.bin"), (int64_t{1} << 30) + 1, "Z"))
        GTEST_SKIP() << "no sparse file here";
    ProgramResult one = Cli({u"pack", u"one", u"old.cat"});
    EXPECT_EQ(1, one.exitCode);
    EXPECT_EQ(Shown("quillmend-cli: one\\huge.bin: too large for a catalog\n"), one.errors);
    // No single file is at fault here, so the message names the catalog and not a member of the
    // folder.
    ProgramResult two = Cli({u"pack", u"two", u"old.cat"});
    EXPECT_EQ(1, two.exitCode);
    EXPECT_EQ("quillmend-cli: old.cat: would be larger than a catalog can be\n", two.errors);
    EXPECT_EQ(AsciiBytes("previous"), ReadBytes(At(u"old.cat")));
}

#ifndef _WIN32
// A link out of the folder is refused, naming it, unless --follow-outside-links asks for what it
// leads to; the old catalog stays until a pack succeeds.
TEST_F(CliPackTest, LinksOutOfTheFolderAreRefusedUnlessAskedFor) {
    Put(u"src\\a.txt", AsciiBytes("a"));
    Put(u"elsewhere\\secret.txt", AsciiBytes("secret"));
    Put(u"old.cat", AsciiBytes("previous"));
    // symlink is a POSIX call, for which a backslash is an ordinary character, so the path is
    // turned to forward slashes.
    std::string src = Narrow(At(u"src"));
    for (char& c : src)
        if (c == '\\') c = '/';
    // A relative target is resolved from the folder that holds the link, so this leads from src up
    // and across to elsewhere.
    ASSERT_EQ(0, symlink("../elsewhere/secret.txt", (src + "/leak.txt").c_str()));
    ProgramResult refused = Cli({u"pack", u"src", u"old.cat"});
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_EQ(Shown("quillmend-cli: src\\leak.txt: a link that leads out of the folder (--follow-outside-links "
                    "packs what it leads to)\n"),
              refused.errors);
    EXPECT_EQ(AsciiBytes("previous"), ReadBytes(At(u"old.cat")));
    ProgramResult followed = Cli({u"pack", u"src", u"old.cat", u"--follow-outside-links"});
    ASSERT_EQ(0, followed.exitCode) << followed.errors;
    ProgramResult list = Cli({u"list", u"old.cat"});
    // The entry carries the name of the link and not that of its target. The space before it and
    // the line end after it make this the complete name column.
    EXPECT_TRUE(Contains(list.output, " leak.txt\n"));
}
#endif

}  // namespace
