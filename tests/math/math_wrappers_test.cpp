// The math entries with their own arithmetic (ABS, DIM, SIGN, AINT, ANINT,
// integer powers, ATAN2D, DPROD, QPROD, complex parts and CONJG) and the
// base-10 complex functions.
#include <gtest/gtest.h>
#include "platform/quadmath_fns.h"

#include <cerrno>
#include <cmath>

#include "kestrin.h"
#include "math_values.h"

namespace {

using namespace mathtest;

float F(uint32_t u) { return from_bits<float>(u); }
// Results are compared as integers, so the sign of a zero and the payload of a NaN count.
uint32_t B(float x) { return to_bits<uint32_t>(x); }
uint64_t B(double x) { return to_bits<uint64_t>(x); }

struct Case4 {
    const char *what;
    float got;
    float want;
};
struct Case8 {
    const char *what;
    double got;
    double want;
};

// x is a copy with an address of its own, which lets the tables pass literals to entries that take
// pointers. T is deduced from both arguments, so the literal must have the entry's type: -0.0f for
// REAL(4), -0.0 for REAL(8).
template <class T> T call1(T (*f)(const T *), T x) { return f(&x); }
template <class T> T call2(T (*f)(const T *, const T *), T x, T y) { return f(&x, &y); }

TEST(MathWrappers, OwnArithmeticOfREAL4AndREAL8) {
    // The sign bit of this NaN is clear, yet SIGN(2,NaN) is expected to be -2. Copying the sign
    // bit would give +2 and fail.
    const float nan4 = F(0x7FC00000);
    // The calls run while the table is built. Several rows rule out rounding by adding 0.5 and
    // truncating: 0.49999997 + 0.5 rounds to 1 in REAL(4), and 8388609 + 0.5 rounds to 8388610.
    // The power with exponent 2**25+1 takes its expected value from REAL(8), because REAL(4)
    // cannot hold that exponent.
    const Case4 cases4[] = {
        {"ABS(-0.0)", call1(for_r_abs_a, -0.0f), 0.0f},
        {"ABS(-NaN) keeps the payload", call1(for_r_fabs_a, F(0xFFC00123)), F(0x7FC00123)},
        {"SQRT(2)", call1(for_r_sqrt_a, 2.0f), std::sqrt(2.0f)},
        {"DIM(1,1)", call2(for_r_dim_a, 1.0f, 1.0f), 0.0f},
        {"DIM(NaN,1)", call2(for_r_dim_a, nan4, 1.0f), 0.0f},
        {"DIM(3,1)", call2(for_r_dim_a, 3.0f, 1.0f), 2.0f},
        {"SIGN(2,NaN)", call2(for_r_sign_a, 2.0f, nan4), -2.0f},
        {"SIGN(-3,1)", call2(for_r_sign_a, -3.0f, 1.0f), 3.0f},
        {"AINT(-1.5)", call1(for_r_int_a, -1.5f), -1.0f},
        {"AINT(2.75)", for_r_int_v(2.75f), 2.0f},
        {"AINT(-inf)", for_r_int_v(-INFINITY), -INFINITY},
        {"AINT(NaN)", for_r_int_v(F(0x7FC00042)), F(0x7FC00042)},
        {"AINT(2^23+1)", for_r_int_v(8388609.0f), 8388609.0f},
        {"ANINT(2.5)", call1(for_r_nint_a, 2.5f), 3.0f},
        {"ANINT(-2.5)", for_r_nint_v(-2.5f), -3.0f},
        {"ANINT(-0.3)", for_r_nint_v(-0.3f), -0.0f},
        {"ANINT(0.49999997)", for_r_nint_v(0.49999997f), 0.0f},
        {"AINT of REAL(8) 2.9", [] { double x = 2.9; return for_r_dint_a(&x); }(), 2.0f},
        {"ANINT of REAL(8) -2.5", [] { double x = -2.5; return for_r_dnint_a(&x); }(), -3.0f},
        {"DSQRT of REAL(8) 2", [] { double x = 2; return for_r_dsqrt_a(&x); }(), float(std::sqrt(2.0))},
        {"ATAN2D(1,0)", call2(for_r_atan2d_a, 1.0f, 0.0f), 90.0f},
        {"ATAN2D(1,1)", for_r_atan2d_v(1.0f, 1.0f), 45.0f},
        {"ATAN2D(0,-1)", for_r_atan2d_v(0.0f, -1.0f), 180.0f},
        {"ATAN2D(-0,-1)", for_r_atan2d_v(-0.0f, -1.0f), -180.0f},
        {"ATAN2D(-0,1)", for_r_atan2d_v(-0.0f, 1.0f), -0.0f},
        {"ATAN2D(-1,-1)", for_r_atan2d_v(-1.0f, -1.0f), -135.0f},
        {"x**10", for_r_ipow_v(2.0f, 10), 1024.0f},
        {"x**-2", [] { float x = 4; int32_t n = -2; return for_r_ipow_a(&x, &n); }(), 0.0625f},
        {"(-1)**(2**24+1)", for_r_ipow_v(-1.0f, 16777217), -1.0f},
        {"(1-2**-24)**(2**25+1)", for_r_ipow_v(1.0f - 0x1p-24f, 33554433),
         float(std::pow(1.0 - 0x1p-24, 33554433.0))},
        {"POW(2,0.5)", for_r_pow_v(2.0f, 0.5f), powf(2.0f, 0.5f)},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all the rows that differ.
    for (const auto &c : cases4) EXPECT_EQ(B(c.got), B(c.want)) << c.what << ": " << c.got;

    const double nan8 = from_bits<double>(0x7FF8000000000000ull);
    // 4097 * 4097 = 16785409 is odd and above 2^24, so it comes out right only if the product is
    // formed in REAL(8). 2^52 - 0.5 is a tie, and ANINT takes it away from zero to 2^52.
    const Case8 cases8[] = {
        {"ABS(-0.0)", call1(for_d_abs_a, -0.0), 0.0},
        {"DIM(1,1)", call2(for_d_dim_a, 1.0, 1.0), 0.0},
        {"DIM(1,NaN)", call2(for_d_dim_a, 1.0, nan8), 0.0},
        {"SIGN(2,NaN)", call2(for_d_sign_a, 2.0, nan8), -2.0},
        {"AINT(-1.5)", call1(for_d_int_a, -1.5), -1.0},
        {"AINT(2^52+1)", for_d_int_v(4503599627370497.0), 4503599627370497.0},
        {"ANINT(2.5)", call1(for_d_nint_a, 2.5), 3.0},
        {"ANINT(-2.5)", for_d_nint_v(-2.5), -3.0},
        {"ANINT(-0.3)", for_d_nint_v(-0.3), -0.0},
        {"ANINT(2^52-0.5)", for_d_nint_v(4503599627370495.5), 4503599627370496.0},
        {"ATAN2D(1,0)", call2(for_d_atan2d_a, 1.0, 0.0), 90.0},
        {"ATAN2D(1,1)", for_d_atan2d_v(1.0, 1.0), 45.0},
        {"ATAN2D(0,-1)", for_d_atan2d_v(0.0, -1.0), 180.0},
        {"ATAN2D(-0,-1)", for_d_atan2d_v(-0.0, -1.0), -180.0},
        {"ATAN2D(-inf,inf)", for_d_atan2d_v(-INFINITY, INFINITY), -45.0},
        {"DPROD(4097,4097)", [] { float x = 4097; return for_d_prod_a(&x, &x); }(), 16785409.0},
        {"x**-3", for_d_ipow_v(2.0, -3), 0.125},
        {"(-1)**(2**31-1)", for_d_ipow_v(-1.0, 2147483647), -1.0},
        {"POW(2,0.5)", for_d_pow_v(2.0, 0.5), std::pow(2.0, 0.5)},
    };
    for (const auto &c : cases8) EXPECT_EQ(B(c.got), B(c.want)) << c.what << ": " << c.got;
}

TEST(MathWrappers, ComplexPartsAndConjugate) {
    kst_complex4 z4, r4;
    __real__ z4 = 3.0f;
    __imag__ z4 = 4.0f;
    EXPECT_EQ(for_r_creal_a(&z4), 3.0f);
    EXPECT_EQ(for_r_creal_v(z4), 3.0f);
    EXPECT_EQ(for_r_cimag_a(&z4), 4.0f);
    EXPECT_EQ(for_r_cabs_a(&z4), 5.0f);
    // With a zero imaginary part, flipping the sign bit gives -0, whereas computing 0 - x would
    // give +0. The bit comparison below tells them apart.
    __imag__ z4 = 0.0f;
    for_c_conjg_a(&r4, &z4);
    EXPECT_EQ(B(__real__ r4), B(3.0f));
    EXPECT_EQ(B(__imag__ r4), B(-0.0f));

    kst_complex8 z8, r8;
    // The real part must pass through with its payload 0x123 intact. The imaginary part is a
    // negative NaN, of which the conjugate clears the sign bit and keeps payload 1.
    __real__ z8 = from_bits<double>(0x7FF8000000000123ull);
    __imag__ z8 = from_bits<double>(0xFFF8000000000001ull);
    for_cd_conjg_a(&r8, &z8);
    EXPECT_EQ(B(__real__ r8), 0x7FF8000000000123ull);
    EXPECT_EQ(B(__imag__ r8), 0x7FF8000000000001ull);
    __real__ z8 = -6.0;
    __imag__ z8 = 8.0;
    EXPECT_EQ(for_d_creal_a(&z8), -6.0);
    EXPECT_EQ(for_d_creal_v(z8), -6.0);
    EXPECT_EQ(for_d_cdimag_a(&z8), 8.0);
    EXPECT_EQ(for_d_cabs_a(&z8), 10.0);
    EXPECT_EQ(for_d_cdabs_a(&z8), 10.0);
}

TEST(MathWrappers, TenRaisedToAComplexAndBase10Logarithm) {
    kst_complex4 z4, r4;
    __real__ z4 = 2.0f;
    // 10^(2 - 0i) has the imaginary part 100 * sin(-0), so the zero must keep its minus sign.
    __imag__ z4 = -0.0f;
    for_c_exp10_a(&r4, &z4);
    EXPECT_EQ(__real__ r4, 100.0f);
    EXPECT_EQ(B(__imag__ r4), B(-0.0f));
    // 10^(i pi / ln 10) = -1
    kst_complex8 z8, r8;
    __real__ z8 = 0.0;
    __imag__ z8 = M_PI / M_LN10;
    r8 = for_cd_exp10_v(z8);
    // A tolerance is needed because pi / ln 10 is rounded to a double, which leaves an imaginary
    // part near 1e-16 rather than zero.
    EXPECT_NEAR(__real__ r8, -1.0, 1e-15);
    EXPECT_NEAR(__imag__ r8, 0.0, 1e-15);
    __real__ z8 = 1.0;
    __imag__ z8 = 0.5;
    for_cd_exp10_a(&r8, &z8);
    // The reference is 10^(1 + 0.5i) = 10 * (cos(0.5 ln 10) + i sin(0.5 ln 10)).
    EXPECT_NEAR(__real__ r8, 10 * std::cos(0.5 * M_LN10), 1e-14);
    EXPECT_NEAR(__imag__ r8, 10 * std::sin(0.5 * M_LN10), 1e-14);
    // z4 still holds 2 - 0i here, and the by-value entry's result replaces it.
    z4 = for_c_exp10_v(z4);
    EXPECT_EQ(__real__ z4, 100.0f);
    // A real part of minus infinity makes the magnitude zero, so the result must be 0 and not a
    // NaN.
    __real__ z8 = -INFINITY;
    __imag__ z8 = 1.0;
    for_cd_exp10_a(&r8, &z8);
    EXPECT_EQ(__real__ r8, 0.0);
    __real__ z8 = 1000.0;
    __imag__ z8 = 0.0;
    for_cd_log10_a(&r8, &z8);
    EXPECT_EQ(__real__ r8, 3.0);

    alignas(16) unsigned char buf[72];
    kst_cquad_t q, got;
    __real__ q = 2;
    __imag__ q = 0;
    std::memcpy(buf + 1, &q, 32);
    // Operand and result lie at odd addresses here, in bytes 1 to 32 and 33 to 64; the later calls
    // pass ordinary variables.
    for_cq_exp10_a(buf + 33, buf + 1);
    std::memcpy(&got, buf + 33, 32);
    EXPECT_TRUE(__real__ got == 100 && __imag__ got == 0);
    __real__ q = 0;
    __imag__ q = M_PIq / M_LN10q;
    for_cq_exp10_a(&got, &q);
    EXPECT_LT(fabsq(__real__ got + 1), 1e-32Q);
    EXPECT_LT(fabsq(__imag__ got), 1e-32Q);
    __real__ q = 100;
    __imag__ q = 0;
    for_cq_log10_a(&got, &q);
    EXPECT_TRUE(__real__ got == 2);
    __float128 x = 3, r;
    for_q_exp10_a(&r, &x);
    EXPECT_TRUE(r == 1000);
}

TEST(MathWrappers, OwnArithmeticOfREAL16) {
    // q yields the raw 128 bits, for the checks where +0 and -0 must be told apart.
    auto q = [](__float128 v) { return to_bits<unsigned __int128>(v); };
    __float128 a = 2, b = -0.0Q, r;
    for_q_sign_a(&r, &a, &b);
    EXPECT_TRUE(q(r) == q(-2.0Q));
    // With a NaN as the second operand, REAL(16) is expected to give +2, where the REAL(4) and
    // REAL(8) tables expect -2. The kinds really differ, so one shared rule would break one of the
    // tests.
    b = nanq("");
    for_q_sign_a(&r, &a, &b);
    EXPECT_TRUE(q(r) == q(2.0Q));
    __float128 one = 1, two = 2;
    for_q_dim_a(&r, &one, &one);
    EXPECT_TRUE(q(r) == 0);
    // r is overwritten first, so that the zero left by the previous DIM cannot pass for a result.
    r = 7;
    for_q_dim_a(&r, &one, &two);
    EXPECT_TRUE(q(r) == 0);
    for_q_dim_a(&r, &two, &one);
    EXPECT_TRUE(r == 1);
    double tenth = 0.1;
    // The product of two 53-bit values needs at most 106 bits and is exact in REAL(16). As the
    // double 0.1 is not exactly one tenth, the result must differ from 0.01Q.
    for_q_prod_a(&r, &tenth, &tenth);
    EXPECT_TRUE(r == static_cast<__float128>(tenth) * static_cast<__float128>(tenth));
    EXPECT_TRUE(r != 0.01Q);

    kst_cquad_t z, zr;
    __real__ z = 3;
    __imag__ z = 4;
    // This entry stores a complex result, the modulus with +0 as its imaginary part, while
    // for_q_cqabs_a stores a single REAL(16).
    for_cq_abs_a(&zr, &z);
    EXPECT_TRUE(__real__ zr == 5 && q(__imag__ zr) == 0);
    for_q_cqabs_a(&r, &z);
    EXPECT_TRUE(r == 5);
    for_q_cqreal_a(&r, &z);
    EXPECT_TRUE(r == 3);
    for_q_cqimag_a(&r, &z);
    EXPECT_TRUE(r == 4);
    EXPECT_TRUE(for_q_cqreal_v(&z) == 3 && for_q_cqimag_v(&z) == 4);
    __real__ z = 1;
    __imag__ z = 0;
    for_cq_conjg_a(&zr, &z);
    EXPECT_TRUE(__real__ zr == 1 && q(__imag__ zr) == q(-0.0Q));
    kst_complex16 v = {1, 0};
    kst_complex16 vr = for_cq_conjg_v(v);
    EXPECT_TRUE(vr.re == 1 && q(vr.im) == q(-0.0Q));

    __float128 m1 = -1;
    // With base -1 just the parity matters: 2^32 + 1 is odd and gives -1, 2^32 is even and gives
    // 1. An exponent passed through REAL(4) would lose its lowest bit and turn the first result
    // into 1.
    int64_t k = 4294967297;
    for_q_kpow_a(&r, &m1, &k);
    EXPECT_TRUE(r == -1);
    for_q_kpow_av(&r, &m1, 4294967296);
    EXPECT_TRUE(r == 1);
    int32_t n = 3;
    for_q_ipow_a(&r, &two, &n);
    EXPECT_TRUE(r == 8);

    __real__ z = 0;
    __imag__ z = 1;
    kst_cquad_t w;
    __real__ w = 2;
    __imag__ w = 0;
    for_cq_ipow_av(&zr, &z, 2);
    // i**2 is checked against the bits cpowq gives, not against an exact -1, since a general
    // complex power may leave rounding errors. Both integer widths must agree with it.
    kst_cquad_t want = cpowq(z, w);
    EXPECT_TRUE(q(__real__ zr) == q(__real__ want) && q(__imag__ zr) == q(__imag__ want));
    for_cq_kpow_av(&zr, &z, 2);
    EXPECT_TRUE(q(__real__ zr) == q(__real__ want) && q(__imag__ zr) == q(__imag__ want));
}

// Out of a function's domain: a NaN or an infinity, errno untouched, no message.
TEST(MathWrappers, DomainErrorsGiveSpecialValuesAndLeaveErrno) {
    // errno is cleared once and read at the end, so a failure there can come from any call in
    // between.
    errno = 0;
    float m1 = -1, two = 2, zero = 0;
    double dm1 = -1, d2 = 2, d0 = 0;
    EXPECT_TRUE(std::isnan(for_r_log_a(&m1)));
    EXPECT_TRUE(std::isnan(for_r_sqrt_a(&m1)));
    EXPECT_TRUE(std::isnan(for_r_acosd_a(&two)));
    EXPECT_TRUE(std::isnan(for_d_asind_a(&d2)));
    EXPECT_TRUE(std::isnan(for_d_acos_a(&d2)));
    // Zero is a pole of the logarithm, not a point outside its domain, so an infinity is expected;
    // the same holds for the cotangent of +0.
    EXPECT_EQ(for_d_log10_a(&d0), -INFINITY);
    EXPECT_EQ(for_r_cotan_a(&zero), INFINITY);
    EXPECT_TRUE(std::isnan(for_d_mod_a(&d2, &d0)));
    EXPECT_TRUE(std::isnan(for_d_pow_v(dm1, 0.5)));
    // e^1e30 is far beyond the largest float, so this covers overflow rather than a domain error.
    float big = 1e30f;
    EXPECT_EQ(for_r_exp_a(&big), INFINITY);
    __float128 qm1 = -1, qr;
    for_q_log_a(&qr, &qm1);
    EXPECT_TRUE(isnanq(qr));
    for_q_sqrt_a(&qr, &qm1);
    EXPECT_TRUE(isnanq(qr));
    __float128 q2 = 2;
    for_q_acosd_a(&qr, &q2);
    EXPECT_TRUE(isnanq(qr));
    EXPECT_EQ(errno, 0);
}

}  // namespace
