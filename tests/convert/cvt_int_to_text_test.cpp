// Integer, unsigned, bit-pattern and logical output fields.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "cvt.h"

namespace {

// Guard bytes around the field catch writes outside it.
struct Field {
    // Eight guard bytes, then the field, then guards to the end. The longest field used here is 70
    // characters, which ends at byte 78 and leaves two guards behind it; a longer one needs a
    // larger buffer.
    char buf[80];
    int32_t len;
    explicit Field(int32_t n, char init = '?') : len(n) { std::memset(buf, init, sizeof buf); }
    char *text() { return buf + 8; }
    // A zero or negative length reads as an empty string, so a Field can also serve calls that are
    // expected to write nothing.
    std::string str() const { return std::string(buf + 8, len > 0 ? len : 0); }
    bool guards_intact(char init = '?') const {
        for (int i = 0; i < 8; ++i)
            if (buf[i] != init) return false;
        // With no positive length the whole buffer counts as guard. The init passed here must be
        // the one given to the constructor, since both scans compare against it.
        for (std::size_t i = 8 + (len > 0 ? len : 0); i < sizeof buf; ++i)
            if (buf[i] != init) return false;
        return true;
    }
};

// The value is 64-bit so that one row can feed both entry points; it must still fit 32 bits,
// because the loop narrows it for the first call. Status 2 goes with a field of asterisks.
struct IntCase {
    int64_t value;
    int32_t len, min;
    uint32_t opt;
    int status;
    const char *text;
};

TEST(IntegerToText, Table) {
    // The minimum counts digits without the sign: -12 with minimum 4 becomes 0012, the sign makes
    // five characters, and width 6 leaves one blank. In width 4 the same value overflows. Zero
    // with minimum 0 has no digits at all, so the field stays blank even when 0x10 asks for a
    // plus.
    const IntCase cases[] = {
        {-5, 2, 0, 0, 0, "-5"},
        {-5, 1, 0, 0, 2, "*"},
        {5, 3, 2, 0x10, 0, "+05"},
        {5, 2, 2, 0x10, 2, "**"},
        {5, 3, 4, 0, 2, "***"},
        {0, 4, 0, 0x10, 0, "    "},
        {0, 4, 1, 0x10, 0, "  +0"},
        {0, 3, 1, 0, 0, "  0"},
        {0, 3, 3, 0, 0, "000"},
        {-12, 6, 4, 0, 0, " -0012"},
        {-12, 4, 4, 0, 2, "****"},
        {123, 3, 0, 0, 0, "123"},
        {123, 3, 0, 0x10, 2, "***"},
        {123, 4, 0, 0x0F, 0, " 123"},  // low option bits have no effect
        {-2147483648LL, 11, 0, 0, 0, "-2147483648"},
        {2147483647, 12, 0, 0x10, 0, " +2147483647"},
    };
    for (const auto &c : cases) {
        Field f(c.len);
        int st = cvt_integer_to_text(static_cast<int32_t>(c.value), c.len, c.min, c.opt, f.text());
        EXPECT_EQ(st, c.status) << c.value << " w" << c.len << " m" << c.min;
        EXPECT_EQ(f.str(), c.text) << c.value << " w" << c.len << " m" << c.min;
        EXPECT_TRUE(f.guards_intact());
        // A second, fresh field keeps the 64-bit result from being hidden by text the 32-bit call
        // has already written.
        Field g(c.len);
        st = cvt_integer64_to_text(c.value, c.len, c.min, c.opt, g.text());
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(g.str(), c.text);
    }
    Field f(20);
    // The magnitude 9223372036854775808 does not fit a signed 64-bit integer, so negating the
    // value as int64_t would overflow. Its 19 digits and the sign fill the 20 characters exactly.
    EXPECT_EQ(cvt_integer64_to_text(INT64_MIN, 20, 0, 0, f.text()), 0);
    EXPECT_EQ(f.str(), "-9223372036854775808");
}

// Most calls carry two bad arguments, so the status shows which check comes first: zero length,
// then negative length or minimum, then the option word.
TEST(IntegerToText, ArgumentChecksInOrder) {
    Field f(4);
    // Length 0 wins over everything, even a bad option word.
    EXPECT_EQ(cvt_integer_to_text(1, 0, 0, 0x20, f.text()), 0);
    EXPECT_EQ(cvt_integer_to_text(1, -1, 0, 0x20, f.text()), CVT_NEGATIVE_LENGTH);
    EXPECT_EQ(cvt_integer_to_text(1, 4, -1, 0x20, f.text()), CVT_NEGATIVE_LENGTH);
    // 0x11 is refused although the table accepts both 0x10 and 0x0F, so the low bits are free only
    // while 0x10 is clear.
    EXPECT_EQ(cvt_integer_to_text(1, 4, 0, 0x11, f.text()), CVT_INVALID_OPTIONS);
    EXPECT_EQ(cvt_integer64_to_text(1, 4, 0, 0x20, f.text()), CVT_INVALID_OPTIONS);
    // All the calls above share this field, so the untouched fill proves at once that neither the
    // zero length nor a refused argument writes anything.
    EXPECT_EQ(f.str(), "????");
    EXPECT_TRUE(f.guards_intact());
}

// Against snprintf: "%+0*.*d"-style output agrees with I editing whenever
// the value fits (and minimum digits do not exceed the field).
TEST(IntegerToText, RandomAgainstSnprintf) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        int64_t v = static_cast<int64_t>(rng());
        // The right shift keeps the sign, so small negative values turn up as well as small
        // positive ones; a shift of 63 leaves just 0 or -1.
        v >>= rng() % 64;  // spread magnitudes
        bool is32 = i & 1;
        if (is32) v = static_cast<int32_t>(v);
        int32_t len = 1 + static_cast<int32_t>(rng() % 24);
        // The minimum runs from 0 to 25 and the length from 1 to 24, so some minimums cannot fit
        // and must give asterisks.
        int32_t min = static_cast<int32_t>(rng() % 26);
        bool plus = rng() & 1;
        char ref[64];
        // Zero with precision 0 needs its own branch, because printf with the + flag would still
        // print the sign, while the field is expected to be all blanks.
        if (v == 0 && min == 0)
            std::snprintf(ref, sizeof ref, "%*s", len, "");
        else
            std::snprintf(ref, sizeof ref, plus ? "%+*.*" PRId64 : "%*.*" PRId64, len, min, v);
        std::string expect = ref;
        int want = 0;
        // printf treats the width as a minimum and lets long output grow, so a result longer than
        // len marks an overflow. For -12 with minimum 4 and width 4 it prints -0012, five
        // characters, and the expected field becomes four asterisks.
        if (static_cast<int32_t>(expect.size()) > len) {
            expect.assign(len, '*');
            want = 2;
        }
        Field f(len);
        int st = is32 ? cvt_integer_to_text(static_cast<int32_t>(v), len, min, plus ? 0x10 : 0, f.text())
                      : cvt_integer64_to_text(v, len, min, plus ? 0x10 : 0, f.text());
        ASSERT_EQ(st, want) << v << " w" << len << " m" << min;
        ASSERT_EQ(f.str(), expect) << v << " w" << len << " m" << min;
        ASSERT_TRUE(f.guards_intact());
    }
}

