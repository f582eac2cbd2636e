// RANDOM_NUMBER, RANDOM_SEED and RANDOM_INIT, their vector forms and the
// portability generators, against a reference generator written here.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "platform/quadmath_fns.h"

#include "kestrin.h"

namespace {

using R16 = __float128;
// kM1 and kM2 are the moduli of the two streams of the combined generator, kPM (2^31 - 1) that of
// the portability generator. inverse() relies on their being prime.
constexpr int64_t kM1 = 2147483563, kM2 = 2147483399, kPM = 2147483647;
constexpr int kModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

// The combined generator in plain 64-bit modular arithmetic.
struct Reference {
    // Each stream stays in 1 .. modulus - 1. A zero would stay zero for good. The products are
    // below 2^47, so 64 bits hold them without overflow.
    int64_t s1, s2;
    int64_t next() {
        s1 = s1 * 40014 % kM1;
        s2 = s2 * 40692 % kM2;
        int64_t z = s1 - s2;
        // Folds the difference into 1 .. kM1 - 1, so z is never 0: s1 = s2 gives 2147483562, and
        // the lowest difference, 1 - 2147483398, gives 165.
        return z < 1 ? z + kM1 - 1 : z;
    }
};
double scale8(int64_t z) {
    uint64_t b = 0x3E0000000A9FFFFEull;
    double c;
    // Copying the bits gives exactly this factor, with no decimal conversion in between. z is
    // below 2^31 and so exact as a double, which leaves the product as the one rounding step.
    std::memcpy(&c, &b, 8);
    return static_cast<double>(z) * c;
}
float scale4(int64_t z) {  // to nearest, then the exact power of two
    // The caller's mode is put back after the conversion, and the volatile holds the conversion
    // between the two switches. The multiplication by 2^-31 only shifts the exponent, so it is
    // exact in whatever mode is current.
    const int m = std::fegetround();
    std::fesetround(FE_TONEAREST);
    volatile float f = static_cast<float>(z);
    std::fesetround(m);
    return f * 0x1p-31f;
}
R16 scale16(int64_t z) {
    // The low half comes first, as a little-endian machine stores a binary128.
    const uint64_t w[2] = {0x70E4000000000000ull, 0x3FE0000000AA0000ull};
    R16 c;
    std::memcpy(&c, w, 16);
    return static_cast<R16>(z) * c;
}

// Replaces the state of the one generator that the scalar and vector RANDOM_NUMBER entries share,
// so the next draw of whatever kind continues from here.
void put(int32_t a, int32_t b) {
    const int32_t s[2] = {a, b};
    for_random_seed_put(s);
}
std::pair<int32_t, int32_t> get() {
    int32_t s[2];
    for_random_seed_get(s);
    return {s[0], s[1]};
}

int64_t inverse(int64_t a, int64_t m) {  // a^(m-2) mod m, m prime
    // Square and multiply over the bits of m - 2. By Fermat's little theorem a^(m-1) is 1 mod a
    // prime m, so a^(m-2) undoes a multiplication by a. Both r and b stay below m < 2^31, which
    // keeps the products under 2^62.
    int64_t r = 1, b = a % m, e = m - 2;
    for (; e; e >>= 1, b = b * b % m)
        if (e & 1) r = r * b % m;
    return r;
}
// The state whose next step gives s1 = t1, s2 = t2.
void put_before(int64_t t1, int64_t t2) {
    // Multiplying by the inverse of a stream's multiplier steps that stream back once.
    // put_before(1001, 1000) thus makes the next z equal 1, and put_before(1000, 1000) makes it
    // 2147483562, the two ends of its range.
    put(static_cast<int32_t>(t1 * inverse(40014, kM1) % kM1), static_cast<int32_t>(t2 * inverse(40692, kM2) % kM2));
}

// The generators keep their state from one test to the next, so the fixture sets the combined one
// before each test and puts both back afterwards. A test that uses the portability generator has
// to seed it itself.
class Random : public ::testing::Test {
protected:
    // Two zero words stand for the initial state 2147483562, 2147483398.
    void SetUp() override { put(0, 0); }
    void TearDown() override {
        // The mode goes back first, so that nothing after the test runs in a mode it left set.
        std::fesetround(FE_TONEAREST);
        put(0, 0);
        __FFsetseed(1);
    }
};

TEST_F(Random, FirstValuesFromTheInitialState) {
    // The initial state is -1 modulo each modulus, so one step gives -40014 and -40692, that is
    // 2147443549 and 2147442707. Their difference, 842, is the first z.
    EXPECT_EQ(get(), std::make_pair(2147483562, 2147483398));
    const double first = for_random_number();
    EXPECT_EQ(get(), std::make_pair(2147443549, 2147442707));
    EXPECT_EQ(first, scale8(842));
    // A decimal value independent of the bit pattern in scale8, so an error in that pattern shows
    // up here even if the library had the same one.
    EXPECT_NEAR(first, 3.920868194323862e-07, 1e-21);
    EXPECT_EQ(for_random_number(), scale8(54718832));
    // The single-precision draw takes the third z of the same sequence; the kinds have no streams
    // of their own.
    EXPECT_EQ(for_random_number_single(), scale4(757022662));
    const int32_t t = -1, f = 0;
    for_random_init(&t, &f);  // REPEATABLE without IMAGE_DISTINCT: the initial state again
    EXPECT_EQ(for_random_number(), scale8(842));
    for_random_init(&t, &t);  // image number 0: the same
    EXPECT_EQ(get(), std::make_pair(2147483562, 2147483398));
    EXPECT_EQ(for_random_seed_bit_size(), 64);
}

TEST_F(Random, EveryKindFollowsTheSequenceFromAnySeed) {
    // These seeds lie within the streams' ranges, their ends included, so PUT stores them
    // unchanged and Reference can start from the same pair.
    for (auto [a, b] : {std::pair{5, 7}, {123456789, 987654321}, {2147483562, 1}, {1, 2147483398}}) {
        put(a, b);
        EXPECT_EQ(get(), std::make_pair(a, b));  // PUT then GET round-trips
        Reference ref{a, b};
        for (int i = 0; i < 300; ++i) {
            const int64_t z = ref.next();
            // The three kinds take turns on one Reference, so a kind that used up more or less
            // than one step would put the draws after it out of line.
            switch (i % 3) {
                case 0: ASSERT_EQ(for_random_number(), scale8(z)) << i; break;
                case 1: ASSERT_EQ(for_random_number_single(), scale4(z)) << i; break;
                default: {
                    R16 q;
                    for_random_number_quad(&q);
                    ASSERT_TRUE(q == scale16(z)) << i;
                }
            }
        }
        // The state must agree as well as the values: this catches a surplus step after the last
        // draw.
        EXPECT_EQ(get(), std::make_pair(static_cast<int32_t>(ref.s1), static_cast<int32_t>(ref.s2)));
    }
}

TEST_F(Random, SeedsOutsideTheStreamsRangesAreMappedIntoThem) {
    struct Case {
        uint32_t w1, w2;
        int32_t s1, s2;
    };
    // The words are read as unsigned and reduced by modulus - 1 into 1 .. modulus - 1, with 0
    // going to the top. For s1, 3000000000 - 2147483562 = 852516438, and 4294967295 less twice
    // 2147483562 is 171. A word that is an exact multiple, such as 4294967124, gives 2147483562
    // and not 0.
    const Case cases[] = {{0, 0, 2147483562, 2147483398},
                          {0xFFFFFFFFu, 0xFFFFFFFFu, 171, 499},
                          {2147483562u, 2147483398u, 2147483562, 2147483398},
                          {2147483563u, 2147483399u, 1, 1},
                          {4294967124u, 4294966796u, 2147483562, 2147483398},
                          {4294967125u, 4294966797u, 1, 1},
                          {3000000000u, 3000000000u, 852516438, 852516602}};
    for (const Case &c : cases) {
        put(static_cast<int32_t>(c.w1), static_cast<int32_t>(c.w2));
        EXPECT_EQ(get(), std::make_pair(c.s1, c.s2)) << c.w1 << " " << c.w2;
    }
    for_random_seed_put(nullptr);  // from the clock: some state in range
    auto [s1, s2] = get();
    EXPECT_TRUE(s1 >= 1 && s1 <= 2147483562 && s2 >= 1 && s2 <= 2147483398);
}

TEST_F(Random, InitNotRepeatableGivesANewSeedOnEveryCall) {
    const int32_t f = 0, t = -1;
    // Enough calls that a seed with only 16 bits of clock in it would repeat.
    std::set<std::pair<int32_t, int32_t>> seen;
    for (int i = 0; i < 4000; ++i) {
        // IMAGE_DISTINCT alternates, since neither value of it may make a non-repeatable seed
        // repeat.
        for_random_init(&f, i % 2 ? &t : &f);
        const auto s = get();
        // insert reports false for a pair already present. The whole pair is the key, so one half
        // may recur as long as the other differs.
        ASSERT_TRUE(seen.insert(s).second) << "call " << i << " repeats " << s.first << " " << s.second;
    }
}

TEST_F(Random, ValuesStayStrictlyInsideZeroAndOneForEveryKindAndMode) {
    // The two extremes of the combined value: z = 1 and z = m1 - 1.
    for (int extreme = 0; extreme < 2; ++extreme) {
        for (int mode : kModes) {
            for (int kind = 0; kind < 3; ++kind) {
                // Equal targets give a difference of 0, which folds to the largest z; targets one
                // apart give z = 1.
                if (extreme) put_before(1000, 1000);
                else put_before(1001, 1000);
                std::fesetround(mode);
                double v;
                if (kind == 0) v = for_random_number();
                else if (kind == 1) v = for_random_number_single();
                else {
                    R16 q;
                    for_random_number_quad(&q);
                    // Tested at its own precision, before the narrowing to double can round it.
                    EXPECT_TRUE(q > 0 && q < 1);
                    v = static_cast<double>(q);
                }
                std::fesetround(FE_TONEAREST);
                EXPECT_GT(v, 0.0) << kind << " mode " << mode;
                EXPECT_LT(v, 1.0) << kind << " mode " << mode;
                if (extreme && kind == 1) {
                    // The largest z, 2147483562, lies between the floats 2147483520 and 2^31. To
                    // nearest it becomes the lower one, which scales to 1 - 2^-24; a conversion
                    // that followed FE_UPWARD would reach 2^31 and give 1.0.
                    EXPECT_EQ(v, 1.0 - 0x1p-24);
                }
            }
            // the vector forms too
            put_before(1000, 1000);
            std::fesetround(mode);
            __m128 v4 = for_simd_random_number_single();
            std::fesetround(FE_TONEAREST);
            float lanes[4];
            std::memcpy(lanes, &v4, sizeof lanes);
            // Lane 0 takes the first draw, so it is the one that holds the extreme value.
            EXPECT_LT(lanes[0], 1.0f);
        }
    }
}

// The target attribute lets this function use AVX in a file built without it, and the result goes
// out through memory so that no 256-bit value crosses into code built otherwise. Callers must
// first check that the processor has AVX. A null mask picks the unmasked entry; otherwise a lane
// of -1 is active and one of 0 is not.
__attribute__((target("avx"))) void avx_double(double out[4], const int64_t *mask) {
    __m256d v = mask ? for_simd_random_number_avx_mask(_mm256_castsi256_pd(_mm256_loadu_si256((const __m256i *)mask)))
                     : for_simd_random_number_avx();
    _mm256_storeu_pd(out, v);
}
__attribute__((target("avx"))) void avx_single(float out[8], const int32_t *mask) {
    __m256 v = mask ? for_simd_random_number_single_avx_mask(
                          _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i *)mask)))
                    : for_simd_random_number_single_avx();
    _mm256_storeu_ps(out, v);
}
__attribute__((target("avx"))) void avx_ranf(float out[8], const int32_t *mask) {
    __m256 v = mask ? for_ranf_v8_mask(_mm256_castsi256_ps(_mm256_loadu_si256((const __m256i *)mask)))
                    : for_ranf_v8();
    _mm256_storeu_ps(out, v);
}

