// A growable array of untyped pointers with a cursor, for the directory records and the
// extension strings of a catalog. The array owns its slot storage (from AllocMemory), never the
// pointees. It never holds 65535 slots or more.
#pragma once

class PointerArray {
public:
    PointerArray() = default;
    PointerArray(const PointerArray&) = delete;
    PointerArray& operator=(const PointerArray&) = delete;
    ~PointerArray() { Release(); }

    // Frees any slots, sets fixedSize and allocates exactly n zeroed slots. For n of 65535 or
    // more, n <= 0 or a failed allocation the array is left without slots.
    void Reserve(int n);

    // Adds item after the last one and puts the cursor on it; 1, or 0 when the array is full and
    // may not grow (fixedSize set, or doubling would reach 65535 slots) or memory runs out. An
    // array without slots first gets 8 and loses fixedSize.
    int Append(void* item);

    // Searches for an item that is a string equal to key by the ASCII case rule, starting at
    // the cursor (0 when there is none), running to the end and wrapping around once. A hit
    // leaves the cursor on it (1); a miss, an empty key or an empty array sets it to -1 (0).
    int FindString(const char16_t* key);

    // 1 when the array holds an item FindString would find; the cursor is neither used nor moved.
    int HoldsString(const char16_t* key) const { return IndexOfString(key, 0) >= 0; }

    // The item at index, or null outside 0 .. count - 1.
    void* At(int index) const { return index >= 0 && index < count ? items[index] : nullptr; }

    // Frees the slot storage (not the pointees); cursor -1, count 0, capacity 0.
    void Release();

    int cursor = -1;
    int count = 0;
    int capacity = 0;
    int fixedSize = 0;
    void** items = nullptr;

private:
    // The first index, from start on and wrapping around once, whose item is a string equal to
    // key by the ASCII case rule; -1 for none, an empty key or an empty array.
    int IndexOfString(const char16_t* key, int start) const;
};