// Every digit count a 32-bit magnitude has, with every minimum, sign and
// field length around them, against snprintf: the short fields are made by
// a mask chosen by the count, so each count is tried in every place.
TEST(IntegerToText, EveryDigitCountAndLengthAgainstSnprintf) {
    // These run from one digit to ten, and zero with minimum 0 adds the case of no digits. The
    // values around 2147483648 sit at the edge of the signed 32-bit range.
    const int64_t magnitudes[] = {0, 7, 42, 305, 9999, 10000, 654321, 1000000, 98765432, 100000000,
                                  999999999, 1000000000, 2147483647, 2147483648LL, 4294967295LL};
    for (int64_t mag : magnitudes)
        for (int neg = 0; neg < 2; ++neg)
            for (int plus = 0; plus < 2; ++plus)
                for (int32_t min = 0; min <= 12; ++min)
                    for (int32_t len = 1; len <= 20; ++len) {
                        const int64_t v = neg ? -mag : mag;
                        char ref[64];
                        if (v == 0 && min == 0)
                            std::snprintf(ref, sizeof ref, "%*s", len, "");
                        else
                            std::snprintf(ref, sizeof ref, plus ? "%+*.*" PRId64 : "%*.*" PRId64, len, min, v);
                        std::string expect = ref;
                        if (static_cast<int32_t>(expect.size()) > len) expect.assign(len, '*');
                        Field f(len);
                        cvt_integer64_to_text(v, len, min, plus ? 0x10 : 0, f.text());
                        ASSERT_EQ(f.str(), expect) << v << " w" << len << " m" << min;
                        ASSERT_TRUE(f.guards_intact());
                        // The 32-bit routine is tried only where the value fits: 2147483648 is
                        // skipped, but its negative is INT32_MIN and goes through.
                        if (v < INT32_MIN || v > INT32_MAX) continue;
                        Field g(len);
                        cvt_integer_to_text(static_cast<int32_t>(v), len, min, plus ? 0x10 : 0, g.text());
                        ASSERT_EQ(g.str(), expect) << v << " w" << len << " m" << min;
                        ASSERT_TRUE(g.guards_intact());
                    }
}

