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
        memcpy(&u, &x, sizeof x);
        return u;
    }
    static T value(U u) {
        T x;
        memcpy(&x, &u, sizeof x);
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

// ANINT: halves away from zero, the same in every rounding mode; a zero result
// keeps the argument's sign.  The sum with 2^(p-1) rounds |x| to an integer in
// the current mode and the two corrections undo any mode's choice.
template <class T> T anint(T x) {
    constexpr T big = static_cast<T>(1ull << Format<T>::frac_bits);
    T a = abs_bits(x);
    T t = a;
    if (a < big) {
        t = (a + big) - big;
        T d = t - a;
        if (d > T(0.5)) t -= 1;
        else if (d <= T(-0.5)) t += 1;
    }
    return with_sign_of(t, x);
}

// NINT as a 64-bit value: ANINT converted; out of range and NaN give the
// processor's integer indefinite, as the C library's lround does.
inline int64_t nint64(double x) { return _mm_cvttsd_si64(_mm_set_sd(anint(x))); }
inline int64_t nint64(float x) { return _mm_cvttss_si64(_mm_set_ss(anint(x))); }

// A whole number of the argument's kind toward zero (sign of zero not kept).
template <class T> T trunc_whole(T a) {
    constexpr T big = static_cast<T>(1ull << Format<T>::frac_bits);
    if (!(abs_bits(a) < big)) return a;
    return static_cast<T>(static_cast<int64_t>(a));
}

// CEILING and FLOOR into I: the most negative value of I when the result
// does not fit; a NaN gives that value too, whose low 16 bits (0) make the
// INTEGER(2) result.
template <class I, class T> I fit_or_indefinite(T t, T a) {
    constexpr T lim = static_cast<T>(static_cast<uint64_t>(1) << (8 * sizeof(I) - 1));
    if (t >= -lim && t < lim) return static_cast<I>(static_cast<int64_t>(t));
    if (sizeof(I) < 4 && a != a) return 0;
    return static_cast<I>(static_cast<uint64_t>(1) << (8 * sizeof(I) - 1));
}
template <class I, class T> I ceil_to(T a) {
    T t = trunc_whole(a);
    if (a > t) t += 1;
    return fit_or_indefinite<I>(t, a);
}
template <class I, class T> I floor_to(T a) {
    T t = trunc_whole(a);
    if (a < t) t -= 1;
    return fit_or_indefinite<I>(t, a);
}

}  // namespace kst::math
