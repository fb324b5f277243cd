/*
 * Writes small text files, opens each as a TextLineList and compares the lines it hands out with
 * those expected. A table of cases covers encodings, line ends, empty lines and zero units; the
 * tests after it cover files without text, the size limit, moving the cursor and lists stored in a
 * catalog. Both fixtures set up a temporary folder and then a file manager, which have to be there
 * before a list is opened.
 */
#include "patch/text_line_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "create_support.h"
#include "platform/platform.h"
#include "support/debug_capture.h"
#include "support/test_files.h"

namespace {

// FF FE is the little-endian UTF-16 mark; without it in front the list would take the bytes for
// 8-bit text.
Bytes Utf16File(const std::u16string& text) {
    Bytes out = {0xFF, 0xFE};
    const Bytes body = Utf16Bytes(text);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The lines a list hands out, taken as its callers take them: Count times Current, then Next.
std::vector<std::u16string> Lines(TextLineList& list) {
    std::vector<std::u16string> out;
    // Count is asked again on every pass, so the walk is complete only if Next leaves it
    // unchanged.
    for (int i = 0; i < list.Count(); ++i) {
        const char16_t* line = list.Current();
        EXPECT_NE(line, nullptr);
        // A null line has already failed the check above; an empty string stands in because a
        // std::u16string cannot be built from null.
        out.push_back(line ? line : u"");
        list.Next();
    }
    return out;
}

// 8-bit text as the ANSI code page turns it into UTF-16.
std::u16string Ansi(const Bytes& bytes) {
    // One unit per byte is room enough, and the surplus is cut off below. The expected text is
    // converted at run time because it depends on the code page of the machine.
    std::u16string out(bytes.size(), u'\0');
    const int n = PlatAnsiToUtf16(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                  out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// The label also becomes part of the test's name, so it has to be unique and made of letters and
// digits.
struct LineCase {
    const char* label;
    Bytes file;
    bool keepEmptyLines;
    std::vector<std::u16string> lines;
};

// ctest and gtest show a case by its label.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.label; }

class TextLineListTest : public ::testing::TestWithParam<LineCase> {
protected:
    // Members are destroyed in reverse order, so the file manager scope ends before the temporary
    // folder does.
    TempDir temp;
    FileManagerScope files;
};

TEST_P(TextLineListTest, OffersTheLinesUpToTheLastNonEmptyOne) {
    const LineCase& c = GetParam();
    ASSERT_TRUE(WriteBytes(u"list.txt", c.file));
    TextLineList list(u"list.txt", 0, c.keepEmptyLines);
    EXPECT_EQ(list.Count(), static_cast<int>(c.lines.size()));
    EXPECT_EQ(Lines(list), c.lines);
    // With no lines the loop in Lines never runs, so Current is checked here on its own.
    if (c.lines.empty()) {
        EXPECT_EQ(list.Current(), nullptr);
    }
}

const Bytes kUtf8Marked = {0xEF, 0xBB, 0xBF, 'x', '\r', '\n', 'y'};
const Bytes kUtf16BigEndian = {0xFE, 0xFF, 0x00, 'A'};

// Splitting "A\r\nB\r\n\r\nC" gives A, B, an empty line and C: the list stops after two lines, or
// keeps all four when empty lines are kept. Even then, empty lines at the end are dropped, so
// "A\r\n\r\n" counts one. The texts with a zero unit pass their length, 6 or 5, because a string
// built from the bare literal would already stop at the zero. Big-endian text is read byte by byte
// and ends at its first zero byte, leaving just FE FF.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLineListTest,
    ::testing::Values(
        LineCase{"EmptyLineEndsTheList", Utf16File(u"A\r\nB\r\n\r\nC"), false, {u"A", u"B"}},
        LineCase{"EmptyLineKept", Utf16File(u"A\r\nB\r\n\r\nC"), true, {u"A", u"B", u"", u"C"}},
        LineCase{"NoFinalLineEnd", Utf16File(u"A\r\nB"), false, {u"A", u"B"}},
        LineCase{"TrailingEmptyLinesNotCounted", Utf16File(u"A\r\n\r\n"), true, {u"A"}},
        LineCase{"FirstLineEmpty", Utf16File(u"\r\nA\r\nB"), false, {}},
        LineCase{"OnlyTheMark", Bytes{0xFF, 0xFE}, false, {}},
        LineCase{"OddLastByteIgnored", [] { Bytes b = Utf16File(u"AB"); b.push_back('C'); return b; }(), false,
                 {u"AB"}},
        LineCase{"BlanksKept", Utf16File(u"  A \r\n\tB\t"), false, {u"  A ", u"\tB\t"}},
        LineCase{"LoneCrAndLfStayInTheLine", Utf16File(u"A\rB\nC\r\nD"), false, {u"A\rB\nC", u"D"}},
        LineCase{"EightBitText", AsciiBytes("NAME.TGA\r\nDIR\\X.MAP\r\n"), false, {u"NAME.TGA", u"DIR\\X.MAP"}},
        LineCase{"Utf8MarkReadAsEightBitText", kUtf8Marked, false,
                 {Ansi({0xEF, 0xBB, 0xBF, 'x'}), u"y"}},
        LineCase{"Utf16BigEndianReadAsEightBitText", kUtf16BigEndian, false, {Ansi({0xFE, 0xFF})}},  // a zero unit ends the text
        LineCase{"ZeroUnitEndsTheTextBeforeALineEnd", Utf16File(std::u16string(u"A\0B\r\nC", 6)), false, {u"A"}},
        LineCase{"ZeroUnitFirstGivesNoLines", Utf16File(std::u16string(u"\0B\r\nC", 5)), false, {}},
        LineCase{"ZeroByteEndsEightBitText", Bytes{'A', 0, 'B', '\r', '\n', 'C'}, false, {u"A"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

class TextLineListFileTest : public ::testing::Test {
protected:
    TempDir temp;
    FileManagerScope files;
};

TEST_F(TextLineListFileTest, MissingEmptyOrUnnamedFileGivesNoLines) {
    ASSERT_TRUE(WriteBytes(u"empty.txt", Bytes{}));
    for (const char16_t* path : {u"missing.txt", u"empty.txt", u""}) {
        TextLineList list(path, 0, false);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.Current(), nullptr);
        EXPECT_EQ(list.HasCurrent(), 0);
        // Moving the cursor of a list without lines must do no harm and must not make a line
        // appear.
        list.Next();
        list.Rewind();
        EXPECT_EQ(list.Current(), nullptr);
    }
}

TEST_F(TextLineListFileTest, FileAboveTheLimitIsReportedAndNotRead) {
    // One byte above the limit, 134217729 in all, is the smallest size refused. A sparse file
    // spares the disk that space, and the test is skipped where none can be made.
    if (!WriteSparseFile(temp.Join(u"big.lst"), int64_t{kMaxTextLineListBytes} + 1, "\r\n", "A.TGA\r\n"))
        GTEST_SKIP() << "no sparse file here";
    // The capture has to be in place before the list is opened, or the report would be missed.
    DebugCapture debug;
    TextLineList list(u"big.lst", 0, false);
    EXPECT_EQ(list.Count(), 0);
    ASSERT_EQ(debug.texts().size(), 1u);
    EXPECT_EQ(debug.texts()[0], u"Text file big.lst is larger than 134217728 bytes and is not read!");
}

TEST_F(TextLineListFileTest, CursorWalksTheLinesAndRewinds) {
    ASSERT_TRUE(WriteBytes(u"list.txt", Utf16File(u"ONE\r\nTWO")));
    TextLineList list(u"list.txt", 0, false);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.HasCurrent(), 1);
    EXPECT_EQ(std::u16string(list.Current()), u"ONE");
    list.Next();
    EXPECT_EQ(std::u16string(list.Current()), u"TWO");
    // This steps past the last line, which leaves no current line until Rewind returns to the
    // first.
    list.Next();
    EXPECT_EQ(list.HasCurrent(), 0);
    list.Rewind();
    EXPECT_EQ(std::u16string(list.Current()), u"ONE");
}

TEST_F(TextLineListFileTest, ReadsAStoredFileOfARegisteredCatalog) {
    CatalogWriter writer;
    const Bytes text = Utf16File(u"A.TGA\r\nB.TGA");
    writer.AddEntry(u"LISTS\\DIFF.LST", text);
    ASSERT_EQ(writer.Write(u"lists.cat"), 1);
    ASSERT_EQ(g_pFileManager->fmgAddCatalog(u"lists.cat"), 1);

    // With 0 as the second argument the list is found in the registered catalog. With 1 only loose
    // files count, and since no LISTS folder was written to disk, the same name gives no lines.
    TextLineList fromCatalog(u"LISTS\\DIFF.LST", 0, false);
    EXPECT_EQ(Lines(fromCatalog), (std::vector<std::u16string>{u"A.TGA", u"B.TGA"}));
    TextLineList looseOnly(u"LISTS\\DIFF.LST", 1, false);
    EXPECT_EQ(looseOnly.Count(), 0);
}

}  // namespace
