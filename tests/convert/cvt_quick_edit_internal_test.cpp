// The one-product digit method and the one-pass field layout against the
// exact model and the general layout: where the short way answers it must
// agree digit for digit (carry flag included), and at ties, exact values and
// carries it must hand over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/cvt_bignum.h"
#include "convert/cvt_ieee_to_text.h"
#include "convert/cvtas_quick_digits.h"

using namespace kst::cvt;

namespace {

constexpr unsigned kModes[] = {0, 1, 2, 3, 4, 5, 6, 7};

struct Ask {
    decoded_real v;
    unsigned mode;
    bool fixed;
    int32_t n, cap;
};

// The exact answer in the generator's terms, or "" when the value rounds to
// nothing at that place.
std::string exact(const Ask &a, bool *carried) {
    char out[64], trunc[64];
    unsigned tail;
    big::decimal_result r = big::exact_decimal(a.v.m, a.v.e2, a.v.neg, a.mode, a.fixed, a.n, a.cap, out);
    big::decimal_result t = big::exact_decimal_truncated(a.v.m, a.v.e2, a.fixed, a.n, a.cap, trunc, &tail);
    // a carry out of the first digit, or a round-up of a value below the last place
    *carried = r.ndigits > 0 && (t.ndigits == 0 || r.exp != t.exp);
    if (r.ndigits == 0) return "";
    return std::string(out, size_t(r.ndigits)) + "@" + std::to_string(r.exp);
}

// Some(answer) when the short way answers.
bool quick_answer(const Ask &a, std::string *s, bool *carried) {
    char tmp[24];
    quick::result q;
    if (!quick::digits(uint64_t(a.v.m), a.v.e2, a.v.neg, a.mode, a.fixed, a.n, a.cap, tmp, &q)) return false;
    *s = q.ndigits ? std::string(q.s, size_t(q.ndigits)) + "@" + std::to_string(q.exp) : "";
    *carried = q.carried;
    return true;
}

void expect_agrees(const Ask &a, const char *what) {
    std::string got;
    bool qc = false, ec = false;
    if (!quick_answer(a, &got, &qc)) return;
    EXPECT_EQ(got, exact(a, &ec)) << what << " mode " << a.mode << " n " << a.n << " fixed " << a.fixed;
    EXPECT_EQ(qc, ec) << what << " mode " << a.mode << " n " << a.n << " fixed " << a.fixed;
}

decoded_real dbl(double x) {
    uint64_t b;
    memcpy(&b, &x, 8);
    return decode_double(b);
}

TEST(QuickDigits, RandomValuesAgreeWithTheExactModel) {
    std::mt19937_64 rng(77);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        if (i % 4 == 0) bits = (bits & 0x800FFFFFFFFFFFFFULL) | (uint64_t(1023 + int(rng() % 60) - 30) << 52);
        decoded_real v = decode_double(bits);
        if (v.kind != decoded_real::normal && v.kind != decoded_real::subnormal) continue;
        for (unsigned mode : kModes) {
            int32_t n = 1 + int32_t(rng() % 19);
            expect_agrees({v, mode, false, n, n}, "sci");
            int32_t frac = int32_t(rng() % 40) - 10;
            expect_agrees({v, mode, true, frac, 1 + int32_t(rng() % 24)}, "fixed");
        }
    }
}

