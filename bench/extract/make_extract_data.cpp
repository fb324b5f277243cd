// The extraction benchmark's data.
//
//   bench_extract_data CATALOG ENTRIES   writes CATALOG with ENTRIES stored files of 64 bytes
//                                        each, all in one folder ("DATA\F00000.BIN", ...), the
//                                        case that makes each new file's folder largest
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vector>

#include "catalog/catalog_writer.h"

namespace {

// An ASCII text in the program's form: UTF-16 with "\\" separators.
std::u16string Wide(const std::string& text) {
    std::u16string out(text.begin(), text.end());
    for (char16_t& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_extract_data CATALOG ENTRIES\n");
        return 2;
    }
    const int entries = std::atoi(argv[2]);
    CatalogWriter writer;
    for (int i = 0; i < entries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DATA\\F%05d.BIN", i);
        const std::vector<unsigned char> bytes(64, static_cast<unsigned char>(i));
        if (writer.AddEntry(Wide(name), bytes) < 0) return 1;
    }
    return writer.Write(Wide(argv[1]).c_str()) == 1 ? 0 : 1;
}
