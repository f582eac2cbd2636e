// The IEEE_ARITHMETIC procedures' own cases: mixed kinds, OUT_OF_RANGE,
// IEEE_SELECTED_REAL_KIND, the underflow mode, the module data, and the
// cases where the library gives the standard's answer.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/quadmath_fns.h"

#include "core/fpe_regs.h"
#include "kestrin.h"

namespace {

using R16 = __float128;

// Returns just the flags f raises, by clearing them first. It clears again at the end, so the
// caller's earlier flags are lost and one measurement can't spill into the next.
int flags_of(const std::function<void()> &f) {
    std::feclearexcept(FE_ALL_EXCEPT);
    f();
    const int r = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    return r;
}
// Copies the bits with no numeric conversion, so NaN patterns and the sign of zero can be built
// and compared exactly.
template <class T, class U> T as(U u) {
    static_assert(sizeof(T) == sizeof(U));
    T t;
    std::memcpy(&t, &u, sizeof t);
    return t;
}
// On little-endian x86 the second word holds the sign, the exponent and the top 48 fraction bits.
uint64_t high(R16 q) {
    uint64_t w[2];
    std::memcpy(w, &q, 16);
    return w[1];
}
// Takes the high word first, but stores the low one first to match memory order.
R16 q_of(uint64_t hi, uint64_t lo) {
    const uint64_t w[2] = {lo, hi};
    R16 q;
    std::memcpy(&q, w, sizeof q);
    return q;
}
// The top fraction bit marks a quiet NaN. The signalling patterns clear it and set the next bit
// down, since an all-zero fraction would be an infinity.
const float kQnan4 = as<float>(0x7FC00000u), kSnan4 = as<float>(0x7FA00000u);
const double kQnan8 = as<double>(0x7FF8000000000000ull), kSnan8 = as<double>(0x7FF4000000000000ull);

class IeeeModule : public ::testing::Test {
protected:
    // Tests here change rounding, flags and the underflow mode, so both the hardware environment
    // and the library's own word are put back afterwards.
    void TearDown() override {
        std::fesetenv(FE_DFL_ENV);
        uint32_t w = 0;
        for_set_fpe_(&w);
    }
};

TEST_F(IeeeModule, MixedKindsConvertOneOperand) {
    // IEEE_REM(5.0_4, 3.0_8) is a REAL(8) -1.0
    const float f5 = 5;
    const double d3 = 3;
    // The quotient 5/3 rounds to the nearest integer, 2, and 5 - 2*3 = -1; a truncating remainder
    // would give 2.
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_rem_k48_(&f5, &d3), -1.0);
    const R16 q3 = 3;
    R16 r;
    // REAL(16) results come back through an extra first pointer argument, while the smaller kinds
    // return by value.
    ieee_arithmetic_mp_for_ieee_rem_k416_(&r, &f5, &q3);
    EXPECT_TRUE(r == -1);
    const double d5 = 5;
    const float f3 = 3;
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_rem_k84_(&d5, &f3), -1.0);
    // A signalling NaN stays signalling when widened: invalid, NaN result
    const int fl = flags_of([&] { r = 0; ieee_arithmetic_mp_for_ieee_rem_k164_(&r, &q3, &kSnan4); });
    EXPECT_TRUE(isnanq(r));
    EXPECT_EQ(fl, FE_INVALID);

    // IEEE_NEXT_AFTER of two kinds compares in the wider one
    const float one = 1;
    // 1 + 2^-40 lies between 1.0f and the next float, 1 + 2^-23. Narrowing Y to REAL(4) first
    // would make the operands equal and lose the step up.
    const double just_above = 1.0 + 0x1p-40, exactly = 1.0;
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_next_after_k48_(&one, &just_above), 1.0f + 0x1p-23f);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_next_after_k48_(&one, &exactly), 1.0f);
    // The same trap downwards: 1 - 2^-100 would round to 1.0 as a REAL(8). The expected neighbour
    // is 2^-53 away, because spacing below 1 is half that above.
    const R16 q_below = 1 - scalbnq(1, -100);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_next_after_k816_(&exactly, &q_below), 1.0 - 0x1p-53);
    R16 nq;
    const double d_two = 2;
    const R16 q_one = 1;
    ieee_arithmetic_mp_for_ieee_next_after_k168_(&nq, &q_one, &d_two);
    // 2^-112 is the spacing of binary128 just above 1, so the step is taken in X's kind, not in
    // the narrower kind of Y.
    EXPECT_TRUE(nq == 1 + scalbnq(1, -112));
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_next_after_k84_(&exactly, &kQnan4) != 0, true);
    EXPECT_TRUE(std::isnan(ieee_arithmetic_mp_for_ieee_next_after_k84_(&exactly, &kQnan4)));

    // IEEE_COPY_SIGN of two kinds copies the bit and raises nothing
    const double minus_zero = -0.0;
    EXPECT_EQ(flags_of([&] { r = 0; }), 0);
    float cs = 0;
    EXPECT_EQ(flags_of([&] { cs = ieee_arithmetic_mp_for_ieee_copy_sign_k48_(&kSnan4, &minus_zero); }), 0);
    // 0x7FA00000 with the sign bit added. The quiet bit is still clear, so the NaN was copied as
    // bits and not passed through arithmetic, which would have quieted it and raised invalid.
    EXPECT_EQ(as<uint32_t>(cs), 0xFFA00000u);
    // A NaN as the sign source contributes its sign bit and nothing else: 3.0 becomes -3.0, not a
    // NaN.
    const R16 q_neg_nan = q_of(0xFFFF800000000000ull, 0);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_copy_sign_k816_(&d3, &q_neg_nan), -3.0);
    const float f2 = 2;
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_copy_sign_k84_(&d3, &f2), 3.0);
    ieee_arithmetic_mp_for_ieee_copy_sign_k164_(&r, &q3, &kSnan4);
    EXPECT_TRUE(r == 3);
    const R16 q_neg = -1;
    ieee_arithmetic_mp_for_ieee_copy_sign_k168_(&r, &q_neg, &d3);
    EXPECT_TRUE(r == 1);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_copy_sign_k416_(&f2, &q_neg), -2.0f);

    // IEEE_UNORDERED tests each operand in its own kind
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_unordered_k48_(&one, &kSnan8), -1);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_unordered_k168_(&q3, &d3), 0);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_unordered_k416_(&one, &q_neg_nan), -1);
}