// Values whose digits end exactly on the rounding place or a half of it, and
// values next to a power of ten, in every mode: the short way may only answer
// right, and must hand over the ties (to nearest) and the exact values
// (directed) it cannot tell from their neighbours.
TEST(QuickDigits, HandsOverAtTiesExactValuesAndCarries) {
    struct Case {
        double x;
        int32_t n;
        bool fixed;
        bool nearest_answers;   // whether round to nearest may take the short way
        bool directed_answers;
    } cases[] = {
        {2.5, 1, false, false, true},                  // a tie
        {1.25, 2, false, false, true},
        {4503599627370495.5, 16, false, false, true},    // tie at the 16th digit
        {4503599627370495.5, 17, false, true, false},    // exact at the 17th
        {3.0, 5, false, true, false},                  // exact, nothing below
        {1000.0, 4, false, false, false},              // exponent estimate low, exact
        {0.125, 2, true, false, true},                 // tie at the second place
        {0.375, 3, true, true, false},
        {0.1, 17, false, true, true},                  // ordinary inexact values
        {2.0 / 3.0, 16, false, true, true},
        {123.456, 6, true, true, true},
        {9.999999999999999e22, 17, false, true, true},
    };
    for (const Case &c : cases) {
        for (unsigned mode : kModes) {
            Ask a{dbl(c.x), mode, c.fixed, c.n, 30};
            if (!c.fixed) a.cap = c.n;
            std::string got;
            bool carried;
            bool answered = quick_answer(a, &got, &carried);
            bool nearest = mode == 0 || mode >= 6;
            EXPECT_EQ(answered, nearest ? c.nearest_answers : c.directed_answers)
                << c.x << " n " << c.n << " mode " << mode;
            expect_agrees(a, "case");
        }
    }
    // Next to powers of ten: rounding up into the next decade and values just
    // above one, where the carry flag and the exponent depend on the last bits.
    for (int p = -30; p <= 30; ++p) {
        double t = std::pow(10.0, p);
        for (double x : {t, std::nextafter(t, 0.0), std::nextafter(t, 1e300),
                         t * (1 - 1e-16), t * (1 - 4e-16), t * (1 + 3e-16)}) {
            for (unsigned mode : kModes) {
                for (int32_t n = 1; n <= 19; ++n) {
                    expect_agrees({dbl(x), mode, false, n, n}, "decade");
                    expect_agrees({dbl(x), mode, true, n - p, 20}, "decade fixed");
                }
            }
        }
    }
}

// The one-pass layout must give the general layout's bytes, status and width.
struct Form {
    int32_t w, k, d, e, p;
    uint32_t opt;
};

void expect_same_field(const decoded_real &v, const Form &f, uint32_t xf) {
    char a[80], b[80];
    memset(a, '#', sizeof a);
    memset(b, '#', sizeof b);
    int32_t wa = -7, wb = -7;
    int sa = ieee_to_text(v, {.w = f.w, .k = f.k, .text = a, .d = f.d, .p = f.p, .width = &wa, .e = f.e,
                              .options = f.opt, .xflags = xf});
    int sb = ieee_to_text_general(v, {.w = f.w, .k = f.k, .text = b, .d = f.d, .p = f.p, .width = &wb, .e = f.e,
                                      .options = f.opt, .xflags = xf});
    ASSERT_EQ(std::string(a, sizeof a), std::string(b, sizeof b))
        << "w " << f.w << " k " << f.k << " d " << f.d << " e " << f.e << " opt " << f.opt << " xf " << xf;
    ASSERT_EQ(sa, sb);
    ASSERT_EQ(wa, wb);
}

