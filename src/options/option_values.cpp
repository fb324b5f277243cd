// The typed face of the document: tests, getters and setters of every form, the creation of
// missing keys, enumeration and editing, and Save.
#include <new>

#include "foundation/debug_print.h"
#include "foundation/format.h"
#include "foundation/paths.h"
#include "foundation/text_writer.h"
#include "options/number_text.h"
#include "options/option_ini_file.h"
#include "platform/platform.h"

namespace {

// What the debug channel is told when the pool has no room for a text or a name (each with the
// text), and for a key's name from the setters of text.
constexpr const char16_t* kNoRoomForText = u"Unable to append string %s to the buffer!";
constexpr const char16_t* kNoRoomForKeyName = u"Unable to append string key name %s to the buffer!";

// How many names made from format with 1, 2, 3 and so on exist by found, stopping at the first
// that does not. Never more than limit: a format without a number would otherwise name the same
// item again and again.
template <class Found>
int CountIndexed(const char16_t* format, int limit, Found found) {
    int count = 0;
    char16_t name[kMaxPath];
    while (count < limit) {
        FormatText(name, kMaxPath, format, count + 1);
        if (!found(name)) break;
        ++count;
    }
    return count;
}

}  // namespace

char16_t* OptionIniFile::CopyToPool(const char16_t* text) {
    return pool_.Append(text) ? pool_.Current() : nullptr;
}

// ---- Tests ----

int OptionIniFile::HasSection(const char16_t* section) { return FindSection(section) ? 1 : 0; }

int OptionIniFile::HasKey(const char16_t* section, const char16_t* key) { return FindKey(section, key) ? 1 : 0; }

OptionKey* OptionIniFile::FindKey(const char16_t* section, const char16_t* key) {
    return FindKeyIn(FindSection(section), key);
}

// ---- Getters ----

int OptionIniFile::GetString(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                             char16_t* out, int size, int caseMode) {
    OptionKey* found = FindKey(section, key);
    if (!out) return found ? 1 : 0;
    if (found) {
        found->type = OptionValueType::String;
        StrCopy(out, found->text, size);
        // Without room nothing was copied, and the case change would alter the caller's text.
        if (size > 0 && caseMode == 1) StrUpper(out);
        if (size > 0 && caseMode == 2) StrLower(out);
        return 1;
    }
    if (addDefaults_) SetString(section, key, defaultText);
    StrCopy(out, defaultText, size);
    return 0;
}

int OptionIniFile::GetInt(const char16_t* section, const char16_t* key, int defaultValue) {
    if (OptionKey* found = FindKey(section, key)) {
        found->type = OptionValueType::Integer;
        return found->intValue;
    }
    if (addDefaults_) SetInt(section, key, defaultValue);
    return defaultValue;
}

float OptionIniFile::GetFloat(const char16_t* section, const char16_t* key, float defaultValue) {
    if (OptionKey* found = FindKey(section, key)) {
        found->type = OptionValueType::Float;
        return found->floatValue;
    }
    if (addDefaults_) SetFloat(section, key, defaultValue);
    return defaultValue;
}

int OptionIniFile::GetBool(const char16_t* section, const char16_t* key, int defaultValue) {
    int result = defaultValue;
    if (OptionKey* found = FindKey(section, key)) {
        found->type = OptionValueType::String;
        char16_t text[kMaxPath];
        StrCopy(text, found->text, kMaxPath);
        if (StrEquals(text, u"TRUE", 0) == 1) return 1;
        if (StrEquals(text, u"FALSE", 0) == 1) return 0;
        result = found->intValue != 0 ? 1 : 0;
        found->type = OptionValueType::Integer;
    }
    // Any value that was not already "TRUE" or "FALSE" ends as one of them when defaults are added.
    if (addDefaults_) SetString(section, key, result ? u"TRUE" : u"FALSE");
    return result;
}

uint32_t OptionIniFile::GetHex(const char16_t* section, const char16_t* key, uint32_t defaultValue) {
    if (OptionKey* found = FindKey(section, key)) {
        found->type = OptionValueType::String;
        char16_t text[kMaxPath];
        StrCopy(text, found->text, kMaxPath);
        return ParseUnsignedAuto(text);
    }
    if (addDefaults_) SetHex(section, key, defaultValue);
    return defaultValue;
}