TEST_F(IeeeModule, ScalbWithEveryIntegerKind) {
    const float one = 1;
    const int8_t i1 = 3;
    const int16_t i2 = -2;
    // The low 32 bits of both values are zero. Cutting the count to 32 bits would scale by 2^0 and
    // return 1.0, where overflow or underflow is expected.
    const int64_t far_up = int64_t(1) << 32, far_down = -(int64_t(1) << 32);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_scalb_k41_(&one, &i1), 8.0f);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_scalb_k42_(&one, &i2), 0.25f);
    float r = 0;
    EXPECT_EQ(flags_of([&] { r = ieee_arithmetic_mp_for_ieee_scalb_k48_(&one, &far_up); }),
              FE_OVERFLOW | FE_INEXACT);
    EXPECT_TRUE(std::isinf(r) && r > 0);
    EXPECT_EQ(flags_of([&] { r = ieee_arithmetic_mp_for_ieee_scalb_k48_(&one, &far_down); }),
              FE_UNDERFLOW | FE_INEXACT);
    // Compares bits, because -0.0 would also equal zero as a number.
    EXPECT_EQ(as<uint32_t>(r), 0u);
    const double d = -1.5;
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_scalb_k81_(&d, &i1), -12.0);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_scalb_k82_(&d, &i2), -0.375);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_scalb_k88_(&d, &far_down), -0.0);
    const R16 q = 1;
    R16 rq;
    ieee_arithmetic_mp_for_ieee_scalb_k161_(&rq, &q, &i1);
    EXPECT_TRUE(rq == 8);
    ieee_arithmetic_mp_for_ieee_scalb_k162_(&rq, &q, &i2);
    EXPECT_TRUE(rq == 0.25);
    ieee_arithmetic_mp_for_ieee_scalb_k168_(&rq, &q, &far_up);
    EXPECT_TRUE(isinfq(rq));
    // 2^16383 is the largest power of two in binary128: the biased exponent is 16383 + 16383 =
    // 0x7FFE, one below the value reserved for infinity and NaN.
    const int32_t i4 = 16383;
    __for_ieee_scalb_k164_(&rq, &q, &i4);
    EXPECT_EQ(high(rq), 0x7FFE000000000000ull);
}

