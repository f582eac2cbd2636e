// Wrappers of the elemental math intrinsics of REAL(4), REAL(8), COMPLEX(4)
// and COMPLEX(8).  Most forward to one function; none checks its arguments,
// sets errno or reports a message.
#include "math/math_define.h"
#include "math/real_ops.h"

namespace kst::math {
namespace {

// Arguments for which a C library function cannot set errno (no overflow,
// underflow, pole or domain error): by default none.
#define KST_NEVER_QUIET(E, fn, c) \
    template <class... A> constexpr bool quiet_##c(A...) { return false; }
KST_MATH_REAL1_ROWS(KST_NEVER_QUIET, _)
KST_MATH_REAL2_ROWS(KST_NEVER_QUIET, _)
#undef KST_NEVER_QUIET
// The tests compare quietly: a NaN argument raises only what the C library's
// function raises for it.
inline bool quiet_exp(double x) { return __builtin_isless(__builtin_fabs(x), 708.0); }
inline bool quiet_exp(float x) { return __builtin_isless(__builtin_fabsf(x), 87.0f); }
inline bool quiet_log(double x) { return __builtin_isgreater(x, 0.0); }
inline bool quiet_log(float x) { return __builtin_isgreater(x, 0.0f); }
inline bool quiet_log10(double x) { return __builtin_isgreater(x, 0.0); }
inline bool quiet_log10(float x) { return __builtin_isgreater(x, 0.0f); }
inline bool quiet_sin(double x) { return __builtin_isless(__builtin_fabs(x), __builtin_inf()); }
inline bool quiet_sin(float x) { return __builtin_isless(__builtin_fabsf(x), __builtin_inff()); }
inline bool quiet_cos(double x) { return __builtin_isless(__builtin_fabs(x), __builtin_inf()); }
inline bool quiet_cos(float x) { return __builtin_isless(__builtin_fabsf(x), __builtin_inff()); }
// |y log2 x| stays below 960 (REAL(8)) or 112 (REAL(4)), far from over- and
// underflow: x in [2^-60, 2^60) or [2^-7, 2^7) (a negative x fails by its sign
// bit) and |y| <= 16.  Tests on the exponent fields and high words, with no
// 64-bit constant to load.
inline bool quiet_pow_base(double x) {
    uint64_t u;
    __builtin_memcpy(&u, &x, 8);
    return static_cast<uint32_t>(u >> 52) - (1023u - 60u) < 120u;
}
inline bool quiet_pow_base(float x) {
    uint32_t u;
    __builtin_memcpy(&u, &x, 4);
    return (u >> 23) - (127u - 7u) < 14u;
}
inline bool quiet_pow(double x, double y) {
    uint64_t u;
    __builtin_memcpy(&u, &y, 8);
    // The high word of 16.0: a few ulps above 16 pass too.
    return quiet_pow_base(x) & ((static_cast<uint32_t>(u >> 32) & 0x7FFFFFFFu) <= 0x40300000u);
}
inline bool quiet_pow(float x, float y) {
    uint32_t u;
    __builtin_memcpy(&u, &y, 4);
    return quiet_pow_base(x) & ((u & 0x7FFFFFFFu) <= 0x41800000u);
}
// The integer exponent tested as an integer: converting it could raise inexact.
template <class T> inline bool quiet_ipow(T x, int32_t n) {
    return quiet_pow_base(x) & (static_cast<uint32_t>(n) + 16u <= 32u);
}

inline float pow_of(float x, float y) { return ::powf(x, y); }
inline double pow_of(double x, double y) { return ::pow(x, y); }

// The integer exponent stays exact: through powf while REAL(4) holds it,
// otherwise in REAL(8) with one rounding at the end.
inline float ipow(float x, int32_t n) {
    constexpr int32_t exact = 1 << 24;
    if (n >= -exact && n <= exact) return ::powf(x, static_cast<float>(n));
    return static_cast<float>(::pow(static_cast<double>(x), static_cast<double>(n)));
}
inline double ipow(double x, int32_t n) { return ::pow(x, static_cast<double>(n)); }

inline float atan2d(float y, float x) { return mlib::atan2df(y, x); }
inline double atan2d(double y, double x) { return mlib::atan2d(y, x); }

inline float real_part(kst_complex4 z) { return __real__ z; }
inline double real_part(kst_complex8 z) { return __real__ z; }
inline float imag_part(kst_complex4 z) { return __imag__ z; }
inline double imag_part(kst_complex8 z) { return __imag__ z; }

// The real part bit for bit, the imaginary part's sign bit flipped.
template <class C> C conjugate(C z) {
    C r = z;
    __imag__ r = -__imag__ z;
    return r;
}

}  // namespace
}  // namespace kst::math

KST_MATH_WRAPPERS(KST_MATH_DEFINE)
