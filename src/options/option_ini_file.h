// An INI option file in memory: an ordered list of named sections, each an ordered list of named
// keys whose value is held as text, as a 32-bit integer and as a float side by side. The file's
// text is read with one read into a fixed-size string pool and split in place; names and values
// point into that pool, as does every name or value added later. Nothing enlarges the pool, so
// pointers handed out stay valid until Clear, Reload or Close.
//
// Files are read through the file manager (g_pFileManager), so an option file may also come from
// an open catalog; Save writes a UTF-16LE file with the mark FF FE and CR LF line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/linked_list.h"
#include "foundation/string_pool.h"
#include "foundation/strings.h"

// The largest option file that is read (16 MiB); an option file holds settings, and its text
// takes about three times its size in memory while it is read.
constexpr int kMaxOptionFileBytes = 16 << 20;

// The form in which a key was last read or written; Save writes the key in that form.
enum class OptionValueType : int32_t { String = 0, Integer = 1, Float = 2 };

struct OptionKey {
    char16_t* name = nullptr;  // in the pool
    OptionValueType type = OptionValueType::String;
    const char16_t* text = nullptr;  // in the pool or a shared text; null for an empty value
    int32_t intValue = 0;
    float floatValue = 0.0f;
};

struct OptionSection {
    char16_t* name = nullptr;  // in the pool
    LinkedList keys;           // of OptionKey*
};

// Sections and keys are found by the name their first field points to (FindByNamePointer).
static_assert(std::is_standard_layout_v<OptionKey> && offsetof(OptionKey, name) == 0);
static_assert(std::is_standard_layout_v<OptionSection> && offsetof(OptionSection, name) == 0);

class OptionIniFile {
public:
    OptionIniFile() = default;
    OptionIniFile(const OptionIniFile&) = delete;
    OptionIniFile& operator=(const OptionIniFile&) = delete;
    ~OptionIniFile() { Close(); }

    // Sets the document up once: resolves path against no base with the default extension "INI"
    // (a bare name becomes ".\" + name), sizes the pool for the file's size plus extraChars
    // characters, and parses the file unless noLoad is non-zero. Always leaves a usable document,
    // empty when the file is missing or unreadable. A file larger than kMaxOptionFileBytes is
    // reported ("Option file %s is larger than %d bytes and is not read!") and not read: the
    // document is empty with room for extraChars only. Returns this.
    OptionIniFile* Open(const char16_t* path, int addDefaults, int noLoad, int extraChars);

    // Clear, then frees the shared texts and the pool. Safe to call more than once.
    void Close();

    // Frees every section and key and empties the pool (same capacity).
    void Clear();

    // Clear, then Parse of path; 1 when the file was read.
    int Reload();

    // Reads one file (and then the files it includes) into the document; 1 when the file was
    // read and its lines walked, 0 when it cannot be opened, is empty, or does not fit.
    int Parse(const char16_t* file);

    // Parses count bytes of option-file text (UTF-16LE after the mark FF FE, otherwise 8-bit text
    // in the ANSI code page) into the document as Parse does with a file's bytes: name stands for
    // the file in debug messages, the text takes at most the pool's free space less one unit, and
    // included files are then read through the file manager. 1 when the lines were walked, 0 for
    // no text or no room. Parse reads a file into the pool and walks it with this same core.
    int ParseText(const void* bytes, int count, const char16_t* name);

    // Replaces addDefaults; returns the previous flag.
    int SetAddDefaults(int flag);

    // ---- Tests and typed values (option_values.cpp) ----

    int HasSection(const char16_t* section);
    int HasKey(const char16_t* section, const char16_t* key);

    // Copies the text into out (size units) and applies caseMode (1 upper, 2 lower); a missing
    // key gives the default unchanged (added first when addDefaults is set). With a null out only
    // reports whether the key exists (non-zero when it does); a size of zero or less writes nothing.
    int GetString(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                  char16_t* out, int size, int caseMode);
    int GetInt(const char16_t* section, const char16_t* key, int defaultValue);
    float GetFloat(const char16_t* section, const char16_t* key, float defaultValue);
    int GetBool(const char16_t* section, const char16_t* key, int defaultValue);
    uint32_t GetHex(const char16_t* section, const char16_t* key, uint32_t defaultValue);