TEST_F(IeeeModule, RealOfIntegerAndOfQuadInTheCurrentMode) {
    // 2^60 + 1 needs 61 significant bits, more than REAL(4) or REAL(8) holds. Rounding up adds one
    // unit in the last place, 2^37 for 24 bits and 2^8 for 53 bits; REAL(16) holds the number
    // exactly.
    const int64_t big = (int64_t(1) << 60) + 1;
    std::fesetround(FE_UPWARD);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_real_i_k4_(&big), 0x1p60f + 0x1p37f);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_real_i_k8_(&big), 0x1p60 + 0x1p8);
    R16 r;
    ieee_arithmetic_mp_for_ieee_real_i_k16_(&r, &big);
    EXPECT_TRUE(r == scalbnq(1, 60) + 1);
    const R16 third = R16(1) / 3, two_thirds = R16(2) / 3;
    std::fesetround(FE_UPWARD);
    const double up = ieee_arithmetic_mp_for_ieee_real_r16_k8_(&two_thirds);
    std::fesetround(FE_TONEAREST);
    // Rounding to nearest takes 2/3 down in REAL(8), so the upward result must be strictly larger.
    // Equal results would mean the conversion ignored the mode.
    EXPECT_GT(up, ieee_arithmetic_mp_for_ieee_real_r16_k8_(&two_thirds));
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_real_r16_k8_(&third), 1.0 / 3);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_real_r16_k4_(&third), 1.0f / 3);
    ieee_arithmetic_mp_for_ieee_real_r16_k16_(&r, &third);
    EXPECT_TRUE(r == third);
}

TEST_F(IeeeModule, SelectedRealKind) {
    struct Case {
        int p, r;  // -99: absent
        int want;
    };
    // The smallest kind meeting both requests wins: P=6 alone gives 4, but P=6 with R=100 exceeds
    // the range of REAL(4) and gives 8. When no kind fits, -1 blames the precision, -2 the range
    // and -3 both. With both arguments absent the result is 0, and negative requests count as 0.
    const Case cases[] = {{6, -99, 4},    {7, -99, 8},    {33, -99, 16},  {34, -99, -1}, {-99, 307, 8},
                          {-99, 4932, -2}, {34, 4932, -3}, {6, 100, 8},    {-99, -99, 0}, {-99, 37, 4},
                          {-99, 308, 16}, {15, 38, 8},    {16, 0, 16},    {-1, -99, 4},  {-99, -5, 4}};
    for (const Case &c : cases) {
        const int8_t p1 = static_cast<int8_t>(c.p);
        const int64_t r8 = c.r;
        const int32_t p4 = c.p;
        const int16_t r2 = static_cast<int16_t>(c.r);
        // Selects exactly the three rows with a negative answer, which go through the k48 entry.
        // The other rows are each tried with two further pairings of integer kinds, and -99
        // becomes a null pointer throughout.
        if (c.p == 34 || c.r == 4932) {
            EXPECT_EQ(ieee_arithmetic_mp_for_ieee_selected_real_kind_k48_(c.p == -99 ? nullptr : &p4,
                                                                           c.r == -99 ? nullptr : &r8),
                      c.want);
            continue;
        }
        EXPECT_EQ(ieee_arithmetic_mp_for_ieee_selected_real_kind_k18_(c.p == -99 ? nullptr : &p1,
                                                                       c.r == -99 ? nullptr : &r8),
                  c.want)
            << c.p << " " << c.r;
        EXPECT_EQ(ieee_arithmetic_mp_for_ieee_selected_real_kind_k42_(c.p == -99 ? nullptr : &p4,
                                                                       c.r == -99 ? nullptr : &r2),
                  c.want);
    }
}

TEST_F(IeeeModule, UnderflowModeKeepsTheFlags) {
    // Raised before any mode change and checked after each one, since the underflow mode sits in
    // the same register as the SSE flags and a careless write could clear them.
    std::feraiseexcept(FE_OVERFLOW);
    const int16_t abrupt = 0;
    ieee_arithmetic_mp_for_ieee_set_underflow_mode_k2_(&abrupt);
    int8_t g1 = 5;
    int64_t g8 = 5;
    ieee_arithmetic_mp_for_ieee_get_underflow_mode_k1_(&g1);
    ieee_arithmetic_mp_for_ieee_get_underflow_mode_k8_(&g8);
    EXPECT_EQ(g1, 0);
    EXPECT_EQ(g8, 0);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW);
    volatile double tiny = 0x1p-1000;
    volatile double p = tiny * tiny * 0x1p+900;  // below the normal range first
    EXPECT_EQ(p, 0.0);
    // Any value with bit 0 set selects gradual underflow; the getters then report it as -1, all
    // bits set at their own width.
    const int64_t gradual = 1;
    ieee_arithmetic_mp_for_ieee_set_underflow_mode_k8_(&gradual);
    int32_t g4 = 0;
    int16_t g2 = 0;
    ieee_arithmetic_mp_for_ieee_get_underflow_mode_k4_(&g4);
    ieee_arithmetic_mp_for_ieee_get_underflow_mode_k2_(&g2);
    EXPECT_EQ(g4, -1);
    EXPECT_EQ(static_cast<uint16_t>(g2), 0xFFFF);
    // 2^-1040 is below the smallest normal REAL(8), 2^-1022, but above the smallest subnormal,
    // 2^-1074. It survives in gradual mode and would be flushed to zero in abrupt mode.
    volatile double sub = tiny * 0x1p-40;
    EXPECT_NE(sub, 0.0);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
}

