// The portability generators: RAN and RANDU on seeds the caller owns, and
// the minimal-standard multiplicative family (RANDOM, SEED, RANF and the
// integer, single and double draws) on one process-wide seed.
#include <time.h>

#include "math/random_core.h"
#include "math/random_shared.h"

namespace kst::rng {
namespace {

constexpr int32_t kModulus = 2147483647, kMultiplier = 48271, kQuotient = 44488, kRemainder = 3399;
constexpr int32_t kTopSeed = kModulus - 1;
constexpr uint32_t kRanMultiplier = 69069, kRanduMultiplier = 65539;
constexpr float kBelowOne = 0x1.fffffcp-1f;  // 1 - 2^-23

inline int32_t load_seed() { return __atomic_load_n(&_FFrseed, __ATOMIC_RELAXED); }
inline void store_seed(int32_t s) { __atomic_store_n(&_FFrseed, s, __ATOMIC_RELAXED); }

// a_k = 48271^k mod (2^31 - 1), k = 0..8.
struct Powers {
    int64_t a[9];
};
constexpr Powers make_powers() {
    Powers p{};
    p.a[0] = 1;
    for (int k = 1; k < 9; ++k) p.a[k] = p.a[k - 1] * kMultiplier % kModulus;
    return p;
}
constexpr Powers kPowers = make_powers();

}  // namespace

int32_t park_miller_step(int32_t zero_as) {
    Lock hold(&_FFrandom_lock);
    int32_t s = load_seed();
    if (s == 0) s = zero_as;
    int32_t t = kMultiplier * (s % kQuotient) - kRemainder * (s / kQuotient);
    if (t <= 0) t += kModulus;
    store_seed(t);
    return t;
}

float frand() {
    const float v = static_cast<float>(park_miller_step(-1)) * 0x1p-31f;
    return v >= kBelowOne ? kBelowOne : v;
}

float ran(int32_t *seed) {
    const uint32_t s = static_cast<uint32_t>(*seed) * kRanMultiplier + 1;
    *seed = static_cast<int32_t>(s);
    return static_cast<float>(static_cast<double>(s >> 8) * 0x1p-24);
}

// RANDU.  The zero-i2 step can give a word with its top bit set; the value
// is made from its low 31 bits and kept below 1.
void randu(int16_t *i1, int16_t *i2, float *x) {
    const uint32_t hi = static_cast<uint16_t>(*i1), lo = static_cast<uint16_t>(*i2);
    const uint32_t v = hi << 16 | lo;
    const uint32_t r = lo != 0 ? (v * kRanduMultiplier) & 0x7FFFFFFFu : ((v + 0x10000u) & 0xFFFF0000u) + 3u;
    *i1 = static_cast<int16_t>(r >> 16);
    *i2 = static_cast<int16_t>(r & 0xFFFFu);
    const float f = to_float_nearest(r & 0x7FFFFFFFu) * 0x1p-31f;
    *x = f < 1.0f ? f : 0x1.fffffep-1f;
}

float randu_value(int16_t *i1, int16_t *i2) {
    float x;
    randu(i1, i2, &x);
    return x;
}

void seed_from(int32_t seed) {
    if (seed == -1) {
        const uint32_t t = static_cast<uint32_t>(time(nullptr)) + static_cast<uint32_t>(clock());
        seed = static_cast<int32_t>(t << 16) | (static_cast<int32_t>(t) >> 16);
    }
    set_seed(seed);
}

// Every seed is reduced into 1..2^31-2, so no draw is 0 or the modulus;
// 0 and -1 have the same residue and give the same sequence.
void set_seed(int32_t seed) {
    int64_t r = static_cast<int64_t>(seed) % kModulus;
    if (r < 0) r += kModulus;
    if (r == 0) r = kTopSeed;
    Lock hold(&_FFrandom_lock);
    __atomic_store_n(&_FFrorigseed, static_cast<int32_t>(r), __ATOMIC_RELAXED);
    store_seed(static_cast<int32_t>(r));
}

int32_t get_seed() { return load_seed(); }

void reset_seed() {
    Lock hold(&_FFrandom_lock);
    store_seed(__atomic_load_n(&_FFrorigseed, __ATOMIC_RELAXED));
}

template <int N> std::array<float, N> ranf(unsigned mask) {
    std::array<float, N> out{};
    Lock hold(&_FFrandom_lock);
    int64_t s = load_seed();
    if (s == 0) s = kTopSeed;
    int p = 0;
    for (int i = 0; i < N; ++i) {
        if (!(mask >> i & 1)) continue;
        ++p;
        out[i] = static_cast<float>(s * kPowers.a[p] % kModulus);
    }
    if (p) store_seed(static_cast<int32_t>(s * kPowers.a[p] % kModulus));
    return out;
}
template std::array<float, 4> ranf<4>(unsigned);
template std::array<float, 8> ranf<8>(unsigned);

}  // namespace kst::rng
