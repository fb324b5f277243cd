// DirectoryStack: the saved working directories of the file manager, most recent on top. The
// stack owns its strings (StrClone copies, freed with StrFree); its slots come from AllocMemory.
#pragma once

class DirectoryStack {
public:
    DirectoryStack() = default;
    DirectoryStack(const DirectoryStack&) = delete;
    DirectoryStack& operator=(const DirectoryStack&) = delete;
    ~DirectoryStack() { Release(); }

    // Puts an owned string on top. The first push allocates 8 slots; a full stack doubles unless
    // the doubled capacity would reach kCapacityLimit, so at most 16384 items fit. 1 pushed; 0
    // when the stack cannot grow (the caller still owns the string).
    int Push(char16_t* directory);

    // Takes the top string off and hands it to the caller; null on an empty stack. The slots
    // stay allocated.
    char16_t* Pop();

    // Frees every string still saved and the slots; the stack is empty afterwards.
    void Release();

    static constexpr int kInitialCapacity = 8;
    static constexpr int kCapacityLimit = 32767;

    int count = 0;       // saved directories; the top is items[count - 1]
    int capacity = 0;    // slots allocated
    int fixedSize = 0;   // never set: the stack always may grow
    char16_t** items = nullptr;
};
