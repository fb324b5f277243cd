#include "foundation/text_writer.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/test_files.h"

namespace {

Bytes WithMark(const std::u16string& text) {
    Bytes b = {0xFF, 0xFE};
    Bytes t = Utf16Bytes(text);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

TEST(TextFileWriterTest, NewFileGetsMarkAndCrLf) {
    TempDir dir;
    TextFileWriter w;
    ASSERT_EQ(1, w.Open(u"out.txt", TextFileWriter::Mode::kTruncate, kPlatDenyWrite));
    EXPECT_EQ(1, w.Write(u"a\nb"));
    EXPECT_EQ(1, w.Print(u" %d%%\n", 5));
    EXPECT_EQ(1, w.Close());
    EXPECT_EQ(WithMark(u"a\r\nb 5%\r\n"), ReadBytes(u"out.txt"));
}

TEST(TextFileWriterTest, AppendWritesTheMarkOnlyOnce) {
    TempDir dir;
    for (int i = 0; i < 2; ++i) {
        TextFileWriter w;
        ASSERT_EQ(1, w.Open(u"log.txt", TextFileWriter::Mode::kAppend, kPlatShareAll));
        w.Write(u"x\n");
    }
    EXPECT_EQ(WithMark(u"x\r\nx\r\n"), ReadBytes(u"log.txt"));
}

// Two writers append to one new log, each opening it before either has written, as two runs
// started together do: the one that writes first puts the mark at the start and the other puts
// none, whichever opened first. (Each writer has a file description of its own, as a process
// has, and the mark is decided under a lock between those.)
TEST(TextFileWriterTest, WritersOpeningOneNewFileTogetherWriteOneMark) {
    TempDir dir;
    TextFileWriter first, second;
    ASSERT_EQ(1, first.Open(u"log.txt", TextFileWriter::Mode::kAppend, kPlatShareAll));
    ASSERT_EQ(1, second.Open(u"log.txt", TextFileWriter::Mode::kAppend, kPlatShareAll));
    EXPECT_EQ(1, second.Write(u"second\n"));
    EXPECT_EQ(1, second.Flush());
    EXPECT_EQ(1, first.Write(u"first\n"));
    EXPECT_EQ(1, first.Close());
    EXPECT_EQ(1, second.Close());
    EXPECT_EQ(WithMark(u"second\r\nfirst\r\n"), ReadBytes(u"log.txt"));
}

TEST(TextFileWriterTest, EmptyExistingFileGetsTheMarkTruncateReplaces) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(u"empty.txt", {}));
    ASSERT_TRUE(WriteBytes(u"full.txt", AsciiBytes("old contents")));
    {
        TextFileWriter a, t;
        ASSERT_EQ(1, a.Open(u"empty.txt", TextFileWriter::Mode::kAppend, kPlatShareAll));
        a.Write(u"e");
        ASSERT_EQ(1, t.Open(u"full.txt", TextFileWriter::Mode::kTruncate, kPlatShareAll));
        t.Write(u"n");
    }
    EXPECT_EQ(WithMark(u"e"), ReadBytes(u"empty.txt"));
    EXPECT_EQ(WithMark(u"n"), ReadBytes(u"full.txt"));
}

TEST(TextFileWriterTest, LargeOutputIsWrittenWhole) {
    TempDir dir;
    std::u16string line(999, u'z');
    {
        TextFileWriter w;
        ASSERT_EQ(1, w.Open(u"big.txt", TextFileWriter::Mode::kTruncate, kPlatShareAll));
        for (int i = 0; i < 200; ++i) w.Write((line + u"\n").c_str());
        ASSERT_EQ(1, w.Close());
    }
    EXPECT_EQ(2u + 200u * 1001u * 2u, ReadBytes(u"big.txt").size());
}

// A write or a close that fails is reported by Close, in both modes (a file opened empty for
// appending decides its mark at the first flush and writes it with the text).
TEST(TextFileWriterTest, AFailedWriteOrCloseIsReported) {
    TempDir dir;
    for (const TextFileWriter::Mode mode : {TextFileWriter::Mode::kTruncate, TextFileWriter::Mode::kAppend}) {
        for (const int call : {kPlatCallWrite, kPlatCallClose}) {
            SCOPED_TRACE(CallName(call));
            PlatDeleteFile(u"t.txt");
            TextFileWriter w;
            ASSERT_EQ(1, w.Open(u"t.txt", mode, kPlatShareAll));
            ASSERT_EQ(1, w.Write(u"line\n"));
            InjectedFault fault(call, 1, kPlatErrNoSpace, false);
            EXPECT_EQ(0, w.Close());
        }
        // A failed flush stays reported: the file lacks what it should hold.
        TextFileWriter w;
        ASSERT_EQ(1, w.Open(u"t.txt", mode, kPlatShareAll));
        ASSERT_EQ(1, w.Write(u"line\n"));
        {
            InjectedFault fault(kPlatCallWrite, 1, kPlatErrNoSpace, false);
            EXPECT_EQ(0, w.Flush());
        }
        EXPECT_EQ(0, w.Flush());
        EXPECT_EQ(0, w.Close());
    }
}

// A new log whose first write fails (a disk full for that moment) is still empty: the mark comes
// with the next text that reaches it, and the failure stays reported.
TEST(TextFileWriterTest, AMarkWhoseWriteFailedComesWithTheNextText) {
    TempDir dir;
    TextFileWriter w;
    ASSERT_EQ(1, w.Open(u"log.txt", TextFileWriter::Mode::kAppend, kPlatShareAll));
    w.Write(u"lost\n");
    {
        InjectedFault fault(kPlatCallWrite, 1, kPlatErrNoSpace, false);
        EXPECT_EQ(0, w.Flush());
    }
    w.Write(u"kept\n");
    EXPECT_EQ(0, w.Close());
    EXPECT_EQ(WithMark(u"kept\r\n"), ReadBytes(u"log.txt"));
}

TEST(TextFileWriterTest, FailuresAreReported) {
    TempDir dir;
    TextFileWriter w;
    EXPECT_EQ(0, w.Write(u"nothing open"));
    EXPECT_EQ(0, w.Open(u"missing-folder\\x.txt", TextFileWriter::Mode::kAppend, kPlatShareAll));
    EXPECT_EQ(0, w.IsOpen());
    EXPECT_EQ(0, w.Close());
}

}  // namespace