// Draws 16 doubles and 16 singles one by one, then starts again from the same seed and collects
// the same values through the vector forms in lane order. Both the values and the final state must
// match.
TEST_F(Random, VectorFormsGiveTheScalarSequence) {
    if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX";
    put(11, 13);
    std::vector<double> scalar8;
    std::vector<float> scalar4;
    for (int i = 0; i < 16; ++i) scalar8.push_back(for_random_number());
    for (int i = 0; i < 16; ++i) scalar4.push_back(for_random_number_single());
    const auto after = get();

    put(11, 13);
    std::vector<double> v8;
    std::vector<float> v4;
    for (int i = 0; i < 2; ++i) {
        __m128d a = for_simd_random_number();
        double d[2];
        std::memcpy(d, &a, sizeof d);
        v8.insert(v8.end(), d, d + 2);
    }
    double d4[4];
    avx_double(d4, nullptr);
    v8.insert(v8.end(), d4, d4 + 4);
    // An inactive lane gives zero and uses up no value: lanes 0, 2 and 3 receive the ninth, tenth
    // and eleventh values of the sequence.
    const int64_t m8[4] = {-1, 0, -1, -1};  // lanes 0, 2, 3
    avx_double(d4, m8);
    EXPECT_EQ(d4[1], 0.0);
    v8.push_back(d4[0]);
    v8.push_back(d4[2]);
    v8.push_back(d4[3]);
    const int64_t m2[2] = {0, -1};
    __m128d mk;
    std::memcpy(&mk, m2, sizeof mk);
    __m128d a = for_simd_random_number_mask(mk);
    double d2[2];
    std::memcpy(d2, &a, sizeof d2);
    EXPECT_EQ(d2[0], 0.0);
    v8.push_back(d2[1]);
    while (v8.size() < 16) v8.push_back(for_random_number());
    // 2 + 2 + 4 + 3 + 1 values came from vectors and the last four from scalar calls, which also
    // shows that the two forms can be mixed.
    EXPECT_EQ(v8, scalar8);

    __m128 s = for_simd_random_number_single();
    float f4[4];
    std::memcpy(f4, &s, sizeof f4);
    v4.insert(v4.end(), f4, f4 + 4);
    float f8[8];
    avx_single(f8, nullptr);
    v4.insert(v4.end(), f8, f8 + 8);
    const int32_t m4[4] = {0, -1, 0, -1};
    __m128 mk4;
    std::memcpy(&mk4, m4, sizeof mk4);
    s = for_simd_random_number_single_mask(mk4);
    std::memcpy(f4, &s, sizeof f4);
    EXPECT_EQ(f4[0], 0.0f);
    EXPECT_EQ(f4[2], 0.0f);
    v4.push_back(f4[1]);
    v4.push_back(f4[3]);
    const int32_t none[8] = {};
    avx_single(f8, none);  // no active lane: zeros, the state stays
    for (float x : f8) EXPECT_EQ(x, 0.0f);
    while (v4.size() < 16) v4.push_back(for_random_number_single());
    EXPECT_EQ(v4, scalar4);
    // Equal values alone would not reveal a step taken after the last one, so the state is
    // compared too.
    EXPECT_EQ(get(), after);
}

