// A fixed-capacity buffer of packed NUL-terminated UTF-16 strings with a read cursor. The pool
// never grows or moves, so pointers into it stay valid until Reset, Release or the next
// Allocate. The unused part of the buffer is always zero-filled. The buffer comes from
// AllocMemory.
#pragma once

class StringPool {
public:
    StringPool() = default;
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;
    ~StringPool() { Release(); }

    // No buffer, capacity 0, all positions null (does not free).
    void Init();

    // Frees any old buffer and allocates n + 1 zeroed units; capacity n + 1. On failure the pool
    // has no buffer and capacity 0.
    void Allocate(int n);

    // Frees the buffer; positions null, capacity 0.
    void Release();

    // Zero-fills the buffer; end and current back to the start.
    void Reset();

    // Copies text and its terminator at end and makes it current; 0 when (units in use) +
    // (length) + 1 exceeds the capacity, 1 otherwise.
    int Append(const char16_t* text);

    // The current string.
    char16_t* Current() const { return current; }

    // Moves current past the current string and its terminator.
    void Next();

    // current = start.
    void Rewind() { current = start; }

    // 1 when there is a buffer and current is before end.
    int HasCurrent() const { return start && current < end ? 1 : 0; }

    // Rewinds and steps string by string until current equals position (1) or reaches end (0);
    // 0 for null.
    int Seek(const char16_t* position);

    // The write position, for callers that fill the free space directly.
    char16_t* End() const { return end; }

    // Capacity minus units in use; 0 without a buffer.
    int Remaining() const;

    // Declares n units written at End as in use; never beyond the capacity.
    void Advance(int n);

    char16_t* start = nullptr;
    char16_t* end = nullptr;
    char16_t* current = nullptr;
    int capacity = 0;
};
