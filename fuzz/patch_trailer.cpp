// Fuzz target: the verification trailer's reader. Whatever bytes it accepts as a trailer are
// written out again by the encoder and read back to the same fields; its length check agrees
// with what it accepts; read from the end of a file, the bytes give a trailer of the same fields
// or a refusal that says why; every entry it holds is found by its record and kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "patch/patch_trailer.h"

namespace {

bool Same(const PatchTrailer& a, const PatchTrailer& b) {
    if (a.patchSize != b.patchSize || a.patchChecksum != b.patchChecksum || a.catalogSize != b.catalogSize ||
        a.catalogChecksum != b.catalogChecksum || a.entries.size() != b.entries.size())
        return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const TrailerEntry &x = a.entries[i], &y = b.entries[i];
        if (x.record != y.record || x.kind != y.kind || x.size != y.size || x.checksum != y.checksum) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 1 << 16) return 0;
    // The first eight bytes say how much of a patch lies before the trailer.
    uint64_t before = 0;
    for (int i = 0; i < 8; ++i) before |= static_cast<uint64_t>(data[i]) << (8 * i);
    before %= 1ull << 40;
    const unsigned char* bytes = data + 8;
    const int64_t length = static_cast<int64_t>(size - 8), fileSize = static_cast<int64_t>(before) + length;
    PatchTrailer trailer;
    std::u16string problem;
    // The same bytes at the end of a file, after a few bytes of patch.
    std::vector<unsigned char> file(before % 64, 0);
    file.insert(file.end(), bytes, bytes + length);
    if (WriteFuzzFile(u"fuzz_trailer.pat", file.data(), file.size())) {
        const TrailerRead read = ReadPatchTrailerOfFile(u"fuzz_trailer.pat", trailer, problem);
        if (read == TrailerRead::kDamaged && problem.empty()) std::abort();
        PatchTrailer direct;
        std::u16string why;
        if (read == TrailerRead::kFound) {
            const int64_t found = static_cast<int64_t>(EncodePatchTrailer(trailer).size());
            if (!DecodePatchTrailer(file.data() + file.size() - found, found, static_cast<int64_t>(file.size()), direct, why) ||
                !Same(trailer, direct))
                std::abort();
        }
    }
    trailer = PatchTrailer();
    problem.clear();
    const int decoded = DecodePatchTrailer(bytes, length, fileSize, trailer, problem);
    if (!decoded) {
        if (problem.empty()) std::abort();  // every refusal says why
        return 0;
    }
    if (length >= kTrailerFootSize && TrailerLengthFromFoot(bytes + length - kTrailerFootSize, fileSize) != length)
        std::abort();
    // Every entry is found by its record and kind; its checksum reads as sixteen hex digits.
    for (const TrailerEntry& entry : trailer.entries) {
        const TrailerEntry* found = trailer.Find(entry.record, entry.kind);
        if (!found || found->record != entry.record || found->kind != entry.kind || ChecksumText(found->checksum).size() != 16)
            std::abort();
    }
    const std::vector<unsigned char> again = EncodePatchTrailer(trailer);
    PatchTrailer reread;
    if (!DecodePatchTrailer(again.data(), static_cast<int64_t>(again.size()), fileSize - length + static_cast<int64_t>(again.size()),
                            reread, problem) ||
        !Same(trailer, reread))
        std::abort();
    return 0;
}