// ---- Setters ----

OptionKey* OptionIniFile::KeyToSet(const char16_t* section, const char16_t* key, OptionValueType type,
                                   const char16_t* fullPoolText, bool trimName, bool& isNew) {
    isNew = false;
    OptionKey* target = FindKey(section, key);
    if (!target) {
        char16_t* name = CopyToPool(key);
        if (!name) {
            DebugPrint(fullPoolText, key);
            return nullptr;
        }
        if (trimName) StrTrimSpace(name);
        target = new (std::nothrow) OptionKey;
        if (!target) return nullptr;
        target->name = name;
        if (!AddKey(section, target)) return nullptr;  // AddKey has freed it
        isNew = true;
    }
    target->type = type;
    return target;
}

int OptionIniFile::SetString(const char16_t* section, const char16_t* key, const char16_t* value) {
    char16_t* stored = emptyText_;
    if (!StrIsEmpty(value)) {
        stored = CopyToPool(value);
        if (!stored) {
            DebugPrint(kNoRoomForText, value);
            return 0;
        }
    }
    bool isNew;
    OptionKey* target = KeyToSet(section, key, OptionValueType::String, kNoRoomForKeyName, true, isNew);
    if (!target) return 0;
    // A new key gets every form from its text, as a key read from a file does.
    if (isNew && stored != emptyText_) StrTrimSpace(stored);
    target->text = stored;
    if (isNew) {
        target->intValue = ParseDecimalInt(stored);
        target->floatValue = NarrowToFloat(ParseDecimalFloat(stored));
    }
    return 1;
}

int OptionIniFile::SetInt(const char16_t* section, const char16_t* key, int value) {
    bool isNew;
    OptionKey* target = KeyToSet(section, key, OptionValueType::Integer, kNoRoomForText, false, isNew);
    if (!target) return 0;
    target->intValue = value;
    if (isNew) target->floatValue = static_cast<float>(value);
    return 1;
}

int OptionIniFile::SetFloat(const char16_t* section, const char16_t* key, float value) {
    bool isNew;
    OptionKey* target = KeyToSet(section, key, OptionValueType::Float, kNoRoomForText, false, isNew);
    if (!target) return 0;
    target->floatValue = value;
    if (isNew) target->intValue = TruncateToInt(value);
    return 1;
}

int OptionIniFile::SetBool(const char16_t* section, const char16_t* key, int flag) {
    bool isNew;
    OptionKey* target = KeyToSet(section, key, OptionValueType::String, kNoRoomForKeyName, false, isNew);
    if (!target) return 0;
    target->text = flag ? trueText_ : falseText_;
    return 1;
}

int OptionIniFile::SetHex(const char16_t* section, const char16_t* key, uint32_t value) {
    // Stored as text: a present key gets a new copy, a missing one is made as by SetString
    // (whose decimal reading of "0x..." gives 0 for both numeric forms).
    char16_t text[16];
    FormatText(text, 16, u"0x%08lx", static_cast<unsigned long>(value));
    return SetString(section, key, text);
}

int OptionIniFile::AddKey(const char16_t* section, OptionKey* newKey) {
    if (!newKey) return 0;
    OptionSection* target = FindSection(section);
    if (!target) {
        char16_t* name = CopyToPool(section);
        if (!name) {
            DebugPrint(kNoRoomForText, section);
            delete newKey;
            return 0;
        }
        target = new (std::nothrow) OptionSection;
        if (target) target->name = name;
        if (!target || !sections_.Append(target)) {
            DebugPrint(u"Unable to append section %s to the list!", section);
            delete target;
            delete newKey;
            return 0;
        }
    }
    // A key of that name is kept as it is; the new object would otherwise belong to nobody.
    if (FindKeyIn(target, newKey->name) || !target->keys.Append(newKey)) {
        delete newKey;
        return 0;
    }
    return 1;
}

// ---- Enumeration and editing ----

