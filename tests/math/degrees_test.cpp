// Trigonometry in degrees against MPFR: exact at multiples of 30 and 45
// degrees, within one unit in the last place elsewhere, for REAL(4), REAL(8)
// and REAL(16); the zeros and poles at multiples of 90 degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "kestrin.h"
#include "math_values.h"
#include "platform/quadmath_fns.h"

#ifdef KST_HAVE_MPFR
#include <mpfr.h>
#if MPFR_VERSION < MPFR_VERSION_NUM(4, 2, 0)
#undef KST_HAVE_MPFR
// Remembers why the comparison is off, so that the skipped test at the end can tell an old MPFR
// from a missing one.
#define KST_MPFR_TOO_OLD 1
#endif
#endif

namespace {

using namespace mathtest;

// Every degree entry of one kind, by value.
template <class T> struct Deg;
// p is the number of significant bits and emin the exponent of the smallest normal number written
// as 1.x times 2^emin; ulps() depends on both.
template <> struct Deg<float> {
    static constexpr int p = 24, emin = -126;
    static float sind(float x) { return for_r_sind_a(&x); }
    static float cosd(float x) { return for_r_cosd_a(&x); }
    static float tand(float x) { return for_r_tand_a(&x); }
    static float cotd(float x) { return for_r_cotand_a(&x); }
    static float asind(float x) { return for_r_asind_a(&x); }
    static float acosd(float x) { return for_r_acosd_a(&x); }
    static float atand(float x) { return for_r_atand_a(&x); }
    static float atan2d(float y, float x) { return for_r_atan2d_v(y, x); }
    static float cot(float x) { return for_r_cotan_a(&x); }
};
template <> struct Deg<double> {
    static constexpr int p = 53, emin = -1022;
    static double sind(double x) { return for_d_sind_a(&x); }
    static double cosd(double x) { return for_d_cosd_a(&x); }
    static double tand(double x) { return for_d_tand_a(&x); }
    static double cotd(double x) { return for_d_cotand_a(&x); }
    static double asind(double x) { return for_d_asind_a(&x); }
    static double acosd(double x) { return for_d_acosd_a(&x); }
    static double atand(double x) { return for_d_atand_a(&x); }
    static double atan2d(double y, double x) { return for_d_atan2d_v(y, x); }
    static double cot(double x) { return for_d_cotan_a(&x); }
};
using Q = __float128;
// Turns an entry that stores its result through a pointer into a function returning a value. The
// entry is a template argument, so each one gets its own instance.
template <void (*F)(void *, const void *)> Q q1(Q x) {
    Q r;
    F(&r, &x);
    return r;
}
template <> struct Deg<Q> {
    static constexpr int p = 113, emin = -16382;
    static Q sind(Q x) { return q1<for_q_sind_a>(x); }
    static Q cosd(Q x) { return q1<for_q_cosd_a>(x); }
    static Q tand(Q x) { return q1<for_q_tand_a>(x); }
    static Q cotd(Q x) { return q1<for_q_cotand_a>(x); }
    static Q asind(Q x) { return q1<for_q_asind_a>(x); }
    static Q acosd(Q x) { return q1<for_q_acosd_a>(x); }
    static Q atand(Q x) { return q1<for_q_atand_a>(x); }
    static Q atan2d(Q y, Q x) {
        Q r;
        for_q_atan2d_a(&r, &y, &x);
        return r;
    }
    static Q cot(Q x) { return q1<for_q_cot_a>(x); }
};


TEST(Degrees, ZerosAndPolesAtMultiplesOf90) {
    // The argument serves only to carry the type; its value is not used.
    auto check = [](auto zero) {
        using T = decltype(zero);
        using D = Deg<T>;
        // Compares zeros by bits, since == takes -0 and +0 as equal. Widening to Q keeps the sign
        // of a zero, so one 128-bit comparison serves all three kinds.
        auto bits = [](T v) { return to_bits<unsigned __int128>(static_cast<Q>(v)); };
        const T inf = static_cast<T>(INFINITY);
        EXPECT_TRUE(bits(D::sind(180)) == bits(T(0)));
        EXPECT_TRUE(bits(D::sind(-180)) == bits(-T(0)));
        EXPECT_TRUE(bits(D::sind(-0.0)) == bits(-T(0)));
        EXPECT_TRUE(D::sind(90) == 1 && D::sind(-270) == 1 && D::sind(270) == -1);
        EXPECT_TRUE(bits(D::cosd(90)) == bits(T(0)) && bits(D::cosd(-270)) == bits(T(0)));
        EXPECT_TRUE(D::cosd(180) == -1 && D::cosd(-0.0) == 1 && D::cosd(720) == 1);
        EXPECT_TRUE(D::tand(90) == inf && D::tand(270) == -inf && D::tand(-90) == -inf);
        EXPECT_TRUE(D::tand(45) == 1 && D::tand(135) == -1 && D::tand(-225) == -1);
        // The sign follows from sine over cosine: +0 / -1 gives -0. The cotangent at 270 degrees
        // is -0 in the same way, cosine +0 over sine -1.
        EXPECT_TRUE(bits(D::tand(180)) == bits(-T(0)));
        EXPECT_TRUE(D::cotd(0) == inf && D::cotd(-0.0) == -inf && D::cotd(180) == -inf);
        EXPECT_TRUE(bits(D::cotd(90)) == bits(T(0)) && bits(D::cotd(270)) == bits(-T(0)));
        EXPECT_TRUE(D::cotd(45) == 1 && D::cotd(-45) == -1 && D::cotd(135) == -1);
        EXPECT_TRUE(D::asind(1) == 90 && D::asind(T(-0.5)) == -30 && D::acosd(-1) == 180);
        EXPECT_TRUE(D::acosd(0) == 90 && D::acosd(T(0.5)) == 60 && D::acosd(T(-0.5)) == 120);
        EXPECT_TRUE(D::atand(1) == 45 && D::atand(-inf) == -90);
        EXPECT_TRUE(D::atan2d(1, 0) == 90 && D::atan2d(1, 1) == 45 && D::atan2d(0, -1) == 180);
        EXPECT_TRUE(D::atan2d(-0.0, -1) == -180 && D::atan2d(-1, -1) == -135);
        EXPECT_TRUE(bits(D::atan2d(-0.0, 1)) == bits(-T(0)));
        // Only a NaN differs from itself, so these inequalities demand a NaN result.
        EXPECT_TRUE(D::sind(inf) != D::sind(inf) && D::cosd(-inf) != D::cosd(-inf));
        EXPECT_TRUE(D::asind(2) != D::asind(2));
    };
    check(0.0f);
    check(0.0);
    check(Q(0));
}

#ifdef KST_HAVE_MPFR

// Far more than the 113 bits of REAL(16), so the rounding of the reference itself is negligible
// beside the errors measured.
constexpr mpfr_prec_t kPrec = 300;

// Owns one MPFR number for the length of a scope. Use it in place: a copy would share the same
// digits and clear them twice.
struct Mp {
    mpfr_t v;
    Mp() { mpfr_init2(v, kPrec); }
    ~Mp() { mpfr_clear(v); }
};

void set(mpfr_t m, float x) { mpfr_set_flt(m, x, MPFR_RNDN); }
void set(mpfr_t m, double x) { mpfr_set_d(m, x, MPFR_RNDN); }
void set(mpfr_t m, Q x) {
    int e;
    Q f = frexpq(fabsq(x), &e);
    // Needs a finite x. The fraction lies in [0.5, 1), so times 2^113 it is an integer that loses
    // no bit. For x = 1 the fraction is 0.5 and e is 1: u is 2^112, and the final scaling by
    // 2^(1-113) gives 1 again.
    auto u = static_cast<unsigned __int128>(ldexpq(f, 113));
    mpfr_set_ui(m, static_cast<unsigned long>(u >> 64), MPFR_RNDN);
    mpfr_mul_2ui(m, m, 64, MPFR_RNDN);
    mpfr_add_ui(m, m, static_cast<unsigned long>(u), MPFR_RNDN);
    mpfr_mul_2si(m, m, e - 113, MPFR_RNDN);
    // The magnitude was converted alone; signbitq rather than x < 0 also carries over the sign of
    // -0.
    if (signbitq(x)) mpfr_neg(m, m, MPFR_RNDN);
}

// |got - exact| in units of the last place of T at exact.
template <class T> double ulps(T got, const mpfr_t exact) {
    Mp g, d;
    set(g.v, got);
    mpfr_sub(d.v, g.v, exact, MPFR_RNDN);
    mpfr_abs(d.v, d.v, MPFR_RNDN);
    // Zero has no exponent to scale by. The result must then be zero as well; anything else gets a
    // distance beyond every tolerance.
    if (mpfr_zero_p(exact)) return mpfr_zero_p(d.v) ? 0 : 1e9;
    // MPFR counts exponents for a fraction in [0.5, 1), so 1.0 has exponent 1 and the last place
    // is worth 2^(e-p): for REAL(4), 2^(1-24) = 2^-23.
    long e = mpfr_get_exp(exact);
    // Below the normal range the spacing stops shrinking. For REAL(4) e is held at -125, which
    // gives a unit of 2^-149, the smallest subnormal.
    if (e - 1 < Deg<T>::emin) e = Deg<T>::emin + 1;
    mpfr_mul_2si(d.v, d.v, Deg<T>::p - e, MPFR_RNDN);
    return mpfr_get_d(d.v, MPFR_RNDN);
}

// The values index both the table in name() and the worst[] array, whose printed labels follow the
// same order; a new function has to be added in all of them.
enum class Fn { sind, cosd, tand, cotd, asind, acosd, atand, cot };
const char *name(Fn f) {
    static const char *names[] = {"SIND", "COSD", "TAND", "COTAND", "ASIND", "ACOSD", "ATAND", "COTAN"};
    return names[static_cast<int>(f)];
}

template <class T> void exact(Fn f, T x, mpfr_t r) {
    Mp a;
    set(a.v, x);
    // The MPFR functions ending in u take the number of units in a full turn, so 360 makes the
    // angle, argument or result, one in degrees without a rounded factor of pi.
    switch (f) {
    case Fn::sind: mpfr_sinu(r, a.v, 360, MPFR_RNDN); break;
    case Fn::cosd: mpfr_cosu(r, a.v, 360, MPFR_RNDN); break;
    case Fn::tand: mpfr_tanu(r, a.v, 360, MPFR_RNDN); break;
    // The cotangent is the reciprocal of the tangent. A zero tangent gives an infinity here, which
    // within_one_ulp() recognises as a pole.
    case Fn::cotd: mpfr_tanu(r, a.v, 360, MPFR_RNDN); mpfr_ui_div(r, 1, r, MPFR_RNDN); break;
    case Fn::asind: mpfr_asinu(r, a.v, 360, MPFR_RNDN); break;
    case Fn::acosd: mpfr_acosu(r, a.v, 360, MPFR_RNDN); break;
    case Fn::atand: mpfr_atanu(r, a.v, 360, MPFR_RNDN); break;
    // The one function here whose argument is in radians.
    case Fn::cot: mpfr_cot(r, a.v, MPFR_RNDN); break;
    }
}

template <class T> T ours(Fn f, T x) {
    using D = Deg<T>;
    switch (f) {
    case Fn::sind: return D::sind(x);
    case Fn::cosd: return D::cosd(x);
    case Fn::tand: return D::tand(x);
    case Fn::cotd: return D::cotd(x);
    case Fn::asind: return D::asind(x);
    case Fn::acosd: return D::acosd(x);
    case Fn::atand: return D::atand(x);
    default: return D::cot(x);
    }
}

template <class T> void exact_at_multiples() {
    // Covers -1080 to 1080 degrees, three full turns each way, so the reduction of the angle is
    // tested too.
    for (int k = -72; k <= 72; ++k) {
        T x = static_cast<T>(15 * k);
        // Keeps 30, 45, 60 and 90 but drops 15 and 75, where the results have no such simple
        // values.
        if ((15 * k) % 30 != 0 && (15 * k) % 45 != 0) continue;
        for (Fn f : {Fn::sind, Fn::cosd, Fn::tand, Fn::cotd}) {
            if ((f == Fn::tand || f == Fn::cotd) && (15 * k) % 90 == 0) continue;  // zeros and poles above
            Mp r;
            exact(f, x, r.v);
            // Reached by sines at multiples of 180 and cosines at odd multiples of 90. The
            // comparison ignores the sign of the zero.
            if (mpfr_zero_p(r.v)) {
                ASSERT_TRUE(ours(f, x) == 0) << name(f) << "(" << 15 * k << ")";
                continue;
            }
            // Exactly the correctly rounded value, not merely close.
            Mp g;
            set(g.v, ours(f, x));
            Mp want;
            // Cuts the precision to that of T before the value is copied in, so that mpfr_set does
            // the one rounding to nearest that a correct result must show.
            mpfr_set_prec(want.v, Deg<T>::p);
            mpfr_set(want.v, r.v, MPFR_RNDN);
            ASSERT_EQ(mpfr_cmp(g.v, want.v), 0) << name(f) << "(" << 15 * k << ") p=" << Deg<T>::p;
        }
    }
}

// The cotangent of an angle in radians is no degree function: in REAL(16)
// libquadmath's tangent error adds to the last rounding, within two units.
template <class T> void within_one_ulp(int count) {
    // A fixed seed, different for each kind, so a failure can be repeated.
    std::mt19937_64 g(360 + Deg<T>::p);
    double worst[8] = {}, worst_atan2 = 0;
    for (int i = 0; i < count; ++i) {
        // A power of two from 2^-20 to 2^19 spreads the arguments from tiny angles to hundreds of
        // millions of degrees.
        double scale = std::ldexp(1.0, static_cast<int>(g() % 40) - 20);
        T wide = static_cast<T>(std::uniform_real_distribution<double>(-720, 720)(g) * scale);
        // A double fills only 53 of the 113 bits. The random factor, below 2^53 times 2^-140, adds
        // a relative change under 2^-87 and so reaches the lowest bits.
        if constexpr (sizeof(T) == 16) wide += ldexpq(static_cast<double>(g() >> 11), -140) * wide;
        T unit = static_cast<T>(std::uniform_real_distribution<double>(-1, 1)(g));
        // The addition stays below 2^-57, too little to carry a double under 1 up to 1, so the
        // argument stays in the domain of ASIND and ACOSD.
        if constexpr (sizeof(T) == 16) unit += ldexpq(static_cast<double>(g() >> 11), -110);
        for (Fn f : {Fn::sind, Fn::cosd, Fn::tand, Fn::cotd, Fn::asind, Fn::acosd, Fn::atand, Fn::cot}) {
            // The inverse sine and cosine need an argument in [-1, 1]; the others take the wide
            // range.
            T x = (f == Fn::asind || f == Fn::acosd) ? unit : wide;
            Mp r;
            exact(f, x, r.v);
            if (mpfr_inf_p(r.v)) {  // a pole, its sign taken above
                ASSERT_TRUE(ours(f, x) == static_cast<T>(INFINITY) || ours(f, x) == -static_cast<T>(INFINITY));
                continue;
            }
            double u = ulps(ours(f, x), r.v);
            const double kTolerance = sizeof(T) == 16 && f == Fn::cot ? 2.0 : 1.0;
            worst[static_cast<int>(f)] = std::max(worst[static_cast<int>(f)], u);
            // A failed ASSERT returns from this function at once, so the summary at the end is
            // printed only when all samples pass.
            ASSERT_LE(u, kTolerance) << name(f) << "(" << static_cast<double>(x) << ") p=" << Deg<T>::p;
        }
        // The wide value serves as y against an x of either sign, which reaches all four
        // quadrants.
        T y = wide, x = static_cast<T>(std::uniform_real_distribution<double>(-100, 100)(g));
        Mp a, b, r;
        set(a.v, y);
        set(b.v, x);
        mpfr_atan2u(r.v, a.v, b.v, 360, MPFR_RNDN);
        double u = ulps(Deg<T>::atan2d(y, x), r.v);
        worst_atan2 = std::max(worst_atan2, u);
        ASSERT_LE(u, 1.0) << "ATAN2D p=" << Deg<T>::p;
    }
    std::printf("p=%d worst ulps: SIND %.3f COSD %.3f TAND %.3f COTAND %.3f ASIND %.3f ACOSD %.3f ATAND %.3f COTAN %.3f ATAN2D %.3f\n",
                Deg<T>::p, worst[0], worst[1], worst[2], worst[3], worst[4], worst[5], worst[6], worst[7], worst_atan2);
}

TEST(Degrees, ExactAtMultiplesOf30And45) {
    exact_at_multiples<float>();
    exact_at_multiples<double>();
    exact_at_multiples<Q>();
}

TEST(Degrees, WithinAnUlpOfTheExactValue) {
    within_one_ulp<float>(3000);
    within_one_ulp<double>(3000);
    within_one_ulp<Q>(1500);
}

#else

TEST(Degrees, AgainstMPFR) {
#ifdef KST_MPFR_TOO_OLD
    GTEST_SKIP() << "MPFR older than 4.2 has no trigonometry in degrees: comparison skipped";
#else
    GTEST_SKIP() << "MPFR (Debian libmpfr-dev) not installed: comparison with exact values skipped";
#endif
}

#endif

}  // namespace
