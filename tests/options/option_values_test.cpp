/*
 * Checks the typed getters and setters of an option document, what Save writes afterwards, and how
 * sections and keys are listed and edited. A key holds its text, integer and float forms side by
 * side, with a type that tells Save which one to write. Getters can change that type, so merely
 * reading a value may alter the saved file. New texts come from the document's fixed pool, and a
 * setter fails once that is full.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/format.h"
#include "option_test_support.h"
#include "options/option_ini_file.h"
#include "support/debug_capture.h"

namespace {

std::u16string Text(int v) { return U16(std::to_string(v)); }

// What a getter or setter returns, as text, for the table below.
using Action = std::function<std::u16string(OptionIniFile&)>;

// One round trip: a file, one action on the document, the value that came back and the file saved
// afterwards. Both outcomes are checked because a getter can give the right value and still change
// what is saved.
struct ValueCase {
    const char* name;
    std::string file;       // the option file before, 8-bit
    int addDefaults;
    Action action;
    std::u16string result;  // what the action returned
    std::u16string saved;   // the whole file Save then writes, without the mark
};

class ValueTest : public OptionFilesTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTest, ReturnsAndSaves) {
    const ValueCase& c = GetParam();
    WriteAnsi(u"v.ini", c.file);
    OptionIniFile ini;
    ini.Open(u"v.ini", c.addDefaults, 0, 1000);
    EXPECT_EQ(Narrow(c.result), Narrow(c.action(ini)));
    // A null name saves over the file the document was opened from.
    ASSERT_EQ(1, ini.Save(nullptr));
    // Compares whole files, so a stray line end or a missing mark fails the row too.
    EXPECT_EQ(SavedBytes(c.saved), ReadBytes(u"v.ini")) << Narrow(c.saved);
}

std::u16string GetS(OptionIniFile& ini, const char16_t* s, const char16_t* k, const char16_t* def, int caseMode) {
    // The preset text shows up in the result if GetString leaves the buffer alone.
    char16_t out[kMaxPath] = u"untouched";
    ini.GetString(s, k, def, out, kMaxPath, caseMode);
    return out;
}

// Reading sets the saved form: GetInt on 1.5 returns 1 and Save then writes Scale=1. With defaults
// on, a missing key is added, and GetBool rewrites unknown text such as "yes" as FALSE. With them
// off the same key is saved as the number 0. A missing bool returns the default as passed, 5, but
// is stored as TRUE. Case modes 1 and 2 change only the copy handed out, not the key, and leave a
// default as it is.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueTest,
    ::testing::Values(
        ValueCase{"MissingStringAddsDefault", "", 1,
                  [](OptionIniFile& i) { return GetS(i, u"Quillmend", u"SrcDirectory", u"C:\\Src", 0); },
                  u"C:\\Src", u"[Quillmend]\r\nSrcDirectory=C:\\Src\r\n\r\n"},
        ValueCase{"MissingStringWithoutDefaults", "", 0,
                  [](OptionIniFile& i) { return GetS(i, u"Quillmend", u"SrcDirectory", u"C:\\Src", 0); },
                  u"C:\\Src", u""},
        ValueCase{"EmptyDefaultAddsEmptyKey", "", 1,
                  [](OptionIniFile& i) { return GetS(i, u"Quillmend", u"SrcFilename", u"", 0); }, u"",
                  u"[Quillmend]\r\nSrcFilename=\r\n\r\n"},
        ValueCase{"FloatReadSavesAsFloat", "[S]\r\nScale=1.5\r\n", 0,
                  [](OptionIniFile& i) { return FormatString(u"%f", i.GetFloat(u"S", u"Scale", 0.0f)); }, u"1.500000",
                  u"[S]\r\nScale=1.500000\r\n\r\n"},
        ValueCase{"FloatTextReadAsInt", "[S]\r\nScale=1.5\r\n", 0,
                  [](OptionIniFile& i) { return Text(i.GetInt(u"S", u"Scale", 9)); }, u"1", u"[S]\r\nScale=1\r\n\r\n"},
        ValueCase{"BoolOtherTextWithDefaults", "[S]\r\nFlag=yes\r\n", 1,
                  [](OptionIniFile& i) { return Text(i.GetBool(u"S", u"Flag", 1)); }, u"0",
                  u"[S]\r\nFlag=FALSE\r\n\r\n"},
        ValueCase{"BoolOtherTextWithoutDefaults", "[S]\r\nFlag=yes\r\n", 0,
                  [](OptionIniFile& i) { return Text(i.GetBool(u"S", u"Flag", 1)); }, u"0", u"[S]\r\nFlag=0\r\n\r\n"},
        ValueCase{"BoolNumberWithoutDefaults", "[S]\r\nFlag=3\r\n", 0,
                  [](OptionIniFile& i) { return Text(i.GetBool(u"S", u"Flag", 0)); }, u"1", u"[S]\r\nFlag=3\r\n\r\n"},
        ValueCase{"BoolTrueTextStays", "[S]\r\nFlag=true\r\n", 1,
                  [](OptionIniFile& i) { return Text(i.GetBool(u"S", u"Flag", 0)); }, u"1", u"[S]\r\nFlag=true\r\n\r\n"},
        ValueCase{"BoolMissingGivesDefaultAsPassed", "", 1,
                  [](OptionIniFile& i) { return Text(i.GetBool(u"S", u"Flag", 5)); }, u"5", u"[S]\r\nFlag=TRUE\r\n\r\n"},
        ValueCase{"HexPrefix", "[S]\r\nMask=0x1F\r\n", 0,
                  [](OptionIniFile& i) { return Text(static_cast<int>(i.GetHex(u"S", u"Mask", 0))); }, u"31",
                  u"[S]\r\nMask=0x1F\r\n\r\n"},
        ValueCase{"HexOctal", "[S]\r\nMask=010\r\n", 0,
                  [](OptionIniFile& i) { return Text(static_cast<int>(i.GetHex(u"S", u"Mask", 0))); }, u"8",
                  u"[S]\r\nMask=010\r\n\r\n"},
        ValueCase{"HexMissingAddsFormatted", "", 1,
                  [](OptionIniFile& i) { return Text(static_cast<int>(i.GetHex(u"S", u"Mask", 0xff00))); }, u"65280",
                  u"[S]\r\nMask=0x0000ff00\r\n\r\n"},
        ValueCase{"SetHex", "[S]\r\nMask=1\r\n", 0,
                  [](OptionIniFile& i) { return Text(i.SetHex(u"S", u"Mask", 255)); }, u"1",
                  u"[S]\r\nMask=0x000000ff\r\n\r\n"},
        ValueCase{"UpperCaseCopyOnly", "[S]\r\nName=Abc\r\n", 0,
                  [](OptionIniFile& i) { return GetS(i, u"S", u"Name", u"", 1); }, u"ABC", u"[S]\r\nName=Abc\r\n\r\n"},
        ValueCase{"LowerCaseCopy", "[S]\r\nName=Abc\r\n", 0,
                  [](OptionIniFile& i) { return GetS(i, u"S", u"Name", u"", 2); }, u"abc", u"[S]\r\nName=Abc\r\n\r\n"},
        ValueCase{"CaseModeLeavesDefault", "", 0,
                  [](OptionIniFile& i) { return GetS(i, u"S", u"Name", u"xY", 1); }, u"xY", u""},
        ValueCase{"SetStringLeavesIntValue", "[S]\r\nWidth=800\r\n", 0,
                  [](OptionIniFile& i) {
                      // The key already exists, so only its text changes. GetInt still finds the
                      // 800 parsed at load and makes the integer the saved form, which is why 1024
                      // does not reach the file.
                      i.SetString(u"S", u"Width", u"1024");
                      const std::u16string text = GetS(i, u"S", u"Width", u"", 0);
                      return text + u"," + Text(i.GetInt(u"S", u"Width", 0));
                  },
                  u"1024,800", u"[S]\r\nWidth=800\r\n\r\n"},
        ValueCase{"SetIntCreatesSectionAndKeyAtTheEnd", "[A]\r\nx=1\r\n", 0,
                  [](OptionIniFile& i) { return Text(i.SetInt(u"New", u"Count", -3)); }, u"1",
                  u"[A]\r\nx=1\r\n\r\n[New]\r\nCount=-3\r\n\r\n"},
        ValueCase{"SetFloatNewKeyTruncatesIntValue", "", 0,
                  [](OptionIniFile& i) {
                      // A new key gets its integer form from the float, cut toward zero: -2.75
                      // gives -2, not -3.
                      i.SetFloat(u"S", u"F", -2.75f);
                      return Text(i.FindKey(u"S", u"F")->intValue);
                  },
                  u"-2", u"[S]\r\nF=-2.750000\r\n\r\n"},
        ValueCase{"SetStringNewKeyTrimmedAndParsed", "", 0,
                  [](OptionIniFile& i) {
                      // For a new key, name and value are trimmed and the number is parsed from
                      // the text, so GetInt finds 42. An existing key would keep its old integer.
                      i.SetString(u"S", u" Depth ", u" 42 ");
                      return Text(i.GetInt(u"S", u"Depth", 0));
                  },
                  u"42", u"[S]\r\nDepth=42\r\n\r\n"},
        ValueCase{"SetBoolOnExistingKey", "[S]\r\nOn=1\r\nOff=1\r\n", 0,
                  [](OptionIniFile& i) { return Text(i.SetBool(u"S", u"On", 7) + i.SetBool(u"S", u"Off", 0)); }, u"2",
                  u"[S]\r\nOn=TRUE\r\nOff=FALSE\r\n\r\n"},
        ValueCase{"SetStringEmptyValue", "[S]\r\nk=v\r\n", 0,
                  [](OptionIniFile& i) { return Text(i.SetString(u"S", u"k", u"")); }, u"1", u"[S]\r\nk=\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionFilesTest, SaveWritesEveryFormExactly) {
    // The comment and the include line are not part of the document, so Save does not write them
    // back.
    WriteAnsi(u"in.ini", "; lost\r\n[One]\r\nText=a b\r\nEmpty=\r\nNum=12\r\n#include none.ini\r\n[Two]\r\n");
    OptionIniFile ini;
    ini.Open(u"in.ini", 0, 0, 1000);
    // The result is not needed. The call switches Num to its integer form, so Save writes it from
    // the number rather than from the text.
    ini.GetInt(u"One", u"Num", 0);
    ini.SetFloat(u"Two", u"Pi", 3.25f);
    ini.SetBool(u"Two", u"On", 1);
    ASSERT_EQ(1, ini.Save(u"out.ini"));
    // Spelled out byte by byte, so the mark, the low-byte-first order and the blank line after a
    // section are checked without the helper used further down.
    const Bytes expected = {0xFF, 0xFE, '[', 0, 'O', 0, 'n', 0, 'e', 0, ']', 0, '\r', 0, '\n', 0,
                            'T', 0, 'e', 0, 'x', 0, 't', 0, '=', 0, 'a', 0, ' ', 0, 'b', 0, '\r', 0, '\n', 0,
                            'E', 0, 'm', 0, 'p', 0, 't', 0, 'y', 0, '=', 0, '\r', 0, '\n', 0,
                            'N', 0, 'u', 0, 'm', 0, '=', 0, '1', 0, '2', 0, '\r', 0, '\n', 0,
                            '\r', 0, '\n', 0};
    Bytes got = ReadBytes(u"out.ini");
    // Stops here if the file is too short, since the range below would run past its end.
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(expected, Bytes(got.begin(), got.begin() + static_cast<long>(expected.size())));
    EXPECT_EQ(SavedBytes(u"[One]\r\nText=a b\r\nEmpty=\r\nNum=12\r\n\r\n[Two]\r\nPi=3.250000\r\nOn=TRUE\r\n\r\n"), got);

    // What was saved reads back to the same sections and keys.
    OptionIniFile back;
    back.Open(u"out.ini", 0, 0, 100);
    // The forms are not stored in the file: reading back parses each text afresh, so TRUE has the
    // integer 0, 3.250000 has 3, and an empty value becomes null.
    EXPECT_EQ(u"[One]\nText=a b|0\nEmpty=<null>|0\nNum=12|12\n[Two]\nPi=3.250000|3\nOn=TRUE|0\n", Dump(back));
}

// Found by fuzzing parse, save, parse: a saved file must read back as the document it was saved
// from. A lone LF ends a line when read, so it splits a line into two before anything is saved,
// and a lone CR stays inside the text and is saved as it was.
TEST_F(OptionFilesTest, SavedDocumentsWithLoneLineEndsReadBackAsTheyWere) {
    const Bytes found = {0x5b, 0x51, 0x75, 0x69, 0x6c, 0x6c, 0x6d, 0x65, 0x6e, 0x64, 0x5d, 0x0d, 0xff, 0xff, 0xff,
                         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0a, 0x41, 0x70, 0x70, 0x6c, 0x79,
                         0x50, 0x61, 0x74, 0x63, 0x68, 0x3d, 0x75, 0x70, 0x64, 0x61, 0x74, 0x65, 0x2e, 0x70, 0x61,
                         0x74, 0x0d, 0x0a, 0x4c, 0x6f, 0x67, 0x46, 0x69, 0x6c, 0x65, 0x3d, 0x2e, 0x2e, 0x5c, 0x63,
                         0x75, 0x73, 0x74, 0x6f, 0x6d, 0x2e, 0x6c, 0x6f, 0x67, 0x0d, 0x0a};
    // In the second row the lone CR stays inside the value of k, which remains one key. In the
    // third the lone LF makes b a key of its own, and the line "n" is dropped for want of an
    // equals sign.
    for (const Bytes& bytes : {found, AsciiBytes("[T]\r\nk=a\rb=c\r\n"), AsciiBytes("[S]\r\nk=a\nb=c\r\nn\nm=1\r\n")}) {
        ASSERT_TRUE(WriteBytes(u"in.ini", bytes));
        OptionIniFile first;
        // No extra units, so the document has to fit a pool sized by the file alone.
        first.Open(u"in.ini", 0, 0, 0);
        // Two empty dumps would match and prove nothing.
        ASSERT_FALSE(Dump(first).empty());
        ASSERT_EQ(1, first.Save(u"out.ini"));
        OptionIniFile second;
        second.Open(u"out.ini", 0, 0, 0);
        EXPECT_EQ(Narrow(Dump(first)), Narrow(Dump(second)));
    }
    OptionIniFile small;
    // out.ini still holds what the last row saved, so this checks the actual content and not just
    // that two reads agree.
    small.Open(u"out.ini", 0, 0, 0);
    EXPECT_EQ(u"[S]\nk=a|0\nb=c|0\nm=1|1\n", Dump(small));
}

TEST_F(OptionFilesTest, SaveToANewNameChangesThePath) {
    WriteAnsi(u"a.ini", "[A]\r\nk=1\r\n");
    OptionIniFile ini;
    ini.Open(u"a.ini", 0, 0, 100);
    // The new name is resolved as in Open: a missing extension becomes .INI and the current folder
    // is put in front.
    ASSERT_EQ(1, ini.Save(u"Backup"));
    EXPECT_EQ(Narrow(u".\\Backup.INI"), Narrow(ini.path()));
    EXPECT_EQ(SavedBytes(u"[A]\r\nk=1\r\n\r\n"), ReadBytes(u"Backup.INI"));
    // Changes the backup on disk, so that Reload shows which path it follows: [B] comes from the
    // new one, while a.ini still holds [A].
    WriteAnsi(u"Backup.INI", "[B]\r\n");
    EXPECT_EQ(1, ini.Reload());
    EXPECT_EQ(u"[B]\n", Dump(ini));
}

TEST_F(OptionFilesTest, SaveFailsWhenTheFileCannotBeCreated) {
    OptionIniFile ini;
    ini.Open(u"a.ini", 1, 0, 100);
    ini.SetInt(u"A", u"k", 1);
    EXPECT_EQ(0, ini.Save(u"no such folder\\a.ini"));
    // A failed save leaves the document as it was, so the caller can try another name.
    EXPECT_EQ(1, ini.HasKey(u"A", u"k"));
}

TEST_F(OptionFilesTest, SharedTextsAreNotCopied) {
    OptionIniFile ini;
    ini.Open(u"a.ini", 0, 0, 100);
    ini.SetBool(u"A", u"x", 1);
    ini.SetBool(u"A", u"y", 1);
    // Compares pointers, not characters: both keys refer to one shared TRUE text. Code that edits
    // a key's text in place would therefore change other keys too.
    EXPECT_EQ(ini.FindKey(u"A", u"x")->text, ini.FindKey(u"A", u"y")->text);
    const int before = ini.pool().Remaining();
    // FALSE and the empty text are shared as well, so switching existing keys to them takes
    // nothing from the pool.
    ini.SetBool(u"A", u"x", 0);
    ini.SetString(u"A", u"y", u"");
    EXPECT_EQ(before, ini.pool().Remaining());
    EXPECT_EQ(Narrow(u"FALSE"), Narrow(ini.FindKey(u"A", u"x")->text));
    // An empty text that was set is a real empty string, whereas an empty value read from a file
    // is null. Code that reads the text has to expect both.
    ASSERT_NE(nullptr, ini.FindKey(u"A", u"y")->text);
    EXPECT_EQ(0, ini.FindKey(u"A", u"y")->text[0]);
}

TEST_F(OptionFilesTest, GettersSetTheFormSaveUses) {
    WriteAnsi(u"a.ini", "[A]\r\nk=2.5\r\n");
    OptionIniFile ini;
    ini.Open(u"a.ini", 0, 0, 100);
    // The pointer stays good through the getters below, since they change the key in place. It
    // lets the test watch the type after each call.
    OptionKey* key = ini.FindKey(u"a", u"K");
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(OptionValueType::String, key->type);
    EXPECT_EQ(2, ini.GetInt(u"A", u"k", 0));
    EXPECT_EQ(OptionValueType::Integer, key->type);
    EXPECT_EQ(2.5f, ini.GetFloat(u"A", u"k", 0));
    EXPECT_EQ(OptionValueType::Float, key->type);
    // With no buffer nothing is converted or copied, so the saved form stays Float.
    EXPECT_EQ(1, ini.GetString(u"A", u"k", u"", nullptr, 0, 0));  // only asks whether it exists
    EXPECT_EQ(OptionValueType::Float, key->type);
    EXPECT_EQ(0, ini.GetString(u"A", u"missing", u"d", nullptr, 0, 0));
    EXPECT_EQ(0, ini.HasKey(u"A", u"missing"));
    ini.SetInt(u"A", u"k", 9);
    // SetInt put 9 in the integer form alone, so the float parsed from 2.5 is still returned.
    EXPECT_EQ(2.5f, ini.GetFloat(u"A", u"k", 0));  // setters leave the other forms alone
}

TEST_F(OptionFilesTest, SettersReportAFullPool) {
    DebugCapture capture;
    OptionIniFile ini;
    ini.Open(u"none.ini", 1, 0, 2);  // three units: room for "k" and nothing more
    // The value does not fit, and the call must not leave behind a section or a key without its
    // text.
    EXPECT_EQ(0, ini.SetString(u"S", u"k", u"value"));
    EXPECT_TRUE(capture.Saw(u"Unable to append string value to the buffer!"));
    // Here the key name fits and the section name does not. The section is not created, so
    // SectionCount stays 0.
    EXPECT_EQ(0, ini.SetInt(u"Sec", u"k", 1));
    EXPECT_TRUE(capture.Saw(u"Unable to append string Sec to the buffer!"));
    EXPECT_EQ(0, ini.SectionCount());
    EXPECT_EQ(0, ini.SetInt(u"Sec", u"kk", 1));
    EXPECT_TRUE(capture.Saw(u"Unable to append string kk to the buffer!"));
    EXPECT_EQ(0, ini.SetBool(u"S", u"kk", 1));
    EXPECT_TRUE(capture.Saw(u"Unable to append string key name kk to the buffer!"));
    // A hex value is stored as formatted text, so even a small number needs pool room for all ten
    // characters.
    EXPECT_EQ(0, ini.SetHex(u"S", u"k", 1));
    EXPECT_TRUE(capture.Saw(u"Unable to append string 0x00000001 to the buffer!"));
    // A getter still gives its default when the key cannot be added.
    EXPECT_EQ(4, ini.GetInt(u"S", u"k", 4));
    EXPECT_EQ(0, ini.SectionCount());
}

TEST_F(OptionFilesTest, AddKeyMakesTheSectionAndRefusesADuplicate) {
    OptionIniFile ini;
    ini.Open(u"none.ini", 0, 0, 100);
    EXPECT_EQ(0, ini.AddKey(u"S", nullptr));
    ASSERT_EQ(1, ini.SetInt(u"S", u"k", 1));
    // AddKey takes the key over in both outcomes, so it has to come from new, and the pointer must
    // not be used after the call.
    auto* again = new OptionKey;
    // The name is a literal, so freeing the key must not free its name. The cast is needed only
    // because the field is not const.
    again->name = const_cast<char16_t*>(u"K");
    EXPECT_EQ(0, ini.AddKey(u"s", again));  // freed, the first key kept
    EXPECT_EQ(1, ini.KeyCount(u"S"));
    EXPECT_EQ(1, ini.GetInt(u"S", u"k", 0));
}

TEST_F(OptionFilesTest, EnumerationAndEditing) {
    WriteAnsi(u"e.ini", "[A]\r\nFile1=a\r\nFile2=b\r\nFile4=d\r\n[Item1]\r\n[Item2]\r\n[B]\r\n");
    OptionIniFile ini;
    ini.Open(u"e.ini", 0, 0, 100);
    EXPECT_EQ(4, ini.SectionCount());
    // Numbers are tried from 1 up to the first gap: File1 and File2 exist, File3 does not, so
    // File4 is not counted.
    EXPECT_EQ(2, ini.CountIndexedKeys(u"A", u"File%d"));
    EXPECT_EQ(0, ini.CountIndexedKeys(u"Z", u"File%d"));
    EXPECT_EQ(2, ini.CountIndexedSections(u"Item%d"));
    // A format without a number names the same key each time: the count stops at the key count.
    EXPECT_EQ(3, ini.CountIndexedKeys(u"A", u"File1"));

    std::u16string names;
    char16_t name[kMaxPath];
    // The document keeps the current section itself. Stepping past the last one sets the index to
    // -1, which ends the loop.
    for (ini.FirstSection(); ini.CurrentSectionIndex() >= 0; ini.NextSection()) {
        ini.CurrentSectionName(name, kMaxPath);
        names += name + std::u16string(u"@") + Text(ini.CurrentSectionIndex()) + u" ";
    }
    EXPECT_EQ(u"A@0 Item1@1 Item2@2 B@3 ", names);

    EXPECT_EQ(3, ini.KeyCount(u"a"));
    EXPECT_EQ(0, ini.FirstKey(u"A"));
    ASSERT_EQ(1, ini.NextKey(u"A"));
    ini.CurrentKeyName(u"A", name, kMaxPath);
    EXPECT_EQ(Narrow(u"File2"), Narrow(name));
    // An existing section without keys gives -1, but a missing section gives 0, the same as the
    // index of a first key. KeyCount below also gives 0 for a missing section, so it settles
    // whether there is a key to read.
    EXPECT_EQ(-1, ini.FirstKey(u"B"));
    EXPECT_EQ(0, ini.FirstKey(u"Z"));
    EXPECT_EQ(0, ini.NextKey(u"Z"));
    EXPECT_EQ(0, ini.KeyCount(u"Z"));

    // The new name comes first and the old one second, so the next call fails because B is already
    // gone.
    EXPECT_EQ(1, ini.RenameSection(u"Renamed", u"B"));
    EXPECT_EQ(0, ini.RenameSection(u"X", u"B"));
    ini.DeleteKey(u"A", u"File2");
    ini.DeleteSection(u"Item1");
    // Deleting a section that does not exist changes nothing.
    ini.DeleteSection(u"Missing");
    EXPECT_EQ(u"[A]\nFile1=a|0\nFile4=d|0\n[Item2]\n[Renamed]\n", Dump(ini));

    OptionIniFile empty;
    empty.Open(u"none.ini", 0, 0, 10);
    EXPECT_EQ(-1, empty.FirstSection());
    EXPECT_EQ(-1, empty.CurrentSectionIndex());
    char16_t untouched[8] = u"same";
    // Without a current section the buffer is not written, not even with an end mark, so a caller
    // has to check the index or preset the buffer.
    empty.CurrentSectionName(untouched, 8);
    EXPECT_EQ(Narrow(u"same"), Narrow(untouched));
}

}  // namespace
