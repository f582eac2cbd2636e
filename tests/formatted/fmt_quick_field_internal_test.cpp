// The short conversion of a field against the general one: whatever field
// the short way takes, it stores the bits the general way stores (for reals
// in every rounding mode of the machine and under every ROUND= it accepts);
// a field it declines is left to the general way with nothing stored.
#include <gtest/gtest.h>

#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "for_items.h"
#include "formatted/for_cvt_value.h"
#include "formatted/for_fmt.h"
#include "fmt_read_request.h"

using kst::test::parse_read_format;

namespace {

struct Outcome {
    bool taken;
    int status;
    unsigned char quick[8], general[8];
};

Outcome both(const char *format, const std::string &field, uint32_t t) {
    fmt_isb s;
    EXPECT_TRUE(parse_read_format(format, &s)) << format;
    s.fisb_q_width = static_cast<int64_t>(field.size());
    const int64_t n = t == IO_TYPE_REAL8 ? 8 : 4;
    Outcome o;
    std::memset(o.quick, 0x55, sizeof o.quick);
    std::memset(o.general, 0x55, sizeof o.general);
    io_item_rec q{o.quick, n, t, n, nullptr}, g{o.general, n, t, n, nullptr};
    o.taken = kst::fmt::quick_convert(nullptr, &s, field.data(), s.fisb_q_width, q);
    o.status = for__cvt_value(&s, field.data(), &g);
    return o;
}

// Checks one field; returns whether the short way took it.
bool agrees(const char *format, const std::string &field, uint32_t t) {
    const Outcome o = both(format, field, t);
    if (!o.taken) {
        const unsigned char untouched[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
        EXPECT_EQ(std::memcmp(o.quick, untouched, 8), 0) << format << " '" << field << "'";
        return false;
    }
    EXPECT_EQ(o.status, 0) << format << " '" << field << "'";
    EXPECT_EQ(std::memcmp(o.quick, o.general, 8), 0) << format << " '" << field << "' type " << t;
    return true;
}

// The spellings of an exponent Fortran input takes: a letter E, D or Q (of
// either case) with or without a sign, or a sign alone.
std::string spell(const char *mantissa, int exp, int form) {
    char buf[64];
    const char sign = exp < 0 ? '-' : '+';
    const int a = exp < 0 ? -exp : exp;
    switch (form) {
    case 0: std::snprintf(buf, sizeof buf, "%sE%c%02d", mantissa, sign, a); break;
    case 1: std::snprintf(buf, sizeof buf, "%s%c%03d", mantissa, sign, a); break;
    case 2: std::snprintf(buf, sizeof buf, "%sD%c%03d", mantissa, sign, a); break;
    case 3: std::snprintf(buf, sizeof buf, "%sd%d", mantissa, exp); break;
    case 4: std::snprintf(buf, sizeof buf, "%sQ%c%d", mantissa, sign, a); break;
    default: std::snprintf(buf, sizeof buf, "%se%d", mantissa, exp); break;
    }
    return buf;
}

constexpr int kForms = 6;
constexpr int kModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

TEST(FormattedQuickField, RandomValuesInEveryExponentSpelling) {
    std::mt19937_64 rng(38);
    const char *formats[] = {"(ES32.16)", "(E32.17)", "(D32.16)", "(G32.16)", "(F32.16)", "(RN,ES32.16)",
                             "(RP,E32.16)"};
    for (int mode : kModes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        int taken = 0, tried = 0;
        for (int i = 0; i < 3000; ++i) {
            // Full precision, over the normal range, and sometimes short.
            const uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFu) | ((rng() % 2046 + 1) << 52);
            double x;
            std::memcpy(&x, &bits, 8);
            char buf[64];
            const int digits = i % 3 == 0 ? static_cast<int>(rng() % 19) : 16;
            std::snprintf(buf, sizeof buf, "%.*e", digits, x);
            // Mantissa with its point, and the exponent apart.
            char *e = std::strchr(buf, 'e');
            const int exp = std::atoi(e + 1);
            *e = '\0';
            std::string mant = buf;
            if (mant.find('.') == std::string::npos) mant += '.';
            const std::string text = spell(mant.c_str(), exp, i % kForms);
            const std::string field = std::string(32 - text.size(), ' ') + text;
            for (const char *f : formats) {
                ++tried;
                taken += agrees(f, field, IO_TYPE_REAL8);
                agrees(f, field, IO_TYPE_REAL4);
            }
        }
        // The common spellings are the short way's: the check above must
        // not pass by declining everything.
        EXPECT_GT(taken, tried * 9 / 10) << "mode " << mode;
    }
    std::fesetround(FE_TONEAREST);
}

// Fields at the edges of the grammar: taken and right, or declined.
TEST(FormattedQuickField, EdgesOfTheExponentGrammar) {
    const char *fields[] = {
        "1.5+3", "1.5-3", "-1.5-300", "1.5E", "1.5D", "1.5+", "1.5-", "1.5E+", "1.5E+-3", "1.5+-3", "1.5++3",
        "1.5E3.", "1.5E 3", "1.5 E3", "1.5E3 ", "1.5Q3", "1.5q-3", "1.5X3", "1.5E3D", "+.5-1", "-.5d+1",
        ".-1", "1.5e0000000000000000000000003", "1.5-99999999", "1.5+99999999", "9.9999999999999999+307",
        "1.7976931348623158+308", "2.2250738585072014-308", "2.2250738585072011-308", "4.9-324", "0.0+999",
        "1.234567890123456789012345-5", "1.00000000000000005551115123125783-0", "1.+5", "1.E5", ".5-1",
        "-.5-1", "1.5E12345", "1.5E9999", "1.5-0300", "1.5E-0", "1.5+3a", "1.5+/3", "1.5E:3",
    };
    for (int mode : kModes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const char *t : fields) {
            const std::string field = std::string(40 - std::strlen(t), ' ') + t;
            for (const char *f : {"(E40.3)", "(BZ,F40.3)", "(RN,D40.3)"}) {
                agrees(f, field, IO_TYPE_REAL8);
                agrees(f, field, IO_TYPE_REAL4);
            }
        }
    }
    std::fesetround(FE_TONEAREST);
    // The forms with a sign and no letter are the short way's.
    EXPECT_TRUE(agrees("(E40.3)", "                    -2.5702492594570106+75", IO_TYPE_REAL8));
    EXPECT_TRUE(agrees("(E40.3)", "                     3.2456001293390161-111", IO_TYPE_REAL8));
    EXPECT_TRUE(agrees("(E40.3)", "                     3.2456001293390161D-11", IO_TYPE_REAL8));
}

