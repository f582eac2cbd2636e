// The short way to correctly rounded digits of a binary32 or binary64 value:
// one 64 x 128-bit product with the nearest 128-bit power of ten.  The
// product is within three units of its 64-bit fraction word of the exact
// value, so the rounding is decided unless that word is close to a half (or,
// in a directed mode, to an integer).  Then, and wherever a carry or a
// corrected decimal exponent rests on such a word, it gives up and the
// exact methods decide.
#pragma once
#include <stdint.h>
#include <string.h>

#include "convert/cvt_bignum.h"
#include "convert/cvtas_ftoa_internal.h"
#include "convert/cvtas_pow_ten.h"

namespace kst::cvt::quick {

inline constexpr char kPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr int kMaxDigits = 18;

inline void put2(char *out, uint32_t v) { memcpy(out, kPairs + 2 * v, 2); }

__attribute__((always_inline)) inline void put8(char *out, uint32_t v) {   // exactly 8 digits of v < 10^8
    uint32_t a = v / 10000, b = v % 10000;
    put2(out, a / 100);
    put2(out + 2, a % 100);
    put2(out + 4, b / 100);
    put2(out + 6, b % 100);
}

// Exactly 10 digits of v < 10^10.
__attribute__((always_inline)) inline void put10(char *out, uint64_t v) {
    const uint32_t hi = uint32_t(v / 100000000);
    put2(out, hi);
    put8(out + 2, uint32_t(v - uint64_t(hi) * 100000000));
}

// Exactly 16 digits of v < 10^16.
__attribute__((always_inline)) inline void put16(char *out, uint64_t v) {
    const uint32_t hi = uint32_t(v / 100000000);
    put8(out, hi);
    put8(out + 8, uint32_t(v - uint64_t(hi) * 100000000));
}

// The 18 digits of D < 10^18 at tmp[0..18), leading zeros included.
__attribute__((always_inline)) inline void put18(char *tmp, uint64_t D) {
    const uint64_t hi = D / 10000000000000000ULL;
    put2(tmp, uint32_t(hi));
    put16(tmp + 2, D - hi * 10000000000000000ULL);
}

// Two overlapping moves of N bytes copy any run of N to 2N bytes.
template <size_t N>
inline void copy_overlapping(char *dst, const char *src, size_t len) {
    char a[N], b[N];
    memcpy(a, src, N);
    memcpy(b, src + len - N, N);
    memcpy(dst, a, N);
    memcpy(dst + len - N, b, N);
}

// memcpy of a short run (at most 32 bytes) without a library call: two
// overlapping moves of the widest size that fits.
__attribute__((always_inline)) inline void copy_short(char *dst, const char *src, size_t len) {
    if (len >= 16) {
        copy_overlapping<16>(dst, src, len);
    } else if (len >= 8) {
        copy_overlapping<8>(dst, src, len);
    } else if (len >= 4) {
        copy_overlapping<4>(dst, src, len);
    } else if (len) {
        dst[0] = src[0];
        dst[len / 2] = src[len / 2];
        dst[len - 1] = src[len - 1];
    }
}

__attribute__((always_inline)) inline void copy_run(char *dst, const char *src, size_t len) {
    if (len <= 32) copy_short(dst, src, len);
    else memcpy(dst, src, len);
}

// memset of a run, the same way.
__attribute__((always_inline)) inline void fill_run(char *dst, char c, size_t len) {
    if (len > 32) {
        memset(dst, c, len);
        return;
    }
    const uint64_t v = 0x0101010101010101ULL * uint8_t(c);
    if (len >= 16) {
        memcpy(dst, &v, 8);
        memcpy(dst + 8, &v, 8);
        memcpy(dst + len - 16, &v, 8);
        memcpy(dst + len - 8, &v, 8);
    } else if (len >= 8) {
        memcpy(dst, &v, 8);
        memcpy(dst + len - 8, &v, 8);
    } else if (len >= 4) {
        memcpy(dst, &v, 4);
        memcpy(dst + len - 4, &v, 4);
    } else if (len) {
        dst[0] = c;
        dst[len / 2] = c;
        dst[len - 1] = c;
    }
}

struct result {
    char *s;           // the digits, inside the caller's scratch (room for one more)
    int32_t exp;       // value = 0.d1d2... * 10^exp
    int32_t ndigits;
    bool carried;      // as digits_result::carried
};

// Same contract as generate_digits for m < 2^64 (m != 0) when it answers:
// `fixed` asks for n digits after the point (at most `cap` digits), else n
// significant digits.  Only up to 18 digits are tried; in fixed form also a
// value whose first digit lies one or two places below the last one kept.
__attribute__((always_inline)) inline bool digits(uint64_t m, int32_t e2, bool neg, unsigned mode,
                                                  bool fixed, int32_t n, int32_t cap, char *tmp,
                                                  result *res) {
    const int lz = __builtin_clzll(m);
    const int32_t en = e2 - lz;   // value = (m << lz) * 2^en
    // Decimal exponent from the binary one: exact or one low.
    int32_t k = int32_t((int64_t(63 + en) * 1292913986LL) >> 32) + 1;
    int64_t nd64 = fixed ? int64_t(k) + n : n;
    if (nd64 < (fixed ? -1 : 1) || nd64 > kMaxDigits - 1 || nd64 > cap) return false;
    int32_t nd = int32_t(nd64);
    const int32_t s = nd - k;
    if (s < kPtenDirectLo || s > kPtenDirectHi) return false;
    const uint64_t *w = cvtas_pten_128_direct[s - kPtenDirectLo];
    const int32_t sh = lz - e2 - cvtas_pten_128_direct_bexp[s - kPtenDirectLo];
    if (sh < 0 || sh > (nd > 0 ? 63 : 127)) return false;
    const uint64_t mn = m << lz;
    const u128 lo = u128(mn) * w[0], hi = u128(mn) * w[1];
    const u128 top = hi + uint64_t(lo >> 64);   // the product's top 128 bits
    uint64_t D = sh < 64 ? uint64_t(top >> 64) >> sh : 0, f = uint64_t(top >> sh);

    constexpr uint64_t margin = 64;
    const bool nearest = mode == 0 || mode >= 6;
    const bool edge = f <= margin || f >= ~margin;   // D itself may be one off
    if (!nearest && edge) return false;
    // The exponent estimate was one low: one digit more, or (significant
    // digits) one digit dropped into the fraction, (r * 2^64 + f) / 10.
    // Selected without a branch: which way it goes is a coin toss.
    const bool bumped = (nd >= 0) & (D >= cvtas_pten_word[nd < 0 ? 0 : nd]);
    k += bumped;
    if (fixed) {
        nd += bumped;
        if (nd > cap || (nd >= 0 && D >= cvtas_pten_word[nd])) return false;
    } else {
        const uint64_t r = D % 10, Dq = D / 10;
        const uint64_t fq = r * 1844674407370955161ULL + f / 10 + (6 * r + f % 10) / 10;
        D = bumped ? Dq : D;
        f = bumped ? fq : f;
        if (D >= cvtas_pten_word[nd]) return false;
    }
    if (nearest) {
        // |f - 2^63| without a branch: f - 2^63 is f with its top bit flipped.
        const uint64_t off = f ^ (1ULL << 63), below = uint64_t(int64_t(off) >> 63);
        const uint64_t dist = (off ^ below) - below;
        if (dist <= margin) return false;
    }
    D += big::round_up(mode, neg, (f >> 63) ? big::tail_above : big::tail_below, D & 1);   // a coin toss too
    if (nd < 0) {   // nothing at the last place but what rounding puts there
        if (D) {
            if (edge) return false;
            tmp[0] = '1';
            *res = {tmp, 1 - n, 1, true};
        } else {
            *res = {tmp, k, 0, false};
        }
        return true;
    }
    if (D == cvtas_pten_word[nd]) {
        if (edge) return false;
        int32_t len = nd;
        if (fixed) {
            if (nd >= cap) return false;
            len = nd + 1;
        }
        tmp[0] = '1';
        memset(tmp + 1, '0', size_t(len - 1));
        *res = {tmp, k + 1, len, true};
        return true;
    }
    if (bumped && edge && D == cvtas_pten_word[nd - 1]) return false;
    if (nd <= 10) {
        // Ten places whether the value has 7 or 10 digits: no branch on a
        // count that changes from value to value.
        put10(tmp + kMaxDigits - 10, D);
    } else if (nd <= 16) {
        put16(tmp + kMaxDigits - 16, D);
    } else {
        put18(tmp, D);
    }
    *res = {tmp + kMaxDigits - nd, k, nd, false};
    return true;
}

}  // namespace kst::cvt::quick
