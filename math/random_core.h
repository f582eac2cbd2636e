// The random-number generators: the combined multiplicative generator of
// RANDOM_NUMBER, on its process-wide state word, and the portability
// generators on their shared seed.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kst::rng {

constexpr int32_t kSeedBits = 64;
constexpr unsigned kAllLanes = ~0u;

template <class T> T draw();
void seed_get(int32_t *seed);
void seed_put(const int32_t *seed);
void init(bool repeatable, bool image_distinct);

// Lanes whose sign bit is set in a mask vector of lanes of `width` bytes.
unsigned lane_mask(const void *mask, size_t size, size_t width);

// n successive values in lane order, inactive lanes 0.
template <class T, int N> std::array<T, N> lecuyer(unsigned mask);
template <int N> std::array<float, N> ranf(unsigned mask);

int32_t park_miller_step(int32_t zero_as);
float frand();
float ran(int32_t *seed);
void randu(int16_t *i1, int16_t *i2, float *x);
float randu_value(int16_t *i1, int16_t *i2);
void seed_from(int32_t seed);
void set_seed(int32_t seed);
int32_t get_seed();
void reset_seed();

}  // namespace kst::rng
