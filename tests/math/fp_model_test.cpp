// FP_CLASS, ISNAN and the floating-model entries: the listed edge cases of
// each kind, and REAL(8) and REAL(16) on boundary and random patterns
// against the standard's definitions (REAL(4) is covered whole by the long
// test).
#include <gtest/gtest.h>

#include "fp_model_reference.h"
#include "kestrin.h"
#include "math_values.h"

namespace {

using namespace mathtest;

// Bit patterns are used instead of literals because the signalling NaNs and the exact subnormals
// needed below have no plain spelling in source.
float F(uint32_t u) { return from_bits<float>(u); }
double D(uint64_t u) { return from_bits<double>(u); }
uint32_t B(float x) { return to_bits<uint32_t>(x); }
uint64_t B(double x) { return to_bits<uint64_t>(x); }
unsigned __int128 B(__float128 x) { return to_bits<unsigned __int128>(x); }

TEST(FloatingModel, Classification) {
    struct Case {
        uint32_t bits;
        int32_t cls;
    };
    // The quiet bit is the top fraction bit: 0x7FC00000 has it set and is class 1, while
    // 0x7FA00000 has it clear with a lower bit set and is class 0. The sign of a NaN does not
    // matter, but in the other classes it picks the even or odd code of a pair.
    for (auto c : {Case{0x80000000u, 9}, {0x7FC00000u, 1}, {0x7FA00000u, 0}, {0xFFC00000u, 1},
                   {0xFF800001u, 0}, {0x00000000u, 8}, {0x00000001u, 6}, {0x80400000u, 7},
                   {0x3F800000u, 4}, {0xBF800000u, 5}, {0x7F800000u, 2}, {0xFF800000u, 3}}) {
        float x = F(c.bits);
        EXPECT_EQ(for_fp_class_s_(&x), c.cls) << std::hex << c.bits;
        // Codes 0 and 1 are the two NaN classes, so cls <= 1 is the NaN test. A true logical is -1
        // here, not 1.
        EXPECT_EQ(for_is_nan_s_(&x), c.cls <= 1 ? -1 : 0) << std::hex << c.bits;
    }
    double d = D(1);
    EXPECT_EQ(for_fp_class_t_(&d), 6);
    d = -0.0;
    EXPECT_EQ(for_fp_class_t_(&d), 9);
    d = D(0x7FF0000000000001ull);
    EXPECT_EQ(for_fp_class_t_(&d), 0);
    EXPECT_EQ(for_is_nan_t_(&d), -1);
    d = INFINITY;
    EXPECT_EQ(for_is_nan_t_(&d), 0);
    // REAL(16): all 112 fraction bits count, the lowest alone makes a NaN.
    alignas(16) unsigned char buf[17];
    // quad_from_words takes the low word first, so the 1 lands in the lowest fraction bit. The
    // value goes to buf + 1 because buf is 16-byte aligned, which makes that address surely
    // misaligned; an entry that used an aligned load could fault there.
    __float128 q = quad_from_words(1, 0x7FFF000000000000ull);
    std::memcpy(buf + 1, &q, 16);
    EXPECT_EQ(for_is_nan_x_(buf + 1), -1);
    EXPECT_EQ(for_fp_class_x_(buf + 1), 0);
    q = quad_from_words(0, 0xFFFF800000000000ull);
    std::memcpy(buf + 1, &q, 16);
    EXPECT_EQ(for_fp_class_x_(buf + 1), 1);
    q = -HUGE_VALQ;
    std::memcpy(buf + 1, &q, 16);
    EXPECT_EQ(for_fp_class_x_(buf + 1), 3);
    EXPECT_EQ(for_is_nan_x_(buf + 1), 0);
    q = -FLT128_DENORM_MIN;
    std::memcpy(buf + 1, &q, 16);
    EXPECT_EQ(for_fp_class_x_(buf + 1), 7);
}

TEST(FloatingModel, EdgeCasesOfREAL4AndREAL8) {
    const float tiny4 = F(1);
    EXPECT_EQ(for_exponent4_v(1.0f), 1);
    EXPECT_EQ(for_exponent4_v(0.0f), 0);
    // 2^-149 is 0.5 * 2^-148, so a subnormal reports the exponent it has once normalized, not that
    // of its stored field.
    EXPECT_EQ(for_exponent4_v(tiny4), -148);
    EXPECT_EQ(for_exponent4_v(-INFINITY), 2147483647);
    EXPECT_EQ(for_exponent8_v(D(0x7FF8000000000000ull)), 2147483647);
    EXPECT_EQ(for_exponent8_v(D(1)), -1073);
    EXPECT_EQ(for_fraction4_v(3.0f), 0.75f);
    EXPECT_EQ(B(for_fraction4_v(-0.0f)), B(-0.0f));
    EXPECT_EQ(for_fraction4_v(F(3)), 0.75f);
    // The direction comes from the sign of the second argument and not from comparing the two:
    // -0.0 means downward, so 1.0 steps to the value just below it.
    EXPECT_EQ(B(for_nearest4_v(1.0f, -0.0f)), 0x3F7FFFFFu);
    EXPECT_EQ(B(for_nearest4_v(0.0f, 1.0f)), 1u);
    EXPECT_EQ(B(for_nearest8_v(-0.0, -2.0)), B(-D(1)));
    // The expected value is the fraction times 2^24: 1.0 is 0.5 * 2^1, giving 2^23, and 3.0 is
    // 0.75 * 2^2, giving 0.75 * 2^24.
    EXPECT_EQ(for_rrspacing4_v(1.0f), 0x1p23f);
    EXPECT_EQ(for_rrspacing4_v(3.0f), 0.75f * 0x1p24f);
    EXPECT_EQ(B(for_rrspacing4_v(-0.0f)), 0u);
    EXPECT_EQ(for_rrspacing4_v(tiny4), 0x1p23f);
    EXPECT_EQ(for_rrspacing8_v(-3.0), 0.75 * 0x1p53);
    EXPECT_EQ(for_setexp4_v(3.0f, 2), 3.0f);
    EXPECT_EQ(for_setexp4_v(1.0f, 129), INFINITY);
    EXPECT_EQ(for_setexp4_v(-1.0f, 2147483647), -INFINITY);
    EXPECT_EQ(B(for_setexp4_v(1.0f, -1000)), 0u);
    EXPECT_EQ(B(for_setexp4_v(-1.0f, -2147483647 - 1)), B(-0.0f));
    EXPECT_EQ(B(for_setexp8_v(1.0, -1100)), 0u);
    EXPECT_EQ(for_setexp4_v(3.0f, -126), 0.75f * 0x1p-126f);
    EXPECT_EQ(for_setexp8_v(3 * D(1), 1), 1.5);
    EXPECT_EQ(B(for_setexp8_v(-0.0, 5)), B(-0.0));
    EXPECT_EQ(for_spacing4_v(1.0f), 0x1p-23f);
    EXPECT_EQ(for_spacing4_v(0.0f), 0x1p-126f);
    // This is 2^-127, a subnormal. Spacing does not fall below the smallest normal number, so zero
    // and subnormals give 2^-126.
    EXPECT_EQ(for_spacing4_v(F(0x00400000u)), 0x1p-126f);
    EXPECT_EQ(for_spacing4_v(-8.0f), 0x1p-20f);
    EXPECT_EQ(for_spacing8_v(0.0), 0x1p-1022);
    EXPECT_EQ(for_scale4_v(1.0f, 128), INFINITY);
    EXPECT_EQ(B(for_scale4_v(1.0f, -149)), 1u);
    EXPECT_EQ(for_scale8_v(1.0, 1023), 0x1p1023);
}

TEST(FloatingModel, EdgeCasesOfREAL16ByValueAndByAddress) {
    const __float128 tiny = FLT128_DENORM_MIN;
    EXPECT_EQ(for_exponent16_v(1), 1);
    EXPECT_EQ(for_exponent16_v(tiny), -16493);
    EXPECT_EQ(for_exponent16_v(HUGE_VALQ), 2147483647);
    alignas(16) unsigned char buf[50];
    // Three 16-byte slots at offsets 1, 17 and 33 end at byte 49, inside buf. All three are
    // misaligned, so values go through put and get, as a plain __float128 access at these
    // addresses would be undefined.
    void *r = buf + 1, *x = buf + 17, *s = buf + 33;
    auto put = [](void *p, __float128 v) { std::memcpy(p, &v, 16); };
    auto get = [](const void *p) {
        __float128 v;
        std::memcpy(&v, p, 16);
        return v;
    };
    put(x, 3);
    EXPECT_EQ(for_exponent16_a(x), 2);
    for_fraction16_a(r, x);
    EXPECT_TRUE(get(r) == 0.75Q);
    for_rrspacing16_a(r, x);
    EXPECT_TRUE(get(r) == ldexpq(0.75Q, 113));
    for_spacing16_a(r, x);
    EXPECT_TRUE(get(r) == ldexpq(1, 2 - 113));
    int32_t i = 2;
    for_setexp16_a(r, x, &i);
    EXPECT_TRUE(get(r) == 3);
    i = 16385;
    for_setexp16_a(r, x, &i);
    EXPECT_TRUE(get(r) == HUGE_VALQ);
    i = -16382;
    for_setexp16_a(r, x, &i);
    EXPECT_TRUE(get(r) == ldexpq(0.75Q, -16382));
    i = -3;
    for_scale16_a(r, x, &i);
    EXPECT_TRUE(get(r) == 0.375Q);
    put(x, 1);
    put(s, -0.0Q);
    for_nearest16_a(r, x, s);
    EXPECT_TRUE(get(r) == 1 - ldexpq(1, -113));
    put(x, 0);
    for_spacing16_a(r, x);
    EXPECT_TRUE(get(r) == FLT128_MIN);
    EXPECT_TRUE(B(for_setexp16_v(tiny * 3, 1)) == B(1.5Q));
}

template <class T, class Entries> void against_definitions(const std::vector<T> &xs, Entries e) {
    for (size_t k = 0; k < xs.size(); ++k) {
        T x = xs[k];
        bool inf = Lib<T>::isinf(x);
        // The cast comes before the subtraction, as k is unsigned and would wrap below 1200. The
        // count cycles through -1200 to 1200, and a k divisible by 97 replaces it with an extreme:
        // k = 0 takes INT32_MIN, k = 97 takes INT32_MAX.
        int32_t i = static_cast<int32_t>(k % 2401) - 1200;
        if (k % 97 == 0) i = k % 2 ? INT32_MAX : INT32_MIN;
        ASSERT_EQ(e.cls(x), ref_fp_class(x)) << k;
        ASSERT_EQ(e.exponent(x), ref_exponent(x)) << k;
        ASSERT_TRUE(agree(e.fraction(x), ref_fraction(x), inf)) << k;
        ASSERT_TRUE(agree(e.spacing(x), ref_spacing(x), inf)) << k;
        ASSERT_TRUE(agree(e.rrspacing(x), ref_rrspacing(x), inf)) << k;
        ASSERT_TRUE(agree(e.scale(x, i), ref_scale(x, i), true)) << k << " " << i;
        ASSERT_TRUE(agree(e.setexp(x, i), ref_set_exponent(x, i), inf)) << k << " " << i;
    }
}

TEST(FloatingModel, REAL8AgainstTheDefinitions) {
    struct E {
        int32_t cls(double x) { return for_fp_class_t_(&x); }
        int32_t exponent(double x) { return for_exponent8_v(x); }
        double fraction(double x) { return for_fraction8_v(x); }
        double spacing(double x) { return for_spacing8_v(x); }
        double rrspacing(double x) { return for_rrspacing8_v(x); }
        double scale(double x, int32_t i) { return for_scale8_v(x, i); }
        double setexp(double x, int32_t i) { return for_setexp8_v(x, i); }
    };
    auto xs = double_inputs(200000);
    for (int k = 0; k < 4096; ++k) {
        xs.push_back(D(k));
        // With k up to 4095 this run ends exactly at the largest subnormal and the next one at the
        // largest finite value. The last starts at infinity and goes on through signalling NaNs
        // with small payloads.
        xs.push_back(D(0x000FFFFFFFFFF000ull + k));
        xs.push_back(D(0x7FEFFFFFFFFFF000ull + k));
        xs.push_back(D(0x7FF0000000000000ull + k));
    }
    against_definitions(xs, E{});
}

TEST(FloatingModel, REAL16AgainstTheDefinitions) {
    struct E {
        int32_t cls(__float128 x) { return for_fp_class_x_(&x); }
        int32_t exponent(__float128 x) { return for_exponent16_v(x); }
        __float128 fraction(__float128 x) { return for_fraction16_v(x); }
        __float128 spacing(__float128 x) { return for_spacing16_v(x); }
        __float128 rrspacing(__float128 x) { return for_rrspacing16_v(x); }
        __float128 scale(__float128 x, int32_t i) {
            __float128 r;
            for_scale16_a(&r, &x, &i);
            return r;
        }
        __float128 setexp(__float128 x, int32_t i) { return for_setexp16_v(x, i); }
    };
    auto xs = quad_inputs(40000);
    for (uint64_t k = 0; k < 1024; ++k) {
        xs.push_back(quad_from_words(k, 0));
        // ~k counts the low word down from all ones, so this run and the next start at the largest
        // subnormal and the largest finite value and go down. The last run is negative infinity at
        // k = 0, then negative signalling NaNs.
        xs.push_back(quad_from_words(~k, 0x0000FFFFFFFFFFFFull));
        xs.push_back(quad_from_words(~k, 0x7FFEFFFFFFFFFFFFull));
        xs.push_back(quad_from_words(k, 0xFFFF000000000000ull));
    }
    against_definitions(xs, E{});
}

}  // namespace
