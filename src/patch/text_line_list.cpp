#include "patch/text_line_list.h"

#include <cstddef>

#include "filemanager/file_functions.h"
#include "filemanager/file_manager_interface.h"
#include "foundation/debug_print.h"
#include "foundation/memory.h"
#include "foundation/strings.h"
#include "foundation/utf16le.h"
#include "platform/platform.h"

namespace {

// Reads the whole file into a new block of at least capacity bytes; the count of bytes read,
// or 0 (block then null) when nothing could be read.
int ReadWholeFile(const char16_t* path, int searchMode, int size, size_t capacity, unsigned char** block) {
    *block = nullptr;
    if (!g_pFileManager) return 0;
    auto* buffer = static_cast<unsigned char*>(AllocMemory(capacity));
    if (!buffer) return 0;
    int read = 0;
    const int handle = g_pFileManager->fmgOpen(path, searchMode);
    if (handle != -1) {
        read = g_pFileManager->fmgRead(handle, buffer, size);
        g_pFileManager->fmgClose(handle);
    }
    if (read <= 0) {
        FreeMemory(buffer);
        return 0;
    }
    *block = buffer;
    return read;  // only the bytes actually read are taken as the file's text
}

}  // namespace

TextLineList::TextLineList(const char16_t* path, int searchMode, bool keepEmptyLines) {
    pool_.Init();
    pool_.Reset();
    const int64_t fileSize = FileGetSize(path, searchMode);
    if (fileSize < 1) return;
    if (fileSize > kMaxTextLineListBytes) {
        DebugPrint(u"Text file %s is larger than %d bytes and is not read!", path, kMaxTextLineListBytes);
        return;
    }
    const int size = static_cast<int>(fileSize);

    // Room for the text and a terminator in either encoding.
    unsigned char* bytes = nullptr;
    const int read = ReadWholeFile(path, searchMode, size, static_cast<size_t>(size & ~1) + 2, &bytes);
    if (read < 1) return;

    char16_t* text = nullptr;
    int length = 0;
    if (read >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // UTF-16LE after the mark; an odd last byte is ignored.
        text = reinterpret_cast<char16_t*>(bytes);
        length = DecodeUtf16Le(bytes + 2, read - 2, text, read / 2 - 1, Utf16LeZero::kIsText);
    } else {
        text = static_cast<char16_t*>(AllocMemory((static_cast<size_t>(read) + 1) * sizeof(char16_t)));
        if (text) length = PlatAnsiToUtf16(reinterpret_cast<const char*>(bytes), read, text, read + 1);
        FreeMemory(bytes);
        bytes = nullptr;
        if (!text) return;
    }
    text[length] = 0;
    length = StrLength(text);  // a zero unit ends the text, wherever it stands
    Split(text, length, keepEmptyLines);
    FreeMemory(text);
    if (count_ > 0) pool_.Rewind();
}

TextLineList::~TextLineList() { pool_.Release(); }

void TextLineList::Split(char16_t* text, int length, bool keepEmptyLines) {
    // Every line and its terminator fit in length + 1 units, since each line but the last gave
    // up a CR LF pair.
    pool_.Allocate(length);
    if (!pool_.start) return;
    int appended = 0;
    char16_t* line = text;
    char16_t* const stop = text + length;
    for (char16_t* p = text; p + 1 < stop; ++p) {
        if (p[0] != u'\r' || p[1] != u'\n') continue;
        *p = 0;
        if (p == line && !keepEmptyLines) return;  // the empty line and all after it are ignored
        pool_.Append(line);
        ++appended;
        if (p != line) count_ = appended;
        line = p + 2;
        p = line - 1;
    }
    if (line < stop && *line) {
        pool_.Append(line);
        count_ = ++appended;
    }
}

const char16_t* TextLineList::Current() const { return count_ > 0 ? pool_.Current() : nullptr; }

void TextLineList::Next() {
    if (count_ > 0) pool_.Next();
}

void TextLineList::Rewind() {
    if (count_ > 0) pool_.Rewind();
}