TEST(QuickEdit, FieldsMatchTheGeneralLayout) {
    constexpr uint32_t B31 = 0x80000000u, E = 0x1, F = 0x2, D = 0x5, ES = 0x400, EN = 0x200,
                       SP = 0x10, EXPW = 0x40, GZ = 0x4000 | 0x100000;
    const Form forms[] = {
        {24, 0, 16, 0, 0, ES}, {24, 0, 16, 0, 0, E}, {24, 0, 16, 0, 0, F}, {20, 0, 6, 0, 0, F},
        {15, 0, 7, 0, 0, ES}, {12, 0, 3, 0, 0, F}, {10, 0, 3, 0, 0, E}, {9, 0, 3, 0, 0, E},
        {8, 0, 3, 0, 0, E}, {7, 0, 0, 0, 0, E}, {12, 2, 4, 0, 0, E}, {12, -2, 4, 0, 0, E},
        {12, 5, 4, 0, 0, E}, {12, -4, 4, 0, 0, E}, {14, 0, 5, 3, 0, D}, {12, 0, 5, 1, 0, E},
        {16, 0, 5, 0, 0, E | EXPW}, {16, 0, 5, 1, 0, E | EXPW}, {16, 0, 5, 4, 0, E | EXPW},
        {10, 0, 0, 0, 0, F}, {6, 0, 2, 0, 0, F}, {3, 0, 1, 0, 0, F}, {2, 0, 0, 0, 0, F},
        {12, 2, 3, 0, 0, F}, {12, -2, 5, 0, 0, F}, {12, 0, 3, 0, 4, F}, {40, 0, 17, 0, 0, F},
        {24, 0, 16, 2, 0, EXPW | GZ}, {15, 0, 7, 2, 0, EXPW | GZ}, {24, 0, 16, 0, 0, EXPW | GZ},
        {12, 0, 4, 0, 0, 0}, {12, 0, 4, 3, 0, 0}, {8, 0, 4, 0, 0, 0}, {5, 0, 1, 0, 0, 0},
        {26, 0, 17, 0, 0, E}, {61, 0, 16, 0, 0, ES}, {62, 0, 16, 0, 0, ES},
        {12, 0, 3, 0, 0, EN}, {16, 0, 6, 2, 0, EN}, {10, 0, 0, 0, 0, EN}, {8, 0, 2, 0, 0, EN},
        {26, 0, 16, 0, 0, EN}, {14, 0, 5, 0, 0, EN | ES}, {14, 2, 5, 3, 0, EN | E | EXPW},
        {8, 0, -1, 0, 0, EN}, {9, 0, -1, 0, 0, EN | ES}, {9, 0, -1, 0, 0, E}, {9, 0, -1, 0, 0, 0},
        {25, 1, 17, 3, 0, 0}, {25, 1, 16, 2, 0, EXPW | GZ}, {15, 1, 9, 2, 0, 0}, {12, -1, 4, 0, 0, 0},
        {12, 2, 4, 0, 0, 0}, {12, 6, 4, 0, 0, 0}, {12, -4, 4, 0, 0, 0}, {40, 1, 30, 3, 0, 0},
        {8, 0, 5, 5, 0, EXPW}, {13, 0, 5, 5, 0, EXPW | GZ}, {6, 0, 1, 0, 0, 0}, {7, 0, 3, 1, 0, EXPW},
        {23, 1, 15, 3, 0, 0}, {23, 1, 15, 3, 0, GZ}, {14, 1, 7, 2, 0, 0},
    };
    std::vector<double> values = {1.0, 0.5, 2.5, 1000.0, 9.5, 0.95, 99.99, 0.1, 1e-300,
                                  4.9e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                                  123456789.0, 0.000123456789, 9.9999999e22, 1e100, 1e-100,
                                  10000.0, 99999.0, 9.97, 0.001, 0.00099999999, 0.0099999999999999999,
                                  9.9999999999999995e14, 1e15, 9.9999995e6, 1e16};
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    for (int i = 0; i < 300; ++i) values.push_back(mant(rng) * std::pow(10.0, int(rng() % 41) - 20));
    for (int i = 0; i < 60; ++i) {
        uint64_t b = rng();
        double x;
        memcpy(&x, &b, 8);
        if (std::isfinite(x)) values.push_back(x);
    }
    const uint32_t xfs[] = {0, 0x4, 0x2 | 0x40};
    for (double x : values) {
        for (double y : {x, -x}) {
            decoded_real v = dbl(y);
            float fy = float(y);
            uint32_t fb;
            memcpy(&fb, &fy, 4);
            decoded_real vs = decode_single(fb);
            for (const Form &f : forms) {
                for (unsigned mode : {0u, 1u, 2u, 4u, 6u}) {
                    Form g = f;
                    g.opt |= B31 | (mode << 22) | ((mode & 1) ? SP : 0);
                    for (uint32_t xf : xfs) {
                        expect_same_field(v, g, xf);
                        if (vs.kind == decoded_real::normal || vs.kind == decoded_real::subnormal)
                            expect_same_field(vs, g, xf);
                    }
                }
            }
        }
    }
}

}  // namespace
