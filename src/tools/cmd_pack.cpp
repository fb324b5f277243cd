// pack DIR CATALOG [--share-identical] [--follow-outside-links]: a Unicode-layout catalog of the
// files under DIR, named relative to DIR with "\" separators and sorted; one extension record
// per extension. With --share-identical, a file whose bytes equal an earlier file's shares that
// data. Links are followed while they lead inside DIR (anywhere with --follow-outside-links);
// a dangling link, a special file or a name that is not valid text fails the command, naming
// the file. The catalog is written under a temporary name beside CATALOG and put in its place
// only when complete.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "catalog/catalog_format.h"
#include "catalog/catalog_writer.h"
#include "foundation/format.h"
#include "foundation/memory.h"
#include "foundation/strings.h"
#include "platform/platform.h"
#include "tools/catalog_checks.h"
#include "tools/cli_files.h"
#include "tools/commands.h"
#include "tools/folder_walk.h"
#include "tools/progress.h"

namespace {

constexpr int kPiece = 64 << 10;

// One file read in increasing offsets, as the catalog writer asks for its bytes.
class FileSource {
public:
    FileSource(std::u16string path, int64_t size, Progress* progress)
        : path_(std::move(path)), size_(size), progress_(progress) {}
    ~FileSource() { Close(); }

