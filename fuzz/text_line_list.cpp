// Fuzz target: reads arbitrary bytes as a text file through TextLineList, with and without empty
// lines kept, and compares the lines with an independent split of the same text: UTF-16LE after
// the mark FF FE (an odd last byte dropped), otherwise 8-bit text converted by the platform; the
// text ends at its first zero unit; lines end at CR LF; lines after the last non-empty one are not
// offered, and without keepEmptyLines the first empty line ends the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filemanager/file_functions.h"
#include "filemanager/file_manager.h"
#include "foundation/debug_print.h"
#include "foundation/utf16le.h"
#include "patch/text_line_list.h"
#include "platform/platform.h"
#include "fuzz_files.h"

namespace {

using Lines = std::vector<std::u16string>;

std::u16string Decode(const uint8_t* data, size_t size) {
    std::u16string text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        text = DecodeUtf16Le(data + 2, size - 2, Utf16LeZero::kIsText);
    } else {
        text.resize(size);
        const int units = PlatAnsiToUtf16(reinterpret_cast<const char*>(data), static_cast<int>(size), text.data(),
                                          static_cast<int>(size));
        text.resize(units > 0 ? static_cast<size_t>(units) : 0);
    }
    const size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos) text.resize(zero);
    return text;
}

Lines Expected(const std::u16string& text, bool keepEmptyLines) {
    Lines lines;
    size_t start = 0;
    for (size_t at; (at = text.find(u"\r\n", start)) != std::u16string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (!keepEmptyLines) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].empty()) lines.resize(i);
    }
    return lines;
}

Lines Read(bool keepEmptyLines) {
    TextLineList list(u"fuzz_lines.txt", kSearchLooseOnly, keepEmptyLines);
    Lines lines;
    for (int i = 0; i < list.Count(); ++i) {
        if (!list.Current()) std::abort();  // fewer lines than Count
        lines.push_back(list.Current());
        list.Next();
    }
    // Rewound, the walk starts again at the first line.
    list.Rewind();
    if (list.Count() > 0 && (!list.HasCurrent() || lines.front() != list.Current())) std::abort();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDebugSink(DiscardText);
    StartFileManager();
    if (size > 1 << 16 || !WriteFuzzFile(u"fuzz_lines.txt", data, size)) return 0;
    const std::u16string text = Decode(data, size);
    for (const bool keep : {false, true})
        if (Read(keep) != Expected(text, keep)) std::abort();
    return 0;
}
