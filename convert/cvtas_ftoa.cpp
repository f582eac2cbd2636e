// Binary to decimal digits for IEEE single, double and quadruple.
//
// The digits are always the correctly rounded ones.  Two fast methods are
// tried first: exact 128-bit integer arithmetic when the scaled value fits,
// then a 128-bit power of ten with a known error bound.  When the bound
// leaves the rounding open the exact big-integer method decides.
#include <string.h>

#include "convert/cvt_bignum.h"
#include "convert/cvtas_ftoa_internal.h"
#include "convert/cvtas_pow_ten.h"
#include "convert/cvtas_quick_digits.h"
#include "cvt_ieee.h"

namespace kst::cvt {
namespace {

using big::round_up;
using big::tail_above;
using big::tail_below;
using big::tail_half;
using big::tail_zero;

// The next power, 5^56, needs 131 bits, so exponents above 55 can't index these tables and
// scale_exact refuses them.
constexpr int kMaxPow5 = 55;   // 5^55 < 2^128

// Built at compile time. pow5_bits lets scale_exact predict the width of a product before it
// multiplies; pow10 runs from 10^0 to 10^38, the largest power of ten below 2^128, which is why
// the digit counts stop at 38.
struct pow_tables {
    u128 pow5[kMaxPow5 + 1];
    uint8_t pow5_bits[kMaxPow5 + 1];
    u128 pow10[39];
};

constexpr int bits_of(u128 v) {
    int n = 0;
    while (v) { ++n; v >>= 1; }
    return n;
}

constexpr pow_tables make_tables() {
    pow_tables t{};
    u128 p = 1;
    for (int i = 0; i <= kMaxPow5; ++i) {
        t.pow5[i] = p;
        t.pow5_bits[i] = uint8_t(bits_of(p));
        // After the last entry this product wraps modulo 2^128. That is well defined for an
        // unsigned type, and the wrapped value is never stored; the same holds for the powers of
        // ten below.
        p *= 5;
    }
    p = 1;
    for (int i = 0; i < 39; ++i) {
        t.pow10[i] = p;
        p *= 10;
    }
    return t;
}

constexpr pow_tables kTab = make_tables();

// Tests the high word first because __builtin_clzll is undefined for 0. A zero argument gives 0
// bits.
inline int bits128(u128 v) {
    uint64_t hi = uint64_t(v >> 64);
    return hi ? 128 - __builtin_clzll(hi) : (uint64_t(v) ? 64 - __builtin_clzll(uint64_t(v)) : 0);
}

// The constant is log10(2) scaled by 2^32, and the right shift rounds toward minus infinity, so
// negative exponents floor correctly: e = 10 gives 3, e = -1 gives -1.
inline int32_t floor_log10_pow2(int32_t e) { return int32_t((int64_t(e) * 1292913986LL) >> 32); }

// Classifies a remainder against half of its divisor. The exact half must stay apart from its
// neighbours because ties depend on the rounding mode and on the parity of the last digit.
inline unsigned tail_of(u128 r, u128 half) {
    if (r == 0) return tail_zero;
    return r < half ? tail_below : (r == half ? tail_half : tail_above);
}

// D = floor(m * 2^e2 * 10^s) and its tail, exactly, when everything fits 128 bits.
inline bool scale_exact(u128 m, int32_t e2, int32_t s, u128 *D, unsigned *tail) {
    // Since 10^s = 5^s * 2^s, only the power of five needs a multiplication and the rest is a
    // shift. With m = 5, e2 = -3, s = 2 (0.625 * 100), N = 125 and t = -1, so D = 62 and the
    // remainder 1 equals half of 2: tail_half.
    if (s >= 0) {
        // The widths of two factors add up to at least the width of the product, so this test
        // rules out overflow before multiplying. It may refuse a product that would just fit.
        if (s > kMaxPow5 || bits128(m) + kTab.pow5_bits[s] > 128) return false;
        u128 N = m * kTab.pow5[s];
        int32_t t = e2 + s;
        if (t >= 0) {
            if (bits128(N) + t > 127) return false;
            *D = N << t;
            *tail = tail_zero;
            return true;
        }
        int32_t sh = -t;
        // A shift by 128 or more is undefined for this type, so it is handled apart. N is below
        // 2^128, so beyond a shift of 128 it is less than half a unit; at exactly 128 the half is
        // 2^127.
        if (sh >= 128) {
            *D = 0;
            *tail = sh > 128 ? unsigned(tail_below) : tail_of(N, u128(1) << 127);
            return true;
        }
        *D = N >> sh;
        *tail = tail_of(N & ((u128(1) << sh) - 1), u128(1) << (sh - 1));
        return true;
    }
    // Dividing by 10^j becomes dividing by 5^j with the twos moved to whichever side keeps both
    // shifts to the left, so no bits are lost. For 25 * 10^-1, den = 5 << 1 = 10, giving D = 2 and
    // r = 5, an exact half.
    int32_t j = -s;
    if (j > kMaxPow5) return false;
    u128 num = m, den = kTab.pow5[j];
    int32_t a = e2 - j;
    if (a >= 0) {
        if (bits128(m) + a > 128) return false;
        num = m << a;
    } else {
        if (kTab.pow5_bits[j] - a > 128) return false;
        den <<= -a;
    }
    u128 q, r;
    // When both operands fit one word, a plain 64-bit division replaces the much slower 128-bit
    // one.
    if (!(num >> 64) && !(den >> 64)) {
        q = uint64_t(num) / uint64_t(den);
        r = uint64_t(num) % uint64_t(den);
    } else {
        q = num / den;
        r = num - q * den;
    }
    *D = q;
    if (r == 0) *tail = tail_zero;
    else {
        // Comparing r with den - r tells which side of the half it is on without forming 2 * r,
        // which could overflow 128 bits.
        u128 other = den - r;
        *tail = r < other ? tail_below : (r == other ? tail_half : tail_above);
    }
    return true;
}

inline uint64_t bits_at(const uint64_t P[4], int pos) {   // 64 bits from bit `pos`
    // Positions past the top of the product read as zeros. The test on b below is needed because a
    // shift by 64 - 0 would be undefined.
    if (pos >= 256) return 0;
    int limb = pos / 64, b = pos % 64;
    uint64_t lo = P[limb] >> b;
    if (b && limb + 1 < 4) lo |= P[limb + 1] << (64 - b);
    return lo;
}

// D = floor(m * 2^e2 * 10^s) < 2^64 from a 128-bit power with a few units
// of error; fails when the error could change the rounding.
// `strict` also refuses a fraction near 0 or 1, so that D itself is exact.
inline bool scale_approx(u128 m, int32_t e2, int32_t s, unsigned mode, u128 *D, unsigned *tail,
                         bool strict = false) {
    // One rounded table entry where there is one: no products to assemble.
    pten128 p;
    if (s >= kPtenDirectLo && s <= kPtenDirectHi) {
        const uint64_t *w = cvtas_pten_128_direct[s - kPtenDirectLo];
        p = {(u128(w[1]) << 64) | w[0], cvtas_pten_128_direct_bexp[s - kPtenDirectLo]};
    } else {
        p = cvtas_power_of_ten_128(s);
    }
    // Schoolbook product of two 128-bit numbers into four 64-bit limbs, low first. No partial sum
    // can overflow, because (2^64 - 1)^2 plus two more 64-bit values is at most 2^128 - 1.
    uint64_t m0 = uint64_t(m), m1 = uint64_t(m >> 64);
    uint64_t p0 = uint64_t(p.m), p1 = uint64_t(p.m >> 64);
    uint64_t P[4];
    u128 t = u128(m0) * p0;
    P[0] = uint64_t(t);
    u128 mid = (t >> 64) + u128(m0) * p1;
    u128 mid2 = u128(uint64_t(mid)) + u128(m1) * p0;
    P[1] = uint64_t(mid2);
    u128 hi = (mid >> 64) + (mid2 >> 64) + u128(m1) * p1;
    P[2] = uint64_t(hi);
    P[3] = uint64_t(hi >> 64);
    // The power stands for p.m * 2^(p.b - 128), so adding e2 gives the position of the binary
    // point in P. At least 64 bits must lie below that point to fill the fraction f.
    int32_t sh = 128 - e2 - p.b;   // D = P >> sh
    if (sh < 64 || sh > 256) return false;
    // A nonzero word just above D means the integer part needs more than 64 bits, so it can't be
    // returned in one word.
    if (sh + 64 < 256 && bits_at(P, sh + 64)) return false;
    uint64_t d = bits_at(P, sh), f = bits_at(P, sh - 64);
    constexpr uint64_t margin = 64;
    bool nearest = mode == 0 || mode >= 6;
    // The fraction f is in units of 2^-64. Round-to-nearest modes change their answer only at the
    // half, so only that neighbourhood is refused. Near 0 or 1, D may be one off yet still round
    // to the same number: 1233.99... and 1234.00... both give 1234. Directed modes change at whole
    // numbers, so there the ends are refused instead.
    if (nearest) {
        uint64_t dist = f >= (1ULL << 63) ? f - (1ULL << 63) : (1ULL << 63) - f;
        if (dist <= margin) return false;
        if (strict && (f <= margin || f >= ~margin)) return false;
    } else if (f <= margin || f >= ~margin) {
        return false;
    }
    *D = d;
    *tail = (f >> 63) ? tail_above : tail_below;
    return true;
}

// The two characters for r start at offset 2 * r, so 37 is read from offset 74.
const char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Exactly 8 digits of v < 10^8: two independent halves keep the divisions
// off one long dependency chain.
inline void write8(uint32_t v, char *out) {
    uint32_t a = v / 10000, b = v % 10000;
    memcpy(out, kDigitPairs + 2 * (a / 100), 2);
    memcpy(out + 2, kDigitPairs + 2 * (a % 100), 2);
    memcpy(out + 4, kDigitPairs + 2 * (b / 100), 2);
    memcpy(out + 6, kDigitPairs + 2 * (b % 100), 2);
}

// Writes exactly len digits from the right, padding with zeros on the left; v must be below 10^len
// or its top digits are lost. With v = 1234567890 and len = 12, the loop puts 34567890 in the last
// eight places, then the pairs 12 and 00 go in front.
inline void write_u64(uint64_t v, int len, char *out) {
    while (len > 8) {
        uint64_t hi = v / 100000000;
        write8(uint32_t(v - hi * 100000000), out + len - 8);
        v = hi;
        len -= 8;
    }
    char *p = out + len;
    while (len >= 2) {
        unsigned r = unsigned(v % 100);
        v /= 100;
        p -= 2;
        memcpy(p, kDigitPairs + 2 * r, 2);
        len -= 2;
    }
    if (len) *--p = char('0' + v % 10);
}

// D < 10^len, len <= 38: one hardware division splits off the low 19 digits
// (the high word is below 10^19, so the quotient fits).
inline void write_digits(u128 D, int len, char *out) {
    if (len <= 19) {
        write_u64(uint64_t(D), len, out);
        return;
    }
    constexpr uint64_t e19 = 10000000000000000000ULL;
    uint64_t q, r;
    // The x86-64 divq instruction faults if the quotient exceeds 64 bits, so the bound on D is a
    // hard precondition. The remainder is always written as 19 digits, keeping its leading zeros.
    asm("divq %4" : "=a"(q), "=d"(r) : "a"(uint64_t(D)), "d"(uint64_t(D >> 64)), "r"(e19) : "cc");
    write_u64(q, len - 19, out);
    write_u64(r, 19, out + len - 19);
}

}  // namespace

namespace {

// Inlined into its callers: a small struct returned from an out-of-line call
// goes through memory and stalls on store forwarding.
__attribute__((always_inline)) inline digits_result gen_digits(u128 m, int32_t e2, bool neg,
                                                               unsigned mode, bool fixed, int32_t n,
                                                               int32_t cap, char *out) {
    // Significands of one word, which include every single and double, try the quick method first.
    // When it declines, the general path below starts afresh from m.
    if (!(m >> 64)) {
        char tmp[24];
        quick::result q;
        if (quick::digits(uint64_t(m), e2, neg, mode, fixed, n, cap, tmp, &q)) {
            memcpy(out, q.s, size_t(q.ndigits));
            return {q.exp, q.ndigits, q.carried};
        }
    }
    // k is the decimal exponent in value = 0.d1d2... * 10^k, estimated from the top bit alone. For
    // the value 10 the estimate is floor(3 * 0.30103) + 1 = 1 while the true k is 2. The loop
    // detects this and runs once more.
    int32_t k = floor_log10_pow2(bits128(m) - 1 + e2) + 1;   // exact or one low
    for (int attempt = 0; attempt < 2; ++attempt) {
        // In fixed mode the digit count follows from k, so it is recomputed after k is corrected.
        // The sum is 64-bit so that it can't overflow before it is clamped.
        int64_t nd64 = fixed ? int64_t(k) + n : n;
        int32_t nd = (fixed && nd64 > cap) ? cap : int32_t(nd64 < -2 ? -2 : nd64);
        // Even if k is one low, the value is under a tenth of a unit in the last wanted place. The
        // tail is therefore below half without any scaling, and only a directed mode can still
        // produce a 1, which has exponent 1 - n.
        if (nd < -1) {   // far below the last wanted place
            if (round_up(mode, neg, tail_below, false)) {
                out[0] = '1';
                return {1 - n, 1, true};
            }
            return {k, 0, false};
        }
        if (nd < 0 || nd > 38) break;
        int32_t s = nd - k;
        u128 D;
        unsigned tail;
        // The limit of 18 leaves room for a low k: D can then have 19 digits, and 10^19 still fits
        // 64 bits.
        if (!scale_exact(m, e2, s, &D, &tail) && !(nd <= 18 && scale_approx(m, e2, s, mode, &D, &tail)))
            break;
        if (D >= kTab.pow10[nd]) {   // the estimate of k was one low
            ++k;
            continue;
        }
        if (round_up(mode, neg, tail, D & 1)) ++D;
        // Rounding turned 99...9 into 10^nd. In fixed mode one more digit is needed to keep the
        // last place where it was: 9.996 to two places gives D = 999, then 1000, returned as 1000
        // with exponent 2. At the cap the extra zero is dropped.
        if (D == kTab.pow10[nd]) {
            if (nd == 0) {
                out[0] = '1';
                return {k + 1, 1, true};
            }
            int32_t len = (fixed && nd < cap) ? nd + 1 : nd;
            out[0] = '1';
            memset(out + 1, '0', size_t(len - 1));
            return {k + 1, len, true};
        }
        // The value lies below the last wanted place and did not round up to it, so there are no
        // digits. cvtas_generate turns this into a zero.
        if (nd == 0) return {k, 0, false};
        write_digits(D, nd, out);
        return {k, nd, false};
    }
    // Fallback for any size: the big-integer code gives truncated digits and an exact tail, and
    // the rounding is done here. The parity for ties comes from the last digit, or counts as even
    // when there are none.
    unsigned tail;
    big::decimal_result r = big::exact_decimal_truncated(m, e2, fixed, n, cap, out, &tail);
    bool odd = r.ndigits > 0 && ((out[r.ndigits - 1] - '0') & 1);
    if (!round_up(mode, neg, tail, odd)) return {r.exp, r.ndigits, false};
    if (r.ndigits == 0) {
        out[0] = '1';
        return {fixed ? 1 - n : r.exp + 1, 1, true};
    }
    if (big::increment_digits(out, r.ndigits)) {
        out[0] = '1';
        ++r.exp;
        if (fixed && r.ndigits < cap) out[r.ndigits++] = '0';
        return {r.exp, r.ndigits, true};
    }
    return {r.exp, r.ndigits, false};
}

}  // namespace

// Callable entry for other source files; gen_digits itself is local to this one and is inlined
// here. m must be nonzero, since the estimate of k needs a top bit.
digits_result generate_digits(u128 m, int32_t e2, bool neg, unsigned mode, bool fixed, int32_t n,
                              int32_t cap, char *out) {
    return gen_digits(m, e2, neg, mode, fixed, n, cap, out);
}

// Scales once to n + 1 digits and rounds both strings from that same D, because rounding the
// longer string again could round twice. For 1234.7 and n = 3 the long string is 1235, but the
// short one is 123, not the 124 that 1235 would give on a tie to even.
bool generate_digits_pair(u128 m, int32_t e2, bool neg, unsigned mode, int32_t n, char *out_n,
                          int32_t *exp_n, char *out_n1, int32_t *exp_n1) {
    const int32_t nd = n + 1;
    if (n < 1 || nd > 38) return false;
    int32_t k = floor_log10_pow2(bits128(m) - 1 + e2) + 1;   // exact or one low
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t s = nd - k;
        u128 D;
        unsigned tail;
        // Below the units the exact method divides 128 bits: the bounded one first.
        const bool approx_first = s < 0 && nd <= 18;
        // Both scalings must give D itself exactly, since its last digit takes part in the short
        // rounding; hence the strict flag. The order of the two only affects speed.
        if (!(approx_first && scale_approx(m, e2, s, mode, &D, &tail, true)) &&
            !scale_exact(m, e2, s, &D, &tail) &&
            !(!approx_first && nd <= 18 && scale_approx(m, e2, s, mode, &D, &tail, true)))
            return false;
        if (D >= kTab.pow10[nd]) {
            ++k;
            continue;
        }
        // The dropped digit and the exact tail below it round the short string.
        const unsigned r = nd <= 19 ? unsigned(uint64_t(D) % 10) : unsigned(D % 10);
        const u128 q = nd <= 19 ? u128(uint64_t(D) / 10) : D / 10;
        // Joins the dropped digit with what lies below it. A 5 is a true half only if nothing
        // follows it, and a 0 followed by something is a small nonzero tail, which matters to
        // directed modes.
        const unsigned t = r == 0 ? (tail == tail_zero ? unsigned(tail_zero) : unsigned(tail_below))
                           : r < 5 ? unsigned(tail_below)
                           : r == 5 ? (tail == tail_zero ? unsigned(tail_half) : unsigned(tail_above))
                                    : unsigned(tail_above);
        const bool up_long = round_up(mode, neg, tail, D & 1);
        const u128 L = up_long ? D + 1 : D;
        const u128 S = round_up(mode, neg, t, q & 1) ? q + 1 : q;
        *exp_n1 = k;
        if (L == kTab.pow10[nd]) {
            out_n1[0] = '1';
            memset(out_n1 + 1, '0', size_t(nd - 1));
            *exp_n1 = k + 1;
        } else {
            write_digits(L, nd, out_n1);
        }
        *exp_n = k;
        if (S == kTab.pow10[n]) {
            out_n[0] = '1';
            memset(out_n + 1, '0', size_t(n - 1));
            *exp_n = k + 1;
            return true;
        }
        // The short string is mostly the long one's head, or that plus one unit.
        const u128 Lq = (up_long && r == 9) ? q + 1 : q;
        if (L != kTab.pow10[nd] && (S == Lq || S == Lq + 1)) {
            memcpy(out_n, out_n1, size_t(n));
            // The carry result can be ignored: S = 10^n has already returned above, so the
            // increment can't run out of the first digit.
            if (S != Lq) big::increment_digits(out_n, n);
        } else {
            write_digits(S, n, out_n);
        }
        return true;
    }
    return false;
}

