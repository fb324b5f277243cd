/*
 * Checks how an option file turns into a document of sections and keys: line syntax, text
 * encodings, includes and the fixed pool of text units that bounds it all. Tests write small files
 * into the fixture's folder, open them and compare a dump of the result. Open sizes the pool from
 * the file plus the extra units it is passed, and later reads draw on that same pool, so many
 * tests choose the extra to make it run out at a known point. Names are matched without regard to
 * case, and the first of two duplicates wins.
 */
#include "options/option_ini_file.h"

#include <gtest/gtest.h>

#include "catalog/catalog_writer.h"
#include "option_test_support.h"
#include "platform/platform.h"
#include "support/debug_capture.h"

namespace {

struct LineCase {
    const char* name;
    std::string file;      // 8-bit text as stored on disk
    std::u16string dump;   // the document it gives
};

class LineSyntaxTest : public OptionFilesTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSyntaxTest, GivesTheDocument) {
    WriteAnsi(u"t.ini", GetParam().file);
    OptionIniFile ini;
    // After the name come the flag for adding defaults, the flag for not loading, and the pool
    // units wanted beyond the file's size.
    ini.Open(u"t.ini", 0, 0, 100);
    EXPECT_EQ(Narrow(GetParam().dump), Narrow(Dump(ini)));
    ini.Close();
}

