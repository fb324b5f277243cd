// A name read from a file (a stored name, a catalog name), made safe to write as text: each
// character that would break or move a line (a C0 or C1 control character, DEL, the Unicode line
// and paragraph separators) is written as "<U+XXXX>", so that no name can start a line of a log,
// a report or a listing of its own. Every other character, and so every ordinary name, is kept
// as it is.
#pragma once

#include <string>

std::u16string NameAsText(const char16_t* name);
std::u16string NameAsText(const std::u16string& name);
