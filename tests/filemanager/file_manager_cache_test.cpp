/*
 * Checks how the file manager sizes, checksums and verifies files, and how its cache directory
 * takes precedence over the data directory. The tests write loose files and catalogs into the
 * fixture's directory, register catalogs with fmgAddCatalog and then query fm_. Setting a cache
 * directory does not switch the cache on: writes and lookups use it only after fmgEnableCache(1).
 * Several tests also check that handles, the directory stack and the working directory are left as
 * they were found.
 */
#include "filemanager/file_manager.h"

#include <gtest/gtest.h>

#include "catalog/catalog_file.h"
#include "filemanager/crc32.h"
#include "filemanager/file_functions.h"
#include "file_manager_fixture.h"

namespace {

class FileManagerCacheTest : public FileManagerFixture {};

TEST_F(FileManagerCacheTest, ChecksumOfFiles) {
    ASSERT_TRUE(WriteBytes(u"digits.txt", AsciiBytes("123456789")));
    ASSERT_TRUE(WriteBytes(u"empty.txt", Bytes()));
    EXPECT_EQ(0xCBF43926u, fm_.fmgGetFileCheckSum(u"digits.txt", 0));
    ASSERT_TRUE(WriteBytes(u"one.txt", AsciiBytes("1")));
    EXPECT_EQ(Crc32("1", 1), fm_.fmgGetFileCheckSum(u"one.txt", 0));  // a single byte
    // An empty file gives 0 and a missing one 0xFFFFFFFF, so callers can tell them apart; neither
    // case writes a debug text.
    EXPECT_EQ(0u, fm_.fmgGetFileCheckSum(u"empty.txt", 1));
    EXPECT_EQ(0xFFFFFFFFu, fm_.fmgGetFileCheckSum(u"missing.txt", 0));
    EXPECT_TRUE(debug_.texts().empty());
}

TEST_F(FileManagerCacheTest, ChecksumInModeTwoTakesTheSizeFromTheCatalogAndReadsInModeZero) {
    ASSERT_TRUE(WriteBytes(u"X.TGA", AsciiBytes("ABCDEFGH")));
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"X.TGA", "12345"}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));
    // The catalog's "12345" supplies the length 5 but the bytes come from the loose file, so ABCDE
    // is hashed. Mode 0 takes all 8 loose bytes.
    EXPECT_EQ(Crc32("ABCDE", 5), fm_.fmgGetFileCheckSum(u"X.TGA", 2));
    EXPECT_EQ(Crc32("ABCDEFGH", 8), fm_.fmgGetFileCheckSum(u"X.TGA", 0));

    // A size beyond one piece of reading (256 KiB) stops inside the second piece.
    const std::string loose(300000, 'L'), stored(256 * 1024 + 1, 'S');
    // The stored size is 262145, one byte into the second piece, while the loose file goes on to
    // 300000. Different fill letters show which source the bytes came from.
    ASSERT_TRUE(WriteBytes(u"Y.TGA", AsciiBytes(loose)));
    ASSERT_TRUE(WriteCatalog(u"b.cat", {{u"Y.TGA", stored}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"b.cat"));
    EXPECT_EQ(Crc32(loose.data(), static_cast<uint32_t>(stored.size())), fm_.fmgGetFileCheckSum(u"Y.TGA", 2));
}

TEST_F(FileManagerCacheTest, VerifyTestsExistenceThenSizeThenContent) {
    ASSERT_TRUE(WriteCatalog(u"a.cat", {{u"S.TGA", "123456789"}}));
    ASSERT_EQ(1, fm_.fmgAddCatalog(u"a.cat"));
    // The counter moves when an entry is opened, so an unchanged value proves that the size test
    // alone rejected the file.
    const int opensBefore = g_entryHandleCounter;
    EXPECT_EQ(0, fm_.fmgVerifyFile(u"S.TGA", 8, 0xCBF43926u));
    EXPECT_EQ(opensBefore, g_entryHandleCounter);  // a wrong size reads nothing
    EXPECT_EQ(0, fm_.fmgVerifyFile(u"S.TGA", 9, 0xCBF43925u));
    EXPECT_EQ(1, fm_.fmgVerifyFile(u"S.TGA", 9, 0xCBF43926u));
    EXPECT_EQ(0, fm_.fmgVerifyFile(u"MISSING.TGA", 0, 0u));
    // Every outcome above, match or mismatch, must have closed what it opened.
    EXPECT_EQ(0, fm_.handles.count);
}

