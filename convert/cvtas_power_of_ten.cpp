// Assembling 10^n from the coarse and exact tables.
#include "convert/cvtas_pow_ten.h"

namespace kst::cvt {
namespace {

using u128 = unsigned __int128;

// Builds 10^n in three precisions from stored tables: a plain table read for small exponents,
// otherwise a coarse power times a small one. The lookups pick the coarse entry from a map with
// one slot per eight exponents, and the multiply routines join the two parts. The coarse exponent
// is picked so that the remainder is zero or more, because small non-negative powers are held
// exactly. The 128-bit path first strips off the largest powers and multiplies them back in at the
// end.
inline pten128 entry128(const uint64_t (*t)[2], const int16_t *bexp, int i) {
    return {(u128(t[i][1]) << 64) | t[i][0], bexp[i]};
}

// Huge side: coarse exponent e <= a; returns the entry index, e in *e.
inline int huge_lookup(const uint16_t *map, int size, int a, int *e) {
    // A coarse power may begin inside a slot. For a = 55, slot 6 spans 48 to 55, and slot 7 is
    // taken instead if its exponent is already 55 or less.
    int i = a / 8;
    uint16_t ent = map[i];
    if (i + 1 < size && (map[i + 1] >> 5) <= a) ent = map[i + 1];
    *e = ent >> 5;
    return ent & 31;
}

// Tiny side: coarse exponent magnitude e >= a.
inline int tiny_lookup(const uint16_t *map, int size, int a, int *e) {
    int i = a / 8;
    uint16_t ent = map[i];
    // The test is turned round here: a slot whose magnitude is below a gives way to the next one,
    // so that e - a does not go negative.
    if (i + 1 < size && (map[i] >> 5) < a) ent = map[i + 1];
    *e = ent >> 5;
    return ent & 31;
}

}  // namespace

pten64 pten_mul64(pten64 a, pten64 b) {
    u128 p = u128(a.m) * b.m;
    int32_t e = a.b + b.b;
    // Both top bits are set, so the product is at least 2^126 and one shift normalises it. 10^0 is
    // {2^63, 1}: squared it gives 2^126 with e = 2, then 2^127 with e = 1, which is 1 again.
    if (!(p >> 127)) { p <<= 1; --e; }
    uint64_t hi = uint64_t(p >> 64);
    // Rounding up an all-ones word wraps it to 0. The value is then the next power of two, so the
    // top bit is put back and e grows by one.
    if ((uint64_t(p) >> 63) && ++hi == 0) { hi = 1ULL << 63; ++e; }
    return {hi, e};
}

pten128 pten_mul128(pten128 a, pten128 b) {
    uint64_t a0 = uint64_t(a.m), a1 = uint64_t(a.m >> 64);
    uint64_t b0 = uint64_t(b.m), b1 = uint64_t(b.m >> 64);
    u128 ll = u128(a0) * b0, lh = u128(a0) * b1, hl = u128(a1) * b0, hh = u128(a1) * b1;
    // Three terms below 2^64 cannot overflow 128 bits; the upper word of mid is the carry into
    // top.
    u128 mid = (ll >> 64) + uint64_t(lh) + uint64_t(hl);
    uint64_t w1 = uint64_t(mid);
    u128 top = hh + (lh >> 64) + (hl >> 64) + (mid >> 64);   // product bits 128..255
    u128 low = (u128(w1) << 64) | uint64_t(ll);              // product bits 0..127
    int32_t e = a.b + b.b;
    if (!(top >> 127)) {
        top = (top << 1) | (low >> 127);
        low <<= 1;
        --e;
    }
    if ((low >> 127) && ++top == 0) { top = u128(1) << 127; ++e; }
    return {top, e};
}

double cvtas_power_of_ten_53(int n) {
    if (n >= -47 && n <= 47) return cvtas_pten_t[47 + n];
    int e;
    if (n > 0) {
        int i = huge_lookup(cvtas_huge_pten_t_map, 40, n, &e);
        return cvtas_huge_pten_t[i] * cvtas_pten_t[47 + (n - e)];
    }
    int i = tiny_lookup(cvtas_tiny_pten_t_map, 41, -n, &e);
    return cvtas_tiny_pten_t[i] * cvtas_pten_t[47 + (e + n)];
}

pten64 cvtas_power_of_ten_64(int n) {
    if (n >= -47 && n <= 47) return {cvtas_pten_64[47 + n], cvtas_pten_64_bexp[47 + n]};
    int e;
    if (n > 0) {
        int i = huge_lookup(cvtas_huge_pten_64_map, 45, n, &e);
        int r = n - e;
        return pten_mul64({cvtas_huge_pten_64[i], cvtas_huge_pten_64_bexp[i]},
                          {cvtas_pten_64[47 + r], cvtas_pten_64_bexp[47 + r]});
    }
    int i = tiny_lookup(cvtas_tiny_pten_64_map, 50, -n, &e);
    int r = e + n;
    return pten_mul64({cvtas_tiny_pten_64[i], cvtas_tiny_pten_64_bexp[i]},
                      {cvtas_pten_64[47 + r], cvtas_pten_64_bexp[47 + r]});
}

namespace {

// 10^r exactly, 0 <= r <= 55.
pten128 residual128(int r) {
    // 5^27 fits in 64 bits and 5^28 does not. From 28 to 54 the product of two exact entries still
    // fits in 128 bits, as 10^27 * 10^13 for r = 40; 55 would need 10^28, so it has its own entry.
    if (r <= 27) return {u128(cvtas_pten_64[47 + r]) << 64, cvtas_pten_64_bexp[47 + r]};
    if (r == 55) return entry128(cvtas_huge_pten_128, cvtas_huge_pten_128_bexp, 0);
    u128 p = u128(cvtas_pten_64[74]) * cvtas_pten_64[47 + r - 27];
    int32_t e = cvtas_pten_64_bexp[74] + cvtas_pten_64_bexp[47 + r - 27];
    if (!(p >> 127)) { p <<= 1; --e; }
    return {p, e};
}

}  // namespace

pten128 cvtas_power_of_ten_128(int n) {
    bool have_acc = false;
    pten128 acc{};
    int a = n < 0 ? -n : n;
    if (a >= 535) {
        const uint64_t (*t)[2] = n > 0 ? cvtas_huge_huge_pten_128 : cvtas_tiny_tiny_pten_128;
        const int16_t *bx = n > 0 ? cvtas_huge_huge_pten_128_bexp : cvtas_tiny_tiny_pten_128_bexp;
        if (a >= 4096) { acc = entry128(t, bx, 3); have_acc = true; a -= 4096; }
        static constexpr int steps[3] = {2048, 1024, 512};
        for (int s = 0; s < 3; ++s) {
            while (a >= steps[s]) {
                pten128 f = entry128(t, bx, 2 - s);
                acc = have_acc ? pten_mul128(acc, f) : f;
                have_acc = true;
                a -= steps[s];
            }
        }
        // For n = 5000, 4096 and 512 are taken off and 392 is left for the coarse tables. For n =
        // 1024 nothing is left, and the final product of 10^0 and acc gives acc back unchanged.
        n = n < 0 ? -a : a;
    }
    pten128 res;
    if (n >= -27 && n <= -1) {
        res = entry128(cvtas_pten_128, cvtas_pten_128_bexp, 27 + n);
    } else if (n <= -28) {
        int e;
        int i = tiny_lookup(cvtas_tiny_pten_128_map, 67, -n, &e);
        res = pten_mul128(residual128(e + n),
                          entry128(cvtas_tiny_pten_128, cvtas_tiny_pten_128_bexp, i));
    } else if (n <= 54) {
        res = residual128(n);
    } else {
        int e;
        int i = huge_lookup(cvtas_huge_pten_128_map, 68, n, &e);
        res = pten_mul128(residual128(n - e),
                          entry128(cvtas_huge_pten_128, cvtas_huge_pten_128_bexp, i));
    }
    return have_acc ? pten_mul128(res, acc) : res;
}

}  // namespace kst::cvt
