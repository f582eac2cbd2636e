// The one-pass decimal conversion of the READ paths: every value it gives is
// the one std::from_chars gives, bit for bit, in every rounding mode of the
// machine; it declines only what lies beyond it.
#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "convert/cvtas_atof_fast.h"

namespace {

namespace fast = kst::cvt::fast;

template <class T>
auto bits(T v) {
    std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t> b;
    std::memcpy(&b, &v, sizeof v);
    return b;
}

// from_chars of the same text (it takes no leading '+'); false when it
// does not take the whole text.
template <class T>
bool reference(const std::string &s, T &v) {
    const char *p = s.data(), *e = p + s.size();
    if (p < e && *p == '+') ++p;
    const auto r = std::from_chars(p, e, v);
    return r.ec == std::errc() && r.ptr == e;
}

// Checks one text; returns whether the fast path took it.
template <class T>
bool agrees(const std::string &s) {
    T got = T(12345), want;
    const bool taken = fast::from_text(s.data(), s.data() + s.size(), got);
    if (!taken) {
        EXPECT_EQ(bits(got), bits(T(12345))) << s;  // nothing stored
        return false;
    }
    EXPECT_TRUE(reference(s, want)) << s;
    EXPECT_EQ(bits(got), bits(want)) << s;
    return true;
}

// Whether the fast path must take s: at most 19 significant digits and a
// normal result (it may still decline the rare product too close to a
// rounding boundary).
template <class T>
bool must_take(const std::string &s) {
    T v;
    if (!reference(s, v) || !std::isfinite(v) || (v != 0 && std::fabs(v) < std::numeric_limits<T>::min()))
        return false;
    int sig = 0;
    bool lead = true;
    for (char c : s) {
        if (c == 'e' || c == 'E') break;
        if (c < '0' || c > '9') continue;
        if (c != '0') lead = false;
        if (!lead) ++sig;
    }
    return sig <= 19;
}

std::string format(const char *f, int prec, double x) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, prec, x);
    std::string s = buf;
    return s.substr(s.find_first_not_of(' '));
}

// A random decimal text: sign, leading zeros, up to 25 digits with a point
// anywhere, an exponent of either case.
std::string random_text(std::mt19937_64 &g, int max_exp) {
    std::string s;
    if (g() % 3 == 0) s += g() % 2 ? '-' : '+';
    const int zeros = g() % 4 == 0 ? int(g() % 6) : 0;
    s.append(size_t(zeros), '0');
    const int nd = 1 + int(g() % 25);
    const int pt = int(g() % unsigned(nd + 2)) - 1;
    for (int i = 0; i < nd; ++i) {
        if (i == pt) s += '.';
        s += char('0' + g() % 10);
    }
    if (pt == nd) s += '.';
    if (g() % 4) {
        s += g() % 2 ? 'e' : 'E';
        const int x = int(g() % unsigned(2 * max_exp + 1)) - max_exp;
        if (x >= 0 && g() % 2) s += '+';
        s += std::to_string(x);
    }
    return s;
}

template <class T>
struct Tally {
    long plain = 0, declined = 0;
    void add(const std::string &s) {
        const bool taken = agrees<T>(s);
        if (must_take<T>(s)) {
            ++plain;
            declined += !taken;
        }
    }
    void expect_rare() const {
        EXPECT_GT(plain, 0);
        EXPECT_LE(declined * 10000, plain) << declined << " of " << plain;
    }
};

TEST(FastAtof, RandomDoublesOfEveryMagnitudeAndLayout) {
    std::mt19937_64 g(20261231);
    Tally<double> t;
    static const char *const layouts[] = {"%.*g", "%.*e", "%24.*E"};
    for (int i = 0; i < 600000; ++i) {
        uint64_t b = g() & ~(uint64_t(1) << 63);
        if ((b >> 52) == 0x7FF) b &= ~(uint64_t(1) << 62);
        double x;
        std::memcpy(&x, &b, 8);
        if (i % 2) x = -x;
        const int prec = i % 3 == 0 ? 17 : 1 + int(g() % 19);
        t.add(format(layouts[i % 3], i % 3 == 1 ? prec - 1 : prec, x));
        if (std::fabs(x) > 1e-5 && std::fabs(x) < 1e19) t.add(format("%.*f", int(g() % 12), x));
    }
    for (int i = 0; i < 300000; ++i) t.add(random_text(g, 340));
    t.expect_rare();
}

TEST(FastAtof, RandomSinglesOfEveryMagnitudeAndLayout) {
    std::mt19937_64 g(7);
    Tally<float> t;
    for (int i = 0; i < 300000; ++i) {
        uint32_t b = uint32_t(g()) & 0x7FFFFFFFu;
        if ((b >> 23) == 0xFF) b &= ~(1u << 30);
        float x;
        std::memcpy(&x, &b, 4);
        t.add(format(i % 2 ? "%.*g" : "%.*e", i % 3 == 0 ? 9 : 1 + int(g() % 12), i % 4 == 0 ? -x : x));
    }
    for (int i = 0; i < 200000; ++i) t.add(random_text(g, 50));
    t.expect_rare();
}

