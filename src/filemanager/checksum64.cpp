#include "filemanager/checksum64.h"

// Only this file sees xxHash. Linux links Debian's library, whose dispatching functions use the
// widest vector unit the processor has (AVX2 hashes about three times as fast as SSE2); Windows
// uses the header alone, inlined here, so that it needs no library of its own. Both compute the
// same function.
#if defined(QM_XXHASH_LIBRARY)
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xxh_x86dispatch.h>  // XXH3_64bits and XXH3_64bits_update become the dispatching ones
#endif
#else
#define XXH_INLINE_ALL
#include <xxhash.h>
#endif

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
