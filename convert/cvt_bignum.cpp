// Exact decimal digits of binary values and exact decimal/binary comparison.
#include "cvt_bignum.h"

#include <string.h>

namespace kst::cvt::big {
namespace {

// Enough for m * 5^4966 (binary128's smallest subnormal scaled up) and for
// 2^16384 / 5^4932, with the extra factor of ten of the digit loop.
using digit_big = big_uint<200>;
// Enough for 12000 decimal digits against any binary128 halfway point.
using cmp_big = big_uint<704>;
// Must stay in step with cmp_big: 12000 digits need about 39864 bits, or 623 limbs, of the 704
// available.
constexpr size_t kMaxCompareDigits = 12000;

// Number of significant bits, 0 for zero; the tests keep __builtin_clzll from being called with 0,
// where it is undefined. 2^64 gives 65.
inline int bits128(u128 v) {
    uint64_t hi = uint64_t(v >> 64);
    return hi ? 128 - __builtin_clzll(hi) : (uint64_t(v) ? 64 - __builtin_clzll(uint64_t(v)) : 0);
}

// floor(e * log10(2)) for |e| < 2^20.
inline int32_t floor_log10_pow2(int32_t e) { return int32_t((int64_t(e) * 1292913986LL) >> 32); }

}  // namespace

decimal_result exact_decimal_truncated(u128 m, int32_t e2, bool fixed, int32_t n, int32_t cap,
                                       char *out, unsigned *tail_out) {
    digit_big R, S;
    R.set(m);
    S.set(1);
    // The estimate uses just the leading bit. For v = 12 it gives k = 1 and R/S = 12/10; the
    // comparison below then makes it k = 2 and 12/100, a fraction in [0.1, 1).
    int32_t k = floor_log10_pow2(bits128(m) - 1 + e2) + 1;   // exact or one low
    // R/S = v * 10^-k
    if (k >= 0) S.mul_pow5(k);
    else R.mul_pow5(-k);
    // The power of two in 10^k is merged with e2 into one shift, which keeps both numbers smaller.
    int32_t a = e2 - k;
    if (a >= 0) R.shl(a);
    else S.shl(-a);
    if (compare(R, S) >= 0) {
        ++k;
        S.mul_small(10);
    } else {
        digit_big t = R;
        t.mul_small(10);
        if (compare(t, S) < 0) {
            --k;
            R = t;
        }
    }
    int64_t nd64 = fixed ? int64_t(k) + n : n;
    int32_t nd = (fixed && nd64 > cap) ? cap : int32_t(nd64 < -1 ? -1 : nd64);
    // Here v < 10^k <= 10^(-n-1), at most a tenth of the rounding place, so the tail is below half
    // without a comparison.
    if (nd < 0) {
        *tail_out = tail_below;
        return {k, 0};
    }
    int32_t i = 0;
    for (; i < nd && !R.is_zero(); ++i) {
        R.mul_small(10);
        out[i] = char('0' + divmod_digit(R, S));
    }
    if (i < nd) memset(out + i, '0', size_t(nd - i));
    if (R.is_zero()) {
        *tail_out = tail_zero;
    } else {
        // Doubling the remainder compares it with half a unit of the last digit without dividing.
        R.shl(1);
        int c = compare(R, S);
        *tail_out = c < 0 ? tail_below : (c == 0 ? tail_half : tail_above);
    }
    return {k, nd};
}

decimal_result exact_decimal(u128 m, int32_t e2, bool negative, unsigned mode, bool fixed,
                             int32_t n, int32_t cap, char *out) {
    unsigned t;
    decimal_result r = exact_decimal_truncated(m, e2, fixed, n, cap, out, &t);
    // With no digit kept the last digit counts as an even 0, so an exact half goes to zero under
    // nearest_even.
    bool odd = r.ndigits > 0 && ((out[r.ndigits - 1] - '0') & 1);
    if (!round_up(mode, negative, t, odd)) {
        // a string of zeros only arises when nothing was kept
        return r;
    }
    if (r.ndigits == 0) {
        if (fixed && cap < 1) return r;
        out[0] = '1';
        // One unit at the rounding place: 0.007 with n = 2 becomes digit 1 with exp -1, that is
        // 0.01.
        return {fixed ? 1 - n : r.exp + 1, 1};
    }
    if (increment_digits(out, r.ndigits)) {
        out[0] = '1';
        ++r.exp;
        // The carry moved the first digit up one place, so another digit is needed to reach 10^-n:
        // 9.99 with n = 1 goes from 99 to 100 with exp 2.
        if (fixed && r.ndigits < cap) out[r.ndigits++] = '0';
    }
    return r;
}

int compare_decimal_binary(const char *digits, size_t ndigits, int32_t dec_exp,
                           bool more_nonzero, u128 b, int32_t e2) {
    size_t lead = 0;
    while (lead < ndigits && digits[lead] == '0') ++lead;
    digits += lead;
    ndigits -= lead;
    if (ndigits == 0) {
        if (b == 0) return more_nonzero ? 1 : 0;
        return -1;   // 0 (+ infinitesimal) < b * 2^e2
    }
    if (b == 0) return 1;
    if (ndigits > kMaxCompareDigits) {
        for (size_t i = kMaxCompareDigits; i < ndigits && !more_nonzero; ++i)
            more_nonzero = digits[i] != '0';
        // Each dropped digit raises the exponent by one, so the kept digits hold their magnitude.
        dec_exp += int32_t(ndigits - kMaxCompareDigits);
        ndigits = kMaxCompareDigits;
    }
    // Magnitudes: decimal in [10^(L-1+q), 10^(L+q)), binary in [2^(bl-1+e2), 2^(bl+e2)).
    double dlo = (double(ndigits) - 1 + dec_exp) * 3.321928094887362;
    double dhi = (double(ndigits) + dec_exp) * 3.321928094887362;
    int bl = bits128(b);
    // Settles clearly different magnitudes in floating point, with two bits of margin for rounding
    // error. It also bounds the powers and shifts the exact comparison has to hold.
    if (dhi < double(bl - 1 + e2) - 2) return -1;
    if (dlo > double(bl + e2) + 2) return 1;

    cmp_big X, Y;
    X.set(0);
    size_t i = 0;
    while (i < ndigits) {
        uint64_t chunk = 0, scale = 1;
        // Nineteen digits at a time, since 10^19 still fits in 64 bits and 10^20 does not.
        for (int j = 0; j < 19 && i < ndigits; ++j, ++i) {
            chunk = chunk * 10 + uint64_t(digits[i] - '0');
            scale *= 10;
        }
        X.mul_small(scale);
        cmp_big c;
        c.set(chunk);
        X.add(c);
    }
    Y.set(b);
    int64_t q = dec_exp;
    // Negative powers are moved to the other side as factors, so both sides stay integers.
    if (q >= 0) X.mul_pow5(int(q));
    else Y.mul_pow5(int(-q));
    int64_t t = q - e2;
    if (t >= 0) X.shl(int(t));
    else Y.shl(int(-t));
    int c = compare(X, Y);
    // The dropped nonzero digits matter just on a tie, where they make the decimal the larger.
    if (c == 0 && more_nonzero) c = 1;
    return c;
}

}  // namespace kst::cvt::big
