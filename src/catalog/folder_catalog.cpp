/*
 * Serves packing a folder in two ways: it tells which files repeat the bytes of an earlier one,
 * and it feeds a file to the catalog writer piece by piece. Repeats are narrowed by size, then by
 * hash, then by comparing bytes, so a file whose size is unique is not read for this at all.
 * Feeding goes through one object per file that keeps a descriptor and a position between calls,
 * which makes in-order reads cheapest.
 */
#include "catalog/folder_catalog.h"

#include <cstring>
#include <map>
#include <memory>

#include "foundation/file_reads.h"
#include "foundation/memory.h"
#include "platform/platform.h"

namespace {

constexpr int kPiece = 64 << 10;

// One file read in increasing offsets, as the catalog writer asks for its bytes.
class FileSource {
public:
    FileSource(std::u16string path, int64_t size, FileReadObserver onRead)
        : path_(std::move(path)), size_(size), onRead_(std::move(onRead)) {}
    ~FileSource() { Close(); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Opening waits for the first call, so sources made in advance for many files hold no
    // descriptor until they are read.
    int Read(int64_t offset, unsigned char* buffer, int count) {
        if (fd_ < 0) {
            fd_ = PlatFileOpen(path_.c_str(), kPlatRead, kPlatDenyWrite);
            if (fd_ < 0) return 0;
            position_ = 0;
        }
        // position_ mirrors the descriptor's own file position, so a read that continues the last
        // one needs no offset. This counts on ReadExactlyAt leaving the descriptor just past the
        // bytes it read.
        const int ok = offset == position_ ? ReadExactly(fd_, buffer, count) : ReadExactlyAt(fd_, offset, buffer, count);
        position_ = ok ? offset + count : -1;  // after a failure the next read seeks
        if (!ok) return 0;
        // With size 100000 and reads of 65536 and 34464 bytes, the observer is told (0, 65536) and
        // then (1, 34464); a failed read is not reported.
        if (onRead_) onRead_(position_ == size_ ? 1 : 0, count);
        if (position_ == size_) Close();
        return 1;
    }

private:
    void Close() {
        if (fd_ >= 0) PlatFileClose(fd_);
        fd_ = -1;
    }

    std::u16string path_;
    int64_t size_;
    FileReadObserver onRead_;
    int fd_ = -1;
    int64_t position_ = 0;
};

// Reads a whole file in pieces, handing each to visit; 1 when all of its size bytes came.
template <class Visit>
int ReadPieces(const std::u16string& path, int64_t size, unsigned char* buffer, Visit visit) {
    const int fd = PlatFileOpen(path.c_str(), kPlatRead, kPlatDenyWrite);
    if (fd < 0) return 0;
    int ok = 1;
    for (int64_t done = 0; ok && done < size;) {
        const int want = size - done < kPiece ? static_cast<int>(size - done) : kPiece;
        ok = ReadExactly(fd, buffer, want);
        if (ok) visit(buffer, want);
        done += want;
    }
    PlatFileClose(fd);
    return ok;
}

// FNV-1a over a file's bytes: a quick way to tell most different files apart before comparing.
int HashFile(const FolderFile& file, unsigned char* buffer, uint64_t& hash) {
    hash = 14695981039346656037ull;
    return ReadPieces(file.path, file.size, buffer, [&](const unsigned char* p, int n) {
        for (int i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    });
}

// 1 when both files hold the same bytes (their sizes are equal); 0 also when either cannot be
// read whole.
int SameBytes(const FolderFile& a, const FolderFile& b, unsigned char* bufferA, unsigned char* bufferB) {
    const int fa = PlatFileOpen(a.path.c_str(), kPlatRead, kPlatDenyWrite);
    const int fb = PlatFileOpen(b.path.c_str(), kPlatRead, kPlatDenyWrite);
    int same = fa >= 0 && fb >= 0;
    for (int64_t done = 0; same && done < a.size;) {
        const int want = a.size - done < kPiece ? static_cast<int>(a.size - done) : kPiece;
        same = ReadExactly(fa, bufferA, want) && ReadExactly(fb, bufferB, want) &&
               std::memcmp(bufferA, bufferB, static_cast<size_t>(want)) == 0;
        done += want;
    }
    if (fa >= 0) PlatFileClose(fa);
    if (fb >= 0) PlatFileClose(fb);
    return same;
}

}  // namespace

int FindIdenticalFiles(const std::vector<FolderFile>& files, std::vector<int>& sharesWith) {
    sharesWith.assign(files.size(), -1);
    std::map<int64_t, std::vector<size_t>> bySize;
    // Indices go in ascending order, so within a group a smaller position means an earlier file.
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].size > 0) bySize[files[i].size].push_back(i);
    unsigned char* a = static_cast<unsigned char*>(AllocMemory(kPiece));
    unsigned char* b = static_cast<unsigned char*>(AllocMemory(kPiece));
    int ok = a && b;
    for (auto& group : bySize) {
        if (!ok) break;
        if (group.second.size() < 2) continue;
        std::vector<uint64_t> hashes(group.second.size());
        for (size_t k = 0; ok && k < group.second.size(); ++k) ok = HashFile(files[group.second[k]], a, hashes[k]);
        for (size_t k = 1; ok && k < group.second.size(); ++k) {
            // Files that already share are passed over, so a match is a file holding bytes of its
            // own, as AddSharedEntry requires. If files 2, 5 and 9 are equal, 5 and 9 both get 2.
            for (size_t m = 0; m < k; ++m) {
                const size_t earlier = group.second[m];
                if (sharesWith[earlier] >= 0 || hashes[m] != hashes[k]) continue;
                if (SameBytes(files[earlier], files[group.second[k]], a, b)) {
                    sharesWith[group.second[k]] = static_cast<int>(earlier);
                    break;
                }
            }
        }
    }
    FreeMemory(a);
    FreeMemory(b);
    return ok;
}

CatalogByteSource FileByteSource(const std::u16string& path, int64_t size, FileReadObserver onRead) {
    // std::function needs a copyable callable and FileSource cannot be copied, so copies of the
    // returned source share one object, with its descriptor and position. Destroying the last copy
    // closes the file if it is still open.
    auto source = std::make_shared<FileSource>(path, size, std::move(onRead));
    return [source](int64_t offset, unsigned char* buffer, int count) { return source->Read(offset, buffer, count); };
}