namespace {

// Common exit: terminates the text at buf[e], so the caller must have room for that byte, and
// records the range. A string of only zeros overrides the given status, and the scan stops at the
// first other digit.
int finish(char *buf, int32_t f, int32_t e, digit_run *out, int status) {
    buf[e] = 0;
    out->first = f;
    out->end = e;
    bool all_zero = true;
    for (int32_t i = f; i < e && all_zero; ++i) all_zero = buf[i] == '0';
    return all_zero ? CVT_ALL_ZERO_DIGITS : status;
}

// Zeros start at buf[0] with exponent 1, so the first one is the units digit. In fixed mode frac =
// 2 gives 000, one unit and two places, held between 1 and ndig; option 0x80 leaves a single zero.
int zero_result(char *buf, int32_t ndig, int32_t frac, uint32_t options, digit_run *out) {
    int32_t count;
    if (options & 0x80) count = 1;
    else if (options & 0x2) count = frac + 1 <= 0 ? 1 : (frac + 1 < ndig ? frac + 1 : ndig);
    else count = ndig;
    memset(buf, '0', size_t(count));
    out->exp = 1;
    return finish(buf, 0, count, out, CVT_ALL_ZERO_DIGITS);
}

int hex_digits(const decoded_real &v, int32_t ndig, uint32_t options, unsigned mode, char *buf,
               digit_run *out) {
    const char *xd = (options & 0x1000) ? "0123456789ABCDEF" : "0123456789abcdef";
    int bl = bits128(v.m);
    // Moves the top set bit to bit 127, so the first hex digit is 8 to F and value = 0.h1h2... *
    // 2^hexp. The double 1.0 gives digit 8 and hexp 1. The significand must be nonzero, or this
    // would shift by 128; the caller sends zeros elsewhere first.
    u128 mt = v.m << (128 - bl);
    int32_t hexp = bl + v.e2;
    int32_t maxh = v.fmt == 2 ? 32 : 16;
    int32_t nh = ndig < maxh ? ndig : maxh;
    buf[0] = '0';
    for (int32_t i = 0; i < nh; ++i) buf[1 + i] = xd[unsigned(mt >> (124 - 4 * i)) & 15];
    // The bits after the last digit kept, left-justified so that bit 127 is the half. With all 32
    // digits kept nothing remains, and the shift by 128 is avoided.
    u128 rest = nh < 32 ? mt << (4 * nh) : 0;
    unsigned t = rest == 0 ? tail_zero
                 : (rest >> 127) ? ((rest << 1) ? tail_above : tail_half)
                                 : tail_below;
    unsigned last = unsigned(mt >> (128 - 4 * nh)) & 1;
    int32_t f = 1;
    if (round_up(mode, v.neg, t, last)) {
        int32_t i = nh;
        // Carries leftward through the text: F becomes 0 and goes on, 9 steps to A in the chosen
        // case, any other digit just goes up by one.
        for (; i >= 1; --i) {
            char c = buf[i];
            if (c == 'F' || c == 'f') { buf[i] = '0'; continue; }
            buf[i] = c == '9' ? xd[10] : char(c + 1);
            break;
        }
        // Every digit was F, so the value became 1.0 * 2^hexp. That is 0.8 in hex with the
        // exponent one higher, which keeps the first digit at 8 or above.
        if (i == 0) {
            buf[0] = '8';
            f = 0;
            ++hexp;
        }
    }
    int32_t e = f + nh;
    if (options & 0x80) {
        while (e - f > 1 && buf[e - 1] == '0') --e;
    } else if (e - f < ndig) {
        memset(buf + e, '0', size_t(ndig - (e - f)));
        e = f + ndig;
    }
    out->exp = hexp;
    return finish(buf, f, e, out, 0);
}

}  // namespace

