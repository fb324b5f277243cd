/*
 * Builds a catalog in two stages: the Add methods collect entries and extensions in memory, then
 * Write lays them out and puts them in a file. Offsets are worked out from the lists on demand,
 * because each added name or extension lengthens the directory and pushes the data back.
 * DirectoryEnd, Offsets, AddText and the data loop in Write describe one byte layout, so a change
 * to one must be matched in the others.
 */
#include "catalog/catalog_writer.h"

#include "catalog/catalog_format.h"
#include "foundation/memory.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/platform.h"

namespace {

constexpr int kLegacyMaxChars = kCatalogTextLengthLimit - 2;  // 258 characters and a zero byte
constexpr int kCopyBufferSize = 256 * 1024;

// 1 when c is written as the same byte in the 8-bit layout's code page.
int IsPlainByte(char16_t c) { return c < 0x80 || (c >= 0xA0 && c <= 0xFF); }

// A short write counts as failure and is not retried; a count of 0 succeeds without writing.
int WriteAll(int fd, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        const int chunk = count > static_cast<size_t>(kCopyBufferSize) ? kCopyBufferSize : static_cast<int>(count);
        if (PlatFileWrite(fd, bytes, chunk) != chunk) return 0;
        bytes += chunk;
        count -= static_cast<size_t>(chunk);
    }
    return 1;
}

void PutLe32(std::vector<unsigned char>& out, int64_t value) {
    unsigned char b[4];
    WriteLe32(b, static_cast<int32_t>(value));
    out.insert(out.end(), b, b + 4);
}

}  // namespace

// Empty names are refused in both layouts. With the terminator, 128 Unicode units take 258 bytes
// and 258 plain characters take 259, so both stay below the 260 that a length field must not
// reach.
int CatalogWriter::CheckName(const char16_t* name) const {
    const int length = StrLength(name);
    if (length == 0) return 0;
    if (layout_ == Layout::kUnicode) return length <= kCatalogMaxNameUnits;
    if (length > kLegacyMaxChars) return 0;
    for (int i = 0; i < length; ++i)
        if (!IsPlainByte(name[i])) return 0;
    return 1;
}

void CatalogWriter::NoteExtension(const std::u16string& name) {
    char16_t extension[kMaxPath];
    PathGetExt(name.c_str(), extension, kMaxPath);
    if (!StrIsEmpty(extension)) AddExtension(extension);
}

int CatalogWriter::AddExtension(const char16_t* extension) {
    if (!CheckName(extension)) return 0;
    // Looked up by its upper-cased form, so that a catalog of thousands of extensions is made
    // in linear time.
    std::u16string upper = extension;
    StrUpper(upper.data());
    // insert tells whether the upper-cased form is new, so the first spelling is kept: after Txt,
    // adding TXT changes nothing and still returns 1.
    if (servedUpper_.insert(std::move(upper)).second) extensions_.emplace_back(extension);
    return 1;
}

// Copies the bytes, so the caller's buffer may go afterwards. The result is the index that
// AddSharedEntry and EntryOffset take.
int CatalogWriter::AddEntry(const char16_t* name, const void* bytes, int32_t size) {
    if (!CheckName(name) || size < 0 || (size > 0 && !bytes)) return -1;
    Entry entry;
    entry.name = name;
    entry.size = size;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    if (size > 0) entry.bytes.assign(p, p + size);
    entries_.push_back(std::move(entry));
    NoteExtension(entries_.back().name);
    return Count() - 1;
}

int CatalogWriter::AddEntry(const std::u16string& name, const std::vector<unsigned char>& bytes) {
    // A zero unit would end the stored name early: the catalog would hold another name.
    if (bytes.size() > static_cast<size_t>(INT32_MAX) || name.find(u'\0') != std::u16string::npos) return -1;
    return AddEntry(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The source is only stored here and is called during Write, so whatever it reads must still exist
// then.
int CatalogWriter::AddGeneratedEntry(const char16_t* name, int32_t size, CatalogByteSource source) {
    if (!CheckName(name) || size < 0 || (size > 0 && !source)) return -1;
    Entry entry;
    entry.name = name;
    entry.size = size;
    entry.source = std::move(source);
    entries_.push_back(std::move(entry));
    NoteExtension(entries_.back().name);
    return Count() - 1;
}

// Records of the 8-bit layout carry no size, so an overlapping range cannot be expressed there.
// The target must own its data, which keeps a share one step from real bytes. In a target of 10
// bytes, offset 6 with size 4 fits, but offset 10 with size 0 is refused.
int CatalogWriter::AddSharedEntry(const char16_t* name, int earlier, int32_t offsetInside, int32_t size) {
    if (layout_ != Layout::kUnicode || !CheckName(name) || earlier < 0 || earlier >= Count()) return -1;
    const Entry& target = entries_[earlier];
    // The range must start inside the target's bytes, so that the reader sees it as shared.
    if (target.sharedWith >= 0 || offsetInside < 0 || size < 0 || offsetInside >= target.size ||
        static_cast<int64_t>(offsetInside) + size > target.size)
        return -1;
    Entry entry;
    entry.name = name;
    entry.size = size;
    entry.sharedWith = earlier;
    entry.offsetInside = offsetInside;
    entries_.push_back(std::move(entry));
    NoteExtension(entries_.back().name);
    return Count() - 1;
}

// The absolute offset where the data area starts. With one entry A.B and one extension B, the
// Unicode layout gives 24 + (12 + 8) + (4 + 4) = 52 and the 8-bit layout 28 + (8 + 4) + (4 + 2) =
// 46.
int64_t CatalogWriter::DirectoryEnd() const {
    const bool unicode = layout_ == Layout::kUnicode;
    const int64_t unit = unicode ? 2 : 1;
    int64_t end = unicode ? kCatalogHeaderSize : kLegacyCatalogHeaderSize;
    for (const Entry& e : entries_)
        end += (unicode ? kCatalogRecordFixedSize : kLegacyRecordFixedSize) +
               (static_cast<int64_t>(e.name.size()) + 1) * unit;
    for (const std::u16string& x : extensions_)
        end += kCatalogExtensionFixedSize + (static_cast<int64_t>(x.size()) + 1) * unit;
    return end;
}

// Shares do not advance next. With the data starting at 100, an entry of 10 bytes, a share 4 bytes
// into it and a further entry get 100, 104 and 110.
std::vector<int64_t> CatalogWriter::Offsets() const {
    std::vector<int64_t> offsets(entries_.size());
    int64_t next = DirectoryEnd();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.sharedWith >= 0) {
            offsets[i] = offsets[static_cast<size_t>(e.sharedWith)] + e.offsetInside;
        } else {
            offsets[i] = next;
            next += e.size;
        }
    }
    return offsets;
}

