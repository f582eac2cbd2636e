// Power-of-ten tables shared by both directions of decimal conversion, and
// the one way a power 10^n is assembled from them.
//
// A wide entry is a normalised significand m (top bit set) with a binary
// exponent b: the value is m * 2^(b - W), W = 64 or 128.  128-bit
// significands are two words, low word first.
#pragma once
#include <stdint.h>

namespace kst::cvt {

// Exact-power tables: entry i is 10^(i-47) (the 128-bit one, below: 10^(i-27)).
extern const double cvtas_pten_t[95];
extern const uint64_t cvtas_pten_64[95];
extern const int16_t cvtas_pten_64_bexp[95];
extern const uint64_t cvtas_pten_word[20];   // 10^0 .. 10^19, exact

// Coarse tables; each map entry packs (decimal exponent magnitude << 5) | index.
extern const double cvtas_huge_pten_t[15];
extern const double cvtas_tiny_pten_t[17];
extern const uint16_t cvtas_huge_pten_t_map[40];
extern const uint16_t cvtas_tiny_pten_t_map[41];
extern const uint64_t cvtas_huge_pten_64[13];
extern const int16_t cvtas_huge_pten_64_bexp[13];
extern const uint64_t cvtas_tiny_pten_64[15];
extern const int16_t cvtas_tiny_pten_64_bexp[15];
extern const uint16_t cvtas_huge_pten_64_map[45];
extern const uint16_t cvtas_tiny_pten_64_map[50];
extern const uint64_t cvtas_huge_pten_128[10][2];
extern const int16_t cvtas_huge_pten_128_bexp[10];
extern const uint64_t cvtas_tiny_pten_128[10][2];
extern const int16_t cvtas_tiny_pten_128_bexp[10];
extern const uint16_t cvtas_huge_pten_128_map[68];
extern const uint16_t cvtas_tiny_pten_128_map[67];
extern const uint64_t cvtas_huge_huge_pten_128[4][2];   // 10^512, 1024, 2048, 4096
extern const int16_t cvtas_huge_huge_pten_128_bexp[4];
extern const uint64_t cvtas_tiny_tiny_pten_128[4][2];   // 10^-512 ... 10^-4096
extern const int16_t cvtas_tiny_tiny_pten_128_bexp[4];
// 10^n for kPtenDirectLo <= n <= kPtenDirectHi, each the nearest 128-bit value.
inline constexpr int kPtenDirectLo = -320, kPtenDirectHi = 350;
extern const uint64_t cvtas_pten_128_direct[kPtenDirectHi - kPtenDirectLo + 1][2];
extern const int16_t cvtas_pten_128_direct_bexp[kPtenDirectHi - kPtenDirectLo + 1];
// 10^-27 .. 10^-1 at 128 bits are entries of the direct table.
inline constexpr const uint64_t (*cvtas_pten_128)[2] = cvtas_pten_128_direct + (-27 - kPtenDirectLo);
inline constexpr const int16_t *cvtas_pten_128_bexp = cvtas_pten_128_direct_bexp + (-27 - kPtenDirectLo);

struct pten64 {
    uint64_t m;    // top bit set
    int32_t b;     // value = m * 2^(b - 64)
};
struct pten128 {
    unsigned __int128 m;   // top bit set
    int32_t b;             // value = m * 2^(b - 128)
};

// 10^n as the nearest-ish double; |n| <= 306.
double cvtas_power_of_ten_53(int n);
// 10^n at 64 bits; -395 <= n <= 351.  Exact for 0 <= n <= 27.
pten64 cvtas_power_of_ten_64(int n);
// 10^n at 128 bits; |n| < 8192.  Exact for 0 <= n <= 55.  The error is a
// few units in the last place (at most five rounded products).
pten128 cvtas_power_of_ten_128(int n);

// The wide product rule: exact product, normalised, rounded half up.
pten64 pten_mul64(pten64 a, pten64 b);
pten128 pten_mul128(pten128 a, pten128 b);

}  // namespace kst::cvt
