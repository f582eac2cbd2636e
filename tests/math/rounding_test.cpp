// AINT, ANINT, NINT, INT, CEILING and FLOOR: the listed edge cases, every
// rounding mode, and agreement with the C library's round, lround and floor
// on boundary and random inputs.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "kestrin.h"
#include "math_values.h"
#include "platform/quadmath_fns.h"

namespace {

using namespace mathtest;

// Results are compared as bit patterns because == takes -0.0 and 0.0 as equal, and the sign of a
// zero is part of what these tests check.
uint32_t B(float x) { return to_bits<uint32_t>(x); }
uint64_t B(double x) { return to_bits<uint64_t>(x); }
unsigned __int128 B(__float128 x) { return to_bits<unsigned __int128>(x); }

// Sets a rounding mode for the length of a scope. The destructor puts the old one back even when a
// failed ASSERT returns from the middle of a test, so the mode does not leak into the next one.
struct RoundingMode {
    explicit RoundingMode(int mode) : saved(fegetround()) { fesetround(mode); }
    ~RoundingMode() { fesetround(saved); }
    int saved;
};
constexpr int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

TEST(Rounding, WholeNumbersInEveryRoundingMode) {
    struct Case {
        double a, aint, anint;
    };
    // AINT drops the fraction and ANINT rounds halves away from zero, so 2.5 gives 3 where
    // round-half-to-even would give 2. Results between -1 and 0 keep the sign: -0.3 gives -0.0
    // both ways.
    const Case cases[] = {
        {-2.7, -2.0, -3.0}, {-0.5, -0.0, -1.0}, {2.5, 2.0, 3.0},  {-2.5, -2.0, -3.0},
        {-0.3, -0.0, -0.0}, {0.3, 0.0, 0.0},    {-0.0, -0.0, -0.0}, {1.5, 1.0, 2.0},
        {INFINITY, INFINITY, INFINITY}, {-1e300, -1e300, -1e300},
    };
    for (int mode : kModes) {
        RoundingMode m(mode);
        for (const auto &c : cases) {
            // The narrowing follows the current mode: -1e300 becomes minus infinity or the lowest
            // finite float. The expected values are narrowed in the same mode, so they change with
            // it and still match.
            float a4 = static_cast<float>(c.a);
            EXPECT_EQ(B(r_int(&a4)), B(float(c.aint))) << c.a << " mode " << mode;
            EXPECT_EQ(B(r_int_val(a4)), B(float(c.aint))) << c.a;
            EXPECT_EQ(B(r_nint(&a4)), B(float(c.anint))) << c.a << " mode " << mode;
            EXPECT_EQ(B(f_lanint_val(a4)), B(float(c.anint))) << c.a;
            EXPECT_EQ(B(d_int(&c.a)), B(c.aint)) << c.a;
            EXPECT_EQ(B(d_int_val(c.a)), B(c.aint)) << c.a;
            EXPECT_EQ(B(d_nint(&c.a)), B(c.anint)) << c.a << " mode " << mode;
            EXPECT_EQ(B(f_ldnint_val(c.a)), B(c.anint)) << c.a;
            __float128 q = c.a, r;
            a_intq(&r, &q);
            EXPECT_TRUE(B(r) == B(__float128(c.aint))) << c.a;
            f_lqint(&r, &q);
            EXPECT_TRUE(B(r) == B(__float128(c.aint))) << c.a;
            a_nintq(&r, &q);
            EXPECT_TRUE(B(r) == B(__float128(c.anint))) << c.a;
            f_lqnint(&r, &q);
            EXPECT_TRUE(B(r) == B(__float128(c.anint))) << c.a;
        }
        // The largest float below one half. Adding 0.5 and truncating would fail here: to nearest,
        // the sum is a tie that rounds to 1.0, so the result would be 1. The double below it has
        // the same property.
        float just_below = 0.49999997f;
        EXPECT_EQ(B(r_nint(&just_below)), B(0.0f)) << "mode " << mode;
        double below8 = 0.49999999999999994;
        EXPECT_EQ(B(d_nint(&below8)), B(0.0)) << "mode " << mode;
    }
}

TEST(Rounding, AnintIsTheCLibrarysRoundInEveryMode) {
    // The inputs are built before the mode loop, so each mode is given the same values.
    const auto fs = float_inputs(20000);
    const auto ds = double_inputs(20000);
    const auto qs = quad_inputs(2000);
    for (int mode : kModes) {
        RoundingMode m(mode);
        for (float x : fs) {
            // NaNs are left out because B would compare their payload bits as well.
            if (std::isnan(x)) continue;
            ASSERT_EQ(B(f_lanint_val(x)), B(std::round(x))) << x << " mode " << mode;
            ASSERT_EQ(B(r_int_val(x)), B(std::trunc(x))) << x;
        }
        for (double x : ds) {
            if (std::isnan(x)) continue;
            ASSERT_EQ(B(f_ldnint_val(x)), B(std::round(x))) << x << " mode " << mode;
            ASSERT_EQ(B(for_d_nint_v(x)), B(std::round(x))) << x;
            ASSERT_EQ(B(d_int_val(x)), B(std::trunc(x))) << x;
        }
        for (__float128 x : qs) {
            __float128 r;
            a_nintq(&r, &x);
            ASSERT_TRUE(B(r) == B(roundq(x)));
        }
    }
}

// The 64-bit kind must equal llround, and the narrower kinds keep its low bits with no range
// check. 3.0e9 is 0xB2D05E00, which gives -1294967296 in 32 bits and 0x5E00 = 24064 in 16.
TEST(Rounding, NintIsLroundsLowBits) {
    auto fs = float_inputs(20000);
    auto ds = double_inputs(20000);
    for (float x : {2.5f, -2.5f, 3.0e9f, -3.0e9f, 9.3e18f, 9.3e18f, 1e30f, -1e30f, 0x1p63f, -0x1p63f})
        fs.push_back(x);
    for (double x : {2.5, -2.5, 3.0e9, 0x1p63, -0x1p63, 0x1p63 - 1024, 1e300, -1e300}) ds.push_back(x);
    for (float x : fs) {
        // Some inputs lie beyond 64 bits. There the expected value is whatever llround returns on
        // this platform, and the narrow kinds are again held to its low bits.
        int64_t want = llroundf(x);
        ASSERT_EQ(k_nint(&x), want) << x;
        ASSERT_EQ(i_nint(&x), static_cast<int32_t>(want)) << x;
        ASSERT_EQ(h_nint(&x), static_cast<int16_t>(want)) << x;
        ASSERT_EQ(b_nint(&x), static_cast<int8_t>(want)) << x;
    }
    for (double x : ds) {
        int64_t want = llround(x);
        ASSERT_EQ(k_dnnt(&x), want) << x;
        ASSERT_EQ(i_dnnt(&x), static_cast<int32_t>(want)) << x;
        ASSERT_EQ(h_dnnt(&x), static_cast<int16_t>(want)) << x;
        ASSERT_EQ(b_dnnt(&x), static_cast<int8_t>(want)) << x;
    }
    float f = 2.5f;
    EXPECT_EQ(i_nint(&f), 3);
    f = -2.5f;
    EXPECT_EQ(i_nint(&f), -3);
    f = 3.0e9f;
    EXPECT_EQ(i_nint(&f), -1294967296);
}

TEST(Rounding, Real16ToIntegers) {
    struct Case {
        __float128 a;
        int64_t nint, trunc;
    };
    // The last row, 2^62 + 0.5, needs more digits than a double has, so going through a double
    // would lose the half and the round-up.
    const Case cases[] = {{2.5Q, 3, 2},       {-2.5Q, -3, -2},         {-2.7Q, -3, -2},
                          {70000.5Q, 70001, 70000}, {-0.4Q, 0, 0},     {4611686018427387904.5Q, 4611686018427387905, 4611686018427387904}};
    // The alignment together with the offset of 1 puts the argument at an address that is
    // certainly misaligned, so an entry that loaded it with an aligned instruction would fault.
    alignas(16) unsigned char buf[17];
    for (const auto &c : cases) {
        std::memcpy(buf + 1, &c.a, 16);
        const void *a = buf + 1;
        EXPECT_EQ(k_iqnint(a), c.nint);
        EXPECT_EQ(for_k_qint_a(a), c.trunc);
        // The narrower entries are compared only where the result fits 32 bits, which leaves out
        // the 2^62 row. Within that range the 16-bit kinds keep the low bits: 70001 gives 70001 -
        // 65536 = 4465.
        if (c.nint >= INT32_MIN && c.nint <= INT32_MAX) {
            EXPECT_EQ(i_iqnint(a), c.nint);
            EXPECT_EQ(h_iqnint(a), static_cast<int16_t>(c.nint));
            EXPECT_EQ(for_i_qint_a(a), c.trunc);
            EXPECT_EQ(for_h_qint_a(a), static_cast<int16_t>(c.trunc));
            int32_t stored = 0;
            f_qnint(&stored, a);
            EXPECT_EQ(stored, c.nint);
        }
    }
    // Out of the kind's range, and NaN: the most negative value.
    for (__float128 big : {3e9Q, -3e9Q, 1e30Q, nanq("")}) {
        // Unlike i_nint, which turns 3.0e9 into its low 32 bits, the REAL(16) form gives INT32_MIN
        // for it.
        EXPECT_EQ(i_iqnint(&big), INT32_MIN);
        EXPECT_EQ(for_i_qint_a(&big), INT32_MIN);
    }
    __float128 huge = 1e30Q;
    EXPECT_EQ(k_iqnint(&huge), INT64_MIN);
}

TEST(Rounding, CeilingAndFloorEdgeCases) {
    EXPECT_EQ(for_ceil4_v(2.000001f), 3);
    EXPECT_EQ(for_floor4_v(-2.000001f), -3);
    EXPECT_EQ(for_ceil4_v(-0.5f), 0);
    EXPECT_EQ(for_floor4_v(-0.0f), 0);
    // A result that does not fit the kind gives the kind's most negative value, whichever side it
    // is out on.
    EXPECT_EQ(for_ceil4_v(3.0e9f), INT32_MIN);
    EXPECT_EQ(for_floor4_v(-3.0e9f), INT32_MIN);
    EXPECT_EQ(for_floor4_v(-2147483648.0f), INT32_MIN);
    // This is -2^31 - 256, the next float below the limit, so it is really out of range; the line
    // above is in range and gives the same number by plain conversion.
    EXPECT_EQ(for_floor4_v(-2147483904.0f), INT32_MIN);
    EXPECT_EQ(for_ceil4_v(2147483648.0f), INT32_MIN);
    EXPECT_EQ(for_floor4_v(2147483648.0f), INT32_MIN);
    EXPECT_EQ(for_floorh4_v(32767.5f), 32767);
    // The range rule applies to the rounded value, not to the argument: 32767.5 fits as a floor of
    // 32767 but not as a ceiling of 32768.
    EXPECT_EQ(for_ceilh4_v(32767.5f), -32768);
    EXPECT_EQ(for_ceilh8_v(-32768.5), -32768);
    EXPECT_EQ(for_floorh8_v(-32768.5), -32768);
    EXPECT_EQ(for_ceil4_v(NAN), INT32_MIN);
    // A NaN gives 0 for the 16-bit kinds, but the most negative value for the 32-bit and 64-bit
    // ones.
    EXPECT_EQ(for_ceilh4_v(NAN), 0);
    EXPECT_EQ(for_floorh8_v(NAN), 0);
    EXPECT_EQ(for_floork8_v(NAN), INT64_MIN);
    EXPECT_EQ(for_ceilk8_v(0x1p63), INT64_MIN);
    EXPECT_EQ(for_floork8_v(-0x1p63), INT64_MIN);
    // The largest double below 2^63, so the last one that still converts.
    EXPECT_EQ(for_ceilk8_v(0x1p63 - 1024), 9223372036854774784);
    EXPECT_EQ(for_ceil8_v(2147483646.5), 2147483647);
    EXPECT_EQ(for_ceil8_v(2147483647.5), INT32_MIN);
    EXPECT_EQ(for_floor8_v(-2147483648.5), INT32_MIN);
    EXPECT_EQ(for_floor8_v(-2147483647.5), -2147483648);
    EXPECT_EQ(for_ceilk4_v(-0x1p63f), INT64_MIN);
    EXPECT_EQ(for_floork4_v(1e10f), 10000000000);
}

// Against floor and ceil with the range rule, every result kind.
template <class I, class T> I by_rule(T v, bool nan) {
    // The limit is 2^(bits - 1), one past the largest value, for instance 32768 for 16 bits. A
    // long double holds it exactly, while the largest 64-bit integer itself would round up in a
    // double.
    long double lim = std::ldexp(1.0L, 8 * sizeof(I) - 1);
    // NaN has to be settled first: it fails both comparisons below and would reach the cast, which
    // C++ leaves undefined for it and for values out of range. v is expected to be floored or
    // ceiled already.
    if (nan) return sizeof(I) < 4 ? 0 : std::numeric_limits<I>::min();
    if (v < -lim || v >= lim) return std::numeric_limits<I>::min();
    return static_cast<I>(v);
}

TEST(Rounding, CeilingAndFloorAgreeWithTheCLibrary) {
    auto fs = float_inputs(30000);
    auto ds = double_inputs(30000);
    // Adds evenly spaced halves and quarters. The floats run from -35000 to 35000 and so cross
    // both ends of the 16-bit range.
    for (int k = -70000; k <= 70000; k += 7) fs.push_back(k * 0.5f), ds.push_back(k * 0.25);
    for (float x : fs) {
        bool nan = std::isnan(x);
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        ASSERT_EQ(for_floorh4_v(x), (by_rule<int16_t, float>(std::floor(x), nan))) << x;
        ASSERT_EQ(for_floor4_v(x), (by_rule<int32_t, float>(std::floor(x), nan))) << x;
        ASSERT_EQ(for_floork4_v(x), (by_rule<int64_t, float>(std::floor(x), nan))) << x;
        ASSERT_EQ(for_ceilh4_v(x), (by_rule<int16_t, float>(std::ceil(x), nan))) << x;
        ASSERT_EQ(for_ceil4_v(x), (by_rule<int32_t, float>(std::ceil(x), nan))) << x;
        ASSERT_EQ(for_ceilk4_v(x), (by_rule<int64_t, float>(std::ceil(x), nan))) << x;
    }
    for (double x : ds) {
        bool nan = std::isnan(x);
        ASSERT_EQ(for_floorh8_v(x), (by_rule<int16_t, double>(std::floor(x), nan))) << x;
        ASSERT_EQ(for_floor8_v(x), (by_rule<int32_t, double>(std::floor(x), nan))) << x;
        ASSERT_EQ(for_floork8_v(x), (by_rule<int64_t, double>(std::floor(x), nan))) << x;
        ASSERT_EQ(for_ceilh8_v(x), (by_rule<int16_t, double>(std::ceil(x), nan))) << x;
        ASSERT_EQ(for_ceil8_v(x), (by_rule<int32_t, double>(std::ceil(x), nan))) << x;
        ASSERT_EQ(for_ceilk8_v(x), (by_rule<int64_t, double>(std::ceil(x), nan))) << x;
    }
}

// ANINT, CEILING and FLOOR raise inexact for an argument with a fraction,
// nothing else, whatever the result kind; CEILING and FLOOR raise invalid for
// a NaN.  A NaN given to ANINT, or an argument out of the 64-bit range given
// to CEILING and FLOOR, may raise invalid (as the compiler orders the range
// test and the conversion, or picks the kind of comparison), nothing else.
constexpr int kNoneOrInvalid = -1;
template <class T> int anint_flags(T x) {
    if (std::isnan(x)) return kNoneOrInvalid;
    // From 2^(digits - 1) upward, 2^23 for float and 2^52 for double, the values have no fraction
    // left, so nothing can be inexact.
    return std::fabs(x) < std::ldexp(T(1), std::numeric_limits<T>::digits - 1) && x != std::trunc(x)
               ? FE_INEXACT
               : 0;
}
template <class T> int floor_flags(T x) {
    if (std::isnan(x)) return FE_INVALID;
    // The limit is the 64-bit range for each result kind: for_floor8_v(3.0e9 + 0.5) does not fit
    // 32 bits, yet it must raise inexact and not invalid.
    if (!(x >= -0x1p63 && x < 0x1p63)) return kNoneOrInvalid;
    return x != std::trunc(x) ? FE_INEXACT : 0;
}
::testing::AssertionResult raised_as(int raised, int want) {
    if (raised == want || (want == kNoneOrInvalid && (raised == 0 || raised == FE_INVALID)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised " << raised << ", expected " << want;
}
template <class F> int raised_by(F call) {
    // Clearing first discards what the caller's own arithmetic raised, such as the narrowing to
    // float. Clearing again at the end keeps the call's flags out of the next measurement.
    std::feclearexcept(FE_ALL_EXCEPT);
    call();
    int raised = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    return raised;
}

TEST(Rounding, FlagsRaised) {
    // Halves, values on both sides of 2^52 where fractions end, values past the 32-bit and 64-bit
    // limits, and subnormals, which must raise inexact alone.
    const double xs[] = {2.5, -2.5, -0.3, 0.49999999999999994, 3.0, -0.0, 0x1p52 - 0.5, 0x1p52,
                         0x1p52 + 1, 3.0e9, 3.0e9 + 0.5, -2147483648.5, 0x1p63, -0x1p63, 1e300,
                         -INFINITY, NAN, -NAN, 4.9e-324, -1e-310};
    for (int mode : kModes) {
        RoundingMode m(mode);
        for (double x : xs) {
            // What f becomes depends on the mode: 4.9e-324 narrows to the smallest subnormal float
            // under FE_UPWARD and to 0 in the other modes. The flags expected of the float entries
            // are therefore worked out from f and not from x.
            const float f = static_cast<float>(x);
            EXPECT_TRUE(raised_as(raised_by([&] { d_nint(&x); }), anint_flags(x))) << x << " mode " << mode;
            EXPECT_TRUE(raised_as(raised_by([&] { f_ldnint_val(x); }), anint_flags(x))) << x;
            EXPECT_TRUE(raised_as(raised_by([&] { r_nint(&f); }), anint_flags(f))) << f << " mode " << mode;
            EXPECT_TRUE(raised_as(raised_by([&] { f_lanint_val(f); }), anint_flags(f))) << f;
            EXPECT_TRUE(raised_as(raised_by([&] { for_floor8_v(x); }), floor_flags(x))) << x << " mode " << mode;
            EXPECT_TRUE(raised_as(raised_by([&] { for_floorh8_v(x); }), floor_flags(x))) << x;
            EXPECT_TRUE(raised_as(raised_by([&] { for_floork8_v(x); }), floor_flags(x))) << x;
            EXPECT_TRUE(raised_as(raised_by([&] { for_ceil8_v(x); }), floor_flags(x))) << x;
            EXPECT_TRUE(raised_as(raised_by([&] { for_ceilk8_v(x); }), floor_flags(x))) << x;
            EXPECT_TRUE(raised_as(raised_by([&] { for_floor4_v(f); }), floor_flags(f))) << f;
            EXPECT_TRUE(raised_as(raised_by([&] { for_floork4_v(f); }), floor_flags(f))) << f;
            EXPECT_TRUE(raised_as(raised_by([&] { for_ceilh4_v(f); }), floor_flags(f))) << f;
            EXPECT_TRUE(raised_as(raised_by([&] { for_ceil4_v(f); }), floor_flags(f))) << f;
        }
    }
}

}  // namespace