int OptionIniFile::SectionCount() { return sections_.count; }

int OptionIniFile::FirstSection() { return sections_.First(); }

void OptionIniFile::NextSection() { sections_.Next(); }

void OptionIniFile::CurrentSectionName(char16_t* out, int size) {
    if (auto* section = static_cast<OptionSection*>(sections_.CurrentItem())) StrCopy(out, section->name, size);
}

int OptionIniFile::CurrentSectionIndex() { return sections_.cursor ? sections_.cursorIndex : -1; }

int OptionIniFile::CountIndexedSections(const char16_t* format) {
    return CountIndexed(format, sections_.count, [this](const char16_t* name) { return FindSection(name) != nullptr; });
}

int OptionIniFile::KeyCount(const char16_t* section) {
    OptionSection* found = FindSection(section);
    return found ? found->keys.count : 0;
}

int OptionIniFile::FirstKey(const char16_t* section) {
    OptionSection* found = FindSection(section);
    return found ? found->keys.First() : 0;
}

int OptionIniFile::NextKey(const char16_t* section) {
    OptionSection* found = FindSection(section);
    if (!found) return 0;
    found->keys.Next();
    return 1;
}

void OptionIniFile::CurrentKeyName(const char16_t* section, char16_t* out, int size) {
    OptionSection* found = FindSection(section);
    if (!found) return;
    if (auto* key = static_cast<OptionKey*>(found->keys.CurrentItem())) StrCopy(out, key->name, size);
}

int OptionIniFile::CountIndexedKeys(const char16_t* section, const char16_t* format) {
    OptionSection* found = FindSection(section);
    if (!found) return 0;
    return CountIndexed(format, found->keys.count, [found](const char16_t* name) { return FindKeyIn(found, name) != nullptr; });
}

int OptionIniFile::RenameSection(const char16_t* newName, const char16_t* oldName) {
    OptionSection* found = FindSection(oldName);
    if (!found) return 0;
    char16_t* name = CopyToPool(newName);
    if (!name) return 0;
    found->name = name;
    return 1;
}

void OptionIniFile::DeleteSection(const char16_t* section) {
    OptionSection* found = FindSection(section);  // leaves the cursor on it
    if (!found) return;
    FreeSection(found);
    sections_.RemoveAtCursor();
}

void OptionIniFile::DeleteKey(const char16_t* section, const char16_t* key) {
    OptionSection* found = FindSection(section);
    OptionKey* item = FindKeyIn(found, key);  // leaves the key cursor on it
    if (!item) return;
    delete item;
    found->keys.RemoveAtCursor();
}

// ---- Save ----

int OptionIniFile::Save(const char16_t* path) {
    if (path) PathResolveWithExt(u"", path, u"INI", path_, kMaxPath);
    TextFileWriter writer;
    if (!writer.Open(path_, TextFileWriter::Mode::kTruncate, kPlatShareAll)) return 0;
    // Names and texts are written as they are: one read from a file may hold a lone LF, which the
    // writer would otherwise turn into a line break of the file (and a key of its own).
    for (LinkedListNode* s = sections_.head; s; s = s->next) {
        auto* section = static_cast<OptionSection*>(s->item);
        writer.Write(u"[");
        writer.WriteVerbatim(section->name);
        writer.Write(u"]\n");
        for (LinkedListNode* k = section->keys.head; k; k = k->next) {
            auto* key = static_cast<OptionKey*>(k->item);
            writer.WriteVerbatim(key->name);
            switch (key->type) {
                case OptionValueType::Integer:
                    writer.Print(u"=%d\n", key->intValue);
                    break;
                case OptionValueType::Float:
                    writer.Print(u"=%f\n", static_cast<double>(key->floatValue));
                    break;
                default:
                    writer.Write(u"=");
                    if (!StrIsEmpty(key->text)) writer.WriteVerbatim(key->text);
                    writer.Write(u"\n");
                    break;
            }
        }
        writer.Write(u"\n");
    }
    // A write that failed (a full disk) is a failed save, so a caller does not take the file
    // on disk for the document.
    return writer.Close();
}
