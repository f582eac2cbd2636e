// FP_CLASS, ISNAN and the floating-model intrinsics (EXPONENT, FRACTION,
// NEAREST, RRSPACING, SCALE, SET_EXPONENT, SPACING) of REAL(4), REAL(8) and
// REAL(16), worked on the fields of the IEEE formats.  Infinities and NaNs
// get the Fortran standard's results: HUGE(0) from EXPONENT, a NaN from
// FRACTION, RRSPACING, SET_EXPONENT and SPACING of an infinity, and a NaN
// argument back unchanged.
#include <limits>

#include "math/math_define.h"
#include "math/real_ops.h"

namespace kst::math {
namespace {

enum FpClass : int32_t {
    kSignalingNan = 0,
    kQuietNan = 1,
    kPositiveInfinity = 2,
    kPositiveNormal = 4,
    kPositiveSubnormal = 6,
    kPositiveZero = 8,
};

template <class T> using Fl = Fields<T>;

template <class T> T quiet_nan() { return std::numeric_limits<T>::quiet_NaN(); }
template <> quad quiet_nan<quad>() { return nanq(""); }

template <class T> int32_t fp_class(T x) {
    using F = Fl<T>;
    auto u = F::bits(x);
    int32_t s = (u & F::sign_bit) ? 1 : 0;
    int e = F::exponent_field(u);
    auto f = u & F::frac_mask;
    if (e == F::exp_ones) {
        if (f == 0) return kPositiveInfinity + s;
        return (f >> (Format<T>::frac_bits - 1)) ? kQuietNan : kSignalingNan;
    }
    if (e == 0) return (f == 0 ? kPositiveZero : kPositiveSubnormal) + s;
    return kPositiveNormal + s;
}

template <class T> int32_t is_nan(T x) {
    using F = Fl<T>;
    auto u = F::bits(x);
    return (F::exponent_field(u) == F::exp_ones && (u & F::frac_mask) != 0) ? -1 : 0;
}

template <class U> int top_bit(U v) {
    int h = 0;
    while (v >>= 1) ++h;
    return h;
}

// A finite non-zero x as 0.1F' x 2^e: the fraction bits F' of its normalized
// significand and the exponent e of the model.
template <class T> struct Normal {
    typename Fl<T>::U frac;
    int e;
};
template <class T> Normal<T> normalize(typename Fl<T>::U u) {
    using F = Fl<T>;
    constexpr int fb = Format<T>::frac_bits, bias = Format<T>::bias;
    int ef = F::exponent_field(u);
    auto f = u & F::frac_mask;
    if (ef != 0) return {f, ef - bias + 1};
    int h = top_bit(f);
    return {(f << (fb - h)) & F::frac_mask, h + 2 - bias - fb};
}

template <class T> bool is_zero(typename Fl<T>::U u) { return (u & ~Fl<T>::sign_bit) == 0; }
template <class T> bool is_special(typename Fl<T>::U u) {
    return Fl<T>::exponent_field(u) == Fl<T>::exp_ones;
}
// An infinity gives a NaN, a NaN itself.
template <class T> T special_result(T x) {
    return (Fl<T>::bits(x) & Fl<T>::frac_mask) != 0 ? x : quiet_nan<T>();
}

template <class T> int32_t exponent(T x) {
    auto u = Fl<T>::bits(x);
    if (is_special<T>(u)) return std::numeric_limits<int32_t>::max();
    if (is_zero<T>(u)) return 0;
    return normalize<T>(u).e;
}

template <class T> T fraction(T x) {
    using F = Fl<T>;
    auto u = F::bits(x);
    if (is_zero<T>(u)) return x;
    if (is_special<T>(u)) return special_result(x);
    return F::value(F::make(u & F::sign_bit, Format<T>::bias - 1, normalize<T>(u).frac));
}

inline float next_toward(float x, float y) { return ::nextafterf(x, y); }
inline double next_toward(double x, double y) { return ::nextafter(x, y); }
inline quad next_toward(quad x, quad y) { return mlib::__nextafterq(x, y); }

// Toward the infinity with S's sign bit: S = -0 goes down.
template <class T> T nearest(T x, T s) {
    ErrnoKept kept;
    T inf = static_cast<T>(__builtin_inf());
    return next_toward(x, (Fl<T>::bits(s) & Fl<T>::sign_bit) ? -inf : inf);
}

template <class T> T rrspacing(T x) {
    using F = Fl<T>;
    auto u = F::bits(x);
    if (is_zero<T>(u)) return T(0);
    if (is_special<T>(u)) return special_result(x);
    return F::value(F::make(false, Format<T>::bias + F::precision - 1, normalize<T>(u).frac));
}

template <class T> T spacing(T x) {
    using F = Fl<T>;
    constexpr int tiny = 1 - Format<T>::bias;
    auto u = F::bits(x);
    if (is_zero<T>(u)) return pow2<T>(tiny);
    if (is_special<T>(u)) return special_result(x);
    int e = normalize<T>(u).e - F::precision;
    return pow2<T>(e > tiny ? e : tiny);
}

// One rounding of the exact product.  REAL(4) scales in REAL(8), where the
// product is exact for every exponent that can give a non-zero finite result.
inline float scale(float x, int32_t i) {
    if (i >= -1022 && i <= 1023) return static_cast<float>(static_cast<double>(x) * pow2<double>(i));
    ErrnoKept kept;
    return static_cast<float>(::ldexp(static_cast<double>(x), i));
}
inline double scale(double x, int32_t i) {
    ErrnoKept kept;
    return ::ldexp(x, i);
}
inline quad scale(quad x, int32_t i) {
    ErrnoKept kept;
    return mlib::__ldexpq(x, i);
}

inline double scale_down(double m, int64_t n) { return ::ldexp(m, static_cast<int>(n)); }
inline quad scale_down(quad m, int64_t n) { return mlib::__ldexpq(m, static_cast<int32_t>(n)); }

// FRACTION(X) x 2^I.  Below the normal range the result is rounded once, to
// nearest; REAL(4) goes through REAL(8), where the scaled value is exact.
template <class T> T set_exponent(T x, int32_t i) {
    using F = Fl<T>;
    auto u = F::bits(x);
    if (is_zero<T>(u)) return x;
    if (is_special<T>(u)) return special_result(x);
    bool neg = (u & F::sign_bit) != 0;
    int64_t e = static_cast<int64_t>(i) + Format<T>::bias - 1;
    auto frac = normalize<T>(u).frac;
    if (e >= F::exp_ones) return neg ? -static_cast<T>(__builtin_inf()) : static_cast<T>(__builtin_inf());
    if (e > 0) return F::value(F::make(neg, static_cast<int>(e), frac));
    ErrnoKept kept;
    // Far below the range every result is a zero; keep the shift in int range.
    int64_t shift = e - 1 < -4 * F::precision ? -4 * F::precision : e - 1;
    if constexpr (sizeof(T) == 4) {
        using D = Fl<double>;
        double m = D::value(D::make(neg, 1023 - 126, static_cast<uint64_t>(frac) << 29));
        return static_cast<float>(m * pow2<double>(static_cast<int>(shift)));
    } else {
        return scale_down(F::value(F::make(neg, 1, frac)), shift);
    }
}

}  // namespace
}  // namespace kst::math

KST_MATH_MODEL(KST_MATH_DEFINE)