int64_t CatalogWriter::TotalSize() const {
    int64_t total = DirectoryEnd();
    for (const Entry& e : entries_)
        if (e.sharedWith < 0) total += e.size;
    return total;
}

int64_t CatalogWriter::EntryOffset(int index) const {
    if (index < 0 || index >= Count()) return -1;
    return Offsets()[static_cast<size_t>(index)];
}

void CatalogWriter::AddText(std::vector<unsigned char>& out, const std::u16string& text) const {
    if (layout_ == Layout::kUnicode) {
        PutLe32(out, (static_cast<int64_t>(text.size()) + 1) * 2);
        for (char16_t c : text) {
            out.push_back(static_cast<unsigned char>(c));
            out.push_back(static_cast<unsigned char>(c >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    } else {
        PutLe32(out, static_cast<int64_t>(text.size()) + 1);
        // The cast loses nothing, because CheckName admitted only characters whose byte equals
        // their code.
        for (char16_t c : text) out.push_back(static_cast<unsigned char>(c));
        out.push_back(0);
    }
}

int CatalogWriter::Write(const char16_t* path) const {
    const int64_t total = TotalSize();
    // Checked before the file is opened, so a refusal leaves an existing file at path untouched.
    // As no offset or size exceeds the total, the later casts to int32_t keep their values.
    if (total > INT32_MAX || entries_.size() >= static_cast<size_t>(kCatalogListLimit) ||
        extensions_.size() >= static_cast<size_t>(kCatalogListLimit))
        return 0;
    const bool unicode = layout_ == Layout::kUnicode;
    const std::vector<int64_t> offsets = Offsets();
    const int64_t directoryEnd = DirectoryEnd();

    // Header and directory block, built in memory: at most 65534 records of under 300 bytes.
    std::vector<unsigned char> block;
    block.reserve(static_cast<size_t>(directoryEnd));
    block.resize(unicode ? kCatalogHeaderSize : kLegacyCatalogHeaderSize, 0);
    const int32_t fileCount = static_cast<int32_t>(entries_.size());
    const int32_t extensionCount = static_cast<int32_t>(extensions_.size());
    const int32_t dataSize = static_cast<int32_t>(total - directoryEnd);
    if (unicode) {
        CatalogHeader header;
        CopyCatalogMagic(header.magic);
        header.version = kCatalogVersion;
        header.fileCount = fileCount;
        header.extensionCount = extensionCount;
        header.dataSize = dataSize;
        EncodeCatalogHeader(header, block.data());
    } else {
        for (int i = 0; i < 4; ++i) block[static_cast<size_t>(i)] = kLegacyCatalogMagic[i];
        WriteLe32(block.data() + 16, fileCount);
        WriteLe32(block.data() + 20, extensionCount);
        WriteLe32(block.data() + 24, dataSize);
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        PutLe32(block, offsets[i]);
        if (unicode) PutLe32(block, entries_[i].size);
        AddText(block, entries_[i].name);
    }
    for (const std::u16string& x : extensions_) AddText(block, x);

    const int fd = PlatFileOpen(path, kPlatWrite | kPlatCreate | kPlatTruncate, kPlatDenyAll);
    if (fd < 0) return 0;
    int ok = WriteAll(fd, block.data(), block.size());

    unsigned char* buffer = nullptr;
    for (size_t i = 0; ok && i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // A share's bytes are written with its target; skipping it here matches Offsets, which
        // gives it no room of its own.
        if (e.sharedWith >= 0 || e.size == 0) continue;
        if (!e.source) {
            ok = WriteAll(fd, e.bytes.data(), e.bytes.size());
            continue;
        }
        if (!buffer) buffer = static_cast<unsigned char*>(AllocMemory(kCopyBufferSize));
        if (!buffer) {
            ok = 0;
            break;
        }
        // The source gets the offset within the entry and must fill the whole chunk. An entry of
        // 600000 bytes is asked for as 262144, 262144 and 75712.
        for (int64_t done = 0; ok && done < e.size;) {
            const int chunk = e.size - done > kCopyBufferSize ? kCopyBufferSize : static_cast<int>(e.size - done);
            ok = e.source(done, buffer, chunk) && PlatFileWrite(fd, buffer, chunk) == chunk;
            done += chunk;
        }
    }
    FreeMemory(buffer);
    // A failed close also fails the whole write, and any failure after opening deletes the file,
    // so no partial catalog is left under path.
    if (!PlatFileClose(fd)) ok = 0;
    if (!ok) PlatDeleteFile(path);
    return ok;
}