TEST_F(Random, ChiSquareOfTenMillionValues) {
    if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX";
    put(2024, 12);
    // 10000 values are expected in each bin. The index stays below kBins only because the draws
    // are less than 1.
    constexpr int kBins = 1000, kCount = 10000000;
    std::vector<int> bins(kBins);
    for (int i = 0; i < kCount / 4; ++i) {
        double d[4];
        avx_double(d, nullptr);
        for (double v : d) ++bins[static_cast<int>(v * kBins)];
    }
    double chi = 0;
    const double expect = static_cast<double>(kCount) / kBins;
    for (int b : bins) chi += (b - expect) * (b - expect) / expect;
    // 999 degrees of freedom: mean 999, standard deviation about 44.7
    EXPECT_GT(chi, 999 - 6 * 44.7);
    // The test has two sides, about 731 to 1267: a sum that is too small means values spread more
    // evenly than chance allows. The seed is fixed, so the outcome does not vary between runs.
    EXPECT_LT(chi, 999 + 6 * 44.7);
}

TEST_F(Random, PortabilitySequenceAndSeeds) {
    __FFsetseed(1);
    // From seed 1 the first draw is the multiplier itself; the second is 48271^2 = 2330089441 less
    // 2147483647, or 182605794.
    EXPECT_EQ(__FFirand(), 48271);
    EXPECT_EQ(__FFirand(), 182605794);
    EXPECT_EQ(__FFirand(), 1291394886);
    __FFsetseed(0);
    // Seed 0 acts as 2147483646, which is -1 modulo 2^31 - 1, so the draw is -48271, or
    // 2147435376.
    EXPECT_EQ(__FFirand(), 2147435376);
    __FFsetseed(0);
    // for_ranf_s1 returns the draw itself as a float, not scaled to 0 .. 1. Both sides round to
    // the same multiple of 128.
    EXPECT_EQ(for_ranf_s1(), 2147435376.0f);
    // Seeds are reduced into 1 .. 2^31 - 2
    __FFsetseed(2147483647);
    // 2^31 - 1 is 0 modulo itself, and a zero state would never leave zero, so it becomes
    // 2147483646. A negative seed has the modulus added: -5 gives 2147483642.
    EXPECT_EQ(__FFgetseed(), 2147483646);
    __FFsetseed(-5);
    EXPECT_EQ(__FFgetseed(), 2147483642);
    const int32_t five = 5;
    seed_(&five);
    EXPECT_EQ(__FFgetseed(), 5);
    const int32_t r1 = __FFirand();
    (void)__FFirand();
    __FFresetseed();
    // The reset goes back to the last seed given, 5, and not to a fixed default, although two
    // draws have been made since.
    EXPECT_EQ(__FFgetseed(), 5);
    EXPECT_EQ(__FFirand(), r1);
    __FFresetseed();
    // The double form divides by the modulus 2^31 - 1, while random_ below scales by 2^-31.
    EXPECT_EQ(__FFdrand(), r1 / 2147483647.0);
    __FFresetseed();
    float x;
    random_(&x);
    EXPECT_EQ(x, static_cast<float>(r1) * 0x1p-31f);
    const int32_t clock_seed = -1;
    seed_(&clock_seed);
    EXPECT_NE(__FFgetseed(), 0);
    // The draw just below the modulus gives no 1.0, in any mode
    for (int mode : kModes) {
        // Steps back once from 2147483646, so the next draw is the largest there is. Rounded to
        // nearest as a float it would become 2^31 and scale to 1.0; the value expected instead is
        // 1 - 2^-23.
        __FFsetseed(static_cast<int32_t>(2147483646 * inverse(48271, kPM) % kPM));
        std::fesetround(mode);
        const float f = __FFfrand();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(f, 0x1.fffffcp-1f) << mode;
    }
}

