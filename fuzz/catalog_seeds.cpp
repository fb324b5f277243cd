// Writes a few small catalogs into the current folder as the fuzz target's starting corpus.
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/catalog_writer.h"

namespace {

// Byte i is seed + 13 * i cut to eight bits, so the same arguments give the same bytes in every
// run: Bytes(3, 4) is 4, 17, 30.
std::vector<unsigned char> Bytes(int size, int seed) {
    std::vector<unsigned char> out(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) out[static_cast<size_t>(i)] = static_cast<unsigned char>(seed + 13 * i);
    return out;
}

bool Write(const CatalogWriter& writer, const char16_t* name) {
    if (writer.Write(name)) return true;
    std::fprintf(stderr, "catalog_seeds: cannot write a seed\n");
    return false;
}

}  // namespace

int main() {
    bool ok = true;

    CatalogWriter game;
    game.AddEntry(u"textures\\grass.tga", Bytes(40, 1));
    game.AddEntry(u"TEXTURES\\SKY.TGA", Bytes(17, 2));
    game.AddSharedEntry(u"textures\\grass_part.tga", 0, 8, 16);
    game.AddEntry(u"maps\\level1.map", Bytes(25, 3));
    game.AddEntry(u"maps\\sub\\level2.map", Bytes(3, 4));
    game.AddEntry(u"readme.txt", Bytes(9, 5));
    game.AddEntry(u"empty.dat", Bytes(0, 0));
    game.AddExtension(u"pcx");
    // &= does not short-circuit: a failed write leaves ok false, yet the later seeds are still
    // written.
    ok &= Write(game, u"seed_game.cat");

    CatalogWriter duplicates;
    for (int i = 0; i < 12; ++i) {
        // i = 0, 3, 6 and 9 give B\F0.TGA to B\F9.TGA; the other eight entries share one name.
        const std::u16string name = i % 3 ? u"A\\B\\DUP.TGA" : u"B\\F" + std::u16string(1, u'0' + i % 10) + u".TGA";
        // Size and seed both follow i, so entries of the same name differ in data, from 2 bytes to
        // 12.
        duplicates.AddEntry(name, Bytes(i + 1, i));
    }
    ok &= Write(duplicates, u"seed_duplicates.cat");

    CatalogWriter legacy(CatalogWriter::Layout::kLegacy);
    legacy.AddEntry(u"sounds\\hit.wav", Bytes(10, 6));
    legacy.AddEntry(u"sounds\\miss.wav", Bytes(15, 7));
    // Each \xE9 escape ends at the next character, no hex digit, giving a name with letters
    // outside ASCII.
    legacy.AddEntry(u"\xE9t\xE9.wav", Bytes(15, 8));
    ok &= Write(legacy, u"seed_legacy.cat");

    CatalogWriter empty;
    ok &= Write(empty, u"seed_empty.cat");
    return ok ? 0 : 1;
}