    int Read(int64_t offset, unsigned char* buffer, int count) {
        if (fd_ < 0) {
            fd_ = PlatFileOpen(path_.c_str(), kPlatRead, kPlatDenyWrite);
            if (fd_ < 0) return 0;
            position_ = 0;
        }
        if (offset != position_ && PlatFileSeek(fd_, offset, 0) != offset) return 0;
        position_ = offset;
        for (int done = 0; done < count;) {
            const int n = PlatFileRead(fd_, buffer + done, count - done);
            if (n <= 0) return 0;  // the file shrank since it was listed
            done += n;
            position_ += n;
        }
        progress_->Advance(position_ == size_ ? 1 : 0, count);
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
    Progress* progress_;
    int fd_ = -1;
    int64_t position_ = 0;
};

// Reads a whole file in pieces, handing each to visit; 1 when size bytes came.
template <class Visit>
int ReadPieces(const std::u16string& path, int64_t size, unsigned char* buffer, Visit visit) {
    const int fd = PlatFileOpen(path.c_str(), kPlatRead, kPlatDenyWrite);
    if (fd < 0) return 0;
    int ok = 1;
    for (int64_t done = 0; ok && done < size;) {
        const int want = size - done < kPiece ? static_cast<int>(size - done) : kPiece;
        const int n = PlatFileRead(fd, buffer, want);
        if (n <= 0) ok = 0;
        else {
            visit(buffer, n);
            done += n;
        }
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

// 1 when both files hold the same bytes (their sizes are equal).
int SameBytes(const FolderFile& a, const FolderFile& b, unsigned char* bufferA, unsigned char* bufferB) {
    const int fa = PlatFileOpen(a.path.c_str(), kPlatRead, kPlatDenyWrite);
    const int fb = PlatFileOpen(b.path.c_str(), kPlatRead, kPlatDenyWrite);
    int same = fa >= 0 && fb >= 0;
    for (int64_t done = 0; same && done < a.size;) {
        const int want = a.size - done < kPiece ? static_cast<int>(a.size - done) : kPiece;
        int got = 0;
        for (int n; got < want && (n = PlatFileRead(fa, bufferA + got, want - got)) > 0;) got += n;
        int gotB = 0;
        for (int n; gotB < want && (n = PlatFileRead(fb, bufferB + gotB, want - gotB)) > 0;) gotB += n;
        same = got == want && gotB == want && std::memcmp(bufferA, bufferB, static_cast<size_t>(want)) == 0;
        done += want;
    }
    if (fa >= 0) PlatFileClose(fa);
    if (fb >= 0) PlatFileClose(fb);
    return same;
}

// For each file, the index of the earlier file whose bytes it shares, or -1. Files without
// bytes are never shared (there is nothing to point into).
int FindIdentical(const std::vector<FolderFile>& files, std::vector<int>& sharesWith) {
    sharesWith.assign(files.size(), -1);
    std::map<int64_t, std::vector<size_t>> bySize;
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

bool SamePath(const std::u16string& a, const std::u16string& b) { return StrEquals(a.c_str(), b.c_str(), 0) == 1; }

// A file's name under the packed folder, with its separators as the user writes them.
std::u16string ShownName(const CliPath& dir, const FolderFile& f) {
    const std::u16string path = ShownPath(dir, f.path);
    return path.substr(path.size() - f.name.size());
}

}  // namespace

int RunPack(const ParsedArgs& args) {
    const CliPath dir = MakeCliPath(args.operands[0]);
    const CliPath catalogPath = MakeCliPath(args.operands[1]);
    if (!IsFolder(dir.core)) return Fail(dir.shown, u"not a folder");
    if (static_cast<int>(catalogPath.core.size()) + 16 >= kMaxPath) return Fail(catalogPath.shown, u"path too long");
    if (!CheckOutputPath(catalogPath)) return kExitFailure;

    std::vector<FolderFile> found;
    std::u16string failedPath, reason;
    if (!WalkFolder(dir.core, args.Has(u"follow-outside-links"), found, failedPath, reason))
        return Fail(ShownPath(dir, failedPath), reason);
    // The catalog being written is not packed into itself.
    const std::u16string target = AbsolutePath(catalogPath.core);
    std::vector<FolderFile> files;
    for (FolderFile& f : found)
        if (!SamePath(AbsolutePath(f.path), target)) files.push_back(std::move(f));
    SortByName(files);

    for (const FolderFile& f : files) {
        if (f.size > INT32_MAX) return Fail(ShownPath(dir, f.path), u"too large for a catalog");
        if (f.name.size() > static_cast<size_t>(kCatalogMaxNameUnits))
            return Fail(ShownName(dir, f), FormatString(u"name longer than the %d characters a catalog holds",
                                                        kCatalogMaxNameUnits));
    }

    std::vector<int> sharesWith(files.size(), -1);
    if (args.Has(u"share-identical") && !FindIdentical(files, sharesWith))
        return Fail(dir.shown, u"a file could not be read");

    int64_t storedBytes = 0;
    int sharedCount = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (sharesWith[i] >= 0) ++sharedCount;
        else storedBytes += files[i].size;
    }
    Progress progress(static_cast<int64_t>(files.size()), storedBytes);
    // Entries without bytes of their own are done as soon as they are listed.
    for (size_t i = 0; i < files.size(); ++i)
        if (sharesWith[i] >= 0 || files[i].size == 0) progress.Advance(1, 0);
    CatalogWriter writer;
    std::vector<std::shared_ptr<FileSource>> sources;
    for (size_t i = 0; i < files.size(); ++i) {
        const FolderFile& f = files[i];
        const int32_t size = static_cast<int32_t>(f.size);
        int index;
        if (sharesWith[i] >= 0) {
            index = writer.AddSharedEntry(f.name.c_str(), sharesWith[i], 0, size);
        } else {
            auto source = std::make_shared<FileSource>(f.path, f.size, &progress);
            sources.push_back(source);
            index = writer.AddGeneratedEntry(f.name.c_str(), size, [source](int64_t offset, unsigned char* buffer,
                                                                            int count) {
                return source->Read(offset, buffer, count);
            });
        }
        if (index < 0) return Fail(ShownName(dir, f), u"cannot be stored in a catalog");
    }
    if (writer.TotalSize() > INT32_MAX) return Fail(catalogPath.shown, u"would be larger than a catalog can be");

    PlatClearLastError();
    const std::u16string temp = CreateNewFile(catalogPath.core, u".tmp");
    if (temp.empty()) return Fail(catalogPath.shown, WithSystemReason(u"cannot be written"));
    if (!writer.Write(temp.c_str())) {
        const std::u16string reason =
            WithSystemReason(u"cannot be written, or a file under " + dir.shown + u" could not be read whole");
        PlatDeleteFile(temp.c_str());  // the writer removes only a file it could open
        progress.Finish();
        return Fail(catalogPath.shown, reason);
    }
    if (!PlatReplaceFile(temp.c_str(), catalogPath.core.c_str())) {
        const std::u16string reason = WithSystemReason(u"cannot be replaced");
        PlatDeleteFile(temp.c_str());
        progress.Finish();
        return Fail(catalogPath.shown, reason);
    }
    progress.Finish();
    for (const FolderFile& f : files) PrintDetail(f.name + u"\n");
    PrintSummary(FormatString(u"%s: %d entries (%d sharing data), %d bytes\n", catalogPath.shown.c_str(),
                              static_cast<int>(files.size()), sharedCount, static_cast<long long>(writer.TotalSize())));
    return kExitSuccess;
}