    // Each returns 1 on success, 0 when the pool has no room or a section cannot be added.
    int SetString(const char16_t* section, const char16_t* key, const char16_t* value);
    int SetInt(const char16_t* section, const char16_t* key, int value);
    int SetFloat(const char16_t* section, const char16_t* key, float value);
    int SetBool(const char16_t* section, const char16_t* key, int flag);
    int SetHex(const char16_t* section, const char16_t* key, uint32_t value);

    // Adds a new key object to the section (made at the end of the list when missing); takes
    // ownership of newKey in every case. 1 on success; 0 frees newKey.
    int AddKey(const char16_t* section, OptionKey* newKey);

    // ---- Enumeration and editing ----

    int SectionCount();
    int FirstSection();
    void NextSection();
    void CurrentSectionName(char16_t* out, int size);
    int CurrentSectionIndex();
    int CountIndexedSections(const char16_t* format);
    int KeyCount(const char16_t* section);
    int FirstKey(const char16_t* section);
    int NextKey(const char16_t* section);
    void CurrentKeyName(const char16_t* section, char16_t* out, int size);
    int CountIndexedKeys(const char16_t* section, const char16_t* format);
    OptionKey* FindKey(const char16_t* section, const char16_t* key);
    int RenameSection(const char16_t* newName, const char16_t* oldName);
    void DeleteSection(const char16_t* section);
    void DeleteKey(const char16_t* section, const char16_t* key);

    // Writes the whole document as a UTF-16 INI file to path (which then becomes the document's
    // path, resolved like Open's) or, for null, to the document's own path. 1 when the file was
    // written, 0 when it could not be created or a write failed.
    int Save(const char16_t* path);

    // The resolved path of the document.
    const char16_t* path() const { return path_; }

    // The sections in order, for inspection.
    const LinkedList& sections() const { return sections_; }

    // The pool, for inspection.
    const StringPool& pool() const { return pool_; }

private:
    OptionSection* FindSection(const char16_t* name);
    static OptionKey* FindKeyIn(OptionSection* section, const char16_t* name);
    static void FreeSection(OptionSection* section);
    char16_t* CopyToPool(const char16_t* text);
    // The key a setter writes, its type set to type: the section's key of that name (isNew
    // false), or a new one added to the section, creating the section when it is missing (isNew
    // true). A new key's name is copied into the pool, trimmed of white space with trimName.
    // Null when it cannot be made: fullPoolText (with the key) reports a pool without room,
    // AddKey's messages the rest.
    OptionKey* KeyToSet(const char16_t* section, const char16_t* key, OptionValueType type,
                        const char16_t* fullPoolText, bool trimName, bool& isNew);
    int ParseOne(const char16_t* file, LinkedList* includes);
    // Parses the bytesRead bytes that stand at the pool's end (the core of Parse and ParseText).
    int ParsePlaced(int bytesRead, const char16_t* file, LinkedList* includes);
    // Reads the files the text just parsed includes, and theirs, depth first.
    void ReadIncludes(LinkedList* includes);
    int PlaceText(int bytesRead, char16_t* text);
    void WalkLines(char16_t* text, char16_t* limit, const char16_t* file, LinkedList* includes);
    void FinishSection(OptionSection* section, const char16_t* file);
    void AddParsedKey(OptionSection* section, char16_t* line);
    void ReadDirective(char16_t* line, LinkedList* includes);

    char16_t path_[kMaxPath] = {};
    LinkedList sections_;  // of OptionSection*
    StringPool pool_;
    int addDefaults_ = 0;
    char16_t* emptyText_ = nullptr;
    char16_t* trueText_ = nullptr;
    char16_t* falseText_ = nullptr;
};
