// IEEE arithmetic of every real kind against references written from the
// standard's definitions, on boundary values and random ones, under every
// rounding mode, with the flags each operation must (and must not) raise.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/quadmath_fns.h"

#include "kestrin.h"

#ifdef __clang__
#pragma clang diagnostic ignored "-Wunused-const-variable"  // the entry table names every kind's entries
#endif

namespace {

using R16 = __float128;
using U128 = unsigned __int128;

template <class T> struct B;
template <> struct B<float> {
    using U = uint32_t;
    static constexpr int frac = 23, bits = 32;
};
template <> struct B<double> {
    using U = uint64_t;
    static constexpr int frac = 52, bits = 64;
};
template <> struct B<R16> {
    using U = U128;
    static constexpr int frac = 112, bits = 128;
};
template <class T> using U = typename B<T>::U;
// Copies the object bytes instead of converting, so the sign of a zero and the payload of a NaN
// survive, and the predicates below can work on integers without raising floating-point flags.
template <class T> U<T> bits_of(T x) {
    U<T> u;
    std::memcpy(&u, &x, sizeof x);
    return u;
}
template <class T> T make(U<T> u) {
    T x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}
template <class T> constexpr U<T> sign_bit = U<T>(1) << (B<T>::bits - 1);
// For float this is 0x7FFFFFFF & ~0x007FFFFF = 0x7F800000: the exponent field with a zero
// fraction, which is also the pattern of +infinity.
template <class T> constexpr U<T> exp_all = (sign_bit<T> - 1) & ~((U<T>(1) << B<T>::frac) - 1);
// With the sign removed, a pattern above infinity's has a full exponent and a nonzero fraction,
// which is what makes a NaN. The top fraction bit then tells a quiet one from a signalling one.
template <class T> bool nan(T x) { return (bits_of(x) & ~sign_bit<T>) > exp_all<T>; }
template <class T> bool snan(T x) { return nan(x) && !(bits_of(x) >> (B<T>::frac - 1) & 1); }
template <class T> bool neg(T x) { return bits_of(x) >> (B<T>::bits - 1); }
template <class T> bool finite(T x) { return (bits_of(x) & exp_all<T>) != exp_all<T>; }
template <class T> bool subnormal_or_zero(T x) { return (bits_of(x) & exp_all<T>) == 0; }
template <class T> T qnan() { return make<T>(exp_all<T> | U<T>(1) << (B<T>::frac - 1)); }
// Sets the bit below the quiet bit. Some fraction bit has to be set, or the pattern would be
// infinity; for float the result is 0x7FA00000.
template <class T> T snan_value() { return make<T>(exp_all<T> | U<T>(1) << (B<T>::frac - 2)); }
template <class T> T inf() { return make<T>(exp_all<T>); }
// Stricter than == for zeros, as +0 and -0 have different bits, and looser for NaNs, where neither
// sign, payload nor quietness is compared.
template <class T> bool same(T a, T b) { return nan(a) ? nan(b) : bits_of(a) == bits_of(b); }

// Boundary values: zeros, subnormals, the normal range's ends, small
// integers and halves, infinities, NaNs of both kinds; then random bits.
template <class T> std::vector<T> values(size_t random_count) {
    std::vector<T> v;
    const U<T> one_bits = bits_of(T(1));
    for (U<T> u : {U<T>(0), U<T>(1), U<T>(2), (U<T>(1) << B<T>::frac) - 1, U<T>(1) << B<T>::frac,
                   exp_all<T> - 1, one_bits, one_bits + 1, one_bits - 1, exp_all<T>}) {
        v.push_back(make<T>(u));
        v.push_back(make<T>(u | sign_bit<T>));
    }
    // Several of these straddle integer limits: 127.5 and -128.4 fit in 8 bits or not depending on
    // how they are rounded (-128 fits, -129 does not), 3.0e9 exceeds INT32_MAX and 9.3e18 exceeds
    // INT64_MAX.
    for (double d : {0.5, 1.5, 2.5, 3.0, 3.5, 127.5, 128.0, -128.4, 300.0, 3.0e9, 1e10, 9.3e18, 1e19})
        for (double s : {1.0, -1.0}) v.push_back(static_cast<T>(d * s));
    v.push_back(qnan<T>());
    v.push_back(snan_value<T>());
    v.push_back(make<T>(bits_of(qnan<T>()) | sign_bit<T>));
    std::mt19937_64 g(12345);
    // An odd i keeps the random fraction but takes sign and exponent from a power of two: i = 3
    // gives 1 << 3, so a value in [8, 16). Where i % 40 is 30 or more the shift is 2, which keeps
    // the power within int. An even i keeps its random sign and exponent.
    for (size_t i = 0; i < random_count; ++i) {
        U<T> u = g();
        if constexpr (sizeof(T) == 16) u = (U<T>(g()) << 64) | u;
        if constexpr (sizeof(T) == 4) u = static_cast<uint32_t>(u);
        // Half of them near 1, where rounding and remainders are busy.
        if (i % 2) u = (u & ((U<T>(1) << B<T>::frac) - 1)) | (bits_of(T(1 << (i % 40 < 30 ? i % 40 : 2))));
        v.push_back(make<T>(u));
    }
    return v;
}

// The clear before f drops flags left by reference calculations, and the one after stops f's flags
// from reaching later code. Both touch just the status flags, so the rounding mode chosen by the
// caller stays in force for f.
int flags_of(const std::function<void()> &f) {
    std::feclearexcept(FE_ALL_EXCEPT);
    f();
    int r = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    return r;
}

// Calls an entry: by-value result, or (REAL(16)) the result address first.
template <class T, class F, class... A> T call(F f, A... a) {
    if constexpr (std::is_same_v<T, R16>) {
        R16 r;
        f(&r, &a...);
        return r;
    } else {
        return f(&a...);
    }
}

template <class T> struct Api;
// T##P pastes to floatP, doubleP or R16P, and the last is void, so the REAL(16) comparison entries
// are taken with untyped pointers. The rows of cmp are quiet and signaling, and the columns run
// eq, ne, gt, ge, lt, le; the comparison test indexes them in that order.
#define KIND_API(T, K)                                                                          \
    template <> struct Api<T> {                                                                 \
        static constexpr auto next_after = &__for_ieee_next_after_k##K##_;                      \
        static constexpr auto max_num = &__for_ieee_max_num_k##K##_;                            \
        static constexpr auto min_num = &__for_ieee_min_num_k##K##_;                            \
        static constexpr auto max_num_mag = &__for_ieee_max_num_mag_k##K##_;                    \
        static constexpr auto min_num_mag = &__for_ieee_min_num_mag_k##K##_;                    \
        static constexpr auto rem = &__for_ieee_rem_k##K##_;                                    \
        static constexpr auto fma = &__for_ieee_fma_k##K##_;                                    \
        static constexpr auto rint = &__for_ieee_rint_k##K##_;                                  \
        static constexpr auto rint_mode = &__for_ieee_rint_k##K##_rndmode_;                     \
        static constexpr auto scalb = &__for_ieee_scalb_k##K##4_;                               \
        static constexpr auto scalb8 = &ieee_arithmetic_mp_for_ieee_scalb_k##K##8_;             \
        static constexpr auto scalb1 = &ieee_arithmetic_mp_for_ieee_scalb_k##K##1_;             \
        static constexpr auto logb = &ieee_arithmetic_mp_for_ieee_logb_k##K##_;                 \
        static constexpr auto next_up = &ieee_arithmetic_mp_for_ieee_next_up_k##K##_;           \
        static constexpr auto next_down = &ieee_arithmetic_mp_for_ieee_next_down_k##K##_;       \
        static constexpr auto copy_sign = &ieee_arithmetic_mp_for_ieee_copy_sign_k##K##_;       \
        static constexpr auto unordered = &ieee_arithmetic_mp_for_ieee_unordered_k##K##_;       \
        static constexpr auto value = &ieee_arithmetic_mp_for_ieee_value_k##K##_;               \
        static constexpr auto class_of = &ieee_arithmetic_mp_for_ieee_class_k##K##_;            \
        static constexpr auto is_nan = &ieee_arithmetic_mp_for_ieee_is_nan_k##K##_;             \
        static constexpr auto is_finite = &ieee_arithmetic_mp_for_ieee_is_finite_k##K##_;       \
        static constexpr auto is_normal = &ieee_arithmetic_mp_for_ieee_is_normal_k##K##_;       \
        static constexpr auto is_negative = &ieee_arithmetic_mp_for_ieee_is_negative_k##K##_;   \
        static constexpr auto signbit = &ieee_arithmetic_mp_for_ieee_signbit_k##K##_;           \
        static constexpr auto real_i = &ieee_arithmetic_mp_for_ieee_real_i_k##K##_;             \
        static constexpr auto real_r16 = &ieee_arithmetic_mp_for_ieee_real_r16_k##K##_;         \
        static constexpr int32_t (*cmp[2][6])(const T##P *, const T##P *) = {                   \
            {__for_ieee_quiet_eq_k##K##_, __for_ieee_quiet_ne_k##K##_, __for_ieee_quiet_gt_k##K##_, \
             __for_ieee_quiet_ge_k##K##_, __for_ieee_quiet_lt_k##K##_, __for_ieee_quiet_le_k##K##_}, \
            {__for_ieee_signaling_eq_k##K##_, __for_ieee_signaling_ne_k##K##_,                  \
             __for_ieee_signaling_gt_k##K##_, __for_ieee_signaling_ge_k##K##_,                  \
             __for_ieee_signaling_lt_k##K##_, __for_ieee_signaling_le_k##K##_}};                \
    };
using floatP = float;
using doubleP = double;
using R16P = void;
KIND_API(float, 4)
KIND_API(double, 8)
KIND_API(R16, 16)

constexpr int kModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

// Reference rounding to an integral value, from the definition of each mode.
template <class T> R16 round_integral(T x, int code) {
    // Widening to binary128 is exact for the three kinds, so floor and ceiling are the two
    // candidates for any rounding. Callers deal with NaN and infinity themselves and do not pass
    // them in.
    const R16 w = x, f = floorq(w), c = ceilq(w);
    if (f == c) return w;
    const R16 df = w - f, dc = c - w;  // exact: |x| < 2^113
    switch (code) {
        case 1: return f;
        case 2: return c;
        case 3: return truncq(w);
        case 5: return df < dc ? f : dc < df ? c : (w < 0 ? f : c);
        // Ties go to the even neighbour: 2.5 has the even floor 2, while 3.5 has the odd floor 3
        // and takes 4. Code 4 would land here too, so callers turn it into the current mode's code
        // first.
        default: return df < dc ? f : dc < df ? c : (fmodq(f, 2) == 0 ? f : c);
    }
}
int mode_code(int fe) { return fe == FE_DOWNWARD ? 1 : fe == FE_UPWARD ? 2 : fe == FE_TOWARDZERO ? 3 : 0; }

template <class T> class IeeeArith : public ::testing::Test {
protected:
    // A failed ASSERT leaves the test body at once, possibly with a directed mode set; resetting
    // the environment here keeps that from reaching the next test.
    void TearDown() override { std::fesetenv(FE_DFL_ENV); }
};
using Kinds = ::testing::Types<float, double, R16>;
TYPED_TEST_SUITE(IeeeArith, Kinds);

TYPED_TEST(IeeeArith, NextAfterNextUpAndNextDown) {
    using T = TypeParam;
    const auto vs = values<T>(40);
    for (int mode : kModes) {
        std::fesetround(mode);
        for (T x : vs) {
            for (T y : vs) {
                T r{};
                const int got = flags_of([&] { r = call<T>(Api<T>::next_after, x, y); });
                T want;
                int wf = 0;
                if (nan(x) || nan(y)) {
                    want = qnan<T>();
                    wf = snan(x) || snan(y) ? FE_INVALID : 0;
                } else if (x == y) {
                    want = x;  // the standard: X itself, signs of zeros kept
                } else {
                    const R16 step = (y > x) ? 1 : -1;
                    // the neighbour from the bits
                    U<T> m = bits_of(x) & ~sign_bit<T>;
                    // Patterns are sign and magnitude, so adding one to the magnitude moves away
                    // from zero. From 1.0f upward m + 1 gives 0x3F800001, downward m - 1 gives
                    // 0x3F7FFFFF, and a negative x swaps the two. Zero has no smaller magnitude,
                    // so it goes to the smallest subnormal with the sign of the step.
                    if (m == 0) want = make<T>(U<T>(1) | (step < 0 ? sign_bit<T> : 0));
                    else want = make<T>((bits_of(x) & sign_bit<T>) | (neg(x) == (step > 0) ? m - 1 : m + 1));
                    // Overflow needs a finite x: going from infinity back to the largest finite
                    // value raises nothing.
                    if (!finite(want) && finite(x)) wf = FE_OVERFLOW | FE_INEXACT;
                    if (subnormal_or_zero(want)) wf = FE_UNDERFLOW | FE_INEXACT;
                }
                ASSERT_TRUE(same(r, want)) << (double)x << " " << (double)y;
                ASSERT_EQ(got, wf) << (double)x << " " << (double)y;
            }
            // NEXT_UP and NEXT_DOWN signal nothing but for a signalling NaN.
            for (int up = 0; up < 2; ++up) {
                T r{};
                const int got = flags_of([&] { r = call<T>(up ? Api<T>::next_up : Api<T>::next_down, x); });
                EXPECT_EQ(got, snan(x) ? FE_INVALID : 0);
                if (nan(x)) {
                    EXPECT_TRUE(nan(r));
                } else if (!finite(x) && neg(x) == !up) {
                    // The infinity in the direction of travel stays put. The opposite one does
                    // not: NEXT_UP of -infinity gives the most negative finite number and is
                    // checked in the branch below.
                    EXPECT_TRUE(same(r, x));
                } else {
                    T lo, hi;
                    if (up) lo = x, hi = r;
                    else lo = r, hi = x;
                    EXPECT_TRUE(lo < hi) << (double)x;
                    // nothing representable strictly between
                    EXPECT_TRUE(call<T>(Api<T>::next_after, lo, hi) == hi);
                }
            }
        }
    }
}

TYPED_TEST(IeeeArith, MaxMinNumAndTheirMagnitudeForms) {
    using T = TypeParam;
    const auto vs = values<T>(30);
    auto mag = [](T v) { return bits_of(v) & ~sign_bit<T>; };
    for (T x : vs) {
        for (T y : vs) {
            const bool sig = snan(x) || snan(y), any = nan(x) || nan(y);
            // references from the definitions
            auto pick = [&](bool max, bool by_mag) -> T {
                // The order of these tests matters. A signalling NaN wins over a number and gives
                // a NaN; a single quiet NaN gives way to the number; with two quiet NaNs y comes
                // back, which is a NaN as well.
                if (sig) return qnan<T>();
                if (nan(x)) return y;
                if (nan(y)) return x;
                // Comparing with max covers both directions: for x = -3 and y = 2 the larger
                // magnitude is x, so max gives -3 and min gives 2. Equal magnitudes such as -3 and
                // 3 fall through to the comparison by value.
                if (by_mag && mag(x) != mag(y)) return (mag(x) > mag(y)) == max ? x : y;
                if (x != y) return (x > y) == max ? x : y;
                // Here x == y, so the operands are the same number or zeros of opposite sign. For
                // x = -0, y = +0 and max, neg(x) is true and y is picked.
                return (neg(x) == max) ? y : x;  // max prefers +0, min -0
            };
            using Fn = std::remove_const_t<decltype(Api<T>::max_num)>;
            const struct {
                Fn f;
                bool max, by_mag;
            } ops[] = {{Api<T>::max_num, true, false},
                       {Api<T>::min_num, false, false},
                       {Api<T>::max_num_mag, true, true},
                       {Api<T>::min_num_mag, false, true}};
            for (const auto &op : ops) {
                T r{};
                const int got = flags_of([&] { r = call<T>(op.f, x, y); });
                ASSERT_TRUE(same(r, pick(op.max, op.by_mag))) << (double)x << " " << (double)y;
                ASSERT_EQ(got, sig ? FE_INVALID : 0) << (double)x << " " << (double)y << any;
            }
        }
    }
}

TYPED_TEST(IeeeArith, RintUnderEveryModeAndEveryRoundCode) {
    using T = TypeParam;
    for (int mode : kModes) {
        std::fesetround(mode);
        for (T x : values<T>(300)) {
            T r{};
            int got = flags_of([&] { r = call<T>(Api<T>::rint, x); });
            if (nan(x)) {
                EXPECT_TRUE(nan(r));
                continue;
            }
            // Casting back to T is exact in any mode: an x with a fraction part lies below 2^frac
            // in magnitude, and T holds the integers up to there.
            T want = finite(x) ? static_cast<T>(round_integral(x, mode_code(mode))) : x;
            // A zero result keeps the sign of x, so -0.4 rounded to nearest gives -0. It is set
            // from the bits because same() tells the two zeros apart.
            if (want == 0) want = make<T>(neg(x) ? sign_bit<T> : 0);
            ASSERT_TRUE(same(r, want)) << (double)x << " mode " << mode;
            EXPECT_EQ(got, finite(x) && want != x ? FE_INEXACT : 0);
            for (int32_t code = 0; code <= 5; ++code) {
                got = flags_of([&] { r = call<T>(Api<T>::rint_mode, x, code); });
                // Code 4 has no direction of its own here and follows the current mode; the other
                // codes, 5 included, fix the rounding whatever the mode is.
                const int used = code <= 3 || code == 5 ? code : mode_code(mode);
                want = finite(x) ? static_cast<T>(round_integral(x, used)) : x;
                if (want == 0) want = make<T>(neg(x) ? sign_bit<T> : 0);
                ASSERT_TRUE(same(r, want)) << (double)x << " code " << code << " mode " << mode;
                EXPECT_EQ(got, finite(x) && want != x ? FE_INEXACT : 0);
                // An entry that switches the mode for its code has to restore the caller's before
                // it returns.
                EXPECT_EQ(std::fegetround(), mode);
            }
        }
    }
}

TYPED_TEST(IeeeArith, ScalbLogbAndRemainder) {
    using T = TypeParam;
    const auto vs = values<T>(60);
    for (int mode : kModes) {
        std::fesetround(mode);
        for (T x : vs) {
            // The counts go past the exponent range of the kinds in both directions. 2^32 has 32
            // zero low bits, so an entry that cut the 64-bit count to 32 bits would scale by 2^0
            // and return x unchanged.
            for (int64_t n : {int64_t(0), int64_t(1), int64_t(-1), int64_t(7), int64_t(-30), int64_t(200),
                              int64_t(-1100), int64_t(16500), int64_t(-16600), int64_t(1) << 32,
                              -(int64_t(1) << 32)}) {
                T r = call<T>(Api<T>::scalb8, x, n);
                if (nan(x)) {
                    EXPECT_TRUE(nan(r));
                    continue;
                }
                // x * 2^n rounded once in the mode, from an exact wide value
                if constexpr (!std::is_same_v<T, R16>) {
                    // scalbnq takes an int, so the count is clamped. At 20000 nothing is lost:
                    // even the smallest double, 2^-1074, goes to 2^18926, past the binary128
                    // maximum near 2^16384.
                    const int64_t c = n > 20000 ? 20000 : n < -20000 ? -20000 : n;
                    // volatile keeps the narrowing to T at run time, where it follows the mode set
                    // above; a conversion folded at compile time could use rounding to nearest.
                    volatile R16 w = scalbnq(static_cast<R16>(x), static_cast<int>(c));
                    T want = static_cast<T>(w);
                    ASSERT_TRUE(same(r, want)) << (double)x << " " << n << " mode " << mode;
                }
                if (n >= INT32_MIN && n <= INT32_MAX) {
                    const int32_t n4 = static_cast<int32_t>(n);
                    EXPECT_TRUE(same(call<T>(Api<T>::scalb, x, n4), r));
                }
            }
            // IEEE_LOGB: the exponent of x normalized
            T l{};
            const int lf = flags_of([&] { l = call<T>(Api<T>::logb, x); });
            if (nan(x)) {
                EXPECT_TRUE(nan(l));
                EXPECT_EQ(lf, snan(x) ? FE_INVALID : 0);
            } else if (x == 0) {
                EXPECT_TRUE(same(l, make<T>(exp_all<T> | sign_bit<T>)));
                EXPECT_EQ(lf, FE_DIVBYZERO);
            } else if (!finite(x)) {
                EXPECT_TRUE(same(l, inf<T>()));
            } else {
                int e;
                frexpq(static_cast<R16>(x), &e);
                // frexpq puts the fraction in [0.5, 1) while LOGB wants it in [1, 2), hence e - 1:
                // 8 is 0.5 * 2^4 and gives 3. Going through binary128 normalizes subnormals of the
                // narrower kinds too.
                EXPECT_EQ(l, T(e - 1)) << (double)x;
                EXPECT_EQ(lf, 0);
            }
            for (T y : vs) {
                if constexpr (!std::is_same_v<T, R16>) {
                    // the remainder is exact, so the wide one is the same value
                    T r = call<T>(Api<T>::rem, x, y);
                    T want = static_cast<T>(remainderq(static_cast<R16>(x), static_cast<R16>(y)));
                    if (want == 0) want = make<T>(bits_of(x) & sign_bit<T>);  // a zero has x's sign
                    ASSERT_TRUE(same(r, want)) << (double)x << " " << (double)y;
                }
            }
        }
    }
}

TYPED_TEST(IeeeArith, QuietAndSignalingComparisonsRaiseInvalidExactlyWhereTheyMust) {
    using T = TypeParam;
    const auto vs = values<T>(20);
    for (T x : vs) {
        for (T y : vs) {
            const bool any = nan(x) || nan(y), sig = snan(x) || snan(y);
            // An unordered pair makes ne true and the other five false. The order has to match the
            // columns of cmp.
            const bool rel[6] = {!any && x == y, any || x != y, !any && x > y,
                                 !any && x >= y, !any && x < y, !any && x <= y};
            for (int s = 0; s < 2; ++s) {
                for (int op = 0; op < 6; ++op) {
                    int32_t r = 0;
                    const int got = flags_of([&] { r = Api<T>::cmp[s][op](&x, &y); });
                    ASSERT_EQ(r != 0, rel[op]) << s << op << " " << (double)x << " " << (double)y;
                    if constexpr (!std::is_same_v<T, R16>) {
                        ASSERT_EQ(r, rel[op] ? 1 : 0);
                    }
                    // Signaling forms raise invalid for a NaN of either sort, quiet forms just for
                    // a signalling one.
                    ASSERT_EQ(got, (s ? any : sig) ? FE_INVALID : 0) << s << op << " " << (double)x;
                }
            }
            // The result type is int32_t, so call takes its by-value path even when the operands
            // are REAL(16).
            int32_t u = call<int32_t>(Api<T>::unordered, x, y);
            EXPECT_EQ(u, any ? -1 : 0);
        }
    }
}

TYPED_TEST(IeeeArith, ClassValueAndPredicates) {
    using T = TypeParam;
    for (T x : values<T>(50)) {
        int32_t c = -5;
        // The entry writes the class through its first argument and returns that same address.
        // Starting from -5, which is no class code, shows up a result that was not written.
        EXPECT_EQ(Api<T>::class_of(&c, &x), &c);
        const bool n = nan(x), f = finite(x), sub = subnormal_or_zero(x) && (bits_of(x) << 1) != 0;
        const bool zero = (bits_of(x) << 1) == 0;
        // After the NaN codes the classes come in pairs with the positive one even, and neg(x)
        // adds one: -1 gives 4 + 1 = 5.
        const int want = n ? (snan(x) ? 0 : 1) : !f ? 2 + neg(x) : zero ? 8 + neg(x) : sub ? 6 + neg(x) : 4 + neg(x);
        EXPECT_EQ(c, want) << (double)x;
        auto lg = [](bool b) { return b ? -1 : 0; };
        EXPECT_EQ(Api<T>::is_nan(&x), lg(n));
        EXPECT_EQ(Api<T>::is_finite(&x), lg(f));
        EXPECT_EQ(Api<T>::is_normal(&x), lg(f && !sub));  // zeros count as normal
        // A NaN with its sign bit set separates these two: is_negative is false for it, signbit
        // true.
        EXPECT_EQ(Api<T>::is_negative(&x), lg(neg(x) && !n));
        EXPECT_EQ(Api<T>::signbit(&x), lg(neg(x)));
        // IEEE_VALUE gives a value of each class
        const int32_t cls = want;
        T v = call<T>(Api<T>::value, x, cls);
        int32_t back;
        Api<T>::class_of(&back, &v);
        // The round trip compares classes, not bits, so any member of the class will do.
        EXPECT_EQ(back, want);
        for (T y : {T(-0.0), T(1), qnan<T>(), make<T>(bits_of(snan_value<T>()) | sign_bit<T>)}) {
            T r{};
            const int fl = flags_of([&] { r = call<T>(Api<T>::copy_sign, x, y); });
            // Compared as bits and not with same(), so a NaN's payload and signalling state must
            // come through, and without a flag even when y is a signalling NaN.
            EXPECT_EQ(bits_of(r), (bits_of(x) & ~sign_bit<T>) | (bits_of(y) & sign_bit<T>));
            EXPECT_EQ(fl, 0);
        }
    }
    const int32_t other = 10;
    T one{};
    EXPECT_TRUE(same(call<T>(Api<T>::value, one, other), T(0)));
}

TYPED_TEST(IeeeArith, RealOfIntegersUnderEveryMode) {
    using T = TypeParam;
    std::mt19937_64 g(7);
    // 2^53 + 1 is the first integer a double cannot hold and lies halfway between 2^53 and 2^53 +
    // 2, so the modes give different answers; 2^24 + 1 does the same for float.
    std::vector<int64_t> is = {0, 1, -1, INT64_MAX, INT64_MIN, (int64_t(1) << 53) + 1, (int64_t(1) << 24) + 1};
    for (int i = 0; i < 200; ++i) is.push_back(static_cast<int64_t>(g()) >> (i % 40));
    for (int mode : kModes) {
        std::fesetround(mode);
        for (int64_t a : is) {
            volatile R16 w = static_cast<R16>(a);  // exact
            T want = static_cast<T>(w);
            ASSERT_TRUE(same(call<T>(Api<T>::real_i, a), want)) << a;
            // The sum is exact in binary128. The quarter breaks ties: 2^53 + 1.25 must round to
            // nearest as 2^53 + 2, where an entry that dropped the low bits first would give 2^53.
            R16 q = static_cast<R16>(a) + R16(0.25);
            ASSERT_TRUE(same(call<T>(Api<T>::real_r16, q), static_cast<T>(q))) << a;
        }
    }
}

template <class T, class I> void check_ieee_int(I (*f)(const T *, const int32_t *)) {
    for (int mode : kModes) {
        std::fesetround(mode);
        for (T a : values<T>(200)) {
            for (int32_t code = 0; code <= 5; ++code) {
                I r = 0;
                const int got = flags_of([&] { r = f(&a, &code); });
                const int used = code <= 3 || code == 5 ? code : mode_code(mode);
                if (nan(a) || !finite(a)) {
                    EXPECT_EQ(r, std::numeric_limits<I>::min());
                    EXPECT_TRUE(got & FE_INVALID);
                    continue;
                }
                const R16 v = round_integral(a, used);
                // The range test comes after rounding: 127.5 to an 8-bit integer gives 127 with
                // code 1, which fits, and 128 with code 2, which does not. It is done in binary128
                // because INT64_MAX has no exact double.
                const bool fits = v >= R16(std::numeric_limits<I>::min()) && v <= R16(std::numeric_limits<I>::max());
                if (fits) {
                    ASSERT_EQ(r, static_cast<I>(v)) << (double)a << " code " << code;
                    ASSERT_EQ(got & FE_INVALID, 0);
                } else {
                    ASSERT_EQ(r, std::numeric_limits<I>::min()) << (double)a;
                    ASSERT_EQ(got & FE_INVALID, FE_INVALID) << (double)a << " " << sizeof(I);
                }
                EXPECT_EQ(std::fegetround(), mode);
            }
        }
    }
}

TEST(IeeeInt, EveryKindPairAgainstTheRoundingDefinitions) {
    check_ieee_int<double, int8_t>(__for_ieee_int_r8_k1_);
    check_ieee_int<double, int16_t>(__for_ieee_int_r8_k2_);
    check_ieee_int<double, int32_t>(__for_ieee_int_r8_k4_);
    check_ieee_int<double, int64_t>(__for_ieee_int_r8_k8_);
    auto q1 = [](const R16 *a, const int32_t *m) { return __for_ieee_int_r16_k1_(a, m); };
    auto q2 = [](const R16 *a, const int32_t *m) { return __for_ieee_int_r16_k2_(a, m); };
    auto q4 = [](const R16 *a, const int32_t *m) { return __for_ieee_int_r16_k4_(a, m); };
    auto q8 = [](const R16 *a, const int32_t *m) { return __for_ieee_int_r16_k8_(a, m); };
    check_ieee_int<R16, int8_t>(q1);
    check_ieee_int<R16, int16_t>(q2);
    check_ieee_int<R16, int32_t>(q4);
    check_ieee_int<R16, int64_t>(q8);
    // check_ieee_int leaves the last mode set, toward zero, and a plain TEST has no fixture to
    // restore it. A failed ASSERT ends just the helper, so this line is still reached.
    std::fesetenv(FE_DFL_ENV);
}

TEST(IeeeFma, ExactlyRoundedForEveryKind) {
    // Cases whose exact value sits next to a rounding boundary.
    const float fa = 1.0f + 0x1p-23f, fb = 1.0f - 0x1p-24f, fc = -1.0f;
    // The exact result is 2^-24 - 2^-47. Rounding the product first would turn 1 + 2^-24 - 2^-47
    // into 1, and adding -1 would then leave 0.
    EXPECT_EQ(__for_ieee_fma_k4_(&fa, &fb, &fc), 0x1p-23f - 0x1p-24f - 0x1p-47f);
    const double da = 1.0 + 0x1p-52, db = 1.0 - 0x1p-53, dc = -1.0;
    EXPECT_EQ(__for_ieee_fma_k8_(&da, &db, &dc), 0x1p-52 - 0x1p-53 - 0x1p-105);
    const R16 qa = 1 + scalbnq(1, -112), qb = 1 - scalbnq(1, -113), qc = -1;
    R16 r;
    __for_ieee_fma_k16_(&r, &qa, &qb, &qc);
    EXPECT_TRUE(r == scalbnq(1, -112) - scalbnq(1, -113) - scalbnq(1, -225));
    // the binary128 maximum is exact beyond 64 bits
    const R16 x = 1 + scalbnq(1, -100), y = 1 + scalbnq(1, -101);
    __for_ieee_max_num_k16_(&r, &x, &y);
    EXPECT_TRUE(r == x);
    __for_ieee_min_num_k16_(&r, &x, &y);
    EXPECT_TRUE(r == y);
}

TEST(IeeeRounding, GetAndSetEveryCode) {
    const int want_env[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    for (int32_t code = 0; code <= 3; ++code) {
        __for_ieee_set_rounding_mode_(&code);
        EXPECT_EQ(std::fegetround(), want_env[code]);
        int32_t got = -1, radix = 2;
        __for_ieee_get_rounding_mode_(&got);
        EXPECT_EQ(got, code);
        for (int32_t ignored : {4, 5, 6, -1}) {  // IEEE_OTHER, IEEE_AWAY and others change nothing
            __for_ieee_set_rounding_mode_(&ignored);
            __for_ieee_set_rounding_mode_radix_(&ignored, &radix);
            EXPECT_EQ(std::fegetround(), want_env[code]);
        }
        __for_ieee_get_rounding_mode_radix_(&got, &radix);
        EXPECT_EQ(got, code);
        radix = 10;
        __for_ieee_get_rounding_mode_radix_(&got, &radix);
        EXPECT_EQ(got, 4);
        // other differs from the mode in force, with 3 wrapping to 0, so a radix 10 call that was
        // not ignored would show in fegetround.
        int32_t other = (code + 1) % 4;
        __for_ieee_set_rounding_mode_radix_(&other, &radix);
        EXPECT_EQ(std::fegetround(), want_env[code]);
        int32_t support = ieee_arithmetic_mp_for_ieee_support_rounding_all_(&code);
        EXPECT_EQ(support, -1);
    }
    for (int32_t code : {4, 5, 6}) EXPECT_EQ(ieee_arithmetic_mp_for_ieee_support_rounding_all_(&code), 0);
    // The loop ends with code 3 in force, so the mode is put back to nearest for later tests.
    std::fesetround(FE_TONEAREST);
}

}  // namespace
