// Fuzz target: parses arbitrary bytes as an option file through the parse-from-text core (no file
// manager: includes read nothing), saves the document and parses the saved file again. The
// second document must be the first: the same sections and keys, in the same order, with the
// same texts (what Save writes, Parse reads back).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/debug_print.h"
#include "options/option_ini_file.h"
#include "platform/platform.h"
#include "fuzz_files.h"

namespace {

// "[name]" per section and "key=text" per key, one per line; a null text reads "<null>".
std::u16string Dump(const OptionIniFile& file) {
    std::u16string out;
    for (LinkedListNode* s = file.sections().head; s; s = s->next) {
        auto* section = static_cast<OptionSection*>(s->item);
        out += u"[" + std::u16string(section->name) + u"]\n";
        for (LinkedListNode* k = section->keys.head; k; k = k->next) {
            auto* key = static_cast<OptionKey*>(k->item);
            out += std::u16string(key->name) + u"=" + (key->text ? std::u16string(key->text) : u"<null>") + u"\n";
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDebugSink(DiscardText);
    if (size > 1 << 16) return 0;
    const int count = static_cast<int>(size);
    OptionIniFile first;
    first.Open(u"fuzz_none.ini", 0, 1, count);
    if (!first.ParseText(data, count, u"fuzz.ini")) return 0;
    if (!first.Save(u"fuzz_saved.ini")) std::abort();  // the folder is writable: a save must work

    const std::vector<unsigned char> saved = ReadFuzzFile(u"fuzz_saved.ini");
    OptionIniFile second;
    second.Open(u"fuzz_none.ini", 0, 1, static_cast<int>(saved.size()));
    if (!saved.empty() && !second.ParseText(saved.data(), static_cast<int>(saved.size()), u"fuzz_saved.ini"))
        std::abort();
    if (Dump(first) != Dump(second)) std::abort();  // the saved file reads back to another document
    return 0;
}
