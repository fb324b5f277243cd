/*
 * Packs strings one after another into a single buffer, each followed by its terminator. Append
 * writes at end, or a caller fills the space there and declares it with Advance. Reading runs
 * separately: current moves from start towards end, one string per Next.
 */
#include "foundation/string_pool.h"

#include <cstdint>
#include <cstring>

#include "foundation/memory.h"
#include "foundation/strings.h"

void StringPool::Init() {
    start = end = current = nullptr;
    capacity = 0;
}

void StringPool::Allocate(int n) {
    // The old buffer goes first, so a refused size or a failed allocation leaves the pool empty.
    Release();
    // n + 1 units must be a positive int and a byte count that does not wrap.
    if (n < 0 || n == INT32_MAX || static_cast<uint64_t>(n) + 1 > SIZE_MAX / sizeof(char16_t)) return;
    const size_t bytes = (static_cast<size_t>(n) + 1) * sizeof(char16_t);
    auto* buffer = static_cast<char16_t*>(AllocMemory(bytes));
    if (!buffer) return;
    std::memset(buffer, 0, bytes);
    start = end = current = buffer;
    capacity = n + 1;
}

void StringPool::Release() {
    FreeMemory(start);
    Init();
}

void StringPool::Reset() {
    if (start) std::memset(start, 0, static_cast<size_t>(capacity) * sizeof(char16_t));
    end = current = start;
}

int StringPool::Append(const char16_t* text) {
    if (!start) return 0;
    const int64_t used = end - start;
    const int length = StrLength(text);
    // After Allocate(5) the capacity is 6: 'ab' takes 3 units, a second 'ab' exactly fills the
    // rest, and even an empty string is then refused.
    if (used + length + 1 > capacity) return 0;
    for (int i = 0; i < length; ++i) end[i] = text[i];
    end[length] = 0;
    current = end;
    end += length + 1;
    return 1;
}

void StringPool::Next() {
    if (!start || !current || current >= end) return;
    // Bounded by end: text filled in through End/Advance may lack its final terminator.
    while (current < end && *current) ++current;
    if (current < end) ++current;
}

int StringPool::Seek(const char16_t* position) {
    if (!position) return 0;
    Rewind();
    while (HasCurrent()) {
        // Compares addresses, not text, so position must be the start of a string in this pool.
        if (current == position) return 1;
        Next();
    }
    return 0;
}

int StringPool::Remaining() const {
    if (!start) return 0;
    return capacity - static_cast<int>(end - start);
}

void StringPool::Advance(int n) {
    if (!start || n <= 0) return;
    const int room = Remaining();
    end += n < room ? n : room;
}
