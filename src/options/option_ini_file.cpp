// The document's life cycle and the parser: reading a file into the pool, its two encodings,
// the line syntax, duplicate sections and keys, and "#include".
#include "options/option_ini_file.h"

#include <cstring>
#include <new>

#include "filemanager/file_functions.h"
#include "filemanager/file_manager_interface.h"
#include "foundation/debug_print.h"
#include "foundation/memory.h"
#include "foundation/paths.h"
#include "foundation/utf16le.h"
#include "options/number_text.h"
#include "platform/platform.h"

namespace {

// Moves the include paths of one file onto the stack of files still to read, last first, so
// that the first directive's file is read next and its own includes before its siblings: the
// order in which nested includes would be read one inside the other.
void PushIncludes(LinkedList* pending, LinkedList* includes) {
    for (LinkedListNode* n = includes->tail; n; n = n->previous) pending->Append(n->item);
    includes->Clear();
}

// Takes the last path off the stack.
const char16_t* PopInclude(LinkedList* pending) {
    pending->cursor = pending->tail;
    pending->cursorIndex = pending->count - 1;
    auto* path = static_cast<const char16_t*>(pending->CurrentItem());
    pending->RemoveAtCursor();
    return path;
}

char16_t* FindChar(char16_t* text, char16_t c) {
    for (; *text; ++text)
        if (*text == c) return text;
    return nullptr;
}

}  // namespace

OptionIniFile* OptionIniFile::Open(const char16_t* path, int addDefaults, int noLoad, int extraChars) {
    Close();
    PathResolveWithExt(u"", path, u"INI", path_, kMaxPath);

    // Room for the file's text plus the reserve. A file above the limit is not read at all: its
    // text would take twice its size in the pool and once more while it is converted.
    const int64_t fileSize = FileGetSize(path_, kSearchLooseThenCatalogs);
    const bool tooLarge = fileSize > kMaxOptionFileBytes;
    if (tooLarge)
        DebugPrint(u"Option file %s is larger than %d bytes and is not read!", path_, kMaxOptionFileBytes);
    const int64_t text = fileSize > 0 && !tooLarge ? fileSize : 0;
    int64_t room = text + (extraChars > 0 ? extraChars : 0);
    if (room > 0x7FFFFFFE) room = 0x7FFFFFFE;
    pool_.Allocate(static_cast<int>(room));

    emptyText_ = StrClone(u"");
    trueText_ = StrClone(u"TRUE");
    falseText_ = StrClone(u"FALSE");

    if (noLoad == 0 && !tooLarge) Parse(path_);
    addDefaults_ = addDefaults;
    return this;
}

void OptionIniFile::Close() {
    Clear();
    StrFree(&emptyText_);
    StrFree(&trueText_);
    StrFree(&falseText_);
    pool_.Release();
}

void OptionIniFile::FreeSection(OptionSection* section) {
    for (LinkedListNode* n = section->keys.head; n; n = n->next) delete static_cast<OptionKey*>(n->item);
    section->keys.Clear();
    delete section;
}

void OptionIniFile::Clear() {
    for (LinkedListNode* n = sections_.head; n; n = n->next) FreeSection(static_cast<OptionSection*>(n->item));
    sections_.Clear();
    pool_.Reset();
}

int OptionIniFile::Reload() {
    Clear();
    return Parse(path_);
}

int OptionIniFile::SetAddDefaults(int flag) {
    const int previous = addDefaults_;
    addDefaults_ = flag;
    return previous;
}

OptionSection* OptionIniFile::FindSection(const char16_t* name) {
    if (StrIsEmpty(name)) return nullptr;
    const int found = sections_.FindByNamePointer(name);
    return found ? static_cast<OptionSection*>(sections_.CurrentItem()) : nullptr;
}

OptionKey* OptionIniFile::FindKeyIn(OptionSection* section, const char16_t* name) {
    if (!section || StrIsEmpty(name)) return nullptr;
    const int found = section->keys.FindByNamePointer(name);
    return found ? static_cast<OptionKey*>(section->keys.CurrentItem()) : nullptr;
}

int OptionIniFile::Parse(const char16_t* file) {
    LinkedList includes;
    const int result = ParseOne(file, &includes);
    ReadIncludes(&includes);
    return result;
}

int OptionIniFile::ParseText(const void* bytes, int count, const char16_t* name) {
    if (!bytes || count <= 0) return 0;
    // The text takes the pool's free space less one unit, as a file's text does.
    const int room = pool_.Remaining() - 1;
    const int taken = count < room ? count : room;
    if (taken <= 0) return 0;
    std::memcpy(pool_.End(), bytes, static_cast<size_t>(taken));
    LinkedList includes;
    const int result = ParsePlaced(taken, name ? name : u"", &includes);
    ReadIncludes(&includes);
    return result;
}

void OptionIniFile::ReadIncludes(LinkedList* includes) {
    // The files included by the text just read, and theirs, follow in directive order. A stack
    // of pending paths instead of recursion keeps a long chain of includes (a file that includes
    // itself runs until the pool is full) from exhausting the call stack.
    LinkedList pending;
    PushIncludes(&pending, includes);
    while (pending.count > 0) {
        ParseOne(PopInclude(&pending), includes);
        PushIncludes(&pending, includes);
    }
}

