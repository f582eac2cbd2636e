// Our stand-in for the compiler maker's math library: degree trigonometry,
// cotangent, base-10 complex functions and every REAL(16) operation the
// library uses.  Built on glibc's libm, GCC's __float128 and libquadmath;
// where a C library already has the function (exp10, clog10, the binary128
// elementary functions) it serves under the name the callers use.
//
// Nothing here is exported.  REAL(16) operands passed by address need not be
// 16-byte aligned: they are moved with memcpy.
#pragma once
#include <math.h>
#include <fenv.h>
#include <stdint.h>
#include <string.h>

#include "platform/quadmath_fns.h"

#include "platform/c_complex_fns.h"

namespace kst::mlib {

using quad = __float128;
using cquad = kst_cquad_t;

// ---- system functions under the names the wrappers call --------------------
using ::acos; using ::acosf; using ::acosh; using ::acoshf; using ::asin; using ::asinf;
using ::asinh; using ::asinhf; using ::atan; using ::atanf; using ::atanh; using ::atanhf;
using ::atan2; using ::atan2f; using ::j0; using ::j0f; using ::j1; using ::j1f;
using ::jn; using ::jnf; using ::y0; using ::y0f; using ::y1; using ::y1f; using ::yn;
using ::ynf; using ::cbrt; using ::cbrtf; using ::cos; using ::cosf; using ::cosh;
using ::coshf; using ::erf; using ::erff; using ::erfc; using ::erfcf; using ::exp;
using ::expf; using ::exp10; using ::exp10f; using ::log; using ::logf; using ::log10;
using ::log10f; using ::fmod; using ::fmodf; using ::pow; using ::powf; using ::sin;
using ::sinf; using ::sinh; using ::sinhf; using ::tan; using ::tanf; using ::tanh;
using ::tanhf;
using ::ccosf; using ::ccos; using ::cexpf; using ::cexp; using ::clogf; using ::clog;
using ::clog10f; using ::clog10; using ::csinf; using ::csin; using ::csqrtf; using ::csqrt;
using ::ctanf; using ::ctan; using ::cabsf; using ::cabs;

// ---- degrees and cotangent (math_degrees.cpp) ------------------------------
float sindf(float x);
double sind(double x);
quad __sindq(quad x);
float cosdf(float x);
double cosd(double x);
quad __cosdq(quad x);
float tandf(float x);
double tand(double x);
quad __tandq(quad x);
float cotdf(float x);
double cotd(double x);
quad __cotdq(quad x);
float asindf(float x);
double asind(double x);
quad __asindq(quad x);
float acosdf(float x);
double acosd(double x);
quad __acosdq(quad x);
float atandf(float x);
double atand(double x);
quad __atandq(quad x);
// ATAN2D, exact where the angle is a multiple of 45 degrees.
float atan2df(float y, float x);
double atan2d(double y, double x);
quad __atand2q(quad y, quad x);
float cotf(float x);
double cot(double x);
quad __cotq(quad x);

// ---- base-10 complex functions (math_complex10.cpp) -------------------------
float _Complex cexp10f(float _Complex z);
double _Complex cexp10(double _Complex z);
cquad __cexp10q(cquad z);
inline cquad __clog10q(cquad z) { return clog10q(z); }

// ---- REAL(16) functions by value ---------------------------------------------
#define KST_MLIB_Q1(name) \
    inline quad __##name##q(quad x) { return name##q(x); }
KST_MLIB_Q1(fabs) KST_MLIB_Q1(acos) KST_MLIB_Q1(acosh) KST_MLIB_Q1(asin) KST_MLIB_Q1(asinh)
KST_MLIB_Q1(atan) KST_MLIB_Q1(atanh) KST_MLIB_Q1(j0) KST_MLIB_Q1(j1) KST_MLIB_Q1(y0)
KST_MLIB_Q1(y1) KST_MLIB_Q1(cbrt) KST_MLIB_Q1(ceil) KST_MLIB_Q1(cos) KST_MLIB_Q1(cosh)
KST_MLIB_Q1(erf) KST_MLIB_Q1(erfc) KST_MLIB_Q1(exp) KST_MLIB_Q1(exp2)
KST_MLIB_Q1(floor) KST_MLIB_Q1(log) KST_MLIB_Q1(log2) KST_MLIB_Q1(log10) KST_MLIB_Q1(sin)
KST_MLIB_Q1(sinh) KST_MLIB_Q1(sqrt) KST_MLIB_Q1(tan) KST_MLIB_Q1(tanh) KST_MLIB_Q1(rint)
KST_MLIB_Q1(round) KST_MLIB_Q1(trunc)
#undef KST_MLIB_Q1
// libquadmath has no exp10q: 10^x through its pow, exact at whole powers.
inline quad __exp10q(quad x) { return powq(10, x); }
// GAMMA is the true gamma function, not its logarithm.
inline quad __gammaq(quad x) { return tgammaq(x); }
// Halves away from zero.
inline quad __nintq(quad x) { return roundq(x); }
inline quad __atan2q(quad y, quad x) { return atan2q(y, x); }
inline quad __fmodq(quad a, quad p) { return fmodq(a, p); }
inline quad __powq(quad x, quad y) { return powq(x, y); }
inline quad __nextafterq(quad x, quad y) { return nextafterq(x, y); }
inline quad __remainderq(quad x, quad y) { return remainderq(x, y); }
inline int64_t __llrintq(quad x) { return llrintq(x); }
inline quad __jnq(int32_t n, quad x) { return jnq(n, x); }
inline quad __ynq(int32_t n, quad x) { return ynq(n, x); }
inline quad __ldexpq(quad x, int32_t n) { return ldexpq(x, n); }
inline quad __scalbnq(quad x, int32_t n) { return scalbnq(x, n); }
inline quad __frexpq(quad x, int32_t *e) { return frexpq(x, e); }
// Every 4-byte exponent is exact in binary128, so the power keeps it whole.
inline quad __powiq(quad x, int32_t n) { return powq(x, static_cast<quad>(n)); }
// Exact: one rounding of x*y + z; the maximum and minimum number of two.
inline quad __fmaq(quad x, quad y, quad z) { return fmaq(x, y, z); }
inline quad __fmaxq(quad x, quad y) { return fmaxq(x, y); }
inline quad __fminq(quad x, quad y) { return fminq(x, y); }

#define KST_MLIB_CQ1(name) \
    inline cquad __c##name##q(cquad z) { return c##name##q(z); }
KST_MLIB_CQ1(cos) KST_MLIB_CQ1(cosh) KST_MLIB_CQ1(exp) KST_MLIB_CQ1(log) KST_MLIB_CQ1(sin)
KST_MLIB_CQ1(sinh) KST_MLIB_CQ1(sqrt) KST_MLIB_CQ1(tan) KST_MLIB_CQ1(tanh)
#undef KST_MLIB_CQ1
inline cquad __cpowq(cquad z, cquad w) { return cpowq(z, w); }
inline quad __cabsq(cquad z) { return cabsq(z); }

// ---- REAL(16) operands by address ----------------------------------------------
inline quad load(const void *p) {
    quad v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store(void *p, quad v) { __builtin_memcpy(p, &v, sizeof v); }
inline cquad load_c(const void *p) {
    cquad v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store_c(void *p, cquad v) { __builtin_memcpy(p, &v, sizeof v); }

inline void __addq(void *r, const void *a, const void *b) { store(r, load(a) + load(b)); }
inline void __subq(void *r, const void *a, const void *b) { store(r, load(a) - load(b)); }
inline void __mulq(void *r, const void *a, const void *b) { store(r, load(a) * load(b)); }
inline void __divq(void *r, const void *a, const void *b) { store(r, load(a) / load(b)); }
// The sign bit flipped, NaNs included.
inline void __negq(void *r, const void *a) {
    unsigned char b[16];
    __builtin_memcpy(b, a, 16);
    b[15] ^= 0x80;
    __builtin_memcpy(r, b, 16);
}
inline int __eqq(const void *a, const void *b) { return load(a) == load(b); }
inline int __neq(const void *a, const void *b) { return load(a) != load(b); }
inline int __ltq(const void *a, const void *b) { return load(a) < load(b); }
inline int __leq(const void *a, const void *b) { return load(a) <= load(b); }
inline int __gtq(const void *a, const void *b) { return load(a) > load(b); }
inline int __geq(const void *a, const void *b) { return load(a) >= load(b); }
// -1 below (and unordered, so that DIM of a NaN is +0 as in the other kinds),
// 0 equal, 1 above.
inline int __compareq(const void *a, const void *b) {
    quad x = load(a), y = load(b);
    return x == y ? 0 : (x > y ? 1 : -1);
}

inline void __dtoq(void *r, double x) { store(r, x); }
inline void __itoq(void *r, int32_t x) { store(r, x); }
inline void __jtoq(void *r, int64_t x) { store(r, x); }
inline void __ltoq(void *r, long double x) { store(r, x); }
inline float __qtof(const void *a) { return static_cast<float>(load(a)); }
inline double __qtod(const void *a) { return static_cast<double>(load(a)); }
inline long double __qtol(const void *a) { return static_cast<long double>(load(a)); }

// Mode 1 truncates toward zero quietly; mode 0 rounds by the current mode and
// raises invalid for a value that does not fit.  A value that does not fit
// (NaNs too) gives the most negative value, the processor's integer indefinite.
template <class I>
inline I quad_to_int(const void *a, int mode) {
    quad v = load(a);
    if (mode == 0) v = rintq(v);
    constexpr quad lo = -static_cast<quad>(static_cast<unsigned __int128>(1) << (8 * sizeof(I) - 1));
    if (v > lo - 1 && v < -lo) return static_cast<I>(v);
    if (mode == 0) feraiseexcept(FE_INVALID);
    return static_cast<I>(static_cast<uint64_t>(1) << (8 * sizeof(I) - 1));
}
inline int32_t __qtoi(const void *a, int mode) { return quad_to_int<int32_t>(a, mode); }
inline int64_t __qtoj(const void *a, int mode) { return quad_to_int<int64_t>(a, mode); }
inline uint64_t __qtok(const void *a, int mode) {
    quad v = load(a);
    if (mode == 0) v = rintq(v);
    if (v > -1 && v < 18446744073709551616.0Q) return static_cast<uint64_t>(v);
    if (mode == 0) feraiseexcept(FE_INVALID);
    return 0;
}

// Reductions by address.
inline void a_addq(void *r, const void *a, const void *b) { __addq(r, a, b); }
inline void a_subq(void *r, const void *a, const void *b) { __subq(r, a, b); }
inline void a_mulq(void *r, const void *a, const void *b) { __mulq(r, a, b); }
inline int a_geq(const void *a, const void *b) { return __geq(a, b); }
inline int a_leq(const void *a, const void *b) { return __leq(a, b); }
inline void a_caddq(void *r, const void *a, const void *b, const void *c, const void *d) {
    quad re = load(a) + load(c), im = load(b) + load(d);
    store(r, re);
    store(static_cast<char *>(r) + 16, im);
}
inline void a_csubq(void *r, const void *a, const void *b, const void *c, const void *d) {
    quad re = load(a) - load(c), im = load(b) - load(d);
    store(r, re);
    store(static_cast<char *>(r) + 16, im);
}
inline void a_cmulq(void *r, const void *a, const void *b, const void *c, const void *d) {
    cquad x, y;
    __real__ x = load(a);
    __imag__ x = load(b);
    __real__ y = load(c);
    __imag__ y = load(d);
    cquad p = x * y;
    store(r, __real__ p);
    store(static_cast<char *>(r) + 16, __imag__ p);
}

inline int __isinff(float x) { return __builtin_isinf(x); }
inline int __isinf(double x) { return __builtin_isinf(x); }

}  // namespace kst::mlib
