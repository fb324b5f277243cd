// Fuzz target: parses arbitrary bytes as an option file through the parse-from-text core (no file
// manager: includes read nothing), saves the document and opens the saved file again (read
// through the file manager; a saved file holds no includes). The second document must be the
// first: the same sections and keys, in the same order, with the same texts (what Save writes,
// Parse reads back). Then every key of the second is read as one of the value kinds (integer,
// flag, hexadecimal, decimal), which decides how it is saved, and flags and hexadecimal values
// are set again; saved and read back, each key gives the value it gave, and the document
// reloaded from its file is the one read back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filemanager/file_manager.h"
#include "foundation/debug_print.h"
#include "options/option_ini_file.h"
#include "platform/platform.h"
#include "fuzz_files.h"

namespace {

// Room, in characters, for what reading values and the setters add to a document of size bytes:
// a key takes three bytes or more, and a value saved as a number at most 47 characters.
int SetterRoom(int size) { return 4096 + 16 * size; }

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

// Runs read with the file manager started, as the program reads option files; without it for
// everything else, so that no include of a fuzzed text reads a file.
template <class Read>
void WithFileManager(Read read) {
    static fmgFileManagerClass manager;
    static bool started = false;
    if (!started) {
        manager.fmgInit();
        started = true;
    }
    g_pFileManager = &manager;
    read();
    g_pFileManager = nullptr;
}

// The section walk by cursor meets the sections in list order; the key walk of each section
// (the first of its name) meets its keys in list order.
void CheckWalks(OptionIniFile& file) {
    std::vector<std::u16string> names;
    LinkedListNode* s = file.sections().head;
    for (int index = file.FirstSection(); index >= 0 && file.CurrentSectionIndex() >= 0; file.NextSection(), s = s->next) {
        char16_t name[kMaxPath] = {};
        file.CurrentSectionName(name, kMaxPath);
        if (!s) std::abort();
        const std::u16string listed = static_cast<OptionSection*>(s->item)->name;
        if (file.CurrentSectionIndex() != index++ || name != listed.substr(0, kMaxPath - 1)) std::abort();
        names.push_back(listed);
    }
    if (s || static_cast<int>(names.size()) != file.SectionCount()) std::abort();
    file.CountIndexedSections(u"Section%d");
    s = file.sections().head;
    for (const std::u16string& name : names) {
        auto* section = static_cast<OptionSection*>(s->item);
        s = s->next;
        if (name.empty()) continue;  // a section no lookup finds
        if (!file.HasSection(name.c_str())) std::abort();
        file.CountIndexedKeys(name.c_str(), u"Key%d");
        if (file.KeyCount(name.c_str()) != section->keys.count) continue;  // an earlier section of this name
        LinkedListNode* k = section->keys.head;
        for (int first = file.FirstKey(name.c_str()); first == 0 && k; file.NextKey(name.c_str()), k = k->next) {
            char16_t key[kMaxPath] = {};
            file.CurrentKeyName(name.c_str(), key, kMaxPath);
            if (key != std::u16string(static_cast<OptionKey*>(k->item)->name).substr(0, kMaxPath - 1)) std::abort();
        }
    }
}

enum class Kind { kInt, kBool, kHex, kFloat };

struct Read {
    std::u16string section, key;
    Kind kind;
    int32_t number = 0;
    uint32_t hex = 0;
    float decimal = 0;
};

// Reads every key (the first of its name in its section) as one kind, by its position.
std::vector<Read> ReadValues(OptionIniFile& file) {
    std::vector<Read> reads;
    for (LinkedListNode* s = file.sections().head; s; s = s->next) {
        auto* section = static_cast<OptionSection*>(s->item);
        for (LinkedListNode* k = section->keys.head; k; k = k->next) {
            auto* key = static_cast<OptionKey*>(k->item);
            if (file.FindKey(section->name, key->name) != key) continue;
            Read read{section->name, key->name, static_cast<Kind>(reads.size() % 4)};
            char16_t text[kMaxPath];
            if (!file.GetString(read.section.c_str(), read.key.c_str(), u"", text, kMaxPath, static_cast<int>(reads.size() % 3)))
                std::abort();  // a key that FindKey finds
            switch (read.kind) {
                case Kind::kInt: read.number = file.GetInt(read.section.c_str(), read.key.c_str(), -1); break;
                case Kind::kBool:
                    read.number = file.GetBool(read.section.c_str(), read.key.c_str(), -1);
                    if (reads.size() % 8 == 1) file.SetBool(read.section.c_str(), read.key.c_str(), read.number);
                    break;
                case Kind::kHex:
                    read.hex = file.GetHex(read.section.c_str(), read.key.c_str(), 7);
                    if (reads.size() % 8 == 2) file.SetHex(read.section.c_str(), read.key.c_str(), read.hex);
                    break;
                case Kind::kFloat:
                    read.decimal = file.GetFloat(read.section.c_str(), read.key.c_str(), -1);
                    if (reads.size() % 8 == 3) file.SetFloat(read.section.c_str(), read.key.c_str(), read.decimal);
                    break;
            }
            reads.push_back(read);
        }
    }
    return reads;
}

// A decimal value as Save writes it (six places) and Parse reads it back. An infinity (a text
// beyond the float range) is written as "inf", which reads as no number: it is not compared.
bool SameDecimal(float before, float after) {
    if (std::isinf(before)) return true;
    return std::fabs(static_cast<double>(before) - after) <= 5e-7 + std::fabs(static_cast<double>(before)) * 1.2e-7;
}

void CheckValues(OptionIniFile& file, const std::vector<Read>& reads) {
    for (const Read& read : reads) {
        const char16_t* section = read.section.c_str();
        const char16_t* key = read.key.c_str();
        if (!file.HasKey(section, key)) std::abort();
        switch (read.kind) {
            case Kind::kInt:
                if (file.GetInt(section, key, -1) != read.number) std::abort();
                break;
            case Kind::kBool:
                if (file.GetBool(section, key, -1) != read.number) std::abort();
                break;
            case Kind::kHex:
                if (file.GetHex(section, key, 7) != read.hex) std::abort();
                break;
            case Kind::kFloat:
                if (!SameDecimal(read.decimal, file.GetFloat(section, key, -1))) std::abort();
                break;
        }
    }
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

    OptionIniFile second;
    WithFileManager([&] { second.Open(u"fuzz_saved.ini", 0, 0, SetterRoom(count)); });
    if (Dump(first) != Dump(second)) std::abort();  // the saved file reads back to another document
    CheckWalks(second);

    const std::vector<Read> reads = ReadValues(second);
    if (!second.Save(u"fuzz_typed.ini")) std::abort();
    const std::vector<unsigned char> saved = ReadFuzzFile(u"fuzz_typed.ini");
    OptionIniFile third;
    third.Open(u"fuzz_none.ini", 0, 1, static_cast<int>(saved.size()));
    if (!saved.empty() && !third.ParseText(saved.data(), static_cast<int>(saved.size()), u"fuzz_typed.ini")) std::abort();
    CheckValues(third, reads);
    int reloaded = 0;
    WithFileManager([&] { reloaded = second.Reload(); });
    if ((!saved.empty() && !reloaded) || Dump(second) != Dump(third)) std::abort();

    // Editing: missing keys read with defaults on are added, each in its kind; deleted, they are
    // gone; a renamed section, deleted, is one fewer.
    second.SetAddDefaults(1);
    char16_t text[8];
    second.GetString(u"Fuzz Added", u"text", u"t", text, 8, 0);
    second.GetInt(u"Fuzz Added", u"int", 3);
    second.GetFloat(u"Fuzz Added", u"float", 0.5f);
    second.GetBool(u"Fuzz Added", u"bool", 1);
    second.GetHex(u"Fuzz Added", u"hex", 0xA0);
    second.SetInt(u"Fuzz Added", u"set", 9);
    second.SetFloat(u"Fuzz Added", u"setf", 9.5f);
    for (const char16_t* key : {u"text", u"int", u"float", u"bool", u"hex", u"set", u"setf"}) {
        if (!second.HasKey(u"Fuzz Added", key)) std::abort();
        second.DeleteKey(u"Fuzz Added", key);
        if (second.HasKey(u"Fuzz Added", key)) std::abort();
    }
    if (const int sections = second.SectionCount(); sections > 0) {
        const std::u16string name = static_cast<OptionSection*>(second.sections().head->item)->name;
        if (second.RenameSection(u"Fuzz Renamed", name.c_str())) {
            second.DeleteSection(u"Fuzz Renamed");
            if (second.SectionCount() != sections - 1) std::abort();
        }
    }
    return 0;
}
