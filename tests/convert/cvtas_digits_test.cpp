// cvtas_*_to_a: buffer conventions, classes, statuses, names, hexadecimal
// digits and the rounding modes, through the exported entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "cvt_ieee.h"

namespace {

// SIG asks for ndig significant digits, FIX for digits up to frac places after the point. REPORT
// gives infinities and NaNs a status of their own.
constexpr uint32_t B31 = 0x80000000u, FIX = 0x2, SIG = 0x1, REPORT = 0x40000000u;
// Also sets bit 31, unlike a row that leaves the mode out.
uint32_t mode(unsigned m) { return B31 | (m << 22); }

struct Res {
    std::string s;
    int first, end, exp, cls, status;
};

// The fill keeps a missing terminator from passing by luck, and the class 99 shows whether the
// callee wrote one. The returned pointer must agree with first, and end must index the terminating
// NUL.
Res t_to_a(double x, int ndig, int frac, uint32_t opt) {
    char buf[128];
    memset(buf, 'x', sizeof buf);
    Res r{};
    r.cls = 99;
    char *p = cvtas_t_to_a(ndig, frac, opt, buf, &r.first, &r.end, &r.exp, &r.cls, &r.status, x);
    EXPECT_EQ(p, buf + r.first);
    EXPECT_EQ(buf[r.end], 0);
    r.s = std::string(buf + r.first, size_t(r.end - r.first));
    return r;
}

}  // namespace

TEST(Digits, RequestsAndModes) {
    struct Case {
        double x;
        int ndig, frac;
        uint32_t opt;
        const char *digits;
        // exp places the point before the first digit: "10000" with 1 is 0.10000 * 10^1. first is
        // 0 when rounding creates a new leading digit, as when just under 9.995 becomes "100" with
        // exp 2, and also when the result is zero.
        int exp, first, status;
    };
    // ndig still caps a FIX request: 12345.678 with ndig 4 and frac 2 gives "1235". A negative
    // frac rounds left of the point, so with -2 the value 62 becomes 100 and 42 becomes 0. Results
    // that round to zero carry status 11. With 0x80 the trailing zeros are dropped, so 2.5 gives
    // "25".
    const Case cases[] = {
        {1.0, 5, 0, SIG, "10000", 1, 1, 0},
        {0.5, 9, 0, FIX, "0", 1, 0, 11},
        {0.5, 9, 0, FIX | mode(6), "1", 1, 0, 0},
        {1.5, 9, 0, FIX, "2", 1, 1, 0},
        {2.5, 9, 0, FIX, "2", 1, 1, 0},
        {2.5, 9, 0, FIX | mode(6), "3", 1, 1, 0},
        {1.25, 2, 0, SIG, "12", 1, 1, 0},
        {1.25, 2, 0, SIG | mode(6), "13", 1, 1, 0},
        {-2.5, 9, 0, FIX | mode(2), "3", 1, 1, 0},
        {-2.5, 9, 0, FIX | mode(4), "2", 1, 1, 0},
        {0.001, 40, 2, FIX | mode(4), "1", -1, 0, 0},
        {0.001, 40, 2, FIX | mode(2), "000", 1, 0, 11},
        {0.001, 40, 2, FIX, "000", 1, 0, 11},
        {std::nextafter(9.995, 0.0), 3, 0, SIG, "999", 1, 1, 0},
        {std::nextafter(9.995, 0.0), 3, 0, SIG | mode(4), "100", 2, 0, 0},
        {1e22, 3, 0, SIG, "100", 23, 1, 0},
        {0.1, 45, 0, SIG, "100000000000000005551115123125782702118158340", 0, 1, 0},
        {0.1, 45, 0, SIG | mode(4), "100000000000000005551115123125782702118158341", 0, 1, 0},
        {4.9406564584124654e-324, 3, 0, SIG, "494", -323, 1, 0},
        {42, 9, -2, FIX, "0", 1, 0, 11},
        {62, 9, -2, FIX, "100", 3, 0, 0},
        {2.5, 6, 0, SIG | 0x80, "25", 1, 1, 0},
        {12345.678, 4, 2, FIX, "1235", 5, 1, 0},
        {1e30, 4, -2, FIX, "1000", 31, 1, 0},
        {0.006, 9, 2, FIX, "1", -1, 0, 0},
        {0.004, 9, 2, FIX, "000", 1, 0, 11},
        // Directed modes and exact values: always the correctly rounded digits.
        {1.0, 5, 0, SIG | mode(4), "10000", 1, 1, 0},
        {1e22, 3, 0, SIG | mode(1), "100", 23, 1, 0},
        {1e22, 3, 0, SIG | mode(2), "100", 23, 1, 0},
        {1.0, 9, 1, FIX | mode(4), "10", 1, 1, 0},
        {100.0, 9, 1, FIX | mode(4), "1000", 3, 1, 0},
        {12.0, 9, 1, FIX | mode(1), "120", 2, 1, 0},
        {6200.0, 9, 1, FIX | mode(2), "62000", 4, 1, 0},
        {double(20.50196075439453125f), 18, 0, SIG, "205019607543945312", 2, 1, 0},
        // a value with no digit at the 10^2 place, rounded up
        {6.0, 9, -2, FIX | mode(4), "100", 3, 0, 0},
    };
    for (const Case &c : cases) {
        Res r = t_to_a(c.x, c.ndig, c.frac, c.opt);
        EXPECT_EQ(r.s, c.digits) << c.x << " opt " << std::hex << c.opt;
        EXPECT_EQ(r.exp, c.exp) << c.x;
        EXPECT_EQ(r.first, c.first) << c.x;
        EXPECT_EQ(r.status, c.status) << c.x;
    }
}

