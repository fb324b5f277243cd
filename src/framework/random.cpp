#include "framework/random.h"

namespace {

// The product rounded to a float on every target (the x87 unit of 32-bit builds would otherwise
// keep extra precision until the truncation).
float FloatProduct(float a, float b) {
    volatile float product = a * b;
    return product;
}

}  // namespace

void rndRandomClass::rndSeed(int seed) {
    counter_ = 0;
    seed_ = seed;
    uint32_t state = static_cast<uint32_t>(seed);
    for (float& value : table_) {
        state = state * 214013u + 2531011u;
        const uint32_t r = (state >> 16) & 0x7FFFu;
        float v = static_cast<float>(r * 0.000030517578125);
        if (v <= 0.0f) v = 0.0f;
        if (v >= 1.0f) v = 1.0f;
        value = v;
    }
}

float rndRandomClass::rndRandomFloat(float scale) { return FloatProduct(Draw(), scale); }

int rndRandomClass::rndRandomRange(int n) { return static_cast<int>(FloatProduct(Draw(), static_cast<float>(n))); }

int rndRandomClass::rndRandom() { return static_cast<int>(static_cast<double>(Draw()) * 32767.0); }