TEST(UnsignedToText, TableAndChecks) {
    struct C {
        uint64_t v;
        int32_t len, radix, min;
        int status;
        const char *text;
    } cases[] = {
        {255, 4, 16, 0, 0, "  FF"},
        {0, 3, 10, 0, 0, "   "},
        {0, 3, 10, 1, 0, "  0"},
        {5, 4, 2, 0, 0, " 101"},
        {5, 4, 2, 4, 0, "0101"},
        {5, 2, 2, 0, 2, "**"},
        {8, 2, 8, 0, 0, "10"},
        {35, 4, 3, 0, 0, "1022"},
        {UINT64_MAX, 16, 16, 0, 0, "FFFFFFFFFFFFFFFF"},
        {UINT64_MAX, 22, 8, 0, 0, "1777777777777777777777"},
    };
    for (const auto &c : cases) {
        Field f(c.len);
        EXPECT_EQ(cvt_unsigned64_to_text(c.v, c.len, c.radix, c.min, f.text()), c.status) << c.v;
        EXPECT_EQ(f.str(), c.text) << c.v << " radix " << c.radix;
        EXPECT_TRUE(f.guards_intact());
    }
    Field f(4);
    // 1 and 17 lie just outside the accepted range of 2 to 16. The zero length two lines on is
    // accepted despite its bad radix, so length is checked before radix.
    EXPECT_EQ(cvt_unsigned_to_text(255, 4, 1, 0, f.text()), CVT_INVALID_RADIX);
    EXPECT_EQ(cvt_unsigned_to_text(255, 4, 17, 0, f.text()), CVT_INVALID_RADIX);
    EXPECT_EQ(cvt_unsigned_to_text(255, 0, 17, 0, f.text()), 0);
    EXPECT_EQ(cvt_unsigned_to_text(255, 4, 16, -1, f.text()), CVT_NEGATIVE_LENGTH);
    EXPECT_EQ(f.str(), "????");
}

TEST(UnsignedToText, RandomAgainstSnprintf) {
    std::mt19937_64 rng(777);
    for (int i = 0; i < 100000; ++i) {
        uint64_t v = rng() >> (rng() % 64);
        int radix = (int[]){2, 8, 10, 16}[rng() % 4];
        int32_t len = 1 + static_cast<int32_t>(rng() % 24);
        int32_t min = static_cast<int32_t>(rng() % 26);
        char ref[80];
        // The printf formats used below cover radix 8, 10 and 16, so binary is built by hand,
        // lowest bit first with each new digit put in front. For 5 with minimum 4, 101 is padded
        // to 0101. Zero yields an empty string, which the minimum then fills or leaves blank.
        if (radix == 2) {
            std::string bits;
            for (uint64_t t = v; t; t >>= 1) bits.insert(bits.begin(), char('0' + (t & 1)));
            if (static_cast<int32_t>(bits.size()) < min) bits.insert(0, min - bits.size(), '0');
            std::snprintf(ref, sizeof ref, "%*s", len, bits.c_str());
        } else if (v == 0 && min == 0) {
            std::snprintf(ref, sizeof ref, "%*s", len, "");
        } else {
            const char *fmt = radix == 8 ? "%*.*" PRIo64 : radix == 10 ? "%*.*" PRIu64 : "%*.*" PRIX64;
            std::snprintf(ref, sizeof ref, fmt, len, min, v);
        }
        std::string expect = ref;
        int want = 0;
        if (static_cast<int32_t>(expect.size()) > len) {
            expect.assign(len, '*');
            want = 2;
        }
        Field f(len);
        ASSERT_EQ(cvt_unsigned64_to_text(v, len, radix, min, f.text()), want) << v;
        ASSERT_EQ(f.str(), expect) << v << " radix " << radix << " w" << len << " m" << min;
    }
}