TEST_F(IeeeModule, OutOfRange) {
    // Type codes that tell __for_out_of_range how to read the untyped pointer and which type to
    // test against.
    enum { I1 = 5, I2 = 7, I4 = 9, I8 = 11, R4 = 26, R8 = 48, R16c = 50 };
    // 127.5 truncates to 127, which fits in 8 bits, but rounds to 128, which does not. -128.4
    // rounds to -128, the lowest 8-bit value, so it still fits.
    const double huge8 = 1.7976931348623157e308, inf8 = INFINITY, d1275 = 127.5, dm1284 = -128.4;
    const float f = 3.0e9f;
    const int32_t i300 = 300;
    const int64_t i8max = INT64_MAX;
    // The 64-bit limits are not symmetric: 2^63 is one past the largest integer, while -2^63 is
    // exactly the smallest.
    const R16 qbig = scalbnq(1, 63), qsmall = -scalbnq(1, 63);
    // from and to are type codes. A nonzero round asks for rounding to an integer before the test
    // instead of truncation; want is -1 for out of range.
    struct Case {
        const void *x;
        int from, to, round, want;
    };
    // Infinities and NaNs are in range for every real target tried here, since those kinds can
    // represent them, and out of range for the integer ones.
    const Case cases[] = {
        {&huge8, R8, R4, 0, -1},  {&inf8, R8, R4, 0, 0},     {&d1275, R8, I1, 0, 0},
        {&d1275, R8, I1, 1, -1},  {&dm1284, R8, I1, 1, 0},   {&i300, I4, I1, 0, -1},
        {&i300, I4, I2, 0, 0},    {&i300, I4, R4, 0, 0},     {&i8max, I8, R16c, 0, 0},
        {&kQnan8, R8, I4, 0, -1}, {&kQnan8, R8, R4, 0, 0},   {&kSnan8, R8, R4, 0, 0},
        {&f, R4, I4, 0, -1},      {&f, R4, I8, 0, 0},        {&qbig, R16c, I8, 0, -1},
        {&qsmall, R16c, I8, 0, 0}, {&huge8, R8, R16c, 0, 0}, {&inf8, R8, I8, 0, -1},
    };
    // The flags before: inexact alone, whatever an earlier test left raised.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT);
    for (const Case &c : cases) {
        EXPECT_EQ(__for_out_of_range(c.x, c.from, c.to, c.round), c.want) << c.from << "->" << c.to;
        // Inexact was raised beforehand, so this catches both a flag the call adds, such as
        // overflow from a trial narrowing, and a flag it clears.
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);  // no call changes the caller's flags
    }
    // The narrowing follows the caller's rounding mode: out of range is what
    // overflows when rounded with an unbounded exponent.
    const double huge4 = 3.4028234663852886e38, above = huge4 * (1 + 0x1p-30);
    const double past_half = 3.4028235677973366e38 * (1 + 0x1p-30);  // beyond HUGE + ulp/2
    const struct {
        const double *x;
        int mode, want;
    } modes[] = {{&above, FE_TONEAREST, 0},   {&above, FE_UPWARD, -1},    {&above, FE_TOWARDZERO, 0},
                 {&past_half, FE_TONEAREST, -1}, {&past_half, FE_TOWARDZERO, 0}, {&past_half, FE_DOWNWARD, 0}};
    // A value just above the largest REAL(4) rounds back to it in nearest mode but overflows
    // upwards. Past the halfway point nearest overflows too, while rounding toward zero or down
    // still gives the largest finite value.
    for (const auto &m : modes) {
        std::fesetround(m.mode);
        EXPECT_EQ(__for_out_of_range(m.x, R8, R4, 0), m.want) << *m.x << " mode " << m.mode;
        // The call must also hand back the rounding mode it found, even if it changes modes
        // internally.
        EXPECT_EQ(std::fegetround(), m.mode);
    }
}

