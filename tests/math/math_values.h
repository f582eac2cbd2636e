// Inputs for the math tests: boundary values of each kind and random bit
// patterns and magnitudes from a fixed seed.
#pragma once
#include "platform/quadmath_fns.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace mathtest {

// memcpy reads the bits without breaking the aliasing rules, as a pointer cast would. The sizes
// must match or the build fails.
template <class T, class U> T from_bits(U u) {
    static_assert(sizeof(T) == sizeof(U));
    T x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}
// U has to be given by the caller and be as wide as T, because sizeof x bytes are written into it.
template <class U, class T> U to_bits(T x) {
    U u;
    std::memcpy(&u, &x, sizeof x);
    return u;
}
// Unlike ==, this tells -0 from +0 and accepts two NaNs if sign and payload agree. T must have no
// padding bytes, whose content would be compared too.
template <class T> bool same_bits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline std::vector<float> float_inputs(size_t random_count = 3000) {
    // Some values straddle the limits of the exponential: e^88.7 still fits a float and e^89 does
    // not, while e^-103.9 rounds to the smallest subnormal and e^-110 to zero.
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, 3.0f, 10.0f, 100.0f,
                            1e-10f, 1e10f, 1e30f, -1e30f, 88.7f, 89.0f, -103.9f, -110.0f,
                            std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), from_bits<float>(0x7FA00000u),
                            from_bits<float>(0xFFC00001u), 0.9999999f, 1.0000001f};
    std::mt19937_64 g(20261231);
    for (size_t i = 0; i < random_count; ++i) {
        // Odd rounds take raw bits, so any exponent, NaN or infinity can turn up. Even rounds
        // scale a number between -1 and 1 by 2^-8 to 2^15, where most functions give ordinary
        // results. The cast to int comes before the subtraction, as an unsigned 0 - 8 would wrap.
        if (i % 2) v.push_back(from_bits<float>(static_cast<uint32_t>(g())));
        else v.push_back(std::ldexp(std::uniform_real_distribution<float>(-1, 1)(g), int(g() % 24) - 8));
    }
    return v;
}

inline std::vector<double> double_inputs(size_t random_count = 3000) {
    // 709.7 and 710 lie on either side of the overflow of exp, -745 and -746 on either side of its
    // underflow to zero. 0.49999999999999994 is the largest double below 0.5; adding 0.5 to it
    // rounds to 1.
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 3.0, 10.0, 100.0, 1e-300, 1e300,
                             709.7, 710.0, -745.0, -746.0, 0.49999999999999994,
                             std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), from_bits<double>(0x7FF4000000000000ull),
                             from_bits<double>(0xFFF8000000000001ull)};
    std::mt19937_64 g(20261230);
    for (size_t i = 0; i < random_count; ++i) {
        if (i % 2) v.push_back(from_bits<double>(g()));
        else v.push_back(std::ldexp(std::uniform_real_distribution<double>(-1, 1)(g), int(g() % 24) - 8));
    }
    return v;
}

inline __float128 quad_from_words(uint64_t lo, uint64_t hi) {
    // hi must be widened before the shift, since shifting a 64-bit value by 64 is undefined.
    unsigned __int128 u = (static_cast<unsigned __int128>(hi) << 64) | lo;
    return from_bits<__float128>(u);
}

inline std::vector<__float128> quad_inputs(size_t random_count = 600) {
    std::vector<__float128> v = {0, -0.0Q, 1, -1, 0.5Q, -0.5Q, 2, 3, 10,
                                 100, 1e-4000Q, 1e4000Q, FLT128_MIN, FLT128_MAX, FLT128_DENORM_MIN,
                                 -FLT128_MAX, HUGE_VALQ, -HUGE_VALQ, nanq(""),
                                 quad_from_words(0, 0x7FFF400000000000ull),
                                 quad_from_words(1, 0xFFFF800000000000ull)};
    std::mt19937_64 g(20261229);
    for (size_t i = 0; i < random_count; ++i) {
        // A scaled double fills just 53 of the 113 significant bits, so the even rounds add a
        // second term below 2^-67 to reach further down. The shift by 11 leaves 53 bits, which
        // convert to double exactly.
        if (i % 2) v.push_back(quad_from_words(g(), g()));
        else v.push_back(ldexpq(std::uniform_real_distribution<double>(-1, 1)(g), int(g() % 24) - 8) +
                         ldexpq(static_cast<double>(g() >> 11), -120));
    }
    return v;
}

}  // namespace mathtest
