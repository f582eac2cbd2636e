// Exact decimal digits and decimal/binary comparison against glibc's
// printf (exact for binary64 and honouring the rounding mode).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "convert/cvt_bignum.h"

using namespace kst::cvt::big;

namespace {

// The value is exactly m * 2^e2, with the sign kept apart so that directed rounding can still
// depend on it.
struct Parts { u128 m; int e2; bool neg; };
// Splits a double without rounding. For 2.5 the exponent field is 1024, so m = 5 * 2^50 and e2 =
// -51. Infinity and NaN are not told apart here, so callers keep them out.
Parts parts(double x) {
    uint64_t bits;
    memcpy(&bits, &x, 8);
    int be = int((bits >> 52) & 0x7FF);
    uint64_t f = bits & ((1ULL << 52) - 1);
    // These are the values for exponent field 0: no implied leading bit, and the same scale as
    // field 1 (1 - 1075 = -1074).
    Parts p{f, -1074, (bits >> 63) != 0};
    if (be) { p.m = f | (1ULL << 52); p.e2 = be - 1075; }
    return p;
}

// Digits and exponent of printf's "%.*e" under the given rounding mode.
std::string printf_digits(double x, int nd, int fe, int *exp) {
    char buf[1200];
    int old = fegetround();
    // The rounding mode belongs to the thread, so it is changed for the one printf call and put
    // back at once.
    fesetround(fe);
    snprintf(buf, sizeof buf, "%.*e", nd - 1, x);
    fesetround(old);
    std::string s;
    const char *p = buf;
    // Keeping digits only drops the sign and the point. printf writes d.ddd but the model means
    // 0.dddd, hence the exponent plus one: 2.5 prints as 2.5e+00 and gives "25" with exponent 1.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') s += *p;
    *exp = atoi(p + 1) + 1;
    return s;
}

const struct { unsigned mode; int fe; } kModes[] = {
    {0, FE_TONEAREST}, {1, FE_TOWARDZERO}, {2, FE_DOWNWARD}, {4, FE_UPWARD}};

}  // namespace

TEST(ExactDecimal, MatchesPrintfInEveryIeeeMode) {
    std::mt19937_64 rng(42);
    char out[800];
    for (int iter = 0; iter < 20000; ++iter) {
        uint64_t bits = rng();
        double x;
        memcpy(&x, &bits, 8);
        if (!std::isfinite(x) || x == 0) continue;
        // Every tenth value may ask for up to 760 digits, which still fits out.
        int nd = 1 + int(rng() % (iter % 10 == 0 ? 760 : 25));
        Parts p = parts(x);
        for (auto [mode, fe] : kModes) {
            int exp;
            std::string want = printf_digits(x, nd, fe, &exp);
            decimal_result r = exact_decimal(p.m, p.e2, p.neg, mode, false, nd, nd, out);
            ASSERT_EQ(std::string(out, r.ndigits), want) << x << " nd=" << nd << " mode=" << mode;
            ASSERT_EQ(r.exp, exp) << x;
        }
    }
}

TEST(ExactDecimal, TiesAndFixedPlaces) {
    char out[64];
    // n counts significant digits, or places after the point when fixed is true; a negative n
    // rounds to the left of the point.
    struct Case { double x; unsigned mode; bool fixed; int n; const char *digits; int exp; };
    // 9.96 to one place carries into a new digit, 10.0, so "100" with exponent 2. 62 to the
    // hundreds becomes 100, held as "1" with exponent 3. For -2.5, mode 2 goes down to -3 and so
    // raises the magnitude.
    const Case cases[] = {
        {2.5, 0, true, 0, "2", 1},      {2.5, 6, true, 0, "3", 1},
        {0.5, 0, true, 0, "", 0},       {0.5, 6, true, 0, "1", 1},
        {1.25, 0, false, 2, "12", 1},   {1.25, 6, false, 2, "13", 1},
        {-2.5, 2, true, 0, "3", 1},     {-2.5, 4, true, 0, "2", 1},
        {0.001, 4, true, 2, "1", -1},   {0.001, 2, true, 2, "", 0},
        {0.006, 0, true, 2, "1", -1},   {62, 0, true, -2, "1", 3},
        {9.96, 0, true, 1, "100", 2},   {1e22, 1, false, 3, "100", 23},
        {1.0, 4, false, 5, "10000", 1}, {12345.678, 0, true, 2, "1234568", 5},
    };
    for (const Case &c : cases) {
        Parts p = parts(c.x);
        decimal_result r = exact_decimal(p.m, p.e2, p.neg, c.mode, c.fixed, c.n, 60, out);
        EXPECT_EQ(std::string(out, r.ndigits), c.digits) << c.x << " mode " << c.mode;
        // A value rounded away to nothing has no digits, and its exponent is not compared.
        if (r.ndigits) { EXPECT_EQ(r.exp, c.exp) << c.x; }
    }
    // The smallest binary128 subnormal: 2^-16494 ~ 6.4751751194380251109e-4966.
    decimal_result r = exact_decimal(1, -16494, false, 0, false, 20, 20, out);
    EXPECT_EQ(std::string(out, r.ndigits), "64751751194380251109");
    EXPECT_EQ(r.exp, -4965);
    // The largest binary128: (2^113 - 1) * 2^16271 ~ 1.18973149535723176508575932662800702e4932.
    r = exact_decimal((u128(1) << 113) - 1, 16271, false, 0, false, 36, 36, out);
    EXPECT_EQ(std::string(out, r.ndigits), "118973149535723176508575932662800702");
    EXPECT_EQ(r.exp, 4933);
}

