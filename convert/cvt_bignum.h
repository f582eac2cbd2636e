// Exact arithmetic for correctly rounded decimal <-> binary conversion.
//
// Everything lives on the stack: big_uint<N> is a fixed-capacity unsigned
// integer of N 64-bit limbs (little-endian, only the first `n` in use, no
// leading zero limb).  No heap, no exceptions, no global state; safe from
// any number of threads.  If a result would need more than N limbs the top
// is dropped and `overflow` is set (the helpers below size their numbers so
// that this cannot happen for any binary32/64/128 value).
//
// Interface
//   big_uint<N>          set(u128), is_zero(), bit_length(), mul_small(u64),
//                        mul_pow5(int), mul_pow10(int), shl(int), add(big),
//                        sub(big) (requires *this >= other), submul_small(big, u64),
//                        divmod_small(u64) -> remainder (quotient in place),
//                        divmod_digit(S) -> floor(*this / S) when it is < 2^32,
//                        leaving *this %= S; compare(a, b) -> -1/0/1.
//   round_mode           nearest_even, toward_zero, down (to -inf), up (to +inf),
//                        nearest_away -- numbered as the conversion option
//                        word's rounding field (0, 1, 2, 4, 6).
//   tail                 what lies below the last kept digit: zero, below half,
//                        exactly half, above half.
//   round_up(mode, negative, tail, last_digit_odd) -> whether to add one unit.
//
//   exact_decimal(m, e2, negative, mode, fixed, n, cap, out) -> decimal_result
//       The correctly rounded decimal digits of v = m * 2^e2 (m != 0, m < 2^128,
//       so every binary32/64/128 value, subnormals included).
//       fixed == false: n significant digits (n >= 1).
//       fixed == true : rounded at the place 10^-n (n may be negative), keeping
//                       at most `cap` leading digits (rounded at the last kept).
//       Writes the digit characters to out[0 .. ndigits-1] (no NUL); out must
//       hold max(n, cap) + 1 characters in fixed mode, n + 1 otherwise.
//       Result: value = 0.d1d2..dn * 10^exp with d1 != 0; ndigits == 0 means
//       the value rounded to zero (exp is then meaningless).  A carry out of
//       the first digit gives "1000..." with exp raised by one; in fixed mode
//       the digit count then grows by one (still at most cap).
//
//   exact_decimal_truncated(m, e2, fixed, n, cap, out, &tail) -> decimal_result
//       The same digits before rounding (truncated), and the tail class.
//       Fixed mode with no digit at or above 10^-n gives ndigits 0, exp = the
//       value's true decimal exponent, and the tail of v relative to 10^-n.
//
//   compare_decimal_binary(digits, ndigits, dec_exp, more_nonzero, b, e2) -> -1/0/1
//       The sign of  D * 10^dec_exp (+ an infinitesimal when more_nonzero)
//       minus b * 2^e2, where D is the decimal integer spelt by the ASCII
//       digits digits[0 .. ndigits-1] (leading zeros allowed).  Any length is
//       accepted: digits beyond the first 12000 significant ones only count
//       as "more nonzero", which is exact for every binary128 halfway point.
//       b may be 0.  Typical use, text to binary: b = 2*m + 1, e2 = e - 1
//       (the halfway point between m*2^e and (m+1)*2^e).
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace kst::cvt::big {

using u128 = unsigned __int128;

template <int N>
struct big_uint {
    int n = 0;
    bool overflow = false;
    uint64_t d[N];

    void set(u128 v) {
        d[0] = uint64_t(v);
        d[1 < N ? 1 : 0] = uint64_t(v >> 64);
        n = (v >> 64) ? 2 : (v ? 1 : 0);
    }
    bool is_zero() const { return n == 0; }
    int bit_length() const { return n ? (n - 1) * 64 + 64 - __builtin_clzll(d[n - 1]) : 0; }

    void push(uint64_t limb) {
        if (n < N) d[n++] = limb;
        else overflow = true;
    }
    void trim() {
        while (n && d[n - 1] == 0) --n;
    }

    void mul_small(uint64_t m) {
        uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            u128 p = u128(d[i]) * m + carry;
            d[i] = uint64_t(p);
            carry = uint64_t(p >> 64);
        }
        if (carry) push(carry);
        if (m == 0) n = 0;
    }
    void mul_pow5(int e) {
        // 5^27 is the largest power of five in one limb.
        for (; e >= 27; e -= 27) mul_small(7450580596923828125ULL);
        if (e > 0) {
            uint64_t p = 1;
            while (e--) p *= 5;
            mul_small(p);
        }
    }
    void shl(int bits) {
        if (n == 0 || bits <= 0) return;
        int limbs = bits / 64, b = bits % 64;
        int top = n + limbs + (b ? 1 : 0);
        if (top > N) { overflow = true; top = N; }
        for (int i = top - 1; i >= 0; --i) {
            int src = i - limbs;
            uint64_t hi = (src >= 0 && src < n) ? d[src] : 0;
            uint64_t lo = (src - 1 >= 0 && src - 1 < n) ? d[src - 1] : 0;
            d[i] = b ? (hi << b) | (lo >> (64 - b)) : hi;
        }
        n = top;
        trim();
    }
    void mul_pow10(int e) {
        mul_pow5(e);
        shl(e);
    }
    void add(const big_uint &o) {
        uint64_t carry = 0;
        int m = n > o.n ? n : o.n;
        for (int i = 0; i < m; ++i) {
            u128 s = u128(i < n ? d[i] : 0) + (i < o.n ? o.d[i] : 0) + carry;
            d[i] = uint64_t(s);
            carry = uint64_t(s >> 64);
        }
        n = m;
        if (carry) push(carry);
    }
    void sub(const big_uint &o) {   // *this >= o
        uint64_t borrow = 0;
        for (int i = 0; i < n; ++i) {
            uint64_t x = i < o.n ? o.d[i] : 0;
            u128 s = u128(d[i]) - x - borrow;
            d[i] = uint64_t(s);
            borrow = uint64_t(s >> 64) ? 1 : 0;
        }
        trim();
    }
    // *this -= o * q; requires the result to be non-negative.
    void submul_small(const big_uint &o, uint64_t q) {
        uint64_t carry = 0, borrow = 0;
        for (int i = 0; i < n; ++i) {
            uint64_t x = 0;
            if (i < o.n) {
                u128 p = u128(o.d[i]) * q + carry;
                x = uint64_t(p);
                carry = uint64_t(p >> 64);
            } else {
                x = carry;
                carry = 0;
            }
            u128 s = u128(d[i]) - x - borrow;
            d[i] = uint64_t(s);
            borrow = uint64_t(s >> 64) ? 1 : 0;
        }
        trim();
    }
    uint64_t divmod_small(uint64_t v) {
        u128 rem = 0;
        for (int i = n - 1; i >= 0; --i) {
            u128 cur = (rem << 64) | d[i];
            d[i] = uint64_t(cur / v);
            rem = cur % v;
        }
        trim();
        return uint64_t(rem);
    }
};

