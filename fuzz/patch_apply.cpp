// Fuzz target: applies arbitrary bytes as a patch to a small catalog, in the current folder, and
// checks what an updater relies on: afterwards no temporary file is left, a run that did not
// succeed leaves the old catalog byte for byte as it was, and a patch the reader finds damaged
// is never applied. Each input is applied twice: once trusting a key, when only a patch whose
// signature by that key holds may apply, and once trusting none. An input may give a delta
// patch's record stream in the clear, to be compressed before it is applied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "catalog/catalog_file.h"
#include "catalog/catalog_writer.h"
#include "filemanager/file_manager.h"
#include "foundation/debug_print.h"
#include "delta/record_stream.h"
#include "patch/delta_patch.h"
#include "patch/patch_apply.h"
#include "patch/patch_file.h"
#include "patch/patch_signature.h"
#include "platform/platform.h"
#include "fuzz_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The old catalog every input is applied to (its names match the seed patches').
const Bytes& OldCatalogBytes() {
    static const Bytes bytes = [] {
        CatalogWriter writer;
        writer.AddEntry(u"A.TXT", std::vector<unsigned char>{'a', 'l', 'p', 'h', 'a'});
        writer.AddEntry(u"MAPS\\M.DAT", std::vector<unsigned char>{'m', 'i', 'k', 'e'});
        writer.AddEntry(u"B.TXT", std::vector<unsigned char>{'b', 'r', 'a', 'v', 'o'});
        writer.Write(u"fuzz_old.cat");
        return ReadFuzzFile(u"fuzz_old.cat");
    }();
    return bytes;
}

// The first byte of an input whose delta patch carries its record stream in the clear.
constexpr uint8_t kClearStream = 0xFF;

// The patch an input stands for: its bytes, or, after kClearStream, a delta patch's header (28
// bytes when the tag's third letter is C, which carries the codec id; else 24) and then its
// record stream in the clear, which is compressed here as creating writes it, so that hostile
// records inside a sound stream are reached.
Bytes PatchOf(const uint8_t* data, size_t size) {
    if (size == 0 || data[0] != kClearStream) return Bytes(data, data + size);
    const size_t header = size > 5 && (data[5] == 'C' || data[5] == 'c') ? 28 : 24;
    Bytes patch(data + 1, data + (size - 1 < header ? size : header + 1));
    if (size - 1 <= header) return patch;
    RecordStreamWriter stream([&patch](const void* bytes, int count) {
        patch.insert(patch.end(), static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + count);
        return 1;
    });
    if (!stream.IsReady() || !stream.Write(data + 1 + header, static_cast<int>(size - 1 - header)) || !stream.Finish())
        std::abort();
    return patch;
}

// 1 when the reader walks the whole patch at path without finding damage (a compact patch's
// directory and records read against the old catalog).
bool ReadsWhole(const char16_t* path) {
    PatchFile patch;
    CatalogFile old;
    if (!patch.Open(path) || !patch.ReadPreamble() || !patch.CheckDirectory()) return false;
    if (patch.IsCompact()) {
        if (!old.Open(u"fuzz_old.cat")) return false;
        patch.UseOldCatalog(OldCatalogOf(old));
        if (patch.CopyDirectory(-1) != 1) return false;
    } else if (!patch.SkipDirectory()) {
        return false;
    }
    PatchRecordView record;
    while (patch.NextRecord(record)) {
    }
    return patch.AtEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDebugSink(DiscardText);
    StartFileManager();
    const Bytes& old = OldCatalogBytes();
    const Bytes patch = PatchOf(data, size);
    if (old.empty() || !WriteFuzzFile(u"DATA.CAT", old.data(), old.size()) || !WriteFuzzFile(u"update.pat", patch.data(), patch.size()))
        return 0;
    static TrustedKeys trusted = [] {
        TrustedKeys keys;
        SecretKey key;
        if (key.FromSeed(FuzzKeySeed())) keys.keys.push_back(key.Public());
        return keys;
    }();
    if (trusted.keys.empty()) std::abort();
    const int signedApplied = ApplyPatchFile(u"update.pat", u"", &trusted);
    PlatPathStat info;
    const bool holds = CheckPatchSignature(u"update.pat", trusted).check == SignatureCheck::kHolds;
    if (signedApplied && !holds) std::abort();                          // a patch the key did not sign was applied
    if (PlatPathInfo(u"DATA.TMP", &info) || PlatPathInfo(u"DATA.LCK", &info)) std::abort();  // a file was left
    if (!signedApplied && ReadFuzzFile(u"DATA.CAT") != old) std::abort();  // a failed run changed the catalog
    if (signedApplied && !WriteFuzzFile(u"DATA.CAT", old.data(), old.size())) return 0;

    const int applied = ApplyPatchFile(u"update.pat", u"");
    if (PlatPathInfo(u"DATA.TMP", &info)) std::abort();                // a temporary file was left
    if (PlatPathInfo(u"DATA.LCK", &info)) std::abort();                // the lock was kept
    if (!applied && ReadFuzzFile(u"DATA.CAT") != old) std::abort();         // a failed run changed the catalog
    if (applied && !ReadsWhole(u"update.pat")) std::abort();            // a damaged patch was applied
    return 0;
}
