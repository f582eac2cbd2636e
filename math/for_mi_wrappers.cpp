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
inline bool quiet_exp(double x) { return __builtin_fabs(x) < 708.0; }
inline bool quiet_exp(float x) { return __builtin_fabsf(x) < 87.0f; }
inline bool quiet_log(double x) { return x > 0; }
inline bool quiet_log(float x) { return x > 0; }
inline bool quiet_log10(double x) { return x > 0; }
inline bool quiet_log10(float x) { return x > 0; }
inline bool quiet_sin(double x) { return __builtin_fabs(x) < __builtin_inf(); }
inline bool quiet_sin(float x) { return __builtin_fabsf(x) < __builtin_inff(); }
inline bool quiet_cos(double x) { return __builtin_fabs(x) < __builtin_inf(); }
inline bool quiet_cos(float x) { return __builtin_fabsf(x) < __builtin_inff(); }
// |y log2 x| stays below 960 (REAL(8)) or 112 (REAL(4)), far from over- and
// underflow.
// On the bits, one branch: x in [2^-60, 2^60) and |y| <= 16.
inline bool quiet_pow(double x, double y) {
    uint64_t ux, uy;
    __builtin_memcpy(&ux, &x, 8);
    __builtin_memcpy(&uy, &y, 8);
    return ((ux - 0x3C30000000000000ull) < 0x0780000000000000ull) &
           ((uy & 0x7FFFFFFFFFFFFFFFull) <= 0x4030000000000000ull);
}
inline bool quiet_pow(float x, float y) {
    return x >= 0x1p-7f && x <= 0x1p7f && __builtin_fabsf(y) <= 16;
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
