// Bit-level and rounding helpers shared by the math entries, for REAL(4),
// REAL(8) and REAL(16).
#pragma once
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "platform/math_lib.h"

namespace kst::math {

using quad = __float128;

template <class T> struct Format;
template <> struct Format<float> {
    using U = uint32_t;
    static constexpr int frac_bits = 23, exp_bits = 8, bias = 127;
};
template <> struct Format<double> {
    using U = uint64_t;
    static constexpr int frac_bits = 52, exp_bits = 11, bias = 1023;
};
template <> struct Format<quad> {
    using U = unsigned __int128;
    static constexpr int frac_bits = 112, exp_bits = 15, bias = 16383;
};

template <class T> struct Fields {
    using F = Format<T>;
    using U = typename F::U;
    static constexpr int precision = F::frac_bits + 1;
    static constexpr int exp_ones = (1 << F::exp_bits) - 1;
    static constexpr U one = 1;
    static constexpr U frac_mask = (one << F::frac_bits) - 1;
    static constexpr U sign_bit = one << (F::frac_bits + F::exp_bits);

    static U bits(T x) {
        U u;
        __builtin_memcpy(&u, &x, sizeof x);
        return u;
    }
    static T value(U u) {
        T x;
        __builtin_memcpy(&x, &u, sizeof x);
        return x;
    }
    static int exponent_field(U u) { return static_cast<int>((u >> F::frac_bits) & exp_ones); }
    static U make(bool neg, int e, U frac) {
        return (neg ? sign_bit : 0) | (static_cast<U>(e) << F::frac_bits) | (frac & frac_mask);
    }
};

// A power of two exactly, 2^n, for n in the normal range.
template <class T> T pow2(int n) {
    using Fl = Fields<T>;
    return Fl::value(Fl::make(false, n + Format<T>::bias, 0));
}

template <class T> T abs_bits(T x) {
    using Fl = Fields<T>;
    return Fl::value(Fl::bits(x) & ~Fl::sign_bit);
}
template <class T> T with_sign_of(T magnitude, T s) {
    using Fl = Fields<T>;
    return Fl::value((Fl::bits(magnitude) & ~Fl::sign_bit) | (Fl::bits(s) & Fl::sign_bit));
}

// The instruction itself: correctly rounded, and errno stays as it was.
inline float sqrt_of(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }
inline double sqrt_of(double x) {
    __m128d v = _mm_set_sd(x);
    return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
}

// DIM: x - y when x > y, else +0 (also for NaNs).
template <class T> T dim(T x, T y) { return x > y ? x - y : T(0); }

// SIGN: -|a| when b is below zero or a negative zero, |a| when b is above zero
// or +0; a NaN b gives -|a|.
template <class T> T sign(T a, T b) {
    T m = abs_bits(a);
    bool plus = b > 0 || (b == 0 && !__builtin_signbit(b));
    return plus ? m : -m;
}

// AINT: toward zero, a zero result with the argument's sign; integers,
// infinities and NaNs unchanged.
inline float aint(float x) {
    if (!(abs_bits(x) < 0x1p23f)) return x;
    return with_sign_of(static_cast<float>(static_cast<int32_t>(x)), x);
}
inline double aint(double x) {
    if (!(abs_bits(x) < 0x1p52)) return x;
    return with_sign_of(static_cast<double>(static_cast<int64_t>(x)), x);
}

// Truncation toward zero into 64 bits; out of range and NaN give the
// processor's integer indefinite, the most negative value.
inline int64_t truncate64(double x) { return _mm_cvttsd_si64(_mm_set_sd(x)); }
inline int64_t truncate64(float x) { return _mm_cvttss_si64(_mm_set_ss(x)); }
template <class T> constexpr T two_63() { return static_cast<T>(0x1p63); }

// NINT as a 64-bit value: the truncated value moved one away from zero when
// the dropped fraction (exact) is a half or more.  No rounding happens, so the
// rounding mode does not matter; out of range and NaN give the integer
// indefinite, as the C library's llround does.  No branch on the value.
template <class T> inline int64_t nint64(T x) {
    int64_t n = truncate64(x);
    T f = x - static_cast<T>(n);
    int64_t step = static_cast<int64_t>(f >= T(0.5)) - static_cast<int64_t>(f <= T(-0.5));
    bool fits = abs_bits(x) < two_63<T>();
    return n + (fits ? step : 0);
}

// ANINT: halves away from zero, the same in every rounding mode; a zero result
// keeps the argument's sign; integers, infinities and NaNs unchanged.  The sum
// with 2^(p-1) rounds |x| to an integer in the current mode, and the two
// corrections, made with compare masks rather than branches, undo any mode's
// choice.
inline double anint(double x) {
    const __m128d a = _mm_set_sd(__builtin_fabs(x));
    if (!(__builtin_fabs(x) < 0x1p52)) return x;
    const __m128d big = _mm_set_sd(0x1p52), half = _mm_set_sd(0.5), one = _mm_set_sd(1.0);
    __m128d t = _mm_sub_sd(_mm_add_sd(a, big), big);
    __m128d d = _mm_sub_sd(t, a);
    __m128d down = _mm_and_pd(_mm_cmpgt_sd(d, half), one);
    __m128d up = _mm_and_pd(_mm_cmple_sd(d, _mm_set_sd(-0.5)), one);
    t = _mm_add_sd(_mm_sub_sd(t, down), up);
    return __builtin_copysign(_mm_cvtsd_f64(t), x);
}
inline float anint(float x) {
    const __m128 a = _mm_set_ss(__builtin_fabsf(x));
    if (!(__builtin_fabsf(x) < 0x1p23f)) return x;
    const __m128 big = _mm_set_ss(0x1p23f), half = _mm_set_ss(0.5f), one = _mm_set_ss(1.0f);
    __m128 t = _mm_sub_ss(_mm_add_ss(a, big), big);
    __m128 d = _mm_sub_ss(t, a);
    __m128 down = _mm_and_ps(_mm_cmpgt_ss(d, half), one);
    __m128 up = _mm_and_ps(_mm_cmple_ss(d, _mm_set_ss(-0.5f)), one);
    t = _mm_add_ss(_mm_sub_ss(t, down), up);
    return __builtin_copysignf(_mm_cvtss_f32(t), x);
}

// CEILING and FLOOR into I from the 64-bit truncation, corrected without a
// branch; the most negative value of I when the result does not fit, and for
// a NaN too, whose low 16 bits (0) make the INTEGER(2) result.  The step is
// taken as unsigned: out of range it wraps, and that value is not used.
template <class I, class T> I fit_or_indefinite(int64_t n, T a) {
    constexpr int64_t lo = -(static_cast<int64_t>(1) << (8 * sizeof(I) - 2)) * 2;
    constexpr int64_t hi = -(lo + 1);
    bool fits = a >= -two_63<T>() && a < two_63<T>() && n >= lo && n <= hi;
    if (__builtin_expect(fits, 1)) return static_cast<I>(n);
    if (sizeof(I) < 4 && a != a) return 0;
    return static_cast<I>(lo);
}
template <class I, class T> I ceil_to(T a) {
    int64_t n = truncate64(a);
    n = static_cast<int64_t>(static_cast<uint64_t>(n) + (a > static_cast<T>(n)));
    return fit_or_indefinite<I>(n, a);
}
template <class I, class T> I floor_to(T a) {
    int64_t n = truncate64(a);
    n = static_cast<int64_t>(static_cast<uint64_t>(n) - (a < static_cast<T>(n)));
    return fit_or_indefinite<I>(n, a);
}

}  // namespace kst::math