// The 14 scalar draws are matched by 4 from the plain vector, 2 from the masked one and 8 from the
// AVX form. As above, inactive lanes must use up no draw, or the last eight would be shifted.
TEST_F(Random, RanfVectorsGiveTheScalarSequence) {
    if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX";
    __FFsetseed(99);
    std::vector<float> scalar;
    for (int i = 0; i < 14; ++i) scalar.push_back(for_ranf_s1());
    __FFsetseed(99);
    std::vector<float> v;
    __m128 a = for_ranf_v4();
    float f4[4];
    std::memcpy(f4, &a, sizeof f4);
    v.insert(v.end(), f4, f4 + 4);
    const int32_t m[4] = {0, -1, 0, -1};  // lanes 1 and 3
    __m128 mk;
    std::memcpy(&mk, m, sizeof mk);
    a = for_ranf_v4_mask(mk);
    std::memcpy(f4, &a, sizeof f4);
    EXPECT_EQ(f4[0], 0.0f);
    EXPECT_EQ(f4[2], 0.0f);
    v.push_back(f4[1]);
    v.push_back(f4[3]);
    float f8[8];
    avx_ranf(f8, nullptr);
    v.insert(v.end(), f8, f8 + 8);
    EXPECT_EQ(v, scalar);
}

int64_t randu_inverse() {  // 65539^-1 mod 2^31
    uint32_t x = 65539;
    // Newton's step for an inverse modulo a power of two doubles the number of correct low bits.
    // An odd x is its own inverse modulo 8, so 3 bits grow to 6, 12, 24 and then past 32. The
    // unsigned wrap does the reduction modulo 2^32, and the mask below brings it to 2^31.
    for (int i = 0; i < 5; ++i) x *= 2 - 65539u * x;
    return x & 0x7FFFFFFF;
}

