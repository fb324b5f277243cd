// Writes the seed inputs of the text targets into the current folder, from the cases the unit
// tests use: "text_seeds options" (option files), "text_seeds lines" (text line lists),
// "text_seeds names" (stored names for extract) or "text_seeds entries" (catalog entries).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the chars over one for one, with no mark and no conversion, so "\xE9" stays the single
// byte E9.
Bytes Ansi(const std::string& text) { return Bytes(text.begin(), text.end()); }

// UTF-16LE, with the mark FF FE when marked.
Bytes Wide(const std::u16string& text, bool marked) {
    Bytes out;
    // Without the mark the result is exactly two bytes per unit, which PutEntry relies on.
    if (marked) out = {0xFF, 0xFE};
    for (char16_t c : text) {
        // Low byte first: U+00E9 becomes E9 00.
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
    return out;
}

bool Write(const std::string& name, const Bytes& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write; its own
    // result counts too, since buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

std::vector<Bytes> Options() {
    return {
        Ansi("[Main]\r\na=1\r\n#include common.ini\r\n[Late]\r\nz=9\r\n"),
        Ansi("[MAIN]\r\nb=2\r\n[Common]\r\nc=3\r\n[late]\r\ny=8\r\n"),
        Ansi("[E]\r\nk=1\r\nk=2\r\n"),
        Ansi("[Main]\r\n#include \"My Options.ini\"\r\n#include\tx.ini\r\n#INCLUDE x.ini\r\n"),
        Ansi("[Quillmend]\r\nApplyPatch=update.pat\r\nLogFile=..\\custom.log\r\n"),
        Ansi("[ A ]\r\n ; comment\r\nkey = value with = sign \r\nempty=\r\nnum=-12\r\nf=1.5e3\r\n"),
        Wide(u"[A]\r\nk=12\r\n[W\u00e9]\r\nkey=caf\u00e9\r\n", true),
        Ansi("no section\r\n[Z]\r\nlast=without line end"),
    };
}

// Only CR LF ends a line for the target, so "one\rtwo\nthree" is one line of 13 units. The list
// with an empty second line gives three lines when empty ones are kept and one when not.
std::vector<Bytes> Lines() {
    return {
        Ansi("OLD.TXT\r\nKEPT.TGA\r\n"),
        Ansi("A.TGA\r\n\r\nC.TGA\r\n"),
        Ansi("one\rtwo\nthree\r\n  blanks kept  \r\n"),
        Wide(u"MAPS\\LEVEL1.MAP\r\nTEXTURES\\GRASS.TGA\r\n", true),
        Wide(u"a\u0000b\r\nc\r\n", true),
        Ansi("\xE9t\xE9.wav\r\n\x80\x9F\r\n"),
    };
}

// Each seed is the bare units of one name, with no mark or count: "Readme.txt" gives 20 bytes.
std::vector<Bytes> Names() {
    return {
        Wide(u"Readme.txt", false),   Wide(u"maps\\Level1.map", false), Wide(u"sounds/deep/jump.wav", false),
        Wide(u"..\\escape", false),   Wide(u"a\\..\\..\\b", false),     Wide(u"C:\\abs", false),
        Wide(u"\\abs", false),        Wide(u"a\\\\b", false),           Wide(u"a\\. .\\b", false),
        Wide(u"trail. \\x", false),   Wide(u"NUL.TXT", false),          Wide(u"data.bin:stream", false),
    };
}

// One entry: the name's unit count, its units, the data's length and the data.
void PutEntry(Bytes& out, const std::u16string& name, const Bytes& data) {
    // One byte holds the count, so a name may have at most 255 units; the data's length below has
    // two bytes, low first, so at most 65535. "textures\grass.tga" with 40 bytes gives 18, 36 name
    // bytes, 40 0 and the data: 79 bytes.
    out.push_back(static_cast<unsigned char>(name.size()));
    const Bytes units = Wide(name, false);
    out.insert(out.end(), units.begin(), units.end());
    out.push_back(static_cast<unsigned char>(data.size() & 0xFF));
    out.push_back(static_cast<unsigned char>(data.size() >> 8));
    out.insert(out.end(), data.begin(), data.end());
}

std::vector<Bytes> Entries() {
    Bytes game, odd;
    // Round brackets matter: forty bytes of value 1, not the two bytes 40 and 1.
    PutEntry(game, u"textures\\grass.tga", Bytes(40, 1));
    PutEntry(game, u"maps\\level1.map", Bytes(25, 3));
    PutEntry(game, u"empty.dat", {});
    PutEntry(game, u"readme.txt", Ansi("read me\r\n"));
    PutEntry(odd, u"\u00e9t\u00e9.wav", Bytes(15, 8));
    PutEntry(odd, u"A\\B\\DUP.TGA", Bytes(3, 9));
    // Differs from the entry before only in case, and in its data, so the two can be told apart.
    PutEntry(odd, u"a\\b\\dup.tga", Bytes(4, 10));
    PutEntry(odd, u"noext", Bytes(1, 0));
    return {game, odd};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: text_seeds options|lines|names|entries\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::vector<Bytes> seeds = kind == "options" ? Options()
                                     : kind == "lines" ? Lines()
                                     : kind == "names" ? Names()
                                     : kind == "entries" ? Entries()
                                                         : std::vector<Bytes>{};
    // An unknown kind shows only as an empty list, so every known kind must keep at least one
    // seed.
    if (seeds.empty()) {
        std::fprintf(stderr, "text_seeds: unknown kind %s\n", argv[1]);
        return 2;
    }
    bool ok = true;
    // A seed's place in its list is its file number, from seed_options_0 on. A failed write
    // doesn't stop the rest, but the exit code becomes 1.
    for (size_t i = 0; i < seeds.size(); ++i) ok &= Write("seed_" + kind + "_" + std::to_string(i), seeds[i]);
    return ok ? 0 : 1;
}