// Values exactly halfway between neighbours (ties to even), and one unit of
// the last digit beside them.
TEST(FastAtof, HalfwayCases) {
    std::mt19937_64 g(3);
    for (int i = 0; i < 20000; ++i) {
        // (2M+1) x 2^(e-1) for doubles as an integer, k zeros moved to the exponent.
        const uint64_t m = (uint64_t(1) << 52) | (g() & ((uint64_t(1) << 52) - 1));
        const unsigned sh = unsigned(g() % 10);
        const uint64_t odd = (2 * m + 1) << sh;
        if (odd > 9999999999999999999u) continue;
        for (int64_t d : {-1, 0, 1}) agrees<double>(std::to_string(odd + uint64_t(d)));
        agrees<double>(std::to_string(odd) + "000e-3");
        // (2M+1) / 2^k for floats: k decimals.
        const uint32_t mf = (1u << 23) | uint32_t(g() & ((1u << 23) - 1));
        const int k = 1 + int(g() % 14);
        const double half = std::ldexp(double(2 * mf + 1), -k);
        agrees<float>(format("%.*f", k, half));
        agrees<float>(format("%.*e", 18, half));
        agrees<double>(format("%.*f", k, std::ldexp(double(2 * m + 1), -(k % 3 + 1))));
    }
    for (const char *s : {"9007199254740993", "9007199254740995", "9007199254740993.0", "18014398509481989",
                          "16777217", "16777219.0", "16777217e0", "33554434", "0.5000000298023223876953125",
                          "4503599627370496.5", "4503599627370497.5", "1.00000005960464477539062500"}) {
        agrees<double>(s);
        agrees<float>(s);
    }
    double a;
    const char *halfway = "9007199254740993";
    fast::from_text(halfway, halfway + 16, a);
    EXPECT_EQ(a, 9007199254740992.0);
}

// The ends of the normal range, digits beyond the 19th, leading zeros and
// what the path must leave to the general scanner.
TEST(FastAtof, EdgesAndDeclines) {
    struct Case {
        const char *text;
        bool taken_double, taken_float;
    };
    static const Case cases[] = {
        {"1.7976931348623157e308", true, false},
        {"1.7976931348623158e308", true, false},
        {"1.7976931348623159e308", false, false},    // infinity
        {"2.2250738585072014e-308", true, false},
        {"2.2250738585072011e-308", false, false},   // subnormal
        {"4.9e-324", false, false},
        {"1e-400", false, false},
        {"3.4028234e38", true, true},
        {"3.4028236e38", true, false},
        {"1.17549435e-38", true, true},
        {"1.0e-45", true, false},
        {"0.0", true, true},
        {"-0.0e+999999999", true, true},
        {"0000000000000000000000000001.5", true, true},
        {"0.000000000000000000000000012345678901234567", true, true},
        {"1234567890123456789000000000e-9", true, true},
        {"1.2345678901234567890000000000", true, true},
        {"1.23456789012345678901", false, false},    // a 21st significant digit
        {"1e99999999999", false, false},
        {".5", true, true},
        {"5.", true, true},
        {"+7.25E-3", true, true},
        {".", false, false},
        {"-", false, false},
        {"", false, false},
        {"1.5e", false, false},
        {"1.5e+", false, false},
        {"1.5d0", false, false},
        {"1.5 ", false, false},
        {"1..5", false, false},
        {"+-1", false, false},
        {"inf", false, false},
        {"0x1p3", false, false},
    };
    for (const Case &c : cases) {
        const std::string s = c.text;
        EXPECT_EQ(agrees<double>(s), c.taken_double) << s;
        EXPECT_EQ(agrees<float>(s), c.taken_float) << s;
    }
    double d;
    const char *minus_zero = "-0.0";
    ASSERT_TRUE(fast::from_text(minus_zero, minus_zero + 4, d));
    EXPECT_TRUE(std::signbit(d));
}

// The hardware's mode never leaks into the result: always the nearest.
TEST(FastAtof, NearestInEveryMachineMode) {
    std::mt19937_64 g(11);
    std::vector<std::string> texts = {"0.1", "-0.1", "3", "1e22", "123456.789e-3", "0.3e-5", "7e10"};
    for (int i = 0; i < 2000; ++i) texts.push_back(format("%.*g", 1 + int(g() % 17), double(g() % 100000000) * 1e-3));
    std::vector<double> want(texts.size());
    std::vector<float> want_f(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(reference(texts[i], want[i]));
        ASSERT_TRUE(reference(texts[i], want_f[i]));
    }
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string &s = texts[i];
            double d = 0;
            float f = 0;
            if (fast::from_text(s.data(), s.data() + s.size(), d)) {
                EXPECT_EQ(bits(d), bits(want[i])) << s;
            }
            if (fast::from_text(s.data(), s.data() + s.size(), f)) {
                EXPECT_EQ(bits(f), bits(want_f[i])) << s;
            }
        }
        std::fesetround(FE_TONEAREST);
    }
}

}  // namespace
