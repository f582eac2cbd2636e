// The n and n + 1 digit pair from one scaling must equal two separate
// generations, rounding mode by rounding mode, ties and near-ties included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/cvtas_ftoa_internal.h"

using namespace kst::cvt;

namespace {

struct Parts { u128 m; int32_t e2; bool neg; };
Parts parts(double x) {
    uint64_t bits;
    memcpy(&bits, &x, 8);
    int be = int((bits >> 52) & 0x7FF);
    uint64_t f = bits & ((1ULL << 52) - 1);
    Parts p{f, -1074, (bits >> 63) != 0};
    if (be) { p.m = f | (1ULL << 52); p.e2 = be - 1075; }
    return p;
}

std::string single(const Parts &p, unsigned mode, int32_t n, int32_t *exp) {
    char out[64];
    digits_result r = generate_digits(p.m, p.e2, p.neg, mode, false, n, n, out);
    *exp = r.exp;
    return std::string(out, size_t(r.ndigits));
}

void check(double x, int32_t n, std::vector<unsigned> &&modes = {0, 1, 2, 3, 4, 5, 6, 7}) {
    Parts p = parts(x);
    for (unsigned mode : modes) {
        char a[64], b[64];
        int32_t ea = 0, eb = 0;
        if (!generate_digits_pair(p.m, p.e2, p.neg, mode, n, a, &ea, b, &eb)) continue;
        int32_t xa, xb;
        std::string sa = single(p, mode, n, &xa), sb = single(p, mode, n + 1, &xb);
        ASSERT_EQ(std::string(a, size_t(n)), sa) << x << " n=" << n << " mode=" << mode;
        ASSERT_EQ(ea, xa) << x << " n=" << n << " mode=" << mode;
        ASSERT_EQ(std::string(b, size_t(n + 1)), sb) << x << " n=" << n << " mode=" << mode;
        ASSERT_EQ(eb, xb) << x << " n=" << n << " mode=" << mode;
    }
}

TEST(DigitsPair, TiesAndCarries) {
    // Exact ties at the short length, ties at the long one, and carries
    // out of the first digit.
    for (double x : {0.5, 1.5, 2.5, 0.125, 0.375, 1.25, 9.5, 99.5, 999.95, 0.95, 9.995, 1234567.5,
                     123456789012345.5, 1e15 + 0.5, 9999999999999998.0, 0.1, 1e22, 1e23, 5e-324,
                     2.2250738585072014e-308, 1.7976931348623157e308, 4503599627370497.0})
        for (int32_t n = 1; n <= 20; ++n) {
            check(x, n);
            check(-x, n);
        }
}

TEST(DigitsPair, RandomBits) {
    std::mt19937_64 rng(20261231);
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = rng();
        double x;
        memcpy(&x, &bits, 8);
        if (!std::isfinite(x) || x == 0) continue;
        check(x, int32_t(1 + rng() % 20), {unsigned(rng() % 8)});
    }
}

TEST(DigitsPair, ShortDecimals) {
    // Values near short decimals put the tail next to a half or a zero.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100000; ++i) {
        int digits = int(1 + rng() % 17);
        double x = double(rng() % 1000000000000000000ULL) * std::pow(10.0, int(rng() % 80) - 40);
        x = std::nextafter(x, (rng() & 1) ? 0.0 : 1e300);
        if (!std::isfinite(x) || x == 0) continue;
        check(x, digits, {unsigned(rng() % 8)});
        check(x, 15, {0});
    }
}

}  // namespace
