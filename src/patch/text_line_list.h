// TextLineList: the lines of a whole text file, read in one go through the file manager (a loose
// file or a stored file of a registered catalog) and handed out one after another.
//
// UTF-16LE text that starts with the mark FF FE is taken as such; anything else is 8-bit text
// in the ANSI code page. Lines end at CR LF; a lone CR or LF stays inside its line, and blanks
// are kept. A zero unit ends the text. Unless keepEmptyLines is set, the first empty line ends
// the list.
#pragma once

#include "foundation/string_pool.h"

// The largest file a list is read from (128 MiB, far above any list of a catalog's names); its
// text takes about five times its size in memory while it is split.
constexpr int kMaxTextLineListBytes = 128 << 20;

class TextLineList {
public:
    // Reads path (as passed, no extension added) with searchMode (see SearchMode). A file that
    // is missing, empty or unreadable gives Count 0; so does one above kMaxTextLineListBytes,
    // reported as "Text file %s is larger than %d bytes and is not read!".
    TextLineList(const char16_t* path, int searchMode, bool keepEmptyLines);
    ~TextLineList();
    TextLineList(const TextLineList&) = delete;
    TextLineList& operator=(const TextLineList&) = delete;

    // The number of lines offered: up to and including the last non-empty line.
    int Count() const { return count_; }

    // The line at the cursor, or null when Count is 0. After construction the cursor stands on
    // the first line.
    const char16_t* Current() const;

    // Moves the cursor past the current line (when Count is above 0).
    void Next();

    // Moves the cursor back to the first line (when Count is above 0).
    void Rewind();

    // 1 while the cursor stands before the end of the stored lines.
    int HasCurrent() const { return pool_.HasCurrent(); }

private:
    void Split(char16_t* text, int length, bool keepEmptyLines);

    StringPool pool_;
    int count_ = 0;
};