// I fields of every width around the two-word one, with blanks, signs,
// digit counts up to and past the range and stray characters anywhere.
TEST(FormattedQuickField, IntegerFieldsOfEveryShape) {
    std::mt19937_64 rng(12);
    const char alphabet[] = "0123456789 +-.,\teE";
    for (int w = 1; w <= 20; ++w) {
        const std::string format = "(I" + std::to_string(w) + ")";
        const std::string bz = "(BZ,I" + std::to_string(w) + ")";
        int taken = 0;
        for (int i = 0; i < 1500; ++i) {
            std::string field;
            if (i % 4 == 3) {
                for (int c = 0; c < w; ++c) field += alphabet[rng() % (sizeof alphabet - 1)];
            } else {
                // [sign] digits right-aligned, now and then a blank after or
                // inside, or a character changed.
                const int digits = 1 + static_cast<int>(rng() % 12);
                std::string num = i % 3 == 0 ? "" : (rng() & 1) ? "-" : "+";
                for (int d = 0; d < digits; ++d) num += static_cast<char>('0' + rng() % 10);
                if (i % 7 == 0) num = std::to_string(rng() & 1 ? INT32_MIN : INT32_MAX) ;
                if (i % 11 == 0) num = std::to_string(rng() & 1 ? int64_t{INT32_MIN} - 1 : int64_t{INT32_MAX} + 1);
                if (i % 13 == 0) num += ' ';
                if (num.size() > static_cast<size_t>(w)) num = num.substr(num.size() - w);
                field = std::string(w - num.size(), ' ') + num;
                if (i % 17 == 0) field[rng() % w] = alphabet[rng() % (sizeof alphabet - 1)];
            }
            taken += agrees(format.c_str(), field, IO_TYPE_INT4);
            agrees(bz.c_str(), field, IO_TYPE_INT4);
        }
        EXPECT_GT(taken, 0) << w;
    }
    // Each limit and one past it, at the widths of the two-word way.
    for (const char *t : {"  2147483647", " -2147483648", "  2147483648", " -2147483649", "-0000000001",
                          "+000000000012", "           -", "            ", "   - 5", "  +-5", "12345678901",
                          "          -0", "-00000000000", "+0000000000"}) {
        agrees("(I12)", t, IO_TYPE_INT4);
        agrees("(I16)", std::string(16 - std::strlen(t), ' ') + t, IO_TYPE_INT4);
    }
    EXPECT_TRUE(agrees("(I12)", " -2147483648", IO_TYPE_INT4));
    EXPECT_TRUE(agrees("(I12)", "          -0", IO_TYPE_INT4));
    EXPECT_TRUE(agrees("(I9)", "       -7", IO_TYPE_INT4));
    EXPECT_TRUE(agrees("(I16)", "      2147483647", IO_TYPE_INT4));
}

}  // namespace