// The sign of the value appears only in the sign of the class, never in the digits: -0.0 gives
// "0000" with class -1.
TEST(Digits, ClassesNamesAndZero) {
    Res r = t_to_a(-0.0, 4, 0, SIG);
    EXPECT_EQ(r.s, "0000");
    EXPECT_EQ(r.cls, -1);
    EXPECT_EQ(r.status, 11);
    double inf = std::numeric_limits<double>::infinity();
    r = t_to_a(-inf, 4, 0, SIG | 0x3000 | B31);
    EXPECT_EQ(r.s, "INFINITY");
    // For a name, exp holds its length.
    EXPECT_EQ(r.exp, 8);
    EXPECT_EQ(r.cls, -4);
    EXPECT_EQ(r.status, 0);
    r = t_to_a(inf, 4, 0, SIG | REPORT);
    EXPECT_EQ(r.s, "Infinity");
    EXPECT_EQ(r.status, 12);
    double qnan = std::numeric_limits<double>::quiet_NaN();
    r = t_to_a(qnan, 4, 0, SIG | REPORT);
    EXPECT_EQ(r.s, "NaN");
    EXPECT_EQ(r.exp, 3);
    // Without bit 31 a NaN has class 0; with it, quiet and signaling NaNs are told apart as 5 and
    // 6.
    EXPECT_EQ(r.cls, 0);
    EXPECT_EQ(r.status, 10);
    r = t_to_a(std::numeric_limits<double>::signaling_NaN(), 4, 0, SIG | 0x2000 | B31);
    EXPECT_EQ(r.s, "nan");
    EXPECT_EQ(r.cls, 6);
    r = t_to_a(qnan, 4, 0, SIG | 0x2000 | B31);
    EXPECT_EQ(r.cls, 5);
    // Under 0x10000000 the subnormal gets status 11, as a zero does, but keeps its class 2.
    r = t_to_a(4.9406564584124654e-324, 3, 0, SIG | 0x10000000);
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.cls, 2);
    r = t_to_a(3.0, 0, 0, SIG);   // no digits wanted
    EXPECT_EQ(r.s, "0");
    EXPECT_EQ(r.status, 11);
    // The class is not written on this path, so the 99 from the helper survives.
    EXPECT_EQ(r.cls, 99);
}

TEST(Digits, Hexadecimal) {
    // In this form exp counts powers of two and the first digit is at least 8: 1.0 is 0.8 (hex) *
    // 2^1.
    const uint32_t HEX = B31 | 0x800 | SIG;
    Res r = t_to_a(1.0, 4, 0, HEX);
    EXPECT_EQ(r.s, "8000");
    EXPECT_EQ(r.exp, 1);
    // Rounding carries through all the digits, so the result is 0.8 (hex) * 2^2 and starts at
    // index 0.
    r = t_to_a(std::nextafter(2.0, 0.0), 4, 0, HEX);
    EXPECT_EQ(r.s, "8000");
    EXPECT_EQ(r.exp, 2);
    EXPECT_EQ(r.first, 0);
    r = t_to_a(0.1, 14, 0, HEX | 0x1000);
    // 0.1 is 0.CCCCCCCCCCCCD (hex) * 2^-3; thirteen digits hold it exactly and the fourteenth is
    // padding.
    EXPECT_EQ(r.s, "CCCCCCCCCCCCD0");
    EXPECT_EQ(r.exp, -3);
    r = t_to_a(0.1, 3, 0, HEX | mode(1));
    // Truncation keeps the last c; rounding to nearest would give "ccd".
    EXPECT_EQ(r.s, "ccc");
}

TEST(Digits, SingleAndQuadruple) {
    char buf[64];
    int32_t first, end, exp, cls, st;
    cvtas_s_to_a(9, 0, SIG, buf, &first, &end, &exp, &cls, &st, 0.1f);
    EXPECT_STREQ(buf + first, "100000001");
    EXPECT_EQ(exp, 0);
    EXPECT_EQ(cls, 3);
    __float128 q = 1.0Q / 3;
    uint64_t h[2];
    memcpy(h, &q, 16);
    // The value is passed as two 64-bit halves in memory order. 40 digits exceed the precision of
    // binary128, so the tail shows the stored value and not an endless run of threes.
    cvtas_x_to_a(h[0], h[1], 40, 0, SIG, buf, &first, &end, &exp, &cls, &st);
    EXPECT_STREQ(buf + first, "3333333333333333333333333333333333172839");
    EXPECT_EQ(exp, 0);
    q = -0x1p-16494Q;   // smallest subnormal
    memcpy(h, &q, 16);
    cvtas_x_to_a(h[0], h[1], 5, 0, SIG, buf, &first, &end, &exp, &cls, &st);
    EXPECT_STREQ(buf + first, "64752");
    EXPECT_EQ(exp, -4965);
    EXPECT_EQ(cls, -2);
}

// Every output pointer is optional: the digits are still made and returned.
TEST(Digits, NullOutputsAreSkipped) {
    char buf[32];
    // With first not requested, the returned pointer is the only way to find the digits, which may
    // start at index 0 or 1.
    const char *p = cvtas_t_to_a(4, 0, SIG, buf, nullptr, nullptr, nullptr, nullptr, nullptr, 2.5);
    EXPECT_EQ(std::string(p), "2500");
    p = cvtas_t_to_a(4, 0, SIG, buf, nullptr, nullptr, nullptr, nullptr, nullptr,
                     std::numeric_limits<double>::infinity());
    EXPECT_EQ(std::string(p), "Infinity");
    // The path for no digits must skip null outputs as well.
    p = cvtas_s_to_a(0, 0, SIG, buf, nullptr, nullptr, nullptr, nullptr, nullptr, 1.0f);
    EXPECT_EQ(std::string(p), "0");
}
