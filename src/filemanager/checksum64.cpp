#include "filemanager/checksum64.h"

// xxHash is used from its header alone, inlined here, so that no library is linked on either
// target. Only this file sees it.
#define XXH_INLINE_ALL
#include <xxhash.h>

static_assert(sizeof(XXH3_state_t) <= Checksum64::kStateSize, "the state buffer holds an XXH3 state");
static_assert(alignof(XXH3_state_t) <= 64, "the state buffer is aligned for an XXH3 state");

namespace {

XXH3_state_t* State(unsigned char* bytes) { return reinterpret_cast<XXH3_state_t*>(bytes); }
const XXH3_state_t* State(const unsigned char* bytes) { return reinterpret_cast<const XXH3_state_t*>(bytes); }

}  // namespace

Checksum64::Checksum64() { Reset(); }

Checksum64::Checksum64(const Checksum64& other) { XXH3_copyState(State(state_), State(other.state_)); }

Checksum64& Checksum64::operator=(const Checksum64& other) {
    if (this != &other) XXH3_copyState(State(state_), State(other.state_));
    return *this;
}

void Checksum64::Reset() { XXH3_64bits_reset(State(state_)); }

void Checksum64::Update(const void* data, size_t length) {
    if (length == 0) return;
    XXH3_64bits_update(State(state_), data, length);
}

uint64_t Checksum64::Digest() const { return XXH3_64bits_digest(State(state_)); }

uint64_t Checksum64Of(const void* data, size_t length) {
    static const unsigned char kNothing = 0;
    return XXH3_64bits(length ? data : &kNothing, length);
}