TEST(CompareDecimalBinary, HalfwayPointsOfDoubles) {
    std::mt19937_64 rng(7);
    for (int iter = 0; iter < 3000; ++iter) {
        // Clearing the sign and the lowest exponent bit leaves positive values whose exponent
        // field is at most 0x7FE, so never infinity or NaN.
        uint64_t bits = rng() & 0x7FEFFFFFFFFFFFFFULL;
        double x;
        memcpy(&x, &bits, 8);
        Parts p = parts(x);
        if (p.m == 0) continue;
        // the halfway point above x: (2m+1) * 2^(e2-1), written exactly by printf
        long double h = std::nextafter(x, INFINITY);
        (void)h;
        u128 b = 2 * p.m + 1;
        int e2 = p.e2 - 1;
        char out[1200];
        // Mode 1 truncates, but 1100 digits are more than any such halfway point has, so nothing
        // is cut off.
        decimal_result r = exact_decimal(b, e2, false, 1, false, 1100, 1100, out);
        int nd = r.ndigits;
        while (nd > 1 && out[nd - 1] == '0') --nd;
        std::string s(out, nd);
        int q = r.exp - nd;   // value = digits * 10^q
        ASSERT_EQ(compare_decimal_binary(s.data(), s.size(), q, false, b, e2), 0) << x;
        // With the flag true, equal digits compare as greater: it stands for something nonzero
        // beyond the last digit.
        EXPECT_EQ(compare_decimal_binary(s.data(), s.size(), q, true, b, e2), 1);
        std::string lower = s;
        int i = int(lower.size()) - 1;
        while (lower[i] == '0') lower[i--] = '9';
        // One unit less in the last place stays below the halfway point even with that extra tail,
        // so the answer must be -1.
        --lower[i];
        EXPECT_EQ(compare_decimal_binary(lower.data(), lower.size(), q, true, b, e2), -1) << x;
        // Leading zeros change nothing, and the 30 trailing ones are balanced by q - 30.
        std::string padded = "000" + s + std::string(30, '0');
        EXPECT_EQ(compare_decimal_binary(padded.data(), padded.size(), q - 30, false, b, e2), 0);
    }
    // Far apart magnitudes and zero.
    EXPECT_EQ(compare_decimal_binary("1", 1, -5000, false, 1, -16494), -1);
    EXPECT_EQ(compare_decimal_binary("1", 1, 4000, false, 1, 0), 1);
    EXPECT_EQ(compare_decimal_binary("000", 3, 0, false, 0, 0), 0);
    EXPECT_EQ(compare_decimal_binary("0", 1, 0, false, 1, -10), -1);
}

TEST(CompareDecimalBinary, VeryLongDigitStrings) {
    // Half of the smallest binary128 subnormal, 2^-16495, spelt out in full
    // (11,530 significant digits), then with one more nonzero digit 20,000 places on.
    char *out = new char[12000];
    decimal_result r = exact_decimal(1, -16495, false, 1, false, 11990, 11990, out);
    int nd = r.ndigits;
    while (out[nd - 1] == '0') --nd;
    std::string s(out, nd);
    delete[] out;
    int q = r.exp - nd;
    EXPECT_EQ(compare_decimal_binary(s.data(), s.size(), q, false, 1, -16495), 0);
    // The final 1 lies 20,001 places further on, so q drops by as much and the earlier digits keep
    // their weight.
    std::string longer = s + std::string(20000, '0') + "1";
    EXPECT_EQ(compare_decimal_binary(longer.data(), longer.size(), q - 20001, false, 1, -16495), 1);
}
