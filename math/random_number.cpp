// RANDOM_NUMBER, RANDOM_SEED and RANDOM_INIT, and their vector forms: one
// combined generator of two 31-bit multiplicative streams whose state is a
// single 64-bit word of the template per-thread record, shared by every
// thread under one lock.
#include <time.h>

#include <atomic>
#include <cstring>

#include "core/for_reentrancy.h"
#include "for_core.h"
#include "for_msg.h"
#include "math/ieee_core.h"
#include "math/random_core.h"
#include "math/random_shared.h"

namespace kst::rng {
namespace {

constexpr int32_t kM1 = 2147483563, kA1 = 40014, kQ1 = 53668, kR1 = 12211;
constexpr int32_t kM2 = 2147483399, kA2 = 40692, kQ2 = 52774, kR2 = 3791;
constexpr int32_t kZWrap = kM1 - 1;
constexpr uint64_t kScale8Bits = 0x3E0000000A9FFFFEull;
constexpr uint64_t kScale16High = 0x3FE0000000AA0000ull, kScale16Low = 0x70E4000000000000ull;
constexpr float kScale4 = 0x1p-31f;

static_assert(offsetof(threadstor, seed2) == offsetof(threadstor, seed1) + 4 && offsetof(threadstor, seed1) % 8 == 0,
              "the generator state is one aligned 64-bit word");
using Word = uint64_t __attribute__((may_alias));
inline Word *state() { return reinterpret_cast<Word *>(&for__static_threadstor_private.seed1); }

inline uint64_t pack(int32_t s1, int32_t s2) {
    return static_cast<uint32_t>(s1) | static_cast<uint64_t>(static_cast<uint32_t>(s2)) << 32;
}
inline uint64_t load_state() { return __atomic_load_n(state(), __ATOMIC_RELAXED); }
inline void store_state(uint64_t w) { __atomic_store_n(state(), w, __ATOMIC_RELAXED); }

// One step of both streams (Schrage), and the combined value in 1..m1-1.
inline int32_t step(int32_t &s1, int32_t &s2) {
    int32_t k = s1 / kQ1;
    s1 = kA1 * (s1 - k * kQ1) - k * kR1;
    if (s1 < 0) s1 += kM1;
    k = s2 / kQ2;
    s2 = kA2 * (s2 - k * kQ2) - k * kR2;
    if (s2 < 0) s2 += kM2;
    int32_t z = s1 - s2;
    if (z < 1) z += kZWrap;
    return z;
}

template <class T> inline T scale(int32_t z);
template <> inline double scale<double>(int32_t z) {
    return static_cast<double>(z) * ieee::from_bits<double>(kScale8Bits);
}
// z rounded to single precision to nearest whatever the mode, so no mode
// makes the largest z reach 2^31 and the value 1.0.
template <> inline float scale<float>(int32_t z) {
    return to_float_nearest(static_cast<uint32_t>(z)) * kScale4;
}
template <> inline ieee::R16 scale<ieee::R16>(int32_t z) {
    const ieee::R16 c = ieee::from_bits<ieee::R16>(static_cast<ieee::U128>(kScale16High) << 64 | kScale16Low);
    return static_cast<ieee::R16>(z) * c;
}

// 40014^k mod m1 and 40692^k mod m2, k = 0..8: lane k of a vector call is
// the state k steps on.
struct Powers {
    int64_t a[9], b[9];
};
constexpr Powers make_powers() {
    Powers p{};
    p.a[0] = p.b[0] = 1;
    for (int k = 1; k < 9; ++k) {
        p.a[k] = p.a[k - 1] * kA1 % kM1;
        p.b[k] = p.b[k - 1] * kA2 % kM2;
    }
    return p;
}
constexpr Powers kPowers = make_powers();

// A value in the stream's range for a seed word taken as unsigned.
uint32_t into_range(uint32_t w, uint32_t top) {
    if (w == 0) return top;
    if (w <= top) return w;
    if (w <= 2 * top) return w - top;
    return w + (0u - 2 * top);  // the top few wrap round to 1, 2, ...
}

// The seed mixing of the clock seeds: a half-word rotation, then a 4-bit one.
inline void spread(int32_t t, int32_t &a, int32_t &b) {
    a = static_cast<int32_t>(static_cast<uint32_t>(t) << 16) | (t >> 16);
    b = static_cast<int32_t>(static_cast<uint32_t>(a) << 4) | (a >> 28);
}

std::atomic<uint64_t> init_calls{0};

// A bijective 64-bit finaliser: distinct inputs give distinct words.
inline uint64_t mix64(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

template <class T> T draw() {
    Lock hold(&for_random_number_flag);
    const uint64_t w = load_state();
    int32_t s1 = static_cast<int32_t>(w), s2 = static_cast<int32_t>(w >> 32);
    const int32_t z = step(s1, s2);
    store_state(pack(s1, s2));
    return scale<T>(z);
}
template float draw<float>();
template double draw<double>();
template ieee::R16 draw<ieee::R16>();

// x mod m for m = 2^31 - d and x < 2^62: two folds of the bits above 31
// (2^31 is d modulo m), then one subtraction.  Cheaper than a division.
template <int64_t m> inline int64_t mod_near_2_31(uint64_t x) {
    constexpr uint64_t d = (uint64_t(1) << 31) - m, low = (uint64_t(1) << 31) - 1;
    x = (x & low) + (x >> 31) * d;
    x = (x & low) + (x >> 31) * d;
    return static_cast<int64_t>(x >= uint64_t(m) ? x - m : x);
}

template <class T, int N> std::array<T, N> lecuyer(unsigned mask) {
    std::array<T, N> out{};
    Lock hold(&for_random_number_flag);
    const uint64_t w = load_state();
    const uint64_t s1 = static_cast<uint32_t>(w), s2 = static_cast<uint32_t>(w >> 32);
    int p = 0;
    int64_t t1 = static_cast<int64_t>(s1), t2 = static_cast<int64_t>(s2);
    for (int i = 0; i < N; ++i) {
        if (!(mask >> i & 1)) continue;
        ++p;
        t1 = mod_near_2_31<kM1>(s1 * kPowers.a[p]);
        t2 = mod_near_2_31<kM2>(s2 * kPowers.b[p]);
        int64_t z = t1 - t2;
        if (z < 1) z += kZWrap;
        out[i] = scale<T>(static_cast<int32_t>(z));
    }
    store_state(pack(static_cast<int32_t>(t1), static_cast<int32_t>(t2)));
    return out;
}
template std::array<double, 2> lecuyer<double, 2>(unsigned);
template std::array<double, 4> lecuyer<double, 4>(unsigned);
template std::array<float, 4> lecuyer<float, 4>(unsigned);
template std::array<float, 8> lecuyer<float, 8>(unsigned);

unsigned lane_mask(const void *mask, size_t size, size_t width) {
    const unsigned char *b = static_cast<const unsigned char *>(mask);
    unsigned m = 0;
    for (size_t i = 0; i < size / width; ++i)
        if (b[i * width + width - 1] & 0x80) m |= 1u << i;
    return m;
}

void seed_get(int32_t *seed) {
    const uint64_t w = load_state();
    seed[0] = static_cast<int32_t>(w);
    seed[1] = static_cast<int32_t>(w >> 32);
}

void seed_put(const int32_t *seed) {
    int32_t w1, w2;
    if (seed) {
        w1 = seed[0];
        w2 = seed[1];
    } else {
        const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(time(nullptr)) + static_cast<uint32_t>(clock()));
        spread(t, w1, w2);
    }
    store_state(pack(static_cast<int32_t>(into_range(static_cast<uint32_t>(w1), kM1 - 1)),
                     static_cast<int32_t>(into_range(static_cast<uint32_t>(w2), kM2 - 1))));
}

void init(bool repeatable, bool image_distinct) {
    constexpr int32_t kInit1 = kM1 - 1, kInit2 = kM2 - 1;
    int32_t c, d;
    spread(for__this_image_number_or_zero(), c, d);
    if (repeatable) {
        const int32_t seed[2] = {image_distinct ? c ^ kInit1 : kInit1, image_distinct ? d ^ kInit2 : kInit2};
        seed_put(seed);
        return;
    }
    // Not repeatable: every call a new seed, within one second too.  The clock
    // and a call count are mixed into 64 bits taken as a and b directly: the
    // sign-filling rotation of a 32-bit value keeps only 16 bits of a negative
    // one, so two calls would often meet.  A pair equal to the state is drawn
    // again.
    const uint64_t before = load_state();
    for (;;) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        const uint64_t n = init_calls.fetch_add(1, std::memory_order_relaxed);
        const uint64_t x = mix64(mix64((static_cast<uint64_t>(ts.tv_sec) << 30) ^ static_cast<uint64_t>(ts.tv_nsec)) +
                                 n * 0x9E3779B97F4A7C15ull);
        const int32_t a = static_cast<int32_t>(x), b = static_cast<int32_t>(x >> 32);
        const int32_t seed[2] = {image_distinct ? c ^ kInit1 ^ a : a ^ kInit1,
                                 image_distinct ? d ^ kInit2 ^ b : b ^ kInit2};
        seed_put(seed);
        if (load_state() != before) return;
    }
}

}  // namespace kst::rng