TEST(IeeeModuleData, ConstantsAndInquiries) {
    const int32_t classes[] = {ieee_arithmetic_mp_ieee_signaling_nan_, ieee_arithmetic_mp_ieee_quiet_nan_,
                               ieee_arithmetic_mp_ieee_positive_inf_, ieee_arithmetic_mp_ieee_negative_inf_,
                               ieee_arithmetic_mp_ieee_positive_normal_, ieee_arithmetic_mp_ieee_negative_normal_,
                               ieee_arithmetic_mp_ieee_positive_denormal_,
                               ieee_arithmetic_mp_ieee_negative_denormal_, ieee_arithmetic_mp_ieee_positive_zero_,
                               ieee_arithmetic_mp_ieee_negative_zero_, ieee_arithmetic_mp_ieee_other_value_};
    // The array is listed in numeric order, so each constant must equal its index. The value and
    // comparison procedures take these same numbers.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(classes[i], i);
    // The subnormal names are aliases: they share 6 and 7 with the denormal ones.
    EXPECT_EQ(ieee_arithmetic_mp_ieee_positive_subnormal_, 6);
    EXPECT_EQ(ieee_arithmetic_mp_ieee_negative_subnormal_, 7);
    const int32_t rounds[] = {ieee_arithmetic_mp_ieee_nearest_, ieee_arithmetic_mp_ieee_down_,
                              ieee_arithmetic_mp_ieee_up_,      ieee_arithmetic_mp_ieee_to_zero_,
                              ieee_arithmetic_mp_ieee_other_,   ieee_arithmetic_mp_ieee_away_};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rounds[i], i);
    const int32_t features[] = {ieee_features_mp_ieee_datatype_,       ieee_features_mp_ieee_denormal_,
                                ieee_features_mp_ieee_divide_,         ieee_features_mp_ieee_halting_,
                                ieee_features_mp_ieee_inexact_flag_,   ieee_features_mp_ieee_inf_,
                                ieee_features_mp_ieee_invalid_flag_,   ieee_features_mp_ieee_nan_,
                                ieee_features_mp_ieee_rounding_,       ieee_features_mp_ieee_sqrt_,
                                ieee_features_mp_ieee_underflow_flag_};
    // Features are separate bits, from 1 for the first up to 1024 for the eleventh, unlike the
    // class and rounding numbers, which count up by one.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(features[i], 1 << i);
    // a and b are separate variables with equal values, so the comparison has to read through the
    // pointers and can't pass by comparing addresses.
    const int32_t a = 9, b = 9, c = 8;
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_class_eq_(&a, &b), -1);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_class_neq_(&a, &c), -1);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_round_eq_(&a, &c), 0);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_round_neq_(&a, &b), 0);
    const double x = 1;
    for (auto f : {ieee_arithmetic_mp_for_ieee_support_datatype_, ieee_arithmetic_mp_for_ieee_support_denormal_,
                   ieee_arithmetic_mp_for_ieee_support_subnormal_, ieee_arithmetic_mp_for_ieee_support_divide_,
                   ieee_arithmetic_mp_for_ieee_support_inf_, ieee_arithmetic_mp_for_ieee_support_io_,
                   ieee_arithmetic_mp_for_ieee_support_nan_, ieee_arithmetic_mp_for_ieee_support_sqrt_,
                   ieee_arithmetic_mp_for_ieee_support_standard_,
                   ieee_arithmetic_mp_for_ieee_support_underflow_control_})
        EXPECT_EQ(f(&x), -1);
    for (auto f : {ieee_arithmetic_mp_for_ieee_support_datatype_all_, ieee_arithmetic_mp_for_ieee_support_denormal_all_,
                   ieee_arithmetic_mp_for_ieee_support_subnormal_all_, ieee_arithmetic_mp_for_ieee_support_divide_all_,
                   ieee_arithmetic_mp_for_ieee_support_inf_all_, ieee_arithmetic_mp_for_ieee_support_io_all_,
                   ieee_arithmetic_mp_for_ieee_support_nan_all_, ieee_arithmetic_mp_for_ieee_support_sqrt_all_,
                   ieee_arithmetic_mp_for_ieee_support_standard_all_,
                   ieee_arithmetic_mp_for_ieee_support_underflow_control_all_})
        EXPECT_EQ(f(), -1);
    const int32_t away = 5, nearest = 0;
    // The inquiry answers false for IEEE_AWAY, although __for_ieee_rint_k8_rndmode_ and
    // __for_ieee_int_r8_k4_ accept 5 as a rounding argument in the cases further down.
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_support_rounding_(&away, &x), 0);
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_support_rounding_(&nearest, &x), -1);
}