// A loose file of 2 GiB and more: its size is not cut to 32 bits, and the checksum covers every
// byte (the value is zlib's CRC-32 of 2^31 zero bytes and "TAIL"), read in pieces.
TEST_F(FileManagerCacheTest, SizeAndChecksumOfAFileBeyondTwoGiB) {
    // This is 2147483652. Cut to a signed 32-bit value it would become -2147483644, which is the
    // wrong size passed to the first fmgVerifyFile call below.
    const int64_t size = (int64_t{1} << 31) + 4;
    if (!WriteSparseFile(dir_.Join(u"BIG.BIN"), size, "TAIL")) GTEST_SKIP() << "no sparse file here";
    EXPECT_EQ(size, fm_.fmgGetSize(u"BIG.BIN", 1));
    // FileGetSize takes its manager from the global, so the test borrows the pointer and then puts
    // the old value back.
    fmgIFileManagerClass* const previous = g_pFileManager;
    g_pFileManager = &fm_;
    EXPECT_EQ(size, FileGetSize(u"BIG.BIN", 1));
    g_pFileManager = previous;
    // The size cut to 32 bits is a wrong size (found without reading); the whole file is read
    // once, for the checksum.
    EXPECT_EQ(0, fm_.fmgVerifyFile(u"BIG.BIN", size - (int64_t{1} << 32), 0xBF2BFBA8u));
    EXPECT_EQ(1, fm_.fmgVerifyFile(u"BIG.BIN", size, 0xBF2BFBA8u));
    EXPECT_EQ(0, fm_.handles.count);
}

TEST_F(FileManagerCacheTest, CacheWinsOverTheDataDirectoryAndIsFlat) {
    ASSERT_EQ(1, PlatCreateDir(u"OTHER"));
    ASSERT_TRUE(WriteBytes(u"OTHER\\A.TXT", AsciiBytes("data")));
    fm_.fmgSetCacheDirectory(dir_.Join(u"cache").c_str());
    PlatPathStat info;
    ASSERT_EQ(1, PlatPathInfo(u"cache", &info));  // created by fmgSetCacheDirectory
    EXPECT_EQ(1, info.isDirectory);

    EXPECT_EQ(0, fm_.fmgWriteCacheFile(u"DATA\\A.TXT", "cached", 6));  // cache not enabled
    fm_.fmgEnableCache(1);
    EXPECT_EQ(1, fm_.fmgWriteCacheFile(u"DATA\\A.TXT", "cached", 6));
    // The directory part DATA is dropped on writing. The same cached file therefore answers for
    // OTHER\A.TXT, and even for ELSEWHERE\A.TXT, which has no data file at all.
    EXPECT_EQ(AsciiBytes("cached"), ReadBytes(u"cache\\A.TXT"));
    EXPECT_EQ("cached", Contents(u"OTHER\\A.TXT", 0));
    EXPECT_EQ(6, fm_.fmgGetSize(u"OTHER\\A.TXT", 1));
    EXPECT_EQ(1, fm_.fmgExists(u"ELSEWHERE\\A.TXT", 1));
    fm_.fmgEnableCache(0);
    // With the cache off, lookups fall back to the data file, and ELSEWHERE\A.TXT no longer exists
    // because only the cache had answered for it.
    EXPECT_EQ("data", Contents(u"OTHER\\A.TXT", 0));
    EXPECT_EQ(0, fm_.fmgExists(u"ELSEWHERE\\A.TXT", 1));
}

