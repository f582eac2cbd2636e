// The floating-model intrinsics written from the Fortran standard's
// definitions (X = f x 2^e with 0.5 <= |f| < 1, p digits, TINY, HUGE(0)),
// on the C libraries' frexp and ldexp rather than on bit fields.
#pragma once
#include "platform/quadmath_fns.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mathtest {

// Declared without a body, so a use with a type other than the three below fails to compile.
template <class T> struct Lib;
template <> struct Lib<float> {
    // Here emin goes with a fraction in [0.5, 1), as frexp returns it, so the smallest normal
    // number is 2^(emin-1) = 2^-126.
    static constexpr int p = 24, emin = -125;
    static float frexp(float x, int *e) { return ::frexpf(x, e); }
    static float ldexp(float x, int e) { return ::ldexpf(x, e); }
    static bool isnan(float x) { return std::isnan(x); }
    static bool isinf(float x) { return std::isinf(x); }
    static float fabs(float x) { return std::fabs(x); }
    static float nan() { return std::numeric_limits<float>::quiet_NaN(); }
    static bool neg(float x) { return std::signbit(x); }
    // Meaningful only for a NaN, so callers test isnan first. The top fraction bit is set in a
    // quiet NaN and clear in a signaling one.
    static bool signaling(float x) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        return !(u & 0x00400000u);
    }
};
template <> struct Lib<double> {
    static constexpr int p = 53, emin = -1021;
    static double frexp(double x, int *e) { return ::frexp(x, e); }
    static double ldexp(double x, int e) { return ::ldexp(x, e); }
    static bool isnan(double x) { return std::isnan(x); }
    static bool isinf(double x) { return std::isinf(x); }
    static double fabs(double x) { return std::fabs(x); }
    static double nan() { return std::numeric_limits<double>::quiet_NaN(); }
    static bool neg(double x) { return std::signbit(x); }
    static bool signaling(double x) {
        uint64_t u;
        std::memcpy(&u, &x, 8);
        return !(u & 0x0008000000000000ull);
    }
};
template <> struct Lib<__float128> {
    static constexpr int p = 113, emin = -16381;
    static __float128 frexp(__float128 x, int *e) { return frexpq(x, e); }
    static __float128 ldexp(__float128 x, int e) { return ldexpq(x, e); }
    static bool isnan(__float128 x) { return isnanq(x); }
    static bool isinf(__float128 x) { return isinfq(x); }
    static __float128 fabs(__float128 x) { return fabsq(x); }
    static __float128 nan() { return nanq(""); }
    static bool neg(__float128 x) { return signbitq(x); }
    static bool signaling(__float128 x) {
        unsigned char b[16];
        std::memcpy(b, &x, 16);
        // In little-endian order the sign and exponent fill bytes 14 and 15, so the top fraction
        // bit is the high bit of byte 13.
        return !(b[13] & 0x80);
    }
};

// Yields 0 or 1 for a signaling or quiet NaN, then pairs with the negative one odd: 2 and 3
// infinite, 4 and 5 normal, 6 and 7 subnormal, 8 and 9 zero. Thus -0.0 gives 9.
template <class T> int32_t ref_fp_class(T x) {
    using L = Lib<T>;
    if (L::isnan(x)) return L::signaling(x) ? 0 : 1;
    int s = L::neg(x) ? 1 : 0;
    if (L::isinf(x)) return 2 + s;
    if (x == 0) return 8 + s;
    return (L::fabs(x) < L::ldexp(1, L::emin - 1) ? 6 : 4) + s;
}

template <class T> int32_t ref_exponent(T x) {
    // INT_MAX plays the part of HUGE(0), the result for infinities and NaNs.
    if (Lib<T>::isnan(x) || Lib<T>::isinf(x)) return INT_MAX;
    if (x == 0) return 0;
    int e;
    Lib<T>::frexp(x, &e);
    return e;
}

// An infinity gives a NaN, a NaN itself.
template <class T> T ref_special(T x) { return Lib<T>::isnan(x) ? x : Lib<T>::nan(); }

template <class T> T ref_fraction(T x) {
    // Returns x rather than 0, so that -0 keeps its sign.
    if (x == 0) return x;
    if (Lib<T>::isnan(x) || Lib<T>::isinf(x)) return ref_special(x);
    int e;
    return Lib<T>::frexp(x, &e);
}

template <class T> T ref_spacing(T x) {
    using L = Lib<T>;
    if (x == 0) return L::ldexp(1, L::emin - 1);
    if (L::isnan(x) || L::isinf(x)) return ref_special(x);
    int e;
    L::frexp(x, &e);
    // The last place is worth 2^(e-p), but never less than TINY. In REAL(4), 1.0 has e = 1 and
    // gives 2^-23, while 2^-110 has e = -109 and gives 2^-126 instead of 2^-133.
    return L::ldexp(1, e - L::p > L::emin - 1 ? e - L::p : L::emin - 1);
}

template <class T> T ref_rrspacing(T x) {
    using L = Lib<T>;
    if (x == 0) return 0;
    if (L::isnan(x) || L::isinf(x)) return ref_special(x);
    int e;
    // The fraction's magnitude times 2^p: 1.0 in REAL(4) is 0.5 x 2^1 and gives 0.5 x 2^24 = 2^23.
    return L::ldexp(L::fabs(L::frexp(x, &e)), L::p);
}

// No special cases are needed: ldexp passes zeros, infinities and NaNs through and overflows to an
// infinity.
template <class T> T ref_scale(T x, int i) { return Lib<T>::ldexp(x, i); }

template <class T> T ref_set_exponent(T x, int i) {
    using L = Lib<T>;
    if (x == 0) return x;
    if (L::isnan(x) || L::isinf(x)) return ref_special(x);
    int e;
    // Replaces the exponent instead of adding to it: 8.0 is 0.5 x 2^4, so i = 1 gives 0.5 x 2^1 =
    // 1.0.
    return L::ldexp(L::frexp(x, &e), i);
}

// Results agree: the same bits, or both NaNs when the reference has no
// particular NaN to give.
template <class T> bool agree(T got, T want, bool any_nan) {
    if (any_nan && Lib<T>::isnan(want)) return Lib<T>::isnan(got);
    // Comparing bytes tells +0 from -0 and one NaN from another, which == could not do.
    return std::memcmp(&got, &want, sizeof got) == 0;
}

}  // namespace mathtest