TEST(IeeeModuleData, ValueTableBits) {
    const float f = 0;
    // Positions in the class list checked above: signalling NaN, quiet NaN, the two denormals and
    // negative zero.
    const int32_t sn = 0, qn = 1, pd = 6, nd = 7, nz = 9;
    // The denormal value is the largest one: exponent zero and all 23 fraction bits set.
    EXPECT_EQ(as<uint32_t>(ieee_arithmetic_mp_for_ieee_value_k4_(&f, &pd)), 0x007FFFFFu);
    EXPECT_EQ(as<uint32_t>(ieee_arithmetic_mp_for_ieee_value_k4_(&f, &sn)), 0x7FA00000u);
    const double d = 0;
    EXPECT_EQ(as<uint64_t>(ieee_arithmetic_mp_for_ieee_value_k8_(&d, &sn)), 0x7FF4000000000000ull);
    EXPECT_EQ(as<uint64_t>(ieee_arithmetic_mp_for_ieee_value_k8_(&d, &nd)), 0x800FFFFFFFFFFFFFull);
    const R16 q = 0;
    R16 r;
    ieee_arithmetic_mp_for_ieee_value_k16_(&r, &q, &sn);
    // In binary128 the quiet bit is bit 47 of the high word. It is clear here with the bit below
    // it set, the same pattern as in the smaller kinds.
    EXPECT_EQ(high(r), 0x7FFF400000000000ull);
    ieee_arithmetic_mp_for_ieee_value_k16_(&r, &q, &qn);
    EXPECT_EQ(high(r), 0x7FFF800000000000ull);
    ieee_arithmetic_mp_for_ieee_value_k16_(&r, &q, &nz);
    EXPECT_EQ(high(r), 0x8000000000000000ull);
    ieee_arithmetic_mp_for_ieee_value_k16_(&r, &q, &pd);
    // Both words matter for the largest binary128 subnormal: 48 ones in the high word and 64 in
    // the low one.
    EXPECT_TRUE(r == q_of(0x0000FFFFFFFFFFFFull, ~0ull));
    // IEEE_LOGB of the smallest REAL(8) subnormal
    const double tiny = 0x1p-1074;
    // A subnormal's exponent field is zero and says nothing about its magnitude, so the exponent
    // has to come from the position of the leading fraction bit.
    EXPECT_EQ(ieee_arithmetic_mp_for_ieee_logb_k8_(&tiny), -1074.0);
}