TEST(DataToText, Table) {
    // Bytes run from least to most significant, so this is 256, which needs nine binary digits:
    // width 8 overflows and width 9 just fits.
    const unsigned char v256[] = {0x00, 0x01, 0x00, 0x00};
    const unsigned char one16[] = {0x01, 0x00};
    const unsigned char ff[] = {0xFF};
    const unsigned char zero[] = {0x00};
    const unsigned char big[] = {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00};
    struct C {
        const unsigned char *bytes;
        int32_t count, len, radix, min;
        int status;
        const char *text;
    } cases[] = {
        {v256, 4, 8, 2, 0, 2, "********"},
        {v256, 4, 9, 2, 0, 0, "100000000"},
        {one16, 2, 4, 16, 0, 0, "   1"},
        {one16, 2, 4, 16, 3, 0, " 001"},
        {ff, 1, 4, 8, 0, 0, " 377"},
        {ff, 1, 2, 8, 0, 2, "**"},
        {zero, 1, 3, 16, 5, 0, "000"},
        {zero, 1, 3, 16, 0, 0, "   "},
        {big, 8, 10, 16, 0, 0, "  12345678"},
        {big, 8, 8, 16, 0, 0, "12345678"},
        {big, 8, 7, 16, 0, 2, "*******"},
        {big, 8, 12, 8, 0, 0, "  2215053170"},
    };
    for (const auto &c : cases) {
        Field f(c.len);
        // The call takes the field length before the byte count, the reverse of their order in the
        // struct; swapping two int32_t arguments would compile without complaint.
        EXPECT_EQ(cvt_data_to_text(c.bytes, c.len, c.count, c.radix, c.min, f.text()), c.status)
            << c.text;
        EXPECT_EQ(f.str(), c.text);
        EXPECT_TRUE(f.guards_intact());
        Field g(c.len);
        EXPECT_EQ(cvt_data64_to_text(c.bytes, c.len, c.count, c.radix, c.min, g.text()), c.status);
        EXPECT_EQ(g.str(), c.text);
    }
}

TEST(DataToText, ArgumentChecks) {
    const unsigned char b[] = {1};
    Field f(4);
    // Radix 10 is inside the range of 2 to 16 but is refused for bit patterns, with an overflow
    // status and no asterisks.
    EXPECT_EQ(cvt_data_to_text(b, 4, 1, 10, 0, f.text()), CVT_FIELD_OVERFLOW);  // untouched
    EXPECT_EQ(cvt_data_to_text(b, 4, 1, 1, 0, f.text()), CVT_INVALID_RADIX);
    EXPECT_EQ(cvt_data_to_text(b, 4, 0, 16, 0, f.text()), CVT_NEGATIVE_LENGTH);
    EXPECT_EQ(cvt_data_to_text(b, 4, 1, 16, -1, f.text()), CVT_NEGATIVE_LENGTH);
    // Count, radix and minimum are all bad here, yet the zero length is looked at first and gives
    // success.
    EXPECT_EQ(cvt_data_to_text(b, 0, 0, 1, -1, f.text()), 0);
    EXPECT_EQ(f.str(), "????");
}

