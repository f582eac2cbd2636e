// The libquadmath functions the library uses.  Its own header sits in GCC's
// private include folder, which other compilers do not search, so they are
// declared here.
#pragma once
#include <stdint.h>

typedef __float128 kst_quad_t;
typedef __float128 _Complex kst_cquad_t;

extern "C" {
#define KST_QM_1(name) kst_quad_t name##q(kst_quad_t);
KST_QM_1(fabs) KST_QM_1(acos) KST_QM_1(acosh) KST_QM_1(asin) KST_QM_1(asinh) KST_QM_1(atan)
KST_QM_1(atanh) KST_QM_1(j0) KST_QM_1(j1) KST_QM_1(y0) KST_QM_1(y1) KST_QM_1(cbrt) KST_QM_1(ceil)
KST_QM_1(cos) KST_QM_1(cosh) KST_QM_1(erf) KST_QM_1(erfc) KST_QM_1(exp) KST_QM_1(exp2)
KST_QM_1(floor) KST_QM_1(log) KST_QM_1(log2) KST_QM_1(log10) KST_QM_1(sin) KST_QM_1(sinh)
KST_QM_1(sqrt) KST_QM_1(tan) KST_QM_1(tanh) KST_QM_1(rint) KST_QM_1(round) KST_QM_1(trunc)
KST_QM_1(tgamma)
#undef KST_QM_1
kst_quad_t atan2q(kst_quad_t, kst_quad_t);
kst_quad_t fmodq(kst_quad_t, kst_quad_t);
kst_quad_t powq(kst_quad_t, kst_quad_t);
kst_quad_t nextafterq(kst_quad_t, kst_quad_t);
kst_quad_t remainderq(kst_quad_t, kst_quad_t);
kst_quad_t fmaxq(kst_quad_t, kst_quad_t);
kst_quad_t fminq(kst_quad_t, kst_quad_t);
kst_quad_t fmaq(kst_quad_t, kst_quad_t, kst_quad_t);
long long llrintq(kst_quad_t);
kst_quad_t jnq(int, kst_quad_t);
kst_quad_t ynq(int, kst_quad_t);
kst_quad_t ldexpq(kst_quad_t, int);
kst_quad_t scalbnq(kst_quad_t, int);
kst_quad_t frexpq(kst_quad_t, int *);
kst_quad_t nanq(const char *);
int finiteq(kst_quad_t);
int isinfq(kst_quad_t);
int isnanq(kst_quad_t);
int signbitq(kst_quad_t);
#define KST_QM_C(name) kst_cquad_t c##name##q(kst_cquad_t);
KST_QM_C(cos) KST_QM_C(cosh) KST_QM_C(exp) KST_QM_C(log) KST_QM_C(log10) KST_QM_C(sin)
KST_QM_C(sinh) KST_QM_C(sqrt) KST_QM_C(tan) KST_QM_C(tanh)
#undef KST_QM_C
kst_cquad_t cpowq(kst_cquad_t, kst_cquad_t);
kst_quad_t cabsq(kst_cquad_t);
}

#ifndef HUGE_VALQ
#define HUGE_VALQ (__builtin_inf())
#define FLT128_MAX 1.18973149535723176508575932662800702e4932Q
#define FLT128_MIN 3.36210314311209350626267781732175260e-4932Q
#define FLT128_DENORM_MIN 6.475175119438025110924438958227646552e-4966Q
#define M_PIq 3.141592653589793238462643383279502884Q
#define M_LN10q 2.302585092994045684017991454684364208Q
#endif