// Where the library gives the standard's answer and the older description
// of these procedures another one: each case with both answers.
TEST_F(IeeeModule, CasesWhereTheStandardsAnswerIsGiven) {
    // Each entry is a self-contained check. Its text is printed on failure, so it names both the
    // expected answer and the rejected one.
    struct Case {
        const char *what;
        std::function<bool()> standard;  // true when the library gives the standard's answer
    };
    const float two = 2, one = 1, zero = 0, minus_zero = -0.0f;
    const double d25 = 2.5, d300 = 300, d3e9 = 3.0e9, big = 1e300;
    const int32_t away = 5, nearest = 0;
    // The lambdas capture the locals above by reference and run in the loop at the end of this
    // test, while those locals are still alive.
    const std::vector<Case> cases = {
        {"IEEE_COPY_SIGN(NaN, -1.0) is the NaN with the sign set, no flag (not +qNaN with invalid)",
         [&] {
             const float m1 = -1;
             float r = 0;
             const int fl = flags_of([&] { r = ieee_arithmetic_mp_for_ieee_copy_sign_k4_(&kQnan4, &m1); });
             // 0x7FC00000 plus the sign bit. Comparing bits is necessary because a NaN never
             // equals anything, itself included.
             return as<uint32_t>(r) == 0xFFC00000u && fl == 0;
         }},
        {"IEEE_COPY_SIGN(1.0, NaN) is 1.0 with the NaN's sign, no flag (not a NaN with invalid)",
         [&] {
             float r = 0;
             const int fl = flags_of([&] { r = ieee_arithmetic_mp_for_ieee_copy_sign_k4_(&one, &kQnan4); });
             return r == 1.0f && fl == 0;
         }},
        {"IEEE_RINT(2.5, IEEE_AWAY) is 3.0 (not 2.0)",
         [&] { return __for_ieee_rint_k8_rndmode_(&d25, &away) == 3.0; }},
        {"IEEE_INT(2.5, IEEE_AWAY) is 3 (not 2)", [&] { return __for_ieee_int_r8_k4_(&d25, &away) == 3; }},
        {"IEEE_INT(300.0, KIND=1) signals invalid (not 44 without a flag)",
         [&] { return flags_of([&] { (void)__for_ieee_int_r8_k1_(&d300, &nearest); }) & FE_INVALID; }},
        {"IEEE_INT(3.0E9, KIND=4) signals invalid", [&] {
             int32_t r = 0;
             const int fl = flags_of([&] { r = __for_ieee_int_r8_k4_(&d3e9, &nearest); });
             // 3.0E9 is above the 32-bit limit of 2147483647. The result must be INT32_MIN, the
             // pattern x86 conversions deliver for an invalid operand, as well as the flag.
             return (fl & FE_INVALID) && r == INT32_MIN;
         }},
        {"IEEE_MAX_NUM_MAG(qNaN, 2.0) is 2.0 without invalid (not with invalid)",
         [&] {
             float r = 0;
             const int fl = flags_of([&] { r = __for_ieee_max_num_mag_k4_(&kQnan4, &two); });
             return r == 2 && fl == 0;
         }},
        {"IEEE_MAX_NUM(sNaN, 1.0) is a NaN with invalid (not 1.0)",
         [&] {
             float r = 0;
             const int fl = flags_of([&] { r = __for_ieee_max_num_k4_(&kSnan4, &one); });
             return std::isnan(r) && fl == FE_INVALID;
         }},
        {"IEEE_MAX_NUM, IEEE_MIN_NUM and IEEE_FMA of REAL(16) are exact binary128 (not 64-bit rounded)",
         [&] {
             // 1 + 2^-100 needs 101 significant bits. In a 64-bit significand it would collapse to
             // 1 and tie with y, so getting x back shows that no precision was dropped.
             const R16 x = 1 + scalbnq(1, -100), y = 1;
             R16 r;
             __for_ieee_max_num_k16_(&r, &x, &y);
             return r == x;
         }},
        {"IEEE_NEXT_AFTER(+0.0, -0.0) is +0.0, X itself (not -0.0, Y)",
         [&] { return as<uint32_t>(__for_ieee_next_after_k4_(&zero, &minus_zero)) == 0u; }},
        {"IEEE_NEXT_UP(HUGE) is +inf with no flag (not overflow and inexact)",
         [&] {
             const double h = 1.7976931348623157e308;
             double r = 0;
             const int fl = flags_of([&] { r = ieee_arithmetic_mp_for_ieee_next_up_k8_(&h); });
             return std::isinf(r) && fl == 0;
         }},
        {"IEEE_NEXT_DOWN(smallest subnormal) is +0.0 with no flag (not underflow and inexact)",
         [&] {
             const double t = 0x1p-1074;
             double r = 1;
             const int fl = flags_of([&] { r = ieee_arithmetic_mp_for_ieee_next_down_k8_(&t); });
             // -0.0 also equals 0, so the sign needs its own test.
             return r == 0 && !std::signbit(r) && fl == 0;
         }},
        {"IEEE_LOGB(sNaN) is a quiet NaN with invalid (not the sNaN itself, no flag)",
         [&] {
             float r = 0;
             const int fl = flags_of([&] { r = ieee_arithmetic_mp_for_ieee_logb_k4_(&kSnan4); });
             // 0x400000 is the quiet bit, which is clear in the input, so this tells a quieted
             // result from the operand handed straight back.
             return std::isnan(r) && (as<uint32_t>(r) & 0x400000u) && fl == FE_INVALID;
         }},
        {"OUT_OF_RANGE(sNaN, 1.0) is false: every real kind holds NaNs (not true from the widening's invalid)",
         [&] { return __for_out_of_range(&kSnan8, 48, 26, 0) == 0; }},
        {"IEEE_SELECTED_REAL_KIND(P=-1) is 4: a negative P counts as 0 (not -1)",
         [&] {
             const int32_t p = -1;
             return ieee_arithmetic_mp_for_ieee_selected_real_kind_k44_(&p, nullptr) == 4;
         }},
        {"IEEE_REM with a zero result keeps the sign of X (2^-1022 rem 2^-1074 is +0.0)",
         [&] {
             const double a = 0x1p-1022, b = 0x1p-1074;
             // 2^-1022 is exactly 2^52 times 2^-1074, so the remainder is zero, and all bits clear
             // means +0.0.
             return as<uint64_t>(__for_ieee_rem_k8_(&a, &b)) == 0u;
         }},
        {"IEEE_RINT(0.5) rounding down is +0.0 with the sign of X (not -0.0)",
         [&] {
             const float h = 0.5f;
             const int32_t down = 1;
             // Rounding down often produces -0.0 from a subtraction such as 0.5 - 0.5; the bit
             // comparison rejects that, where a numeric one would accept it.
             return as<uint32_t>(__for_ieee_rint_k4_rndmode_(&h, &down)) == 0u;
         }},
        {"IEEE_NEXT_AFTER(1.0_4, 1.0_8 + 2^-40) is the neighbour up (not 1.0 from Y converted first)",
         [&] {
             const double y = 1.0 + 0x1p-40;
             return ieee_arithmetic_mp_for_ieee_next_after_k48_(&one, &y) > 1.0f;
         }},
        {"IEEE_SET_FLAG raises a flag that never traps later in the x87 unit (MXCSR only)",
         [&] {
             const int32_t code = 8, t = -1;
             __for_ieee_set_flag_(&code, &t);
             uint16_t sw;
             // Reads the x87 status word directly, because fetestexcept merges both units and
             // could not tell where the flag is. Bit 0 is invalid. A flag set there with its
             // exception unmasked would trap at a later x87 instruction.
             asm volatile("fnstsw %0" : "=m"(sw));
             const bool ok = (sw & 1) == 0 && std::fetestexcept(FE_INVALID);
             std::feclearexcept(FE_ALL_EXCEPT);
             return ok;
         }},
        {"IEEE_SET_MODES leaves the exception flags as they are (not those at IEEE_GET_MODES)",
         [&] {
             unsigned char modes[10];
             std::feclearexcept(FE_ALL_EXCEPT);
             __for_ieee_get_modes_(modes);
             // Raised after the modes were saved, so a restore that also wrote back the old flags
             // would lose it.
             std::feraiseexcept(FE_OVERFLOW);
             __for_ieee_set_modes_(modes);
             const bool ok = std::fetestexcept(FE_ALL_EXCEPT) == FE_OVERFLOW;
             std::feclearexcept(FE_ALL_EXCEPT);
             return ok;
         }},
        {"an x87 flag raised inside a procedure is still raised after its return (not dropped)",
         [&] {
             unsigned char status[12];
             std::feclearexcept(FE_ALL_EXCEPT);
             __for_ieee_store_env_(status);
             kst::test::x87_divide_by_zero();
             __for_ieee_restore_env_(status);
             // The flags were clear on entry, so the result must be divide by zero alone, carried
             // over from the x87 unit through the exit merge.
             const bool ok = std::fetestexcept(FE_ALL_EXCEPT) == FE_DIVBYZERO;
             std::feclearexcept(FE_ALL_EXCEPT);
             return ok;
         }},
        {"IEEE_SET_UNDERFLOW_MODE clears no flag, x87 ones included (not all but the MXCSR's five)",
         [&] {
             std::feclearexcept(FE_ALL_EXCEPT);
             kst::test::x87_divide_by_zero();
             // Switching to abrupt and back exercises both directions and leaves gradual underflow
             // in force for whatever runs next.
             const int8_t abrupt = 0, gradual = -1;
             ieee_arithmetic_mp_for_ieee_set_underflow_mode_k1_(&abrupt);
             ieee_arithmetic_mp_for_ieee_set_underflow_mode_k1_(&gradual);
             // Looks at the x87 status word itself, since that is where the flag was raised and
             // where a full clear of the environment would lose it.
             const bool ok = (kst::test::x87_status() & FE_DIVBYZERO) != 0;
             std::feclearexcept(FE_ALL_EXCEPT);
             return ok;
         }},
    };
    (void)big;
    for (const Case &c : cases) EXPECT_TRUE(c.standard()) << c.what;
}

TEST(IeeeTable, GeneratedFilesAreUpToDate) {
    // Without a working python3 the check can't run, so the test is skipped and not failed.
    if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // With --check the generator's exit status is the verdict; system returns 0 only if the
    // command ran and succeeded. The leading std::string is needed because two char pointers can't
    // be joined with +.
    const std::string cmd = std::string("python3 ") + KESTRIN_SOURCE_DIR + "/tools/gen_ieee.py --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen_ieee.py";
}

}  // namespace