// A 16-byte pattern agrees with unsigned output of its two halves.
TEST(DataToText, RandomAgainstUnsigned) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 20000; ++i) {
        uint64_t v = rng() >> (rng() % 64);
        unsigned char bytes[8];
        // The copy takes the bytes in host order, which matches the order the routine reads on a
        // little-endian machine.
        std::memcpy(bytes, &v, 8);
        // Radix 10 is left out because the data routine refuses it.
        int radix = (int[]){2, 8, 16}[rng() % 3];
        int32_t len = 1 + static_cast<int32_t>(rng() % 70);
        int32_t min = static_cast<int32_t>(rng() % 70);
        Field a(len), b(len);
        int sa = cvt_data_to_text(bytes, len, 8, radix, min, a.text());
        // The data routine cuts the minimum to the field length by itself, but the unsigned one
        // would overflow, so the cut is made here before the two are compared.
        int sb = cvt_unsigned64_to_text(v, len, radix, min < len ? min : len, b.text());
        ASSERT_EQ(sa, sb) << v;
        ASSERT_EQ(a.str(), b.str()) << v << " radix " << radix << " w" << len << " m" << min;
    }
}

TEST(BooleanToText, Forms) {
    // The second member changes the truth test of the T/F form: the value 2 has bit 0 clear and
    // gives F with ext0, but T with ext1.
    extended_options ext0{4, 0}, ext1{4, 1};
    struct C {
        int32_t value, len, opt;
        bool any_nonzero;
        const char *text;
    } cases[] = {
        {1, 3, 0, false, "  0"},  // digit form: true is written as "0"
        {2, 3, 0, false, "  1"},
        {2, 2, 0x4000000, false, " F"},
        {2, 2, 0x4000000, true, " T"},
        {1, 1, 0x4000000, false, "T"},
        {0, 2, 0x4000000, true, " F"},
        {3, 1, 0x6000000, false, "T"},  // T/F wins over TRUE/FALSE
        {2, 6, 0x2000000, false, "  TRUE"},
        {0, 6, 0x2000000, false, " FALSE"},
        {0, 3, 0x2000000, false, "FAL"},  // short field: leading letters only
        {1, 5, 0x100, false, "?????"},    // other option word: nothing written
    };
    for (const auto &c : cases) {
        Field f(c.len);
        // Status 0 is expected on each row, including the shortened FAL and the option word that
        // leaves the field unwritten, so only the text tells these cases apart.
        EXPECT_EQ(cvt_boolean_to_text_ex(c.value, c.len, c.opt, f.text(), c.any_nonzero ? ext1 : ext0), 0);
        EXPECT_EQ(f.str(), c.text) << c.value << " opt " << c.opt;
        EXPECT_TRUE(f.guards_intact());
        // The plain entry point takes no extended options, so it can be compared only on the rows
        // that use ext0.
        if (!c.any_nonzero) {
            Field g(c.len);
            EXPECT_EQ(cvt_boolean_to_text(c.value, c.len, c.opt, g.text()), 0);
            EXPECT_EQ(g.str(), c.text);
        }
    }
    Field f(6);
    // The word form accepts any nonzero value: 2 gives TRUE although bit 0 is clear, unlike the
    // T/F form.
    EXPECT_EQ(cvt_boolean64_to_text(2, 6, 0x2000000, f.text()), 0);
    EXPECT_EQ(f.str(), "  TRUE");
    EXPECT_EQ(cvt_boolean64_to_text(0, 6, 0x2000000, f.text()), 0);
    EXPECT_EQ(f.str(), " FALSE");
    EXPECT_EQ(cvt_boolean64_to_text(uint64_t{1} << 40, 6, 0x4000000, f.text()), 0);
    EXPECT_EQ(f.str(), "     F");  // bit 0 only
    Field g(2);
    // The option word -1 is invalid, as the last call shows, but with length 0 it is never
    // reported.
    EXPECT_EQ(cvt_boolean_to_text(1, 0, -1, g.text()), 0);
    EXPECT_EQ(cvt_boolean_to_text(1, -2, 0, g.text()), CVT_NEGATIVE_LENGTH);
    EXPECT_EQ(cvt_boolean_to_text(1, 2, -1, g.text()), CVT_INVALID_OPTIONS);
    EXPECT_EQ(g.str(), "??");
}

}  // namespace