template <int N>
int compare(const big_uint<N> &a, const big_uint<N> &b) {
    if (a.n != b.n) return a.n < b.n ? -1 : 1;
    for (int i = a.n - 1; i >= 0; --i)
        if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
    return 0;
}

// Top bits of x shifted right by `sh` (sh >= 0), as at most 128 bits; only
// the part that fits is returned (callers keep it below 2^128).
template <int N>
u128 shifted_top(const big_uint<N> &x, int sh) {
    int limb = sh / 64, b = sh % 64;
    u128 r = 0;
    for (int i = 0; i < 3; ++i) {
        int j = limb + i;
        u128 v = (j < x.n) ? x.d[j] : 0;
        if (i == 0) r = b ? (v >> b) : v;
        else if (i == 1) r |= b ? (v << (64 - b)) : (v << 64);
        else if (b) r |= v << (128 - b);
    }
    return r;
}

// floor(r / s) when it fits 32 bits; r becomes r mod s.
template <int N>
uint32_t divmod_digit(big_uint<N> &r, const big_uint<N> &s) {
    if (compare(r, s) < 0) return 0;
    int sb = s.bit_length();
    int sh = sb > 64 ? sb - 64 : 0;
    uint64_t stop = uint64_t(shifted_top(s, sh));
    u128 rtop = shifted_top(r, sh);
    uint64_t q = uint64_t(sh ? rtop / (u128(stop) + 1) : rtop / stop);
    if (q) r.submul_small(s, q);
    while (compare(r, s) >= 0) {
        r.sub(s);
        ++q;
    }
    return uint32_t(q);
}

enum class round_mode : uint8_t {
    nearest_even = 0,
    toward_zero = 1,
    down = 2,
    up = 4,
    nearest_away = 6,
};

enum tail : uint8_t { tail_zero = 0, tail_below = 1, tail_half = 2, tail_above = 3 };

// Round-up masks indexed by 8*sign + 4*sticky + 2*odd + half.
inline constexpr uint16_t round_mask[8] = {0xA8A8, 0x0000, 0xFA00, 0xFA00,
                                          0x00FA, 0x00FA, 0xAAAA, 0xAAAA};

inline bool round_up(unsigned mode, bool negative, unsigned t, bool odd) {
    unsigned half = t >> 1, sticky = t & 1;
    unsigned idx = (negative ? 8 : 0) + 4 * sticky + 2 * (odd ? 1 : 0) + half;
    return (round_mask[mode & 7] >> idx) & 1;
}

struct decimal_result {
    int32_t exp;       // value = 0.d1d2... * 10^exp
    int32_t ndigits;   // digits written; 0 = rounded to zero / no digit kept
};

decimal_result exact_decimal_truncated(u128 m, int32_t e2, bool fixed, int32_t n, int32_t cap,
                                       char *out, unsigned *tail_out);
decimal_result exact_decimal(u128 m, int32_t e2, bool negative, unsigned mode, bool fixed,
                             int32_t n, int32_t cap, char *out);
int compare_decimal_binary(const char *digits, size_t ndigits, int32_t dec_exp,
                           bool more_nonzero, u128 b, int32_t e2);

// Adds one unit to the last of `nd` digit characters; returns true when the
// carry ran out of the first digit (the digits are then all '0').
inline bool increment_digits(char *digits, int32_t nd) {
    int32_t i = nd - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
        ++digits[i];
        return false;
    }
    return true;
}

}  // namespace kst::cvt::big