// A closing bracket is removed only as the last character of the line, so "[Main] ; comment" names
// a section "Main] ; comment". A line starting with # ends the current section: b=2 after "# note"
// belongs to no section and is dropped, while a semicolon line leaves the section open. The bytes
// of a UTF-8 mark stop "[A]" from being a header, so k=1 is lost with it. A duplicate section
// loses even keys the first one lacks, such as j=3.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineSyntaxTest,
    ::testing::Values(
        LineCase{"SpacesAroundKeyAndValue", "[Main]\r\nWidth = 800 \r\n", u"[Main]\nWidth=800|800\n"},
        LineCase{"EmptyValueIsNull", "[Main]\r\nFlag=\r\n", u"[Main]\nFlag=<null>|0\n"},
        LineCase{"CutAtFirstEquals", "[Main]\r\na=b=c\r\n", u"[Main]\na=b=c|0\n"},
        LineCase{"SemicolonInValueKept", "[Main]\r\nk=v ; note\r\n", u"[Main]\nk=v ; note|0\n"},
        LineCase{"IndentedKeyGivesOneKey", "[Main]\r\n    Name=A\r\n", u"[Main]\nName=A|0\n"},
        LineCase{"HashLineEndsTheSection", "[S]\r\na=1\r\n# note\r\nb=2\r\n[T]\r\nc=3\r\n",
                 u"[S]\na=1|1\n[T]\nc=3|3\n"},
        LineCase{"CommentAfterHeaderIsPartOfTheName", "[Main] ; comment\r\nx=1\r\n",
                 u"[Main] ; comment]\nx=1|1\n"},
        LineCase{"HeaderNameNotTrimmed", "[ A ]\r\nx=1", u"[ A ]\nx=1|1\n"},
        LineCase{"EmptyHeader", "[]\r\nx=1\r\n", u"[]\nx=1|1\n"},
        LineCase{"HeaderWithoutClosingBracket", "[Open\r\nx=-7", u"[Open]\nx=-7|-7\n"},
        LineCase{"DuplicateSectionDroppedWithItsKeys", "[Main]\r\nk=1\r\n[main]\r\nk=2\r\nj=3\r\n",
                 u"[Main]\nk=1|1\n"},
        LineCase{"FirstDuplicateKeyWins", "[Main]\r\nk=1\r\nK=2\r\n", u"[Main]\nk=1|1\n"},
        LineCase{"KeysOutsideSectionsDropped", "a=1\r\n[S]\r\n; c=3\r\nno equals\r\n\r\n  \r\nb=2\r\n",
                 u"[S]\nb=2|2\n"},
        LineCase{"BareLineFeedsEndLines", "[A]\nk=1\n\n[B]\nj = 2\n", u"[A]\nk=1|1\n[B]\nj=2|2\n"},
        LineCase{"MixedLineEnds", "[A]\r\nk=1\n[B]\nj=2\r\nx=3", u"[A]\nk=1|1\n[B]\nj=2|2\nx=3|3\n"},
        LineCase{"LoneCarriageReturnIsNoBreak", "[A]\rk=1\r\nx=2", u"[A]\rk=1]\nx=2|2\n"},
        LineCase{"Utf8MarkIsText", "\xEF\xBB\xBF[A]\r\nk=1\r\n[B]\r\nj=2", u"[B]\nj=2|2\n"},
        LineCase{"NumbersStopAtTheFirstNonDigit", "[N]\r\na= +12px\r\nb=99999999999\r\nc=-99999999999\r\n",
                 u"[N]\na=+12px|12\nb=99999999999|2147483647\nc=-99999999999|-2147483648\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionFilesTest, DuplicatesAreReportedWithTheirFiles) {
    WriteAnsi(u"t.ini", "[Main]\r\nk=1\r\nk=2\r\n[MAIN]\r\n");
    // Must exist before Open, because the duplicates are reported while the file is parsed.
    DebugCapture capture;
    OptionIniFile ini;
    // The name has no extension, so .INI is added, and the reports below show the resolved path.
    ini.Open(u"t", 0, 0, 100);
    EXPECT_TRUE(capture.Saw(u"Deleting duplicate key k from .\\t.INI..."));
    // The report spells the name as the dropped duplicate did, not as the section that stays.
    EXPECT_TRUE(capture.Saw(u"Deleting duplicate section MAIN from .\\t.INI..."));
    EXPECT_EQ(1, ini.HasSection(u"main"));
}

TEST_F(OptionFilesTest, EmptySectionNameCannotBeFound) {
    WriteAnsi(u"t.ini", "[]\r\nx=1\r\n");
    OptionIniFile ini;
    ini.Open(u"t.ini", 0, 0, 100);
    // The nameless section is stored and counted, yet a lookup by an empty name does not reach it
    // or its key.
    EXPECT_EQ(1, ini.SectionCount());
    EXPECT_EQ(0, ini.HasSection(u""));
    EXPECT_EQ(0, ini.HasKey(u"", u"x"));
}

TEST_F(OptionFilesTest, Utf16AndAnsiFilesGiveTheSameDocument) {
    const std::u16string text = u"[Caf\u00e9]\r\nName = J\u00fcrgen\r\n; c\r\nWidth=800\r\n";
    Bytes utf16 = {0xFF, 0xFE};
    const Bytes body = Utf16Bytes(text);
    utf16.insert(utf16.end(), body.begin(), body.end());
    ASSERT_TRUE(WriteBytes(u"wide.ini", utf16));
    // E9 and FC are the single-byte forms of the accented letters in the UTF-16 text above, so
    // both files hold the same characters.
    WriteAnsi(u"narrow.ini", "[Caf\xE9]\r\nName = J\xFCrgen\r\n; c\r\nWidth=800\r\n");

    OptionIniFile wide, narrow;
    wide.Open(u"wide.ini", 0, 0, 10);
    narrow.Open(u"narrow.ini", 0, 0, 10);
    EXPECT_EQ(Narrow(u"[Caf\u00e9]\nName=J\u00fcrgen|0\nWidth=800|800\n"), Narrow(Dump(wide)));
    EXPECT_EQ(Narrow(Dump(narrow)), Narrow(Dump(wide)));
}

TEST_F(OptionFilesTest, Utf16FileWithBareLineFeeds) {
    // SavedBytes adds the mark but leaves line ends alone, so the lines here end in a bare LF.
    ASSERT_TRUE(WriteBytes(u"wide.ini", SavedBytes(u"[Quillmend]\nApplyPatch=update.pat\nLogFile=Update.log\n")));
    OptionIniFile ini;
    ini.Open(u"wide.ini", 0, 0, 10);
    EXPECT_EQ(u"[Quillmend]\nApplyPatch=update.pat|0\nLogFile=Update.log|0\n", Dump(ini));
}

TEST_F(OptionFilesTest, Utf16WithoutTheMarkIsReadAsAnsi) {
    // Without FF FE each byte becomes a character of its own, so a zero follows the bracket where
    // the A should be and the name does not match.
    ASSERT_TRUE(WriteBytes(u"wide.ini", Utf16Bytes(u"[A]\r\nk=1\r\n")));
    OptionIniFile ini;
    ini.Open(u"wide.ini", 0, 0, 10);
    EXPECT_EQ(0, ini.HasSection(u"A"));
    EXPECT_EQ(0, ini.HasKey(u"A", u"k"));
}

TEST_F(OptionFilesTest, OpenResolvesTheNameAndSizesThePool) {
    WriteAnsi(u"opts.ini", "[A]\r\nk=1\r\n");  // 10 bytes
    OptionIniFile ini;
    ini.Open(u"opts", 0, 0, 50);
    EXPECT_EQ(Narrow(u".\\opts.INI"), Narrow(ini.path()));
    EXPECT_EQ(1, ini.HasKey(u"a", u"K"));
    // The file's 10 bytes, the 50 extra units asked for and one more.
    EXPECT_EQ(10 + 50 + 1, ini.pool().capacity);
}

TEST_F(OptionFilesTest, NoLoadLeavesTheDocumentEmpty) {
    WriteAnsi(u"opts.ini", "[A]\r\nk=1\r\n");
    OptionIniFile ini;
    // The third argument skips parsing, but the file is still measured, so the pool has room for
    // the Reload below.
    ini.Open(u"opts.ini", 0, 1, 5);
    EXPECT_EQ(0, ini.SectionCount());
    EXPECT_EQ(10 + 5 + 1, ini.pool().capacity);
    EXPECT_EQ(1, ini.Reload());
    EXPECT_EQ(1, ini.HasKey(u"A", u"k"));
}

TEST_F(OptionFilesTest, MissingOrEmptyFilesGiveEmptyDocuments) {
    WriteAnsi(u"empty.ini", "");
    OptionIniFile missing, empty;
    // Adding defaults is on for both, which must not create sections by itself: only a getter or
    // setter call does that.
    missing.Open(u"missing.ini", 1, 0, 100);
    empty.Open(u"empty.ini", 1, 0, 100);
    EXPECT_EQ(0, missing.SectionCount());
    EXPECT_EQ(0, empty.SectionCount());
    EXPECT_EQ(0, missing.Reload());
    // A file without bytes is reported as not read, just like a missing one.
    EXPECT_EQ(0, empty.Parse(u"empty.ini"));
    EXPECT_EQ(7, missing.GetInt(u"A", u"k", 7));
}

TEST_F(OptionFilesTest, WithoutAFileManagerNothingIsRead) {
    WriteAnsi(u"opts.ini", "[A]\r\nk=1\r\n");
    // TearDown puts the earlier pointer back, so the test may clear it without affecting later
    // ones.
    g_pFileManager = nullptr;
    OptionIniFile ini;
    ini.Open(u"opts.ini", 0, 0, 100);
    EXPECT_EQ(0, ini.SectionCount());
    // With no manager the size counts as 0, leaving 0 + 100 + 1 units.
    EXPECT_EQ(101, ini.pool().capacity);
}

TEST_F(OptionFilesTest, ClearAndReloadStartAfresh) {
    WriteAnsi(u"opts.ini", "[A]\r\nk=1\r\n");
    OptionIniFile ini;
    ini.Open(u"opts.ini", 0, 0, 100);
    // Section B exists only in memory, so its absence after Reload shows that the document came
    // from disk alone.
    ASSERT_EQ(1, ini.SetString(u"B", u"x", u"y"));
    ini.Clear();
    EXPECT_EQ(0, ini.SectionCount());
    // Clear gives the whole pool back. Otherwise each Reload would have less room than the one
    // before.
    EXPECT_EQ(ini.pool().capacity, ini.pool().Remaining());
    EXPECT_EQ(1, ini.Reload());
    EXPECT_EQ(u"[A]\nk=1|1\n", Dump(ini));
    // Returns the previous setting: 0 from Open, then the 1 set here.
    EXPECT_EQ(0, ini.SetAddDefaults(1));
    EXPECT_EQ(1, ini.SetAddDefaults(0));
}

TEST_F(OptionFilesTest, AFileLargerThanThePoolIsCut) {
    WriteAnsi(u"grow.ini", "[A]\r\na=1\r\n");  // 10 bytes: the pool holds 11 units
    OptionIniFile ini;
    ini.Open(u"grow.ini", 0, 0, 0);
    // The pool keeps the size it got in Open. Its 11 units take 10 bytes of the longer text and
    // one more unit, so the value is cut after its first digit and [B] is not seen.
    WriteAnsi(u"grow.ini", "[A]\r\nabc=12345\r\n[B]\r\nb=2\r\n");
    EXPECT_EQ(1, ini.Reload());
    EXPECT_EQ(u"[A]\nabc=1|1\n", Dump(ini));  // only the first 10 bytes are seen
    EXPECT_EQ(0, ini.pool().Remaining());
}

TEST_F(OptionFilesTest, WideFileTakesOneUnitPerByte) {
    // 20 bytes of UTF-16 are declared as 21 units in use: exactly the pool's capacity.
    Bytes bytes = {0xFF, 0xFE};
    // Nine characters make 18 bytes, and the mark adds 2. The pool is charged by bytes, not
    // characters, although the decoded text needs only about half of that.
    const Bytes body = Utf16Bytes(u"[A]\r\nk=12");
    bytes.insert(bytes.end(), body.begin(), body.end());
    ASSERT_TRUE(WriteBytes(u"wide.ini", bytes));
    OptionIniFile ini;
    ini.Open(u"wide.ini", 0, 0, 0);
    EXPECT_EQ(u"[A]\nk=12|12\n", Dump(ini));
    EXPECT_EQ(21, ini.pool().capacity);
    EXPECT_EQ(0, ini.pool().Remaining());
}

// ---- Includes ----

TEST_F(OptionFilesTest, IncludedKnownSectionsDroppedNewOnesAppended) {
    // The include stands before [Late], yet [Late] is the one that survives: the main file's own
    // sections are all in place before the included ones are added. Of common.ini only [Common] is
    // new.
    WriteAnsi(u"main.ini", "[Main]\r\na=1\r\n#include common.ini\r\n[Late]\r\nz=9\r\n");
    WriteAnsi(u"common.ini", "[MAIN]\r\nb=2\r\n[Common]\r\nc=3\r\n[late]\r\ny=8\r\n");
    DebugCapture capture;
    OptionIniFile ini;
    ini.Open(u"main.ini", 0, 0, 1000);
    EXPECT_EQ(u"[Main]\na=1|1\n[Late]\nz=9|9\n[Common]\nc=3|3\n", Dump(ini));
    // The section report gives the included file's name as the directive wrote it, without the
    // leading folder.
    EXPECT_TRUE(capture.Saw(u"Deleting duplicate section MAIN from common.ini..."));
}

TEST_F(OptionFilesTest, IncludedDuplicateKeysNameTheMainFile) {
    WriteAnsi(u"main.ini", "#include extra.ini\r\n");
    WriteAnsi(u"extra.ini", "[E]\r\nk=1\r\nk=2\r\n");
    DebugCapture capture;
    OptionIniFile ini;
    ini.Open(u"main.ini", 0, 0, 1000);
    EXPECT_EQ(u"[E]\nk=1|1\n", Dump(ini));
    // Unlike a duplicate section, a duplicate key is reported under the path of the document, even
    // though extra.ini holds it.
    EXPECT_TRUE(capture.Saw(u"Deleting duplicate key k from .\\main.ini..."));
}

struct IncludeCase {
    const char* name;
    std::string directive;
    std::u16string dump;
};

class IncludeFormTest : public OptionFilesTest, public ::testing::WithParamInterface<IncludeCase> {};

TEST_P(IncludeFormTest, IncludesTheRightFile) {
    WriteAnsi(u"My Options.ini", "[Spaced]\r\n");
    // A file named just "My" makes the cut at the first space visible: without it, a wrong name
    // and a missing file would give the same dump.
    WriteAnsi(u"My", "[My]\r\n");
    WriteAnsi(u"x.ini", "[X]\r\n");
    WriteAnsi(u"main.ini", "[Main]\r\n" + GetParam().directive + "\r\n");
    OptionIniFile ini;
    ini.Open(u"main.ini", 0, 0, 1000);
    EXPECT_EQ(Narrow(GetParam().dump), Narrow(Dump(ini)));
}

// Quotes keep the spaces in a name, and the closing one may be missing. The directive is matched
// without regard to case but needs a space after it, so a tab makes it an unknown directive, which
// is skipped like a missing file.
INSTANTIATE_TEST_SUITE_P(
    Forms, IncludeFormTest,
    ::testing::Values(IncludeCase{"QuotedWithSpaces", "#include \"My Options.ini\"", u"[Main]\n[Spaced]\n"},
                      IncludeCase{"QuotedWithoutClosingQuote", "#include \"My Options.ini", u"[Main]\n[Spaced]\n"},
                      IncludeCase{"UnquotedCutAtFirstSpace", "#include My Options.ini", u"[Main]\n[My]\n"},
                      IncludeCase{"TabIsNoSeparator", "#include\tx.ini", u"[Main]\n"},
                      IncludeCase{"UpperCaseDirective", "#INCLUDE x.ini", u"[Main]\n"
                                                                          u"[X]\n"},
                      IncludeCase{"OtherDirectiveIgnored", "#import x.ini", u"[Main]\n"},
                      IncludeCase{"MissingFileIgnored", "#include none.ini", u"[Main]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// An include path is taken as written, against the current folder, never against the folder of
// the file that includes it.
TEST_F(OptionFilesTest, IncludesAreNotResolvedAgainstTheIncludingFilesFolder) {
    ASSERT_EQ(1, PlatCreateDir(u"conf"));
    ASSERT_EQ(1, PlatCreateDir(u"conf\\parts"));
    ASSERT_EQ(1, PlatCreateDir(u"parts"));
    WriteAnsi(u"conf\\main.ini", "[Main]\r\n#include parts\\common.ini\r\n#include only.ini\r\n");
    // A decoy: its section appears in the dump only if the path is resolved against conf.
    WriteAnsi(u"conf\\parts\\common.ini", "[BesideTheIncludingFile]\r\n");
    WriteAnsi(u"conf\\only.ini", "[OnlyBesideTheIncludingFile]\r\n");
    WriteAnsi(u"parts\\common.ini", "[InTheCurrentFolder]\r\n");
    OptionIniFile ini;
    ini.Open(u"conf\\main.ini", 0, 0, 1000);
    // only.ini exists in conf but not in the current folder, so its include is skipped as a
    // missing file.
    EXPECT_EQ(u"[Main]\n[InTheCurrentFolder]\n", Dump(ini));
}

TEST_F(OptionFilesTest, NestedIncludesAreReadDepthFirst) {
    WriteAnsi(u"main.ini", "[Main]\r\n#include b.ini\r\n#include c.ini\r\n");
    WriteAnsi(u"b.ini", "[B]\r\n#include d.ini\r\n");
    WriteAnsi(u"c.ini", "[C]\r\n");
    WriteAnsi(u"d.ini", "[D]\r\n");
    OptionIniFile ini;
    ini.Open(u"main.ini", 0, 0, 1000);
    // b.ini is followed down to d.ini before main.ini's second include is read, which puts [D]
    // ahead of [C]. The order matters because the first section of a name wins.
    EXPECT_EQ(u"[Main]\n[B]\n[D]\n[C]\n", Dump(ini));
}

TEST_F(OptionFilesTest, SelfIncludeEndsWhenThePoolIsFull) {
    WriteAnsi(u"self.ini", "[A]\r\na=1\r\n#include self.ini\r\n[B]\r\nb=2\r\n");
    OptionIniFile ini;
    // Each pass takes pool units again, even though its sections are all dropped as duplicates.
    // That is what ends the recursion, so units of dropped sections must not be handed back on the
    // way.
    ini.Open(u"self.ini", 0, 0, 3000);
    EXPECT_EQ(u"[A]\na=1|1\n[B]\nb=2|2\n", Dump(ini));
    EXPECT_LE(ini.pool().Remaining(), 1);
}

TEST_F(OptionFilesTest, IncludeCycleWithBranchingEnds) {
    // Each file includes both: the number of reads grows fast until the pool stops it.
    WriteAnsi(u"p.ini", "[P]\r\n#include q.ini\r\n#include p.ini\r\n");
    WriteAnsi(u"q.ini", "[Q]\r\n#include p.ini\r\n#include q.ini\r\n");
    OptionIniFile ini;
    // The larger pool allows many more reads than the self-include test, while duplicates still
    // leave a single [P] and [Q].
    ini.Open(u"p.ini", 0, 0, 20000);
    EXPECT_EQ(u"[P]\n[Q]\n", Dump(ini));
    EXPECT_LE(ini.pool().Remaining(), 1);
}

TEST_F(OptionFilesTest, FullPoolReadsNoInclude) {
    WriteAnsi(u"main.ini", "[Main]\r\n#include other.ini\r\n");
    WriteAnsi(u"other.ini", "[Other]\r\n");
    OptionIniFile ini;
    // With no extra units the main file uses up the pool exactly, so its include finds no room and
    // is skipped without harm to [Main].
    ini.Open(u"main.ini", 0, 0, 0);
    EXPECT_EQ(u"[Main]\n", Dump(ini));
    // A direct call meets the same full pool and says so by returning 0.
    EXPECT_EQ(0, ini.Parse(u"other.ini"));
}

// ---- Parsing from text ----

// The bytes of a file and the same bytes handed to ParseText give the same document, includes
// and the pool's limit on the text alike.
TEST_F(OptionFilesTest, ParseTextReadsWhatParseReadsFromAFile) {
    WriteAnsi(u"inc.ini", "[Inc]\r\ni=7\r\n");
    // The rows cover duplicates with an include, UTF-16 with its mark, text before a section and a
    // last line without an end, a lone first byte of the mark, and a mark followed by half a
    // character.
    const Bytes cases[] = {
        AsciiBytes("[A]\r\nk = v \r\n; note\r\n[B]\r\nn=12\r\nn=13\r\n#include inc.ini\r\n[A]\r\nx=1\r\n"),
        SavedBytes(u"[W\u00e9]\r\nkey=caf\u00e9\r\n[Other]\r\nf=1.5\r\n"),
        AsciiBytes("no section\r\n[Z]\r\nlast=without line end"),
        Bytes{0xFF},
        Bytes{0xFF, 0xFE, 0x41},
    };
    for (const Bytes& bytes : cases) {
        SCOPED_TRACE(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(WriteBytes(u"case.ini", bytes));
        // With 0 extra units inc.ini cannot be read, with 8 there is too little room for its 12
        // bytes, and with 1000 it fits whole.
        for (const int extra : {0, 8, 1000}) {
            OptionIniFile fromFile, fromText;
            fromFile.Open(u"case.ini", 0, 0, extra);
            // absent.ini measures 0, so the byte count is added to the extra by hand. Both pools
            // then have the same capacity, without which the cut-off points could not be compared.
            fromText.Open(u"absent.ini", 0, 1, static_cast<int>(bytes.size()) + extra);
            EXPECT_EQ(1, fromText.ParseText(bytes.data(), static_cast<int>(bytes.size()), u"case.ini"));
            EXPECT_EQ(Narrow(Dump(fromFile)), Narrow(Dump(fromText))) << "extra " << extra;
            // Equal remainders show that both routes charge the pool alike, which equal dumps
            // alone would not.
            EXPECT_EQ(fromFile.pool().Remaining(), fromText.pool().Remaining());
        }
    }
    OptionIniFile none;
    // Leaves a pool of 0 + 0 + 1 units, too small for any text.
    none.Open(u"absent.ini", 0, 1, 0);
    EXPECT_EQ(0, none.ParseText("[A]", 3, u"x"));  // no room
    EXPECT_EQ(0, none.ParseText(nullptr, 3, u"x"));
}

// ---- Sizes ----

// An option file stored in a catalog whose record claims about 2 GiB for a few bytes: the pool
// is sized for what the catalog holds, and the text is read as usual.
TEST_F(OptionFilesTest, StoredFileWithAHostileSizeAllocatesOnlyWhatIsThere) {
    CatalogWriter writer;
    writer.AddEntry(u"OPTS.INI", AsciiBytes("[S]\r\nk=1\r\n"));
    ASSERT_EQ(1, writer.Write(u"opts.cat"));
    Bytes bytes = ReadBytes(u"opts.cat");
    // Overwrites the four size bytes with the lowest first, giving F0 FF FF 7F. The stored text
    // itself stays as written.
    for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<unsigned char>(0x7FFFFFF0u >> (8 * i));  // record 0's size
    ASSERT_TRUE(WriteBytes(u"opts.cat", bytes));
    ASSERT_EQ(1, manager_.fmgAddCatalog(u"opts.cat"));
    OptionIniFile ini;
    // The folder holds no loose OPTS.INI, so the text can only come from the catalog.
    ini.Open(u"OPTS.INI", 0, 0, 100);
    EXPECT_EQ(u"[S]\nk=1|1\n", Dump(ini));
    EXPECT_LT(ini.pool().capacity, 1000);
}

// A file above the limit is refused with its line before anything is allocated for it; one at
// the limit is still read.
TEST_F(OptionFilesTest, FileAboveTheLimitIsReportedAndNotRead) {
    // One byte over the limit. The test is skipped where such a file cannot be made.
    if (!WriteSparseFile(dir_.Join(u"big.ini"), int64_t{kMaxOptionFileBytes} + 1, "\r\n", "[S]\r\nk=1\r\n"))
        GTEST_SKIP() << "no sparse file here";
    DebugCapture capture;
    OptionIniFile ini;
    ini.Open(u"big.ini", 0, 0, 100);
    EXPECT_EQ(u"", Dump(ini));
    // The refused file counts as 0 bytes, which leaves the extra 100 and one more.
    EXPECT_EQ(101, ini.pool().capacity);
    EXPECT_TRUE(capture.Saw(u"Option file .\\big.ini is larger than 16777216 bytes and is not read!"));
    ini.Close();

    ASSERT_TRUE(WriteSparseFile(dir_.Join(u"edge.ini"), kMaxOptionFileBytes, "\r\n", "[S]\r\nk=1\r\n"));
    // The same object is opened again after Close, so the refusal must leave nothing behind that
    // blocks the next file.
    ini.Open(u"edge.ini", 0, 0, 100);
    EXPECT_EQ(u"[S]\nk=1|1\n", Dump(ini));
}

}  // namespace