TEST_F(Random, RanAndRandu) {
    int32_t seed = 1;
    // The seed steps to 69069 * 1 + 1 = 69070 and the value keeps its top 24 bits: 69070 / 256 is
    // cut to 269, which a float holds exactly.
    EXPECT_EQ(for_ran_(&seed), 269 * 0x1p-24f);
    EXPECT_EQ(seed, 69070);
    int16_t i1 = 5, i2 = 0;
    float x;
    // A zero i2 takes a step of its own in place of the product: i1 goes up by one and i2 becomes
    // 3. From 5, 0 this gives 6 * 65536 + 3 = 393219.
    for_randu_(&i1, &i2, &x);
    EXPECT_EQ(i1, 6);
    EXPECT_EQ(i2, 3);
    EXPECT_EQ(x, 393219 * 0x1p-31f);
    i1 = 1;
    i2 = 2;
    for_randu_(&i1, &i2, &x);
    // The pair forms the number 65538, with i1 as the high half. Times 65539 modulo 2^31 it gives
    // 327686, which splits into i1 = 5 and i2 = 6. The wrap at 2^32 does no harm because 2^31
    // divides it.
    const uint32_t r = ((1u << 16 | 2u) * 65539u) & 0x7FFFFFFF;
    EXPECT_EQ(x, static_cast<float>(r) * 0x1p-31f);
    EXPECT_EQ(static_cast<uint16_t>(i1), r >> 16);
    EXPECT_EQ(static_cast<uint16_t>(i2), r & 0xFFFF);
    int16_t j1 = 1, j2 = 2;
    EXPECT_EQ(for_iran2_(&j1, &j2), x);
    j1 = 1, j2 = 2;
    EXPECT_EQ(for_jran2_(&j1, &j2), x);
    // Never 1.0: the zero-i2 step past 32767, and a product just below 2^31
    i1 = 32767;
    i2 = 0;
    for_randu_(&i1, &i2, &x);
    EXPECT_LT(x, 1.0f);
    // 32767 + 1 does not fit the 15 bits of the high half and wraps to 0, leaving only the 3.
    EXPECT_EQ(x, 3 * 0x1p-31f);
    // The number that times 65539 gives 2^31 - 1, the largest product, which rounds to 2^31 as a
    // float and would scale to 1.0.
    const uint32_t v = static_cast<uint32_t>((0x7FFFFFFFll * randu_inverse()) & 0x7FFFFFFF);
    // With a zero low half the call would take the special step and never reach the product under
    // test.
    ASSERT_NE(v & 0xFFFF, 0u);
    i1 = static_cast<int16_t>(v >> 16);
    i2 = static_cast<int16_t>(v & 0xFFFF);
    for (int mode : kModes) {
        // The call updates its arguments in place, so each mode needs fresh copies.
        int16_t k1 = i1, k2 = i2;
        std::fesetround(mode);
        for_randu_(&k1, &k2, &x);
        std::fesetround(FE_TONEAREST);
        EXPECT_LT(x, 1.0f) << mode;
        EXPECT_EQ(k2, static_cast<int16_t>(0xFFFF));
    }
}

}  // namespace
