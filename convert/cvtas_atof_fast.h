// Decimal text to REAL(4) and REAL(8) on the common input path, in one pass:
// the significant digits go into one 64-bit word as they are scanned (eight
// at a time where the text allows), and the value is formed at once,
// correctly rounded to nearest.  What this path cannot settle cheaply (more
// than 19 significant digits, a value outside the normal range, a product
// too close to a rounding boundary) it declines; the caller then runs the
// general scanner, which settles everything exactly.
#pragma once
#include <stdint.h>

#include <cstring>

#include "convert/cvtas_pow_ten.h"

namespace kst::cvt::fast {

// Eight ASCII digits in a little-endian word, and their value.
inline bool eight_digits(uint64_t v) {
    return ((v & 0xF0F0F0F0F0F0F0F0u) | (((v + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ==
           0x3333333333333333u;
}
inline uint64_t parse_eight(uint64_t v) {
    v = ((v & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    return ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
}

// A decimal number w x 10^q: the first 19 significant digits are in w.
struct Decimal {
    uint64_t w = 0;
    int64_t q = 0;
    int nd = 0;             // significant digits held in w
    bool inexact = false;   // a nonzero digit after the 19th was left out
    bool neg = false;
};

// digits [point digits] at p into d (all but its sign); returns where they
// end.  `digits` counts them.  The digits before the point are few in the
// usual layouts and go a byte at a time; those after it eight at a time
// where they can.  The state stays in registers until the end, as stores
// through d could alias the text.
[[gnu::always_inline]] inline const char *take_mantissa(const char *p, const char *e, char point, Decimal &d, int64_t &digits,
                                 bool &had_point) {
    uint64_t w = 0;
    int nd = 0;
    int64_t q = 0;
    bool inexact = false;
    const char *s = p;
    while (p < e && *p == '0') ++p;
    for (; p < e; ++p) {
        const unsigned dv = unsigned(static_cast<unsigned char>(*p)) - '0';
        if (dv > 9) break;
        if (nd < 19) {
            w = w * 10 + dv;
            ++nd;
        } else {
            ++q;
            inexact |= dv != 0;
        }
    }
    digits = p - s;
    had_point = p < e && *p == point;
    if (had_point) {
        s = ++p;
        if (nd == 0)
            while (p < e && *p == '0') ++p;
        while (nd <= 11 && e - p >= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            if (!eight_digits(v)) break;
            w = w * 100000000u + parse_eight(v);
            nd += 8;
            p += 8;
        }
        // The last few digits, as many as the text has, in one more load
        // when they fit: a loop over them would exit at a varying count.
        if (e - p >= 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            const uint64_t other = ((v + 0x4646464646464646u) | (v - 0x3030303030303030u)) & 0x8080808080808080u;
            // Exact for the first character that is not a digit; what a
            // carry does to those after it does not matter.
            const int n = other ? __builtin_ctzll(other) >> 3 : 8;
            if (n < 8 && nd + n <= 19) {
                // The n digits as the end of eight, zeros before them.
                const unsigned sh = unsigned(8 - n) * 8, a = sh >> 1, b = sh - a;
                const uint64_t low = ((uint64_t(1) << a) << b) - 1;
                w = w * cvtas_pten_word[n] + parse_eight(((v << a) << b) | (0x3030303030303030u & low));
                nd += n;
                p += n;
            }
        }
        int64_t dropped = 0;
        for (; p < e; ++p) {
            const unsigned dv = unsigned(static_cast<unsigned char>(*p)) - '0';
            if (dv > 9) break;
            if (nd < 19) {
                w = w * 10 + dv;
                ++nd;
            } else {
                ++dropped;
                inexact |= dv != 0;
            }
        }
        digits += p - s;
        q -= (p - s) - dropped;
    }
    d.w = w;
    d.q = q;
    d.nd = nd;
    d.inexact = inexact;
    return p;
}

// The exponents a text may have: E alone (the C form), or also D and Q and
// a signed exponent with no letter (the forms of Fortran input).
enum class Exponent { c, fortran };

// The characters that open an exponent: a letter, or (Fortran) a sign.
constexpr uint8_t kExponentLetter = 1, kExponentSign = 2;
struct ExponentStart {
    uint8_t kind[256];
};
template <Exponent X>
constexpr ExponentStart exponent_start() {
    ExponentStart t{};
    t.kind[unsigned('e')] = t.kind[unsigned('E')] = kExponentLetter;
    if (X == Exponent::fortran) {
        t.kind[unsigned('d')] = t.kind[unsigned('D')] = t.kind[unsigned('q')] = t.kind[unsigned('Q')] = kExponentLetter;
        t.kind[unsigned('+')] = t.kind[unsigned('-')] = kExponentSign;
    }
    return t;
}
template <Exponent X>
inline constexpr ExponentStart kExponentStart = exponent_start<X>();

// The digits of an exponent from p, up to the first character that is no
// digit or e: their value into x, and where they end.  When they end within
// the next eight bytes (every exponent in range does) they come in one
// load: no branch on how many there are.
[[gnu::always_inline]] inline const char *take_exponent(const char *p, const char *e, int64_t &x) {
    int64_t value = 0;
    int n = 8;
    if (e - p >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        // Exact for the first byte that is no digit; carries change only those after it.
        const uint64_t other = ((v + 0x4646464646464646u) | (v - 0x3030303030303030u)) & 0x8080808080808080u;
        n = other ? __builtin_ctzll(other) >> 3 : 8;
        if (n < 8) {
            // The n digits as the end of eight, zeros before them.
            const unsigned sh = unsigned(8 - n) * 8, a = sh >> 1, b = sh - a;
            const uint64_t low = ((uint64_t(1) << a) << b) - 1;
            value = static_cast<int64_t>(parse_eight(((v << a) << b) | (0x3030303030303030u & low)));
            p += n;
        }
    }
    if (n == 8)
        for (; p < e && unsigned(*p - '0') < 10; ++p)
            if (value < 100000000) value = value * 10 + (*p - '0');  // far past any range; declined later
    x = value;
    return p;
}

// [sign] digits [point digits] [exponent [sign] digits], the whole of
// [p, e), with at least one digit before the exponent.  False for any other
// text.  Inline everywhere: its callers keep the decimal in registers.  The
// signs are taken without a branch, as data gives either at random.
template <Exponent X = Exponent::c>
[[gnu::always_inline]] inline bool scan_decimal(const char *p, const char *e, char point, Decimal &d, bool &had_point) {
    if (p < e) {
        const unsigned c = static_cast<unsigned char>(*p);
        d.neg = c == '-';
        p += (c == '+') | (c == '-');
    }
    int64_t digits;
    p = take_mantissa(p, e, point, d, digits, had_point);
    if (digits == 0) return false;
    if (p == e) return true;
    // What may open the exponent, from a table: a test on the character
    // would branch on which one it is.
    const unsigned k = kExponentStart<X>.kind[static_cast<unsigned char>(*p)];
    if (!k) return false;
    p += k & kExponentLetter;
    if (p == e) return false;
    const unsigned sc = static_cast<unsigned char>(*p);
    const bool eneg = sc == '-';
    p += (sc == '+') | eneg;
    int64_t x;
    const char *q = take_exponent(p, e, x);
    if (q == p || q != e) return false;
    d.q += (x ^ -int64_t(eneg)) + int64_t(eneg);
    return true;
}

template <class T> struct Format;
template <> struct Format<double> {
    using Bits = uint64_t;
    static constexpr int p = 53, bias = 1023, exact_max = 22;
};
template <> struct Format<float> {
    using Bits = uint32_t;
    static constexpr int p = 24, bias = 127, exact_max = 10;
};

// One rounding of the hardware gives the answer when both operands are exact
// and the mode is nearest; the integer method below needs no mode.
inline bool hardware_nearest() {
#if defined(__x86_64__)
    return (__builtin_ia32_stmxcsr() & 0x6000u) == 0;
#else
    return false;
#endif
}

// w x 10^q (w != 0) from the 192-bit product of w, normalised, and m, a
// 128-bit 10^q with binary exponent bexp.  Unless the product is exact, the
// rounding is taken only where the power's error cannot change it: tol is
// that margin in units of the product's second word.
template <class T>
inline bool round_product(uint64_t w, const uint64_t m[2], int bexp, uint64_t tol, bool exact, bool neg, T &out) {
    using F = Format<T>;
    using u128 = unsigned __int128;
    const int lz = __builtin_clzll(w);
    const uint64_t wn = w << lz;
    const u128 low = u128(wn) * m[0];
    const u128 top = u128(wn) * m[1] + (low >> 64);
    uint64_t hi = uint64_t(top >> 64), mid = uint64_t(top), lo = uint64_t(low);
    // One shift left when the top bit is clear: half the time, so no branch.
    const unsigned s = unsigned(~hi >> 63);
    hi = hi << s | ((mid >> 63) & s);
    mid = mid << s | ((lo >> 63) & s);
    lo <<= s;
    int64_t e2 = 64 + bexp - lz - int(s);
    constexpr int rb = 64 - F::p;  // bits of hi below the significand
    uint64_t sig = hi >> rb;
    const u128 rest = u128(hi & ((uint64_t(1) << rb) - 1)) << 64 | mid;
    constexpr u128 half = u128(1) << (64 + rb - 1);
    bool up;
    if (exact) {
        up = rest > half || (rest == half && (lo != 0 || (sig & 1)));
    } else {
        if (rest - (half - tol) <= 2 * tol) return false;
        up = rest > half;
    }
    sig += up;
    if (sig >> F::p) {
        sig >>= 1;
        ++e2;
    }
    const int64_t biased = e2 - 1 + F::bias;
    if (biased <= 0 || biased >= 2 * F::bias + 1) return false;
    using B = typename F::Bits;
    const B bits = B(neg) << (sizeof(T) * 8 - 1) | B(biased) << (F::p - 1) | (B(sig) & ((B(1) << (F::p - 1)) - 1));
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

// Powers below the direct table, for values near the bottom of the range:
// built of two rounded products, off by a few units.  Out of line, as rare.
template <class T>
__attribute__((noinline)) bool round_low_power(uint64_t w, int64_t q, bool neg, T &out) {
    if (q < -345) return false;  // below the normal range at any w
    const pten128 p = cvtas_power_of_ten_128(int(q));
    const uint64_t m[2] = {uint64_t(p.m), uint64_t(p.m >> 64)};
    return round_product(w, m, p.b, 17, false, neg, out);
}

// d rounded to nearest (ties to even) as a normal number or zero.  False,
// with out unchanged, when d is beyond this path.
template <class T>
inline bool to_binary(const Decimal &d, T &out) {
    using F = Format<T>;
    const uint64_t w = d.w;
    const int64_t q = d.q;
    if (d.inexact) return false;
    if (w == 0) {
        out = d.neg ? -T(0) : T(0);
        return true;
    }
    if (w <= (uint64_t(1) << F::p) && q >= -F::exact_max && q <= F::exact_max && hardware_nearest()) {
        T x = T(w);
        const T pw = T(cvtas_pten_t[47 + (q < 0 ? -q : q)]);
        x = q < 0 ? x / pw : x * pw;
        out = d.neg ? -x : x;
        return true;
    }
    // The direct table's powers are off by half a unit at most, so the
    // product by less than 2^64 units of its last bit (2^65 once normalised).
    if (q > kPtenDirectHi) return false;
    if (q < kPtenDirectLo) return round_low_power(w, q, d.neg, out);
    return round_product(w, cvtas_pten_128_direct[q - kPtenDirectLo], cvtas_pten_128_direct_bexp[q - kPtenDirectLo],
                         2, q >= 0 && q <= 55, d.neg, out);
}

// The whole of [p, e) as scan_decimal takes it, with '.' as the point.
template <class T>
inline bool from_text(const char *p, const char *e, T &out) {
    Decimal d;
    bool point;
    return scan_decimal(p, e, '.', d, point) && to_binary(d, out);
}

}  // namespace kst::cvt::fast
