// The forwarding math entries give the C libraries' results bit for bit, on
// boundary and random inputs, and leave errno as it was.
#include <gtest/gtest.h>
#include "platform/c_complex_fns.h"
#include "platform/quadmath_fns.h"

#include <cerrno>
#include <cfenv>
#include <cmath>

#include "kestrin.h"
#include "math_values.h"


namespace {

using namespace mathtest;
// The mark is nonzero, so an entry that stores an error code and one that resets errno to 0 both
// show up as a change.
constexpr int kErrnoMark = 4242;

// A row ties entries that take their operand by address to the C functions that take it by value,
// in both widths, so one loop can run all the pairs.
struct Real1 {
    const char *name;
    float (*r)(const float *);
    float (*rf)(float);
    double (*d)(const double *);
    double (*df)(double);
};
// w is the entry's name and c the C function's, since the two can differ: KST_ROW1(besy0, y0)
// pairs for_r_besy0_a with ::y0f and for_d_besy0_a with ::y0. If the headers declare several
// overloads of a name such as ::cos, the member type it initializes settles which one is taken.
#define KST_ROW1(w, c) {#w, for_r_##w##_a, ::c##f, for_d_##w##_a, ::c}
const Real1 kReal1[] = {
    KST_ROW1(acos, acos),   KST_ROW1(acosh, acosh), KST_ROW1(asin, asin), KST_ROW1(asinh, asinh),
    KST_ROW1(atan, atan),   KST_ROW1(atanh, atanh), KST_ROW1(besj0, j0),  KST_ROW1(besj1, j1),
    KST_ROW1(besy0, y0),    KST_ROW1(besy1, y1),    KST_ROW1(cbrt, cbrt), KST_ROW1(cos, cos),
    KST_ROW1(cosh, cosh),   KST_ROW1(erf, erf),     KST_ROW1(erfc, erfc), KST_ROW1(exp, exp),
    KST_ROW1(exp10, exp10), KST_ROW1(log, log),     KST_ROW1(log10, log10), KST_ROW1(sin, sin),
    KST_ROW1(sinh, sinh),   KST_ROW1(tan, tan),     KST_ROW1(tanh, tanh),
};

struct Real2 {
    const char *name;
    float (*r)(const float *, const float *);
    float (*rf)(float, float);
    double (*d)(const double *, const double *);
    double (*df)(double, double);
};
#define KST_ROW2(w, c) {#w, for_r_##w##_a, ::c##f, for_d_##w##_a, ::c}
// The last row stands for the power entries that take x and y by value. They do not fit the
// by-address pointer types, so the row holds null and the loops call for_r_pow_v and for_d_pow_v
// directly.
const Real2 kReal2[] = {KST_ROW2(atan2, atan2), KST_ROW2(mod, fmod), KST_ROW2(pow, pow),
                        {"pow_v", nullptr, ::powf, nullptr, ::pow}};

TEST(MathForwarding, RealOfOneArgument) {
    const auto fs = float_inputs();
    const auto ds = double_inputs();
    for (const auto &row : kReal1) {
        for (float x : fs) {
            // The mark has to be set again for every operand, because the reference call at the
            // end of the previous round may have changed errno.
            errno = kErrnoMark;
            float got = row.r(&x);
            // errno is tested before row.rf runs. The C function may set it itself, as log can for
            // a negative operand, and that must not be blamed on the entry. Keep this order when
            // adding checks.
            ASSERT_EQ(errno, kErrnoMark) << row.name << " REAL(4) " << x;
            ASSERT_TRUE(same_bits(got, row.rf(x))) << row.name << " REAL(4) " << x;
        }
        for (double x : ds) {
            errno = kErrnoMark;
            double got = row.d(&x);
            ASSERT_EQ(errno, kErrnoMark) << row.name << " REAL(8) " << x;
            ASSERT_TRUE(same_bits(got, row.df(x))) << row.name << " REAL(8) " << x;
        }
    }
}

TEST(MathForwarding, RealOfTwoArgumentsAndBesselOfOrderN) {
    const auto fs = float_inputs(300);
    const auto ds = double_inputs(300);
    for (const auto &row : kReal2) {
        for (size_t i = 0; i < fs.size(); ++i) {
            // The list has 329 values, 29 fixed and 300 random, and this takes one pair in seven:
            // 329 * 47 = 15463 instead of 108241. Starting at i % 7 shifts the choice from row to
            // row, and since j and i leave the same remainder, each value also meets itself: i = 9
            // gives j = 2, 9, 16 and so on.
            for (size_t j = i % 7; j < fs.size(); j += 7) {
                float x = fs[i], y = fs[j];
                errno = kErrnoMark;
                float got = row.r ? row.r(&x, &y) : for_r_pow_v(x, y);
                ASSERT_EQ(errno, kErrnoMark) << row.name;
                ASSERT_TRUE(same_bits(got, row.rf(x, y))) << row.name << " " << x << " " << y;
            }
        }
        for (size_t i = 0; i < ds.size(); ++i) {
            for (size_t j = i % 7; j < ds.size(); j += 7) {
                double x = ds[i], y = ds[j];
                errno = kErrnoMark;
                double got = row.d ? row.d(&x, &y) : for_d_pow_v(x, y);
                ASSERT_EQ(errno, kErrnoMark) << row.name;
                ASSERT_TRUE(same_bits(got, row.df(x, y))) << row.name << " " << x << " " << y;
            }
        }
    }
    // The orders cover a negative one, zero, the two lowest positive ones, which have functions of
    // their own (j0 and j1 for 0 and 1), and larger ones.
    for (int32_t n : {-3, 0, 1, 2, 7, 40}) {
        for (float x : fs) {
            ASSERT_TRUE(same_bits(for_r_besjn_a(&n, &x), jnf(n, x))) << n << " " << x;
            ASSERT_TRUE(same_bits(for_r_besyn_a(&n, &x), ynf(n, x))) << n << " " << x;
        }
        for (double x : ds) {
            errno = kErrnoMark;
            // Both entries run under one mark, and before jn and yn, which may change errno
            // themselves.
            double j = for_d_besjn_a(&n, &x), y = for_d_besyn_a(&n, &x);
            ASSERT_EQ(errno, kErrnoMark);
            ASSERT_TRUE(same_bits(j, jn(n, x))) << n << " " << x;
            ASSERT_TRUE(same_bits(y, yn(n, x))) << n << " " << x;
        }
    }
}

// Both arguments share the one type C, so a call compiles only if the entry's complex type and the
// C library's are the same type. The parts are compared separately, so a wrong sign of zero in
// either is found.
template <class C> bool same_complex(C a, C b) {
    return same_bits(__real__ a, __real__ b) && same_bits(__imag__ a, __imag__ b);
}

TEST(MathForwarding, Complex) {
    struct Row {
        const char *name;
        void (*c)(kst_complex4 *, const kst_complex4 *);
        // Null in cv or cdv means that the row has no by-value entry to run; the loops test for it
        // before calling.
        kst_complex4 (*cv)(kst_complex4);
        float _Complex (*cf)(float _Complex);
        void (*cd)(kst_complex8 *, const kst_complex8 *);
        kst_complex8 (*cdv)(kst_complex8);
        double _Complex (*cdf)(double _Complex);
    };
    const Row rows[] = {
        {"cos", for_c_cos_a, for_c_cos_v, ccosf, for_cd_cos_a, for_cd_cos_v, ccos},
        {"exp", for_c_exp_a, for_c_exp_v, cexpf, for_cd_exp_a, for_cd_exp_v, cexp},
        {"log", for_c_log_a, nullptr, clogf, for_cd_log_a, nullptr, clog},
        {"log10", for_c_log10_a, nullptr, clog10f, for_cd_log10_a, nullptr, clog10},
        {"sin", for_c_sin_a, nullptr, csinf, for_cd_sin_a, nullptr, csin},
        {"sqrt", for_c_sqrt_a, nullptr, csqrtf, for_cd_sqrt_a, nullptr, csqrt},
        {"tan", for_c_tan_a, nullptr, ctanf, for_cd_tan_a, nullptr, ctan},
    };
    const auto fs = float_inputs(200);
    const auto ds = double_inputs(200);
    for (const auto &row : rows) {
        for (size_t i = 0; i < fs.size(); ++i) {
            kst_complex4 z, got;
            __real__ z = fs[i];
            // The stride gives each real part a different kind of partner. In the 229 floats,
            // index 22 (infinity) gets (22 * 31 + 7) % 229 = 2, which is 1.0. As 31 shares no
            // factor with 229, nor with the 226 doubles, each value is the imaginary part exactly
            // once.
            __imag__ z = fs[(i * 31 + 7) % fs.size()];
            errno = kErrnoMark;
            row.c(&got, &z);
            ASSERT_EQ(errno, kErrnoMark) << row.name;
            ASSERT_TRUE(same_complex(got, row.cf(z))) << row.name << " " << i;
            if (row.cv) {
                ASSERT_TRUE(same_complex(row.cv(z), row.cf(z))) << row.name << " " << i;
            }
        }
        for (size_t i = 0; i < ds.size(); ++i) {
            kst_complex8 z, got;
            __real__ z = ds[i];
            __imag__ z = ds[(i * 31 + 7) % ds.size()];
            row.cd(&got, &z);
            ASSERT_TRUE(same_complex(got, row.cdf(z))) << row.name << " " << i;
            if (row.cdv) {
                ASSERT_TRUE(same_complex(row.cdv(z), row.cdf(z))) << row.name << " " << i;
            }
        }
    }
}

// REAL(16) operands at odd addresses: the entries may not assume alignment.
struct Unaligned {
    // The array itself is aligned to 16, which makes bytes + 1 surely misaligned rather than by
    // luck. Slot i covers bytes 1 + 16 * i to 16 + 16 * i, so i may be 0 to 3: slot 3 ends at byte
    // 64, while slot 4 would run one byte past the end.
    alignas(16) unsigned char bytes[80];
    void *at(int i) { return bytes + 1 + 16 * i; }
    // The value goes in and out by memcpy because a direct __float128 load or store at an odd
    // address is undefined and can trap on instructions that need alignment.
    void put(int i, __float128 v) { std::memcpy(at(i), &v, 16); }
    __float128 get(int i) const {
        __float128 v;
        std::memcpy(&v, bytes + 1 + 16 * i, 16);
        return v;
    }
};

TEST(MathForwarding, Real16) {
    struct Row {
        const char *name;
        // The result address comes first and the operands follow. They are untyped, so the odd
        // addresses from Unaligned can be passed without forming a misaligned __float128 pointer.
        void (*q)(void *, const void *);
        __float128 (*f)(__float128);
    };
    const Row rows[] = {
        {"abs", for_q_abs_a, fabsq},     {"fabs", for_q_fabs_a, fabsq},   {"acos", for_q_acos_a, acosq},
        {"acosh", for_q_acosh_a, acoshq}, {"asin", for_q_asin_a, asinq},  {"asinh", for_q_asinh_a, asinhq},
        {"atan", for_q_atan_a, atanq},   {"atanh", for_q_atanh_a, atanhq}, {"besj0", for_q_besj0_a, j0q},
        {"besj1", for_q_besj1_a, j1q},   {"besy0", for_q_besy0_a, y0q},   {"besy1", for_q_besy1_a, y1q},
        {"cbrt", for_q_cbrt_a, cbrtq},   {"ceil", for_q_ceil_a, ceilq},   {"cos", for_q_cos_a, cosq},
        {"cosh", for_q_cosh_a, coshq},   {"erf", for_q_erf_a, erfq},      {"erfc", for_q_erfc_a, erfcq},
        {"exp", for_q_exp_a, expq},      {"exp2", for_q_exp2_a, exp2q},   {"floor", for_q_floor_a, floorq},
        {"gamma", for_q_gamma_a, tgammaq}, {"log", for_q_log_a, logq},    {"log2", for_q_log2_a, log2q},
        {"log10", for_q_log10_a, log10q}, {"sin", for_q_sin_a, sinq},     {"sinh", for_q_sinh_a, sinhq},
        {"sqrt", for_q_sqrt_a, sqrtq},   {"tan", for_q_tan_a, tanq},      {"tanh", for_q_tanh_a, tanhq},
    };
    const auto qs = quad_inputs(300);
    Unaligned u;
    for (const auto &row : rows) {
        for (__float128 x : qs) {
            u.put(1, x);
            errno = kErrnoMark;
            row.q(u.at(0), u.at(1));
            ASSERT_EQ(errno, kErrnoMark) << row.name;
            // The cast to double rounds the operand for the message alone; the comparison covers
            // all 128 bits.
            ASSERT_TRUE(same_bits(u.get(0), row.f(x))) << row.name << " " << (double)x;
        }
    }
    struct Row2 {
        const char *name;
        void (*q)(void *, const void *, const void *);
        __float128 (*f)(__float128, __float128);
    };
    const Row2 rows2[] = {{"atan2", for_q_atan2_a, atan2q}, {"mod", for_q_mod_a, fmodq},
                          {"fmod", for_q_fmod_a, fmodq},    {"pow", for_q_pow_a, powq}};
    for (const auto &row : rows2) {
        for (size_t i = 0; i < qs.size(); ++i) {
            // One pair in eleven is enough here, with the same shifting start as in the REAL(4)
            // and REAL(8) loops.
            for (size_t j = i % 11; j < qs.size(); j += 11) {
                u.put(1, qs[i]);
                u.put(2, qs[j]);
                row.q(u.at(0), u.at(1), u.at(2));
                ASSERT_TRUE(same_bits(u.get(0), row.f(qs[i], qs[j]))) << row.name << " " << i << " " << j;
            }
        }
    }
    for (__float128 x : qs) {
        u.put(1, x);
        // The outer exponents exceed the whole range of REAL(16), which spans about 2^-16494 to
        // 2^16384. For any finite nonzero x, scaling by 2^100000 overflows and by 2^-70000
        // underflows to zero.
        for (int32_t n : {-70000, -5, 0, 3, 16, 100000}) {
            for_q_ldexp_a(u.at(0), u.at(1), &n);
            ASSERT_TRUE(same_bits(u.get(0), ldexpq(x, n)));
            // In the _av forms just the integer is passed by value; the REAL(16) result and
            // operand still go by address.
            for_q_ldexp_av(u.at(0), u.at(1), n);
            ASSERT_TRUE(same_bits(u.get(0), ldexpq(x, n)));
            // The reference is powq with n converted to REAL(16), which holds any int32_t exactly.
            // A loop of multiplications in the entry could round differently and fail.
            for_q_ipow_av(u.at(0), u.at(1), n);
            ASSERT_TRUE(same_bits(u.get(0), powq(x, n)));
        }
        for (int32_t n : {-5, 0, 3, 16}) {
            // The order n comes before x here, unlike in ldexp and ipow, where x comes first.
            for_q_besjn_a(u.at(0), &n, u.at(1));
            ASSERT_TRUE(same_bits(u.get(0), jnq(n, x)));
            for_q_besyn_av(u.at(0), n, u.at(1));
            ASSERT_TRUE(same_bits(u.get(0), ynq(n, x)));
        }
        int32_t e = 0, want_e = 0;
        for_q_frexp_a(u.at(0), u.at(1), &e);
        __float128 want = frexpq(x, &want_e);
        ASSERT_TRUE(same_bits(u.get(0), want));
        // C leaves the stored exponent unspecified for a NaN or an infinity, so it is compared for
        // finite x alone; the returned value is compared for all x.
        if (finiteq(x)) {
            ASSERT_EQ(e, want_e);
        }
    }
}

TEST(MathForwarding, Complex16) {
    struct Row {
        const char *name;
        void (*q)(void *, const void *);
        kst_cquad_t (*f)(kst_cquad_t);
    };
    const Row rows[] = {{"cos", for_cq_cos_a, ccosq},   {"cosh", for_cq_cosh_a, ccoshq},
                        {"exp", for_cq_exp_a, cexpq},   {"log", for_cq_log_a, clogq},
                        {"log10", for_cq_log10_a, clog10q}, {"sin", for_cq_sin_a, csinq},
                        {"sinh", for_cq_sinh_a, csinhq}, {"sqrt", for_cq_sqrt_a, csqrtq},
                        {"tan", for_cq_tan_a, ctanq},   {"tanh", for_cq_tanh_a, ctanhq}};
    const auto qs = quad_inputs(100);
    // The result takes bytes 1 to 32 and the operand bytes 33 to 64. Both addresses are odd
    // because the array is aligned, and the two areas do not overlap.
    alignas(16) unsigned char buf[72];
    for (const auto &row : rows) {
        for (size_t i = 0; i < qs.size(); ++i) {
            kst_cquad_t z;
            __real__ z = qs[i];
            __imag__ z = qs[(i * 13 + 5) % qs.size()];
            std::memcpy(buf + 33, &z, 32);
            errno = kErrnoMark;
            row.q(buf + 1, buf + 33);
            ASSERT_EQ(errno, kErrnoMark) << row.name;
            kst_cquad_t got, want = row.f(z);
            std::memcpy(&got, buf + 1, 32);
            ASSERT_TRUE(same_complex(got, want)) << row.name << " " << i;
            kst_cquad_t w;
            __real__ w = qs[(i * 7 + 3) % qs.size()];
            __imag__ w = qs[(i * 5 + 1) % qs.size()];
            // got is reused, which is fine because the comparison for the row is done by now. w
            // takes its parts from two more strides: i = 0 gives z = 0 - 0.5i and w = -1 - 0i.
            for_cq_pow_a(&got, &z, &w);
            ASSERT_TRUE(same_complex(got, cpowq(z, w))) << "pow " << i;
        }
    }
}

// Each power entry raises what the C library's call raises, no more, and keeps
// errno, in and out of the range where the entries skip keeping it.
template <class F> int flags_of(F call) {
    std::feclearexcept(FE_ALL_EXCEPT);
    call();
    int raised = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    return raised;
}

TEST(MathForwarding, PowersRaiseTheCLibrarysFlagsAndKeepErrno) {
    auto fs = float_inputs(150);
    auto ds = double_inputs(150);
    // The edges of the range where errno cannot change.
    for (float x : {0x1p-7f, 0x1.fffffep-8f, 0x1.fffffep6f, 0x1p7f, 0x1p8f}) fs.push_back(x);
    // With 16 as the limit on the exponent, a base of 2^7 gives at most 2^112, which REAL(4)
    // holds, while 2^8 would give 2^128, an overflow. 16.000002f is the next float above 16.
    for (float y : {16.0f, -16.0f, 16.000002f, -16.000002f}) fs.push_back(y);
    // The same reasoning for REAL(8): 2^60 to the 16th is 2^960, below the overflow limit of
    // 2^1024, and 2^-60 to the 16th is 2^-960, above the smallest normal number, 2^-1022.
    for (double x : {0x1p-60, 0x1.fffffffffffffp-61, 0x1.fffffffffffffp59, 0x1p60}) ds.push_back(x);
    for (double y : {16.0, -16.0, 16.000000000000004, 16.00002, -16.00002}) ds.push_back(y);
    // For base 2 these reach the limits of both kinds: 2^127 is the largest power of two in
    // REAL(4) and 2^-150 rounds to zero there; 2^1024 overflows REAL(8) and 2^-1075 rounds to
    // zero. 16777217 is 2^24 + 1, the first positive integer REAL(4) cannot hold.
    const int32_t ns[] = {INT32_MIN, -16777217, -1075, -150, -17, -16, -1, 0, 1, 2, 16, 17, 127,
                          1024, 16777216, 16777217, INT32_MAX};
    for (float x : fs) {
        // The list supplies both operands: every value serves as a base, every third one as an
        // exponent.
        for (size_t j = 0; j < fs.size(); j += 3) {
            float y = fs[j], got = 0, want = 0;
            errno = kErrnoMark;
            int raised = flags_of([&] { got = for_r_pow_a(&x, &y); });
            // A failed ASSERT inside the lambda returns from the lambda alone, so flags_of still
            // reads the flags and the test goes on. The bit comparison is a memcmp and raises no
            // flags of its own.
            int raised_v = flags_of([&] { ASSERT_TRUE(same_bits(for_r_pow_v(x, y), got)); });
            ASSERT_EQ(errno, kErrnoMark) << x << " " << y;
            // This line also fills want, so the comparison of results has to come after it. It
            // must follow the errno check too, since ::powf may set errno.
            ASSERT_EQ(raised, flags_of([&] { want = ::powf(x, y); })) << x << " " << y;
            ASSERT_EQ(raised_v, raised) << x << " " << y;
            ASSERT_TRUE(same_bits(got, want)) << x << " " << y;
        }
        for (int32_t n : ns) {
            float got = 0, want = 0;
            errno = kErrnoMark;
            int raised = flags_of([&] { got = for_r_ipow_a(&x, &n); });
            int raised_v = flags_of([&] { ASSERT_TRUE(same_bits(for_r_ipow_v(x, n), got)); });
            ASSERT_EQ(errno, kErrnoMark) << x << "**" << n;
            // Exponents REAL(4) cannot hold exactly go through REAL(8).
            int want_raised = flags_of([&] {
                // As a float, 16777217 becomes 16777216, which is even, and (-1)**n would turn
                // from -1 into 1. The conversion back to float stays inside the lambda, so an
                // overflow or inexact flag it raises counts as expected.
                want = n >= -16777216 && n <= 16777216 ? ::powf(x, static_cast<float>(n))
                                                       : static_cast<float>(::pow(x, static_cast<double>(n)));
            });
            ASSERT_EQ(raised, want_raised) << x << "**" << n;
            ASSERT_EQ(raised_v, raised) << x << "**" << n;
            ASSERT_TRUE(same_bits(got, want)) << x << "**" << n;
        }
    }
    for (double x : ds) {
        for (size_t j = 0; j < ds.size(); j += 3) {
            double y = ds[j], got = 0, want = 0;
            errno = kErrnoMark;
            int raised = flags_of([&] { got = for_d_pow_a(&x, &y); });
            int raised_v = flags_of([&] { ASSERT_TRUE(same_bits(for_d_pow_v(x, y), got)); });
            ASSERT_EQ(errno, kErrnoMark) << x << " " << y;
            ASSERT_EQ(raised, flags_of([&] { want = ::pow(x, y); })) << x << " " << y;
            ASSERT_EQ(raised_v, raised) << x << " " << y;
            ASSERT_TRUE(same_bits(got, want)) << x << " " << y;
        }
        for (int32_t n : ns) {
            double got = 0, want = 0;
            errno = kErrnoMark;
            int raised = flags_of([&] { got = for_d_ipow_a(&x, &n); });
            int raised_v = flags_of([&] { ASSERT_TRUE(same_bits(for_d_ipow_v(x, n), got)); });
            ASSERT_EQ(errno, kErrnoMark) << x << "**" << n;
            // No split by size is needed here, since a double holds every int32_t exactly.
            ASSERT_EQ(raised, flags_of([&] { want = ::pow(x, static_cast<double>(n)); })) << x << "**" << n;
            ASSERT_EQ(raised_v, raised) << x << "**" << n;
            ASSERT_TRUE(same_bits(got, want)) << x << "**" << n;
        }
    }
}

TEST(MathForwarding, RealOfOneArgumentRaisesTheCLibrarysFlags) {
    const auto fs = float_inputs(300);
    const auto ds = double_inputs(300);
    for (const auto &row : kReal1) {
        for (float x : fs) {
            // The result is dropped because the flags are the subject. Equality of the whole set,
            // inexact included, fails on a missing flag as well as on an extra one.
            int raised = flags_of([&] { row.r(&x); });
            ASSERT_EQ(raised, flags_of([&] { row.rf(x); })) << row.name << " REAL(4) " << x;
        }
        for (double x : ds) {
            int raised = flags_of([&] { row.d(&x); });
            ASSERT_EQ(raised, flags_of([&] { row.df(x); })) << row.name << " REAL(8) " << x;
        }
    }
}

}  // namespace