TEST_F(FileManagerCacheTest, WriteCacheFileRefusesWhatItCannotWrite) {
    fm_.fmgSetCacheDirectory(dir_.Join(u"cache").c_str());
    fm_.fmgEnableCache(1);
    // A zero length, null data and an empty name are each refused before a file is created, and
    // without a debug text.
    EXPECT_EQ(0, fm_.fmgWriteCacheFile(u"A.TXT", "x", 0));
    EXPECT_EQ(0, fm_.fmgWriteCacheFile(u"A.TXT", nullptr, 1));
    EXPECT_EQ(0, fm_.fmgWriteCacheFile(u"", "x", 1));
    EXPECT_FALSE(FileExistsForTest(u"cache\\A.TXT"));
    EXPECT_TRUE(debug_.texts().empty());

    const std::u16string deep = dir_.Join(u"no\\such");  // one level only: not created
    fm_.fmgSetCacheDirectory(deep.c_str());
    EXPECT_EQ(0, fm_.fmgWriteCacheFile(u"A.TXT", "x", 1));
    // Unlike the refused arguments above, a file that cannot be created is reported with its full
    // path.
    EXPECT_TRUE(debug_.Saw(u"Unable to create cache file " + deep + u"\\A.TXT!"));
}

TEST_F(FileManagerCacheTest, CacheDirectorySetAndGet) {
    char16_t buffer[kMaxPath];
    fm_.fmgGetCacheDirectory(buffer, kMaxPath);
    EXPECT_EQ(std::u16string(), buffer);  // after fmgInit
    fm_.fmgSetCacheDirectory(nullptr);
    fm_.fmgGetCacheDirectory(buffer, kMaxPath);
    EXPECT_EQ(std::u16string(u".\\"), buffer);
    fm_.fmgSetCacheDirectory(u"cache");
    // The size counts the terminator, so 3 leaves room for two characters and the path is cut to
    // "ca".
    fm_.fmgGetCacheDirectory(buffer, 3);
    EXPECT_EQ(std::u16string(u"ca"), buffer);
}

TEST_F(FileManagerCacheTest, ClearCacheDeletesPlainFilesOnly) {
    fm_.fmgSetCacheDirectory(dir_.Join(u"cache").c_str());
    ASSERT_TRUE(WriteBytes(u"cache\\A.TXT", AsciiBytes("a")));
    ASSERT_TRUE(WriteBytes(u"cache\\README", AsciiBytes("r")));
    ASSERT_EQ(1, PlatCreateDir(u"cache\\sub"));
    ASSERT_TRUE(WriteBytes(u"cache\\sub\\inner.txt", AsciiBytes("i")));
    ASSERT_TRUE(WriteBytes(u"outside.txt", AsciiBytes("o")));
    const std::u16string start = CurrentDir();
    fm_.fmgClearCache();
    // Clearing must restore the working directory and leave no entry on the directory stack, or
    // later relative paths would resolve elsewhere.
    EXPECT_EQ(start, CurrentDir());
    EXPECT_EQ(0, fm_.directoryStack.count);
    EXPECT_FALSE(FileExistsForTest(u"cache\\A.TXT"));
    EXPECT_FALSE(FileExistsForTest(u"cache\\README"));
    EXPECT_TRUE(FileExistsForTest(u"cache\\sub\\inner.txt"));
    EXPECT_TRUE(FileExistsForTest(u"outside.txt"));
}

// The cache directory is empty after fmgInit. Clearing must not take that to mean the working
// directory, where keep.txt lies.
TEST_F(FileManagerCacheTest, ClearCacheWithoutCacheDirectoryDeletesNothing) {
    ASSERT_TRUE(WriteBytes(u"keep.txt", AsciiBytes("k")));
    const std::u16string start = CurrentDir();
    fm_.fmgClearCache();
    EXPECT_TRUE(FileExistsForTest(u"keep.txt"));
    EXPECT_EQ(start, CurrentDir());
}

}  // namespace
