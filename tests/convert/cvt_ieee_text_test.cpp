// Real editing through the exported entries: the documented table of
// cases, G form choice, NaN and Infinity forms, widths and statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "cvt_ieee.h"

namespace {

constexpr uint32_t B31 = 0x80000000u;
constexpr uint32_t E = 0x1, F = 0x2, G = 0x0, D = 0x5, SP = 0x10, EN = 0x200, ES = 0x400;

struct Out {
    std::string text;
    int status;
    int width;
};

Out edit(double v, int w, int k, int d, uint32_t opt, uint32_t xf = 0, int e = 0, int p = 0) {
    char buf[128];
    memset(buf, '#', sizeof buf);
    int width = -1;
    int st = cvt_ieee_t_to_text_ex(&v, w, k, d, p, e, opt | B31, buf, extended_options{4, xf}, &width);
    EXPECT_EQ(buf[w > 0 ? w : 0], '#') << "wrote past the field";
    // minimal-width fields start at text[0] and end at the width word
    int len = (opt & 0x100) ? width : w;
    return {std::string(buf, len > 0 ? len : 0), st, width};
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Row {
    const char *what;
    double v;
    int w, k, d;
    uint32_t opt, xf;
    int e, p;
    const char *text;
    int status;
    int width;   // -1: not checked
};

const Row kRows[] = {
    {"F8.3", -3.14159, 8, 0, 3, F, 0, 0, 0, "  -3.142", 0, 8},
    {"F4.3", 0.5, 4, 0, 3, F, 0, 0, 0, ".500", 0, 4},
    {"F5.3", -0.5, 5, 0, 3, F, 0, 0, 0, "-.500", 0, 5},
    {"F4.3", -0.5, 4, 0, 3, F, 0, 0, 0, "****", 2, -1},
    {"F2.0", 0.4, 2, 0, 0, F, 0, 0, 0, "0.", 0, 2},
    {"F1.0", 7.0, 1, 0, 0, F, 0, 0, 0, "*", 2, -1},
    {"F6.2", -0.0, 6, 0, 2, F, 0, 0, 0, "  0.00", 0, -1},
    {"F6.2 x2", -0.0, 6, 0, 2, F, 0x2, 0, 0, " -0.00", 0, -1},
    {"F6.2", -0.004, 6, 0, 2, F, 0, 0, 0, "  0.00", 0, -1},
    {"F6.2 x40", -0.004, 6, 0, 2, F, 0x40, 0, 0, " -0.00", 0, -1},
    {"SP F10.3", -0.0, 10, 0, 3, F | SP, 0, 0, 0, "     0.000", 0, -1},
    {"SP E10.3", -0.0, 10, 0, 3, E | SP, 0, 0, 0, "+0.000E+00", 0, -1},
    {"2P F10.3", 1234.5678, 10, 2, 3, F, 0, 0, 0, "123456.780", 0, -1},
    {"F12.2 p4", 12345.0, 12, 0, 2, F, 0, 0, 4, "************", 2, -1},
    {"F0.2", 0.05, 20, 0, 2, F | 0x100, 0, 0, 0, ".05", 0, 3},
    {"F0.2", 0.5, 20, 0, 2, F | 0x100, 0, 0, 0, "0.50", 0, 4},
    {"F0.0", 0.4, 20, 0, 0, F | 0x100, 0, 0, 0, "0.", 0, 2},
    {"E12.4", 1234.5678, 12, 0, 4, E, 0, 0, 0, "  0.1235E+04", 0, 9},
    {"E12.4", 1.0e100, 12, 0, 4, E, 0, 0, 0, "  0.1000+101", 0, -1},
    {"E12.4", 1.0e-100, 12, 0, 4, E, 0, 0, 0, "  0.1000E-99", 0, -1},
    {"D12.4", 1234.5678, 12, 0, 4, D, 0, 0, 0, "  0.1235D+04", 0, -1},
    {"2P E12.4", 1234.5678, 12, 2, 4, E, 0, 0, 0, "  12.346E+02", 0, -1},
    {"-4P E12.4", 1234.5678, 12, -4, 4, E, 0, 0, 0, "************", 2, -1},
    {"E7.0", 5.0, 7, 0, 0, E, 0, 0, 0, "*******", 2, -1},
    {"2P E12.4", 0.0, 12, 2, 4, E, 0, 0, 0, "  0.0000E+00", 0, -1},
    {"EN12.4", 12345.678, 12, 0, 4, EN, 0, 0, 0, " 12.3457E+03", 0, -1},
    {"EN12.4", 999.99999, 12, 0, 4, EN, 0, 0, 0, "  1.0000E+03", 0, -1},
    {"EN12.4 carry", 9999.9999, 12, 0, 4, EN, 0, 0, 0, " 10.0000E+03", 0, -1},
    {"EN0.0", 0.0, 20, 0, 0, EN | 0x100, 0, 0, 0, "0.E+00", 0, 6},
    {"ES12.4", 1234.5678, 12, 0, 4, ES, 0, 0, 0, "  1.2346E+03", 0, -1},
    {"E10.3 comma", 1.5, 10, 0, 3, E, 0x4, 0, 0, " 0,150E+01", 0, -1},
    // Minimal-width forms keep the exponent letter; only a third exponent
    // digit under Ew.d drops it.
    {"E12.4 compact", 1.5, 12, 0, 4, E, 0x8, 0, 0, "   .1500E+01", 0, -1},
    {"E0.10 compact", 0.00314, 20, 0, 10, E, 0x8, 0, 0, "     .3140000000E-02", 0, -1},
    {"E0.10E3 compact", 0.00314, 20, 0, 10, E | 0x40, 0x8, 3, 0, "    .3140000000E-002", 0, -1},
    {"D0.3 compact", 0.00314, 12, 0, 3, D, 0x8, 0, 0, "    .314D-02", 0, -1},
    {"ES0.2 compact", 3.0, 12, 0, 2, ES, 0x8, 0, 0, "    3.00E+00", 0, -1},
    {"EN0.2 compact", 3.0, 12, 0, 2, EN, 0x8, 0, 0, "    3.00E+00", 0, -1},
    {"G0.3 compact", 3e-30, 12, 0, 3, G, 0x8, 0, 0, "    .300E-29", 0, -1},
    {"E0.3 compact", 3e200, 12, 0, 3, E, 0x8, 0, 0, "    .300+201", 0, -1},
    {"G12.4", 123.45678, 12, 0, 4, G, 0, 0, 0, "   123.5    ", 0, -1},
    {"G12.4", 0.012345, 12, 0, 4, G, 0, 0, 0, "  0.1235E-01", 0, -1},
    // The value rounded to d significant digits chooses the form.
    {"G10.2", 99.7, 10, 0, 2, G, 0, 0, 0, "  0.10E+03", 0, -1},
    {"G10.2", 9.97, 10, 0, 2, G, 0, 0, 0, "   10.    ", 0, -1},
    {"G10.3", 0.09996, 10, 0, 3, G, 0, 0, 0, " 0.100    ", 0, -1},
    {"G10.3", 0.09994, 10, 0, 3, G, 0, 0, 0, " 0.999E-01", 0, -1},
    {"G12.4", 0.0, 12, 0, 4, G, 0, 0, 0, "  0.0000E+00", 0, -1},
    {"G12.4 zero F", 0.0, 12, 0, 4, G | 0x4000, 0, 0, 0, "   0.000    ", 0, -1},
    // Gw.0 edits a zero as kPEw.0; an F form that overflows stars the
    // whole field, its trailing blanks included.
    {"1P G9.0E2 zero", 0.0, 9, 1, 0, G | 0x100000 | 0x40, 0, 2, 0, "   0.E+00", 0, -1},
    {"1P G9.0 zero", 0.0, 9, 1, 0, G | 0x4000, 0, 0, 0, "   0.E+00", 0, -1},
    {"G9.0 zero", 0.0, 9, 0, 0, G | 0x100000, 0, 0, 0, "*********", 2, -1},
    {"G8.5E5", -10000.0, 8, 0, 5, G | 0x40, 0, 5, 0, "********", 2, -1},
    {"G13.5E5", -10000.0, 13, 0, 5, G | 0x40, 0, 5, 0, "*************", 2, -1},
    {"G14.5E5", -10000.0, 14, 0, 5, G | 0x40, 0, 5, 0, "-10000.       ", 0, -1},
    {"G6.1", -9.97, 6, 0, 1, G, 0, 0, 0, "******", 2, -1},
    {"G12.4 wide", 0.0, 12, 0, 4, G | 0x100000, 0, 0, 0, "   0.000    ", 0, -1},
    {"G15.6 x1", 123.456, 15, 0, 6, G, 0x1, 0, 0, "     123.456000", 0, -1},
    {"G15.6 x1", 1.0e7, 15, 0, 6, G, 0x1, 0, 0, "   0.100000E+08", 0, -1},
    {"F8.3", kNaN, 8, 0, 3, F, 0, 0, 0, "     NaN", 10, 8},
    {"F2.3", kNaN, 2, 0, 3, F, 0, 0, 0, "**", 10, -1},
    {"F10.3", kInf, 10, 0, 3, F, 0, 0, 0, "  Infinity", 12, 8},
    {"F8.3", -kInf, 8, 0, 3, F, 0, 0, 0, "    -Inf", 12, 4},
    {"F9.3", -kInf, 9, 0, 3, F, 0, 0, 0, "-Infinity", 12, 9},
    {"F3.3", -kInf, 3, 0, 3, F, 0, 0, 0, "***", 12, 3},
    {"E12.3 compact", kInf, 12, 0, 3, E, 0x8, 0, 0, "         Inf", 12, 3},
    {"E2.3 compact", kInf, 2, 0, 3, E, 0x8, 0, 0, "**", 14, -1},
    {"EX10.0", 1.0, 10, 0, 0, 0x1C40, 0, 0, 0, "   0X8.P-3", 0, -1},
    {"EX12.3", 1.0, 12, 0, 3, 0x1C40, 0, 0, 0, "  0X8.000P-3", 0, -1},
    {"SP F8.2", 2.5, 8, 0, 2, F | SP, 0, 0, 0, "   +2.50", 0, -1},
    {"E9.2E4 0x40", 1.0e10, 11, 0, 2, E | 0x40, 0, 4, 0, " 0.10E+0011", 0, -1},
    {"E8.2E1 0x40", 1.0e10, 8, 0, 2, E | 0x40, 0, 1, 0, "********", 2, -1},
};

}  // namespace

TEST(RealEditing, TableOfCases) {
    for (const Row &r : kRows) {
        Out o = edit(r.v, r.w, r.k, r.d, r.opt, r.xf, r.e, r.p);
        EXPECT_EQ(o.text, r.text) << r.what;
        EXPECT_EQ(o.status, r.status) << r.what;
        if (r.width >= 0) { EXPECT_EQ(o.width, r.width) << r.what; }
    }
}

TEST(RealEditing, BadWidthAndCompanions) {
    double v = 1.0;
    char buf[8] = "xxxxxxx";
    int width = 77;
    EXPECT_EQ(cvt_ieee_t_to_text_ex(&v, 0, 0, 2, 0, 0, F, buf, extended_options{4, 0}, &width), 6);
    EXPECT_EQ(width, 77);
    EXPECT_EQ(cvt_ieee_t_to_text_ex(&v, -3, 0, 2, 0, 0, E, buf, extended_options{4, 0}, &width), 6);
    EXPECT_STREQ(buf, "xxxxxxx");
    float f = 2.5f;
    EXPECT_EQ(cvt_ieee_s_to_text(&f, 6, 0, 2, 0, 0, F | B31, buf), 0);
    EXPECT_EQ(std::string(buf, 6), "  2.50");
    __float128 q = 2.5Q;
    EXPECT_EQ(cvt_ieee_x_to_text(&q, 6, 0, 2, 0, 0, F | B31, buf), 0);
    EXPECT_EQ(std::string(buf, 6), "  2.50");
}

TEST(RealEditing, WideFieldsUseExactDigits) {
    // Digits far past the 17th are the exact binary value's.
    char buf[200];
    double v = 0.1;
    int width;
    ASSERT_EQ(cvt_ieee_t_to_text_ex(&v, 60, 0, 55, 0, 0, F | B31, buf, extended_options{4, 0}, &width), 0);
    EXPECT_EQ(std::string(buf, 60), "   0.1000000000000000055511151231257827021181583404541015625");
    __float128 q = 1.0Q / 3;
    ASSERT_EQ(cvt_ieee_x_to_text_ex(&q, 46, 0, 40, 0, 0, E | B31, buf, extended_options{4, 0}, &width), 0);
    EXPECT_EQ(std::string(buf, 46), "0.3333333333333333333333333333333333172839E+00");
}

TEST(RealEditing, OddArgumentsStayInsideTheField) {
    // Combinations no caller makes (EN with ES, trimming under a scale
    // factor, negative d or e, hexadecimal without bit 31) must still write
    // exactly the field or nothing.
    const double values[] = {0.0, -0.0, 1.0, -1.5, 123.456, 9.9999e-5, 1e300, -4.9e-324,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    const uint32_t opts[] = {0x1, 0x2, 0x0, 0x5, 0x201, 0x401, 0x601, 0x1C40, 0xBCD, 0x81, 0x181,
                             0x4000, 0x100000 | 0x40, 0x2 | 0x100 | 0x10, 0x80000A81u, 0x80000E81u};
    const uint32_t xfs[] = {0, 0x1, 0x18, 0x5A};
    char buf[64 + 2];
    for (double v : values)
        for (uint32_t o : opts)
            for (uint32_t xf : xfs)
                for (int w : {1, 2, 3, 5, 8, 13, 21, 34, 64})
                    for (int d : {-1, 0, 1, 3, 9})
                        for (int k : {-3, -1, 0, 1, 2, 5})
                            for (int e : {-1, 0, 1, 3}) {
                                memset(buf, '#', sizeof buf);
                                int width = -7;
                                int st = cvt_ieee_t_to_text_ex(&v, w, k, d, 0, e, o, buf + 1,
                                                               extended_options{4, xf}, &width);
                                ASSERT_EQ(buf[0], '#');
                                ASSERT_EQ(buf[w + 1], '#') << w << " " << d << " " << k << " " << e
                                                           << " " << std::hex << o;
                                ASSERT_TRUE(st == 0 || st == 2 || st == 10 || st == 12 || st == 14) << st;
                                if (st == 0) { ASSERT_TRUE(width >= 1 && width <= w) << width; }
                            }
}
