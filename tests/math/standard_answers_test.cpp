// One table of the cases where these entries give the Fortran standard's
// answer (or the exactly rounded one) and the conventional answer of such
// entries differs: each row holds both.
#include <gtest/gtest.h>

#include <cmath>

#include "kestrin.h"
#include "math_values.h"

namespace {

using namespace mathtest;

// One case of the table. The loop at the end checks got twice: it must match standard, and it must
// differ from other, so a row whose two answers no longer tell the forms apart fails as well.
// REAL(4) results are widened to double, which is exact.
struct Row {
    const char *what;
    double got;
    double standard;   // NaN: any NaN
    double other;      // what the conventional form gives
};

float F(uint32_t u) { return from_bits<float>(u); }

TEST(StandardAnswers, WhereTheConventionalAnswerDiffers) {
    // A quiet NaN with a payload of its own, so a returned NaN can be recognised as this one.
    const float inf4 = INFINITY, nan4 = F(0x7FC01234u);
    const double inf8 = INFINITY;
    const double nan = NAN;
    // A NaN in the standard column accepts whichever NaN comes back, so the rows about one
    // particular NaN turn their bit test into 1.0 or 0.0. 16777217 is 2^24 + 1: as a float it
    // would become the even 16777216 and lose the minus sign. SET_EXPONENT(1.75, -148) is 0.875 *
    // 2^-148, or 1.75 times the smallest subnormal, which rounds to 2 of them and truncates to 1.
    const Row rows[] = {
        {"SPACING(+inf) REAL(4)", for_spacing4_v(inf4), nan, 0x1p105},
        {"SPACING(-inf) REAL(8)", for_spacing8_v(-inf8), nan, 0x1p971},
        {"RRSPACING(+inf) REAL(4)", for_rrspacing4_v(inf4), nan, 0x1p23},
        {"RRSPACING(-inf) REAL(8)", for_rrspacing8_v(-inf8), nan, 0x1p52},
        {"SET_EXPONENT(+inf, 3) REAL(4)", for_setexp4_v(inf4, 3), nan, 4.0},
        {"SET_EXPONENT(-inf, 0) REAL(8)", for_setexp8_v(-inf8, 0), nan, -0.5},
        {"FRACTION(+inf) REAL(4)", for_fraction4_v(inf4), nan, INFINITY},
        {"FRACTION(-inf) REAL(8)", for_fraction8_v(-inf8), nan, -INFINITY},
        {"SPACING(NaN) is that NaN", for_spacing4_v(nan4) != for_spacing4_v(nan4) &&
                                             to_bits<uint32_t>(for_spacing4_v(nan4)) == 0x7FC01234u
                                         ? 1.0 : 0.0, 1.0, 0.0},
        {"RRSPACING(NaN) is that NaN", to_bits<uint32_t>(for_rrspacing4_v(nan4)) == 0x7FC01234u ? 1.0 : 0.0,
         1.0, 0.0},
        {"SET_EXPONENT(NaN, 1) is that NaN",
         to_bits<uint32_t>(for_setexp4_v(nan4, 1)) == 0x7FC01234u ? 1.0 : 0.0, 1.0, 0.0},
        {"SIGN(2.0, -0.0) REAL(4)", [] { float a = 2, b = -0.0f; return double(for_r_sign_a(&a, &b)); }(), -2.0, 2.0},
        {"SIGN(2.0, -0.0) REAL(8)", [] { double a = 2, b = -0.0; return for_d_sign_a(&a, &b); }(), -2.0, 2.0},
        {"AINT(-0.5) by value REAL(4)", for_r_int_v(-0.5f), -0.0, 0.0},
        {"AINT(-0.5) by address REAL(8)", [] { double a = -0.5; return for_d_int_a(&a); }(), -0.0, 0.0},
        {"ANINT(-0.0) REAL(4)", for_r_nint_v(-0.0f), -0.0, 0.0},
        {"ANINT(-0.0) REAL(8)", for_d_nint_v(-0.0), -0.0, 0.0},
        {"ANINT(0.49999999999999994) REAL(8)", for_d_nint_v(0.49999999999999994), 0.0, 1.0},
        {"ATAN2D(-0.0, 1.0) REAL(8)", for_d_atan2d_v(-0.0, 1.0), -0.0, 0.0},
        {"(-1.0)**16777217 REAL(4)", for_r_ipow_v(-1.0f, 16777217), -1.0, 1.0},
        {"SET_EXPONENT(1.75, -148) REAL(4), rounded", for_setexp4_v(1.75f, -148), 0x1p-148, 0x1p-149},
    };
    for (const auto &r : rows) {
        if (std::isnan(r.standard)) {
            EXPECT_TRUE(std::isnan(r.got)) << r.what << ": " << r.got;
        } else {
            // Comparing bits tells -0.0 from 0.0, the whole difference in several rows.
            EXPECT_EQ(to_bits<uint64_t>(r.got), to_bits<uint64_t>(r.standard)) << r.what << ": " << r.got;
        }
        EXPECT_FALSE(to_bits<uint64_t>(r.got) == to_bits<uint64_t>(r.other)) << r.what;
    }
}

}  // namespace
