// Writes seeds into the current folder: for patch_apply (no argument, or "apply") patches made
// by CreatePatchFile from the target's old catalog to a few new ones, plain and delta (of both
// codecs, codec 1's also with its codec named, two with their record stream in the clear, and of
// the compact form), and one signed with the key the target trusts; for patch_trailer
// ("trailer") the trailers of such patches, each after the eight bytes that say how much patch
// lies before it (the signed one's with its signature block after it); for entry_delta
// ("delta"), for each codec, an old entry followed by the records of a new one coded against it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "filemanager/file_manager.h"
#include "delta/entry_coder.h"
#include "delta/record_stream.h"
#include "patch/patch_create.h"
#include "patch/patch_trailer.h"
#include "patch/patch_signature.h"
#include "platform/platform.h"
#include "fuzz_files.h"

namespace {

std::vector<unsigned char> Text(const char* text) { return std::vector<unsigned char>(text, text + std::char_traits<char>::length(text)); }

bool WriteSeed(const char* name, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(name, "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// The trailer of each patch, after its offset in the patch as eight little-endian bytes.
bool WriteTrailerSeeds() {
    bool ok = true;
    int n = 0;
    for (const char16_t* patch : {u"seed_changed.pat", u"seed_unchanged.pat", u"seed_delta.pat"}) {
        PatchTrailer trailer;
        std::u16string problem;
        ok &= ReadPatchTrailerOfFile(patch, trailer, problem) == TrailerRead::kFound;
        const std::vector<unsigned char> bytes = EncodePatchTrailer(trailer);
        const uint64_t before = trailer.patchSize;
        std::vector<unsigned char> seed;
        for (int i = 0; i < 8; ++i) seed.push_back(static_cast<unsigned char>(before >> (8 * i)));
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        ok &= WriteSeed(("seed_trailer" + std::to_string(++n)).c_str(), seed);
    }
    // A signed patch's end: its trailer, then the signature block.
    PatchTrailer trailer;
    std::u16string problem;
    const std::vector<unsigned char> signedPatch = ReadFuzzFile(u"seed_signed.pat");
    ok &= ReadPatchTrailerOfFile(u"seed_signed.pat", trailer, problem) == TrailerRead::kFound && trailer.patchSize < signedPatch.size();
    if (!ok) return false;
    std::vector<unsigned char> seed;
    for (int i = 0; i < 8; ++i) seed.push_back(static_cast<unsigned char>(trailer.patchSize >> (8 * i)));
    seed.insert(seed.end(), signedPatch.begin() + static_cast<std::ptrdiff_t>(trailer.patchSize), signedPatch.end());
    ok &= WriteSeed("seed_trailer_signed", seed);
    return ok;
}

// For each known codec, an old entry, then the coded records of a new one coded against it; the
// first byte places the split where the target's rule puts it (the old entry is lengthened until
// one does), the next two give the new entry's size.
bool WriteDeltaSeeds() {
    bool ok = true;
    for (uint32_t codec = 1; IsKnownCodec(codec); ++codec) {
        bool written = false;
        for (int length = 600; !written && length < 900; ++length) {
            std::vector<unsigned char> oldEntry;
            for (int i = 0; i < length; ++i) oldEntry.push_back(static_cast<unsigned char>("the quick brown fox "[i % 20]));
            std::vector<unsigned char> newEntry = oldEntry;
            newEntry[300] = '!';
            newEntry.insert(newEntry.begin() + 100, {'j', 'u', 'm', 'p', 's'});
            const auto encoder = CreateEntryCoder(codec);
            if (!encoder->IsReady()) return false;
            EntryToEncode entry;
            entry.readNew = SourceOf(newEntry);
            entry.newSize = static_cast<int32_t>(newEntry.size());
            entry.catalog = {SourceOf(oldEntry), static_cast<int64_t>(oldEntry.size())};
            entry.base = {true, 0, static_cast<int32_t>(oldEntry.size())};
            MemoryRecords coded;
            if (!encoder->PlanEncoding({entry}) || !encoder->Encode(entry, coded) || !encoder->FinishEncoding(coded))
                return false;
            const size_t total = oldEntry.size() + coded.Bytes().size();
            for (int d = 0; !written && d < 256; ++d) {
                if (total * static_cast<size_t>(d) / 255 != oldEntry.size()) continue;
                std::vector<unsigned char> seed = {static_cast<unsigned char>(d), static_cast<unsigned char>(newEntry.size()),
                                                   static_cast<unsigned char>(newEntry.size() >> 8)};
                seed.insert(seed.end(), oldEntry.begin(), oldEntry.end());
                seed.insert(seed.end(), coded.Bytes().begin(), coded.Bytes().end());
                ok &= WriteSeed(("seed_delta_entry" + std::to_string(codec)).c_str(), seed);
                written = true;
            }
        }
        ok &= written;
    }
    return ok;
}

// The patch at path as patch_apply reads an input that gives a delta patch's record stream in
// the clear: 0xFF, the header (with the codec id when the tag carries one), the stream's bytes.
bool WriteClearStreamSeed(const char16_t* path, const char* name) {
    const std::vector<unsigned char> patch = ReadFuzzFile(path);
    const size_t header = patch.size() > 4 && patch[4] == 'C' ? 28 : 24;
    if (patch.size() <= header) return false;
    std::vector<unsigned char> seed = {0xFF};
    seed.insert(seed.end(), patch.begin(), patch.begin() + static_cast<std::ptrdiff_t>(header));
    size_t at = header;
    RecordStreamReader stream([&patch, &at](void* buffer, int count) {
        if (count < 0 || patch.size() - at < static_cast<size_t>(count)) return 0;
        std::memcpy(buffer, patch.data() + at, static_cast<size_t>(count));
        at += static_cast<size_t>(count);
        return 1;
    });
    unsigned char byte;
    while (!stream.IsAtEnd() && stream.Read(&byte, 1)) seed.push_back(byte);
    return stream.IsAtEnd() && WriteSeed(name, seed);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "apply";
    if (kind == "delta") return WriteDeltaSeeds() ? 0 : 1;
    if (kind != "apply" && kind != "trailer") {
        std::fprintf(stderr, "patch_seeds: unknown kind %s\n", kind.c_str());
        return 2;
    }
    fmgFileManagerClass manager;
    manager.fmgInit();
    g_pFileManager = &manager;
    CatalogWriter old;
    old.AddEntry(u"A.TXT", Text("alpha"));
    old.AddEntry(u"MAPS\\M.DAT", Text("mike"));
    old.AddEntry(u"B.TXT", Text("bravo"));
    bool ok = old.Write(u"DATA.CAT") == 1;

    CatalogWriter changed;
    changed.AddEntry(u"A.TXT", Text("alpha"));
    int b = changed.AddEntry(u"B.TXT", Text("bravo, longer"));
    changed.AddSharedEntry(u"C.TXT", b, 2, 4);
    changed.AddEntry(u"MAPS\\M.DAT", Text("mike"));
    changed.AddEntry(u"NEW\\N.BIN", Text("november"));
    ok &= changed.Write(u"new1.cat") == 1;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_changed.pat", u"") == 1;

    CatalogWriter same;
    same.AddEntry(u"A.TXT", Text("alpha"));
    same.AddEntry(u"MAPS\\M.DAT", Text("mike"));
    ok &= same.Write(u"new2.cat") == 1;
    ok &= CreatePatchFile(u"DATA.CAT", u"new2.cat", u"seed_unchanged.pat", u"") == 1;

    // Delta patches of the first pair, with their trailer and without (codec 2), and the same of
    // codec 1.
    PatchCreateOptions delta;
    delta.delta = true;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_delta.pat", u"", delta) == 1;
    delta.verify = false;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_delta_plain.pat", u"", delta) == 1;
    delta.codec = kCodecWindowZstd;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_delta1_plain.pat", u"", delta) == 1;
    // The compact form (tag "PTK"), as create --delta writes it, and with an entry per old file.
    PatchCreateOptions compact;
    compact.delta = true;
    compact.compact = true;
    compact.codec = kCompactPatchDefaultCodec;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_compact.pat", u"", compact) == 1;
    compact.verifyEntries = true;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_compact_entries.pat", u"", compact) == 1;
    // Codec 1's with its codec named after the header (tag "PTC", codec 1).
    std::vector<unsigned char> named = ReadFuzzFile(u"seed_delta1_plain.pat");
    ok &= named.size() > 24;
    if (named.size() > 24) {
        named[4] = 'C';
        const unsigned char codec[4] = {1, 0, 0, 0};
        named.insert(named.begin() + 24, codec, codec + 4);
        ok &= WriteFuzzFile(u"seed_delta_codec.pat", named.data(), named.size());
    }

    // The delta patches without a trailer again, with their record stream in the clear.
    ok &= WriteClearStreamSeed(u"seed_delta_plain.pat", "seed_delta_clear");
    ok &= WriteClearStreamSeed(u"seed_delta1_plain.pat", "seed_delta1_clear");

    SecretKey key;
    std::u16string problem;
    ok &= key.FromSeed(FuzzKeySeed()) == 1;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_signed.pat", u"") == 1;
    ok &= SignPatchFile(u"seed_signed.pat", key, problem) == 1;

    if (kind == "trailer") {
        ok &= WriteTrailerSeeds();
        for (const char16_t* name : {u"seed_changed.pat", u"seed_unchanged.pat", u"seed_delta.pat", u"seed_delta_plain.pat",
                                     u"seed_delta1_plain.pat", u"seed_delta_codec.pat", u"seed_signed.pat", u"seed_delta_clear",
                                     u"seed_delta1_clear", u"seed_compact.pat", u"seed_compact_entries.pat"})
            PlatDeleteFile(name);
    }
    for (const char16_t* name : {u"DATA.CAT", u"new1.cat", u"new2.cat", u"seed_changed.out", u"seed_unchanged.out",
                                u"seed_delta.out", u"seed_delta_plain.out", u"seed_delta1_plain.out", u"seed_signed.out",
                                u"seed_compact.out", u"seed_compact_entries.out"})
        PlatDeleteFile(name);
    manager.fmgExit();
    g_pFileManager = nullptr;
    if (!ok) std::fprintf(stderr, "patch_seeds: cannot write the seeds\n");
    return ok ? 0 : 1;
}
