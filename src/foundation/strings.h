// String helpers over NUL-terminated UTF-16 text. A null pointer and an empty string are the same
// thing to every helper. Sizes count units, terminator included; every helper that writes a
// buffer leaves it NUL-terminated within its size and silently cuts what does not fit.
// Case-insensitive comparison folds the ASCII letters only.
#pragma once

// The size of every name and path buffer, terminator included.
constexpr int kMaxPath = 260;

// 1 when text is null or empty.
int StrIsEmpty(const char16_t* text);

// Number of units before the terminator; 0 for null.
int StrLength(const char16_t* text);

// Writes NUL into the first unit of a non-null buffer; returns buffer.
char16_t* StrClear(char16_t* buffer);

// A copy from AllocMemory (an empty text gives a new empty string); null for null text or when
// memory runs out. Freed with StrFree.
char16_t* StrClone(const char16_t* text);

// Frees *text when it is not null and sets it to null.
void StrFree(char16_t** text);

// 1 when both are empty; 0 when exactly one is; else compares exactly (caseSensitive != 0) or
// by the ASCII case rule.
int StrEquals(const char16_t* a, const char16_t* b, int caseSensitive);

// 0 when count <= 0; else as StrEquals over the first count units (a shorter string compares
// with its terminator).
int StrEqualsN(const char16_t* a, const char16_t* b, int count, int caseSensitive);

// Copies at most size - 1 units of src into dst and terminates; empty src empties dst; null dst
// does nothing. Returns dst.
char16_t* StrCopy(char16_t* dst, const char16_t* src, int size);

// Appends as much of src as fits in size units; null dst or empty src does nothing. Returns dst.
char16_t* StrAppend(char16_t* dst, const char16_t* src, int size);

// Writes NUL at position and returns position + 1; null for null.
char16_t* StrSplitAt(char16_t* position);

// In place: a-z to A-Z (StrUpper), A-Z to a-z (StrLower); nothing else changes. Returns text.
char16_t* StrUpper(char16_t* text);
char16_t* StrLower(char16_t* text);

// 1 for the wide white-space class: tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
int StrIsSpace(char16_t c);

// In place: leading white space removed (StrTrimLeft), trailing removed (StrTrimRight), both
// (StrTrimSpace). Return text.
char16_t* StrTrimLeft(char16_t* text);
char16_t* StrTrimRight(char16_t* text);
char16_t* StrTrimSpace(char16_t* text);