int cvtas_generate(const decoded_real &v, const digit_request &r, digit_run *out) {
    const int32_t ndig = r.ndig;
    int32_t frac = r.frac;
    const uint32_t options = r.options;
    char *const buf = r.buf;
    bool ext = options & 0x80000000u;
    unsigned mode = option_round_mode(options);
    bool upper = ext && (options & 0x1000), ieee_names = ext && (options & 0x2000);
    bool report = options & 0x40000000u;
    // Leaves before the class is set, so out->cls keeps its initial value on this path.
    if (ndig < 1) {
        buf[0] = '0';
        out->exp = 1;
        return finish(buf, 0, 1, out, CVT_ALL_ZERO_DIGITS);
    }
    int32_t c;
    switch (v.kind) {
    case decoded_real::zero: c = 1; break;
    case decoded_real::subnormal: c = 2; break;
    case decoded_real::normal: c = 3; break;
    case decoded_real::infinity: c = 4; break;
    // A NaN has a class of its own, quiet 5 or signaling 6, only with the 0x2000 names; otherwise
    // it is 0, which the sign can't change.
    default: c = ieee_names ? (v.quiet ? 5 : 6) : 0; break;
    }
    out->cls = v.neg ? -c : c;
    if (v.kind == decoded_real::infinity || v.kind == decoded_real::nan) {
        const char *name;
        bool inf = v.kind == decoded_real::infinity;
        if (ieee_names) name = inf ? (upper ? "INFINITY" : "infinity") : (upper ? "NAN" : "nan");
        else name = inf ? "Infinity" : "NaN";
        int32_t len = int32_t(strlen(name));
        memcpy(buf, name, size_t(len));
        buf[len] = 0;
        out->exp = len;
        out->first = 0;
        out->end = len;
        return report ? (inf ? 12 : 10) : 0;
    }
    bool fixed = options & 0x2;
    // Places beyond any binary128 digit change nothing; keeps the arithmetic in range.
    if (frac > (1 << 30)) frac = 1 << 30;
    if (frac < -(1 << 30)) frac = -(1 << 30);
    // Option 0x10000000 treats subnormals as zero for the digits only; the class recorded above
    // still says subnormal.
    if (v.kind == decoded_real::zero || (v.kind == decoded_real::subnormal && (options & 0x10000000)))
        return zero_result(buf, ndig, frac, options, out);
    if (ext && (options & 0x800)) return hex_digits(v, ndig, options, mode, buf, out);

    // Digits go in from buf[1], leaving buf[0] free for a carry. In fixed mode ndig becomes the
    // cap on the count rather than the count itself.
    digits_result d = gen_digits(v.m, v.e2, v.neg, mode, fixed, fixed ? frac : ndig, ndig, buf + 1);
    if (d.ndigits == 0) return zero_result(buf, ndig, frac, options, out);
    int32_t f = 1, e = 1 + d.ndigits;
    buf[0] = '0';
    // The generator wrote its 1 at buf[1]; it is moved down to buf[0] and replaced by a zero. For
    // 9.996 to two places, 1000 at buf[1] becomes 10000 from buf[0], of which the first four are
    // kept.
    if (d.carried) {   // "1000..." starts at the spare position
        buf[0] = '1';
        f = 0;
        e = d.ndigits;
        if (d.ndigits > 1) buf[1] = '0';
    }
    // Digits stopped left of the units, so zeros restore the magnitude: 1234 with frac = -2 gives
    // 12 with exponent 4, filled to 1200 if ndig allows. This runs before the stripping, so option
    // 0x80 takes the zeros off again.
    if (fixed && frac < 0) {   // zeros down to the units place
        int32_t want = d.exp < ndig ? d.exp : ndig;
        while (e - f < want) buf[e++] = '0';
    }
    if (options & 0x80)
        while (e - f > 1 && buf[e - 1] == '0') --e;
    out->exp = d.exp;
    return finish(buf, f, e, out, 0);
}

