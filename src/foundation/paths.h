// Windows-style path helpers. "\" is the only separator, ":" marks a drive, ".\" is the current
// directory. The extension dot is the last "." within the final five units of the last component
// (which starts at the last "\", the "\" counted), so extensions of up to four units count:
// 'report.html' -> 'html', 'a.b.c' -> 'c', 'data.xhtml' and 'dir.d\file' -> none.
// Every helper writes into a caller buffer dst of size units, cut and NUL-terminated, and returns
// dst; a size of zero or less writes nothing.
#pragma once

#include <string>

// The position of the extension dot in path, or null.
const char16_t* PathExtensionDot(const char16_t* path);

// The path cut at its last "\" (removed): 'C:\a\b.txt' -> 'C:\a', '\b.txt' -> ''; a path without
// "\" gives ".\"; an empty path gives ''.
char16_t* PathGetDirectory(const char16_t* path, char16_t* dst, int size);

// The text after the last "\", or the whole path.
char16_t* PathGetFileName(const char16_t* path, char16_t* dst, int size);

// The extension without its dot; empty when there is none.
char16_t* PathGetExt(const char16_t* path, char16_t* dst, int size);

// The path cut at its extension dot (unchanged without one).
char16_t* PathStripExt(const char16_t* path, char16_t* dst, int size);

// The file name cut at its extension dot.
char16_t* PathGetTitle(const char16_t* path, char16_t* dst, int size);

// PathStripExt, then PathAppendExt with ext when ext is not null (null removes the extension):
// 'a\b.cat' with "TMP" -> 'a\b.TMP', with ".out" -> 'a\b.out', with "" -> 'a\b.'.
char16_t* PathReplaceExt(const char16_t* path, const char16_t* ext, char16_t* dst, int size);

// In place: appends "\" when dst is not empty and does not end with one, then as much of
// component as fits.
char16_t* PathAppendComponent(char16_t* dst, int size, const char16_t* component);

// In place: appends "." unless ext has its own extension dot, then as much of ext as fits.
char16_t* PathAppendExt(char16_t* dst, int size, const char16_t* ext);

// dir, one "\" when needed, then name: ('\b', 'C:\a') -> 'C:\a\b'; ('b', '') -> 'b'.
char16_t* PathJoin(const char16_t* name, const char16_t* dir, char16_t* dst, int size);

// dir, one "\" when needed, and name, in a string of any length; name alone when dir is empty or
// ".\", dir alone when name is empty.
std::u16string JoinPath(const std::u16string& dir, const std::u16string& name);

// path resolved against base; only leading "." and ".." components are resolved:
// ('C:\Game\Data', '..\Maps\a.cat') -> 'C:\Game\Maps\a.cat'; ('', 'Quillmend.ini') ->
// '.\Quillmend.ini'; a path with ":" or a base of ".\" gives the path as written.
char16_t* PathResolve(const char16_t* base, const char16_t* path, char16_t* dst, int size);

// PathResolve, then PathAppendExt with defaultExt when it is not null and the result has no
// extension: ('', 'Quillmend', "INI") -> '.\Quillmend.INI'. An empty path gives ''.
char16_t* PathResolveWithExt(const char16_t* base, const char16_t* path, const char16_t* defaultExt,
                             char16_t* dst, int size);

// 1 when path does not depend on the current directory's place: it starts with "\" (the root,
// or a "\\server" share) or names a drive ("C:\a", "C:a").
int PathIsAbsolute(const char16_t* path);

// path with every "/" turned into "\": a path written with either separator, as both targets
// allow, in the one form these helpers read.
char16_t* PathUseBackslashes(const char16_t* path, char16_t* dst, int size);
// The same for a path of any length (a command-line argument, a path from a file dialog).
std::u16string PathUseBackslashes(std::u16string path);