int OptionIniFile::ParseOne(const char16_t* file, LinkedList* includes) {
    if (!g_pFileManager) return 0;
    const int handle = g_pFileManager->fmgOpen(file, kSearchLooseThenCatalogs);
    if (handle < 0) return 0;

    // The text may take the pool's free space less one unit, which keeps its terminator.
    const int room = pool_.Remaining() - 1;
    int bytesRead = room > 0 ? g_pFileManager->fmgRead(handle, pool_.End(), room) : 0;
    if (bytesRead > room) bytesRead = room;
    const int result = bytesRead > 0 ? ParsePlaced(bytesRead, file, includes) : 0;
    g_pFileManager->fmgClose(handle);
    return result;
}

int OptionIniFile::ParsePlaced(int bytesRead, const char16_t* file, LinkedList* includes) {
    char16_t* text = pool_.End();
    pool_.Advance(bytesRead + 1);
    if (!PlaceText(bytesRead, text)) return 0;
    // CR LF and a bare LF end a line, so that a file written with either line end reads the
    // same. After CR LF the LF stays at the start of the next line and is trimmed; a lone CR is
    // no line break.
    for (int i = 0; i < bytesRead; ++i) {
        if (text[i] == u'\r' && text[i + 1] == u'\n') {
            text[i] = 0;
            ++i;
        } else if (text[i] == u'\n') {
            text[i] = 0;
        }
    }
    WalkLines(text, text + bytesRead + 1, file, includes);
    return 1;
}

int OptionIniFile::PlaceText(int bytesRead, char16_t* text) {
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    if (bytesRead >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // UTF-16LE, decoded in place (an odd last byte pairs with the zero after it). The mark
        // becomes a space, which trimming removes.
        DecodeUtf16Le(bytes, bytesRead + 1, text, (bytesRead + 1) / 2, Utf16LeZero::kIsText);
        text[0] = u' ';
        return 1;
    }
    // 8-bit text in the ANSI code page: at most one unit per byte, converted from a copy because
    // the wider result overwrites the bytes.
    auto* copy = static_cast<char*>(AllocMemory(static_cast<size_t>(bytesRead)));
    if (!copy) {
        std::memset(text, 0, static_cast<size_t>(bytesRead + 1) * sizeof(char16_t));
        return 0;
    }
    std::memcpy(copy, bytes, static_cast<size_t>(bytesRead));
    int units = PlatAnsiToUtf16(copy, bytesRead, text, bytesRead);
    FreeMemory(copy);
    if (units < 0) units = 0;
    if (units > bytesRead) units = bytesRead;
    std::memset(text + units, 0, static_cast<size_t>(bytesRead + 1 - units) * sizeof(char16_t));
    return 1;
}

void OptionIniFile::WalkLines(char16_t* text, char16_t* limit, const char16_t* file, LinkedList* includes) {
    // The section whose key lines are being read; null while lines belong to no section.
    OptionSection* section = nullptr;
    for (char16_t* line = text; line < limit;) {
        // The next line's start is taken before trimming, which may shift this line's text
        // within its own room.
        char16_t* end = line;
        while (end < limit && *end) ++end;
        if (end == limit) break;
        char16_t* next = end + 1;

        StrTrimSpace(line);
        if (*line == u'[') {
            FinishSection(section, file);
            section = nullptr;
            const int length = StrLength(line);
            if (length > 1 && line[length - 1] == u']') line[length - 1] = 0;
            char16_t* name = line + 1;
            if (FindSection(name))
                DebugPrint(u"Deleting duplicate section %s from %s...", name, file);
            else if ((section = new (std::nothrow) OptionSection))
                section->name = name;
        } else if (*line == u'#') {
            FinishSection(section, file);
            section = nullptr;
            ReadDirective(line, includes);
        } else if (*line && section) {
            AddParsedKey(section, line);
        }
        line = next;
    }
    FinishSection(section, file);
}

void OptionIniFile::FinishSection(OptionSection* section, const char16_t* file) {
    if (!section) return;
    if (!sections_.Append(section)) {
        DebugPrint(u"Unable to append section %s to the list, file %s!", section->name, file);
        FreeSection(section);
    }
}

void OptionIniFile::AddParsedKey(OptionSection* section, char16_t* line) {
    if (*line == u';') return;
    char16_t* equals = FindChar(line, u'=');
    if (!equals) return;
    char16_t* value = StrSplitAt(equals);
    StrTrimSpace(line);
    StrTrimSpace(value);

    auto* key = new (std::nothrow) OptionKey;
    if (!key) return;
    key->name = line;
    key->type = OptionValueType::String;
    key->text = *value ? value : nullptr;
    key->intValue = ParseDecimalInt(value);
    key->floatValue = NarrowToFloat(ParseDecimalFloat(value));
    if (FindKeyIn(section, line) || !section->keys.Append(key)) {
        DebugPrint(u"Deleting duplicate key %s from %s...", key->name, path_);
        delete key;
    }
}

void OptionIniFile::ReadDirective(char16_t* line, LinkedList* includes) {
    // The directive's word runs to the first space; a tab does not end it.
    char16_t* space = FindChar(line, u' ');
    if (!space) return;
    char16_t* rest = StrSplitAt(space);
    if (StrEquals(line + 1, u"include", 0) != 1) return;

    char16_t* path = rest;
    if (*rest == u'"') {
        path = rest + 1;
        if (char16_t* quote = FindChar(path, u'"')) *quote = 0;
    } else if (char16_t* blank = FindChar(rest, u' ')) {
        *blank = 0;
    }
    includes->Append(path);
}
