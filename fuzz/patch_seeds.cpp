// Writes patch seeds for the patch_apply fuzz target into the current folder: patches made by
<<<<<<< HEAD
// CreatePatchFile from the target's old catalog to a few new ones, plain and delta (of both
// codecs), and one signed with the key the target trusts.
=======
// CreatePatchFile from the target's old catalog to a few new ones, plain and delta (one with its
// codec named), and one signed with the key the target trusts.
>>>>>>> main
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"
#include "filemanager/file_manager.h"
#include "patch/patch_create.h"
#include "patch/patch_signature.h"
#include "platform/platform.h"
#include "fuzz_files.h"

namespace {

std::vector<unsigned char> Text(const char* text) { return std::vector<unsigned char>(text, text + std::char_traits<char>::length(text)); }

}  // namespace

int main() {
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

    // Delta patches of the first pair, of each codec, with their trailer and without.
    PatchCreateOptions delta;
    delta.delta = true;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_delta.pat", u"", delta) == 1;
    delta.verify = false;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_delta_plain.pat", u"", delta) == 1;
<<<<<<< HEAD
    delta.codec = kCodecWindowZstd;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_delta1_plain.pat", u"", delta) == 1;
    delta.verify = true;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_delta1.pat", u"", delta) == 1;
=======
    // The same with its codec named after the header (tag "PTC", codec 1).
    std::vector<unsigned char> named = ReadFuzzFile(u"seed_delta_plain.pat");
    ok &= named.size() > 24;
    if (named.size() > 24) {
        named[4] = 'C';
        const unsigned char codec[4] = {1, 0, 0, 0};
        named.insert(named.begin() + 24, codec, codec + 4);
        ok &= WriteFuzzFile(u"seed_delta_codec.pat", named.data(), named.size());
    }
>>>>>>> main

    SecretKey key;
    std::u16string problem;
    ok &= key.FromSeed(FuzzKeySeed()) == 1;
    ok &= CreatePatchFile(u"DATA.CAT", u"new1.cat", u"seed_signed.pat", u"") == 1;
    ok &= SignPatchFile(u"seed_signed.pat", key, problem) == 1;

    for (const char16_t* name : {u"DATA.CAT", u"new1.cat", u"new2.cat", u"seed_changed.out", u"seed_unchanged.out",
                                u"seed_delta.out", u"seed_delta_plain.out", u"seed_delta1.out", u"seed_delta1_plain.out",
                                u"seed_signed.out"})
        PlatDeleteFile(name);
    manager.fmgExit();
    g_pFileManager = nullptr;
    if (!ok) std::fprintf(stderr, "patch_seeds: cannot write the seeds\n");
    return ok ? 0 : 1;
}