// Where the cvtas_*_to_a entries report; each may be null.
struct digit_outputs {
    int32_t *first, *end, *exp, *cls, *status;
};

// The result points at the first digit, which may be buf[0] or buf[1], so callers should use it
// rather than buf.
inline char *digits_to_a(const decoded_real &v, const digit_request &r, const digit_outputs &o) {
    digit_run run;
    int st = cvtas_generate(v, r, &run);
    if (o.first) *o.first = run.first;
    if (o.end) *o.end = run.end;
    if (o.exp) *o.exp = run.exp;
    if (o.cls && r.ndig >= 1) *o.cls = run.cls;   // no class is made for no digits
    if (o.status) *o.status = st;
    return r.buf + run.first;
}

}  // namespace kst::cvt

using namespace kst::cvt;

extern "C" {

// The pointer type of &x selects the decoder, so the float is decoded from its own 32 bits without
// widening to double, which would change its class for subnormals.
char *cvtas_s_to_a(int32_t ndig, int32_t frac, uint32_t options, char *buf, int32_t *first,
                   int32_t *end, int32_t *exp, int32_t *cls, int32_t *status, float x) {
    return digits_to_a(decode_stored(&x), {.ndig = ndig, .frac = frac, .options = options, .buf = buf},
                       {.first = first, .end = end, .exp = exp, .cls = cls, .status = status});
}

char *cvtas_t_to_a(int32_t ndig, int32_t frac, uint32_t options, char *buf, int32_t *first,
                   int32_t *end, int32_t *exp, int32_t *cls, int32_t *status, double x) {
    return digits_to_a(decode_stored(&x), {.ndig = ndig, .frac = frac, .options = options, .buf = buf},
                       {.first = first, .end = end, .exp = exp, .cls = cls, .status = status});
}

// The quadruple comes as two 64-bit halves, low word first, ahead of the other arguments, and is
// decoded from them directly.
char *cvtas_x_to_a(uint64_t lo, uint64_t hi, int32_t ndig, int32_t frac, uint32_t options, char *buf,
                   int32_t *first, int32_t *end, int32_t *exp, int32_t *cls, int32_t *status) {
    return digits_to_a(decode_quad(lo, hi), {.ndig = ndig, .frac = frac, .options = options, .buf = buf},
                       {.first = first, .end = end, .exp = exp, .cls = cls, .status = status});
}

}  // extern "C"
