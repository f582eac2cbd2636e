// Input conversion of one field: item types and their range checks, the
// descriptor against the item, statuses, blanks, decimal comma, rounding
// ties, the implied point and the scale factor, and the round trip of every
// value written with enough digits.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "cvt_ieee.h"
#include "for_items.h"
#include "for_msg.h"
#include "formatted/for_cvt_value.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "fmt_read_request.h"

using kst::test::parse_read_format;

namespace {

// Feeds single input fields through for__cvt_value and checks the status and the bytes stored. The
// read helper parses a format into an fmt_isb, points an item record at a prefilled buffer and
// returns status and bytes together; as<T> then reads those bytes as a value. Because of the fill,
// tests can tell a failed conversion that stored zero from one that stored nothing. The last test
// writes numbers with the cvt_ieee functions and reads them back.
struct Read {
    int status;
    unsigned char bytes[32];
};

// Reads field under format into an item of type t and size n whose bytes
// start as 0x55.
Read read(const char *format, const std::string &field, uint32_t t, int64_t n, lub *unit = nullptr) {
    fmt_isb s;
    EXPECT_TRUE(parse_read_format(format, &s, unit)) << format;
    // The length of the field replaces the width given in the format, so the two need not agree:
    // (2P,E8.0) is used below with a field of seven characters.
    s.fisb_q_width = int64_t(field.size());
    Read r;
    std::memset(r.bytes, 0x55, sizeof r.bytes);
    io_item_rec item{r.bytes, n, t, n, nullptr};
    r.status = for__cvt_value(&s, field.data(), &item);
    return r;
}

// memcpy is needed because the bytes follow an int inside Read and need not be aligned for T. T
// may be at most 32 bytes long.
template <class T>
T as(const Read &r) {
    T v;
    std::memcpy(&v, r.bytes, sizeof v);
    return v;
}

constexpr int kConvErr = FOR_MSG_INPUT_CONVERSION_ERROR;
constexpr int kMismatch = FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;

TEST(CvtValue, IntegerKindsAreRangeCheckedNeverWrapped) {
    // For a failing case, value is what the item holds afterwards: "300" for a one-byte integer
    // leaves 0, "abc" leaves the fill 0x55, and 2147483648 for a four-byte one leaves 0x55555555.
    struct Case {
        const char *fmt, *field;
        uint32_t type;
        int size;
        int status;
        int64_t value;   // as stored (signed for signed kinds)
    } cases[] = {
        {"(I3)", "300", IO_TYPE_INT1, 1, kConvErr, 0},
        {"(I3)", "127", IO_TYPE_INT1, 1, 0, 127},
        {"(I4)", "-128", IO_TYPE_INT1, 1, 0, -128},
        {"(I4)", "-129", IO_TYPE_INT1, 1, kConvErr, 0},
        {"(I3)", "-12", IO_TYPE_UINT1, 1, kConvErr, 0x55},
        {"(I3)", "255", IO_TYPE_UINT1, 1, 0, 255},
        {"(I6)", "-32769", IO_TYPE_INT2, 2, kConvErr, 0},
        {"(I5)", "65535", IO_TYPE_UINT2, 2, 0, 65535},
        {"(I10)", "2147483648", IO_TYPE_INT4, 4, kConvErr, 0x55555555},
        {"(I11)", "-2147483648", IO_TYPE_INT4, 4, 0, INT32_MIN},
        {"(I10)", "4294967295", IO_TYPE_UINT4, 4, 0, 4294967295},
        {"(I20)", "-9223372036854775808", IO_TYPE_INT8, 8, 0, INT64_MIN},
        {"(I19)", "9223372036854775808", IO_TYPE_INT8, 8, kConvErr, 0x5555555555555555},
        {"(I5)", "   42", IO_TYPE_LOGICAL4, 4, 0, 42},
        {"(G6.2)", " -7   ", IO_TYPE_INT2, 2, 0, -7},
        // A failing conversion leaves the small kinds alone.
        {"(I3)", "abc", IO_TYPE_INT1, 1, kConvErr, 0x55},
        // Blanks: BN ignores them, BZ makes them zeros; a blank field is zero.
        {"(I5)", " 1 2 ", IO_TYPE_INT4, 4, 0, 12},
        {"(BZ,I5)", " 1 2 ", IO_TYPE_INT4, 4, 0, 1020},
        {"(I4)", "    ", IO_TYPE_INT4, 4, 0, 0},
        // A sign needs a digit.
        {"(I3)", " - ", IO_TYPE_INT4, 4, kConvErr, 0},
        {"(I3)", "+  ", IO_TYPE_INT8, 8, kConvErr, 0},
        {"(I3)", "-0 ", IO_TYPE_INT4, 4, 0, 0},
        {"(I4)", "1.5 ", IO_TYPE_INT4, 4, kConvErr, 0},
    };
    for (const Case &c : cases) {
        Read r = read(c.fmt, c.field, c.type, c.size);
        EXPECT_EQ(r.status, c.status) << c.fmt << " |" << c.field << "|";
        int64_t got = 0;
        // Unsigned kinds are widened without sign extension, so a stored 0xFF is compared as 255
        // and not as -1.
        const bool sgn = c.type != IO_TYPE_UINT1 && c.type != IO_TYPE_UINT2 && c.type != IO_TYPE_UINT4;
        switch (c.size) {
        case 1: got = sgn ? as<int8_t>(r) : as<uint8_t>(r); break;
        case 2: got = sgn ? as<int16_t>(r) : as<uint16_t>(r); break;
        case 4: got = sgn ? int64_t(as<int32_t>(r)) : int64_t(as<uint32_t>(r)); break;
        default: got = as<int64_t>(r); break;
        }
        // A failing case wider than one byte with value 0 checks the status alone. "-32769" for
        // INT2 therefore says nothing about the bytes left behind.
        if (c.status == 0 || c.value != 0 || c.size == 1) {
            EXPECT_EQ(got, c.value) << c.fmt << " |" << c.field << "|";
        }
    }
}

TEST(CvtValue, BitPatternsFillTheItemsBytes) {
    EXPECT_EQ(as<int16_t>(read("(Z4)", "FFFF", IO_TYPE_INT2, 2)), -1);
    // Hexadecimal 10000 needs 17 bits and the item has 16.
    EXPECT_EQ(read("(Z5)", "10000", IO_TYPE_INT2, 2).status, kConvErr);
    Read o = read("(O3)", "400", IO_TYPE_INT1, 1);
    EXPECT_EQ(o.status, kConvErr);
    // Octal 400 is 256, one more than a byte can hold. The conversion fails, yet the byte is
    // cleared and does not keep its 0x55.
    EXPECT_EQ(o.bytes[0], 0);
    EXPECT_EQ(as<uint8_t>(read("(B8)", "11111111", IO_TYPE_INT1, 1)), 0xFF);
    // The digits are the bit pattern of 1.5 and go into the real item as they are, without numeric
    // conversion.
    EXPECT_EQ(as<uint64_t>(read("(Z16)", "3FF8000000000000", IO_TYPE_REAL8, 8)), 0x3FF8000000000000u);
    // Under BZ the blanks of "1 2 " become zeros, giving the hexadecimal digits 1020.
    EXPECT_EQ(as<uint32_t>(read("(BZ,Z4)", "1 2 ", IO_TYPE_INT4, 4)), 0x1020u);
    EXPECT_EQ(read("(Z3)", "-FF", IO_TYPE_INT4, 4).status, kConvErr);
    Read ch = read("(Z4)", "4142", IO_TYPE_CHARACTER, 2);
    EXPECT_EQ(ch.status, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ch.bytes), 2), "BA");   // low byte first
}

TEST(CvtValue, CharacterAndLogicalFields) {
    // A field longer than the item keeps its rightmost characters, so ABCD in two bytes is CD. A
    // shorter field is stored from the left and padded with blanks.
    Read a = read("(A4)", "ABCD", IO_TYPE_CHARACTER, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a.bytes), 2), "CD");
    a = read("(A6)", "ABCDEF", IO_TYPE_CHARACTER, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a.bytes), 8), "ABCDEF  ");
    a = read("(G3.0)", "xyz", IO_TYPE_CHARACTER, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a.bytes), 3), "xyz");

    // The first letter after optional blanks and a period decides, so "Fxyz " is false. A field
    // without such a letter, blank or holding only a period, is an error.
    struct Case {
        const char *fmt, *field;
        uint32_t type;
        int size, status;
        bool truth;
    } cases[] = {
        {"(L2)", " T", IO_TYPE_INT2, 2, 0, true},      {"(L7)", ".false.", IO_TYPE_LOGICAL4, 4, 0, false},
        {"(L3)", " .t", IO_TYPE_LOGICAL1, 1, 0, true}, {"(G5.0)", "Fxyz ", IO_TYPE_LOGICAL8, 8, 0, false},
        {"(L3)", "   ", IO_TYPE_LOGICAL4, 4, kConvErr, false},
        {"(L3)", " . ", IO_TYPE_LOGICAL4, 4, kConvErr, false},
        {"(L1)", "X", IO_TYPE_LOGICAL4, 4, kConvErr, false},
    };
    for (const Case &c : cases) {
        Read r = read(c.fmt, c.field, c.type, c.size);
        EXPECT_EQ(r.status, c.status) << c.fmt << " |" << c.field << "|";
        // Only the lowest bit of the first byte is compared for the truth value.
        if (c.status == 0) { EXPECT_EQ((r.bytes[0] & 1) != 0, c.truth) << c.fmt << " |" << c.field << "|"; }
    }
}

TEST(CvtValue, DescriptorAgainstItemAndBadCodes) {
    EXPECT_EQ(read("(E10.3)", "  1.50E+00", IO_TYPE_REAL4_VAXF, 4).status, kMismatch);
    EXPECT_EQ(read("(F5.1)", "  1.5", IO_TYPE_INT4, 4).status, kMismatch);
    EXPECT_EQ(read("(I3)", "  1", IO_TYPE_REAL8, 8).status, kMismatch);
    EXPECT_EQ(read("(L3)", "  T", IO_TYPE_CHARACTER, 3).status, kMismatch);
    // A complex item is read one part at a time, in the part's precision.
    Read c = read("(E10.3)", "  1.50E+00", IO_TYPE_COMPLEX8, 8);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(as<float>(c), 1.5f);
    // The second part of the complex item still shows the fill, so the call wrote just the first
    // four bytes.
    EXPECT_EQ(c.bytes[4], 0x55);
    fmt_isb s;
    ASSERT_TRUE(parse_read_format("(I3)", &s));
    int32_t v = 0;
    io_item_rec item{&v, 4, IO_TYPE_INT4, 4, nullptr};
    for (uint8_t code : {uint8_t(FC_Q), uint8_t(FC_SLASH), uint8_t(52), uint8_t(FC_RU), uint8_t(FC_DT), uint8_t(121),
                         uint8_t(255)}) {
        // The code is replaced after parsing, so the converter itself has to refuse it, whatever
        // the format parser accepts.
        s.fisb_b_code = code;
        EXPECT_EQ(for__cvt_value(&s, "  1", &item), FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ) << int(code);
    }
}

// With F5.2 the last two digits of "12345" form the fraction, while a point in the field overrides
// that. The scale factor divides by a power of ten: 2P turns "150" under F6.1 into 15.0 / 100 =
// 0.15, and -2P turns 15 into 1500. In "  15+01" the implied point gives 0.15 and the exponent,
// written without a letter, makes it 1.5.
TEST(CvtValue, RealFieldRules) {
    // Under BZ the blanks after the E count as digits: " 2  " reads as 0200, hence 1.5e200, where
    // BN ignores them and gives 150. In the same way "15    " under F6.2 becomes 150000 with two
    // decimals, which is 1500.
    struct Case {
        const char *fmt, *field;
        double want;
        int status;
    } cases[] = {
        // The implied point, and the scale factor only without an exponent.
        {"(F5.2)", "12345", 123.45, 0},
        {"(F5.2)", "1.5E1", 15.0, 0},
        {"(-2P,F6.0)", "    15", 1500.0, 0},
        {"(2P,F6.1)", "   150", 0.15, 0},
        {"(2P,E8.0)", "  1.5E1", 15.0, 0},
        {"(E7.2)", "  15+01", 1.5, 0},
        {"(D8.0)", "1.25D-02", 0.0125, 0},
        // Blanks follow BLANK= in every field, an Ew.dEe one too.
        {"(BN,E10.3E2)", " 1.5E 2   ", 150.0, 0},
        {"(BZ,E9.3E2)", " 1.5E 2  ", 1.5e200, 0},
        {"(BZ,F6.2)", "15    ", 1500.0, 0},
        {"(F6.2)", "    15", 0.15, 0},
        {"(F6.2)", "      ", 0.0, 0},
        {"(DC,F5.2)", " 1,25", 1.25, 0},
        {"(DC,F5.2)", " 1.25", 0.0, kConvErr},
        {"(F5.2)", " 1,25", 0.0, kConvErr},
        // Names, and what is not a number.
        {"(F9.2)", "-Infinity", -INFINITY, 0},
        {"(F5.2)", "1.5E ", 0.0, kConvErr},
        {"(F4.2)", "1.5E", 0.0, kConvErr},
        {"(F5.2)", "1.5+ ", 0.0, kConvErr},
        {"(F5.2)", "1.2.3", 0.0, kConvErr},
        {"(G5.2)", "  abc", 0.0, kConvErr},
        // Outside the range: an overflow is an error, an underflow a zero.
        {"(E6.0)", " 1E400", 0.0, kConvErr},
        {"(RD,E6.0)", "-1E400", 0.0, kConvErr},
        {"(E7.0)", " 1E-400", 0.0, 0},
        {"(RU,E7.0)", " 1E-400", 4.9406564584124654e-324, 0},
        // Hexadecimal significands are real input too.
        {"(F6.0)", "0x1p-3", 0.125, 0},
        {"(EX8.0)", "0X1.8P+1", 3.0, 0},
        {"(EX7.0)", "0X1.8P+", 0.0, kConvErr},
    };
    for (const Case &c : cases) {
        Read r = read(c.fmt, c.field, IO_TYPE_REAL8, 8);
        EXPECT_EQ(r.status, c.status) << c.fmt << " |" << c.field << "|";
        // The value is compared only on success; for a failing case want is a placeholder.
        if (c.status == 0) { EXPECT_EQ(as<double>(r), c.want) << c.fmt << " |" << c.field << "|"; }
    }
    Read q = read("(F5.0)", "  0.1", IO_TYPE_REAL16, 16);
    EXPECT_EQ(q.status, 0);
    // 0.1 rounded to double differs from 0.1 in quadruple precision, so equality here shows that
    // the value did not pass through a double.
    EXPECT_TRUE(as<__float128>(q) == 0.1Q);
    Read n = read("(F5.0)", "  NaN", IO_TYPE_REAL4, 4);
    EXPECT_EQ(n.status, 0);
    // NaN compares unequal even to itself, so the result is tested with isnan.
    EXPECT_TRUE(std::isnan(as<float>(n)));
}

TEST(CvtValue, ScannerRulesARequestAsksFor) {
    // One parsed record serves all three calls. Its width stays the 5 of the format, which is the
    // length of each field passed.
    fmt_isb s;
    double v = 0;
    io_item_rec item{&v, 8, IO_TYPE_REAL8, 8, nullptr};
    ASSERT_TRUE(parse_read_format("(2P,E5.0)", &s));
    EXPECT_EQ(for__cvt_value(&s, "1.5E1", &item), 0);
    EXPECT_EQ(v, 15.0);
    s.fisb_b_state = 0x04;   // the scale factor also with an exponent
    EXPECT_EQ(for__cvt_value(&s, "1.5E1", &item), 0);
    // With the scale factor applied as well, 1.5E1 is 15 / 100 = 0.15.
    EXPECT_EQ(v, 0.15);
    // The earlier setting is cleared so that the refusal of the D exponent depends on the option
    // bits alone.
    s.fisb_b_state = 0;
    s.fisb_b_opt_bits = 0x40;   // E only
    EXPECT_EQ(for__cvt_value(&s, "1.5D1", &item), kConvErr);
}

TEST(CvtValue, RoundingModesOnTiesAndBothSigns) {
    // 2^24 + 1 and 2^53 + 1 lie halfway between two values.
    struct Case {
        const char *mode;
        // Expected results for 16777217 and -16777217, whose neighbours are 16777216 and 16777218
        // in magnitude. RU and RD are the modes here that treat the signs differently: RU gives
        // 16777218 but -16777216. RC moves ties away from zero, and RN takes the even neighbour.
        float f, nf;
        double d;
    } cases[] = {
        {"", 16777216.0f, -16777216.0f, 9007199254740992.0},
        {"RN,", 16777216.0f, -16777216.0f, 9007199254740992.0},
        {"RC,", 16777218.0f, -16777218.0f, 9007199254740994.0},
        {"RU,", 16777218.0f, -16777216.0f, 9007199254740994.0},
        {"RD,", 16777216.0f, -16777218.0f, 9007199254740992.0},
        {"RZ,", 16777216.0f, -16777216.0f, 9007199254740992.0},
        {"RP,", 16777216.0f, -16777216.0f, 9007199254740992.0},
    };
    for (const Case &c : cases) {
        const std::string f = std::string("(") + c.mode + "F10.0)";
        EXPECT_EQ(as<float>(read(f.c_str(), "  16777217", IO_TYPE_REAL4, 4)), c.f) << c.mode;
        EXPECT_EQ(as<float>(read(f.c_str(), " -16777217", IO_TYPE_REAL4, 4)), c.nf) << c.mode;
        const std::string g = std::string("(") + c.mode + "F16.0)";
        // The number is passed as text because a double cannot hold 9007199254740993; the tie
        // exists only until the conversion rounds it.
        EXPECT_EQ(as<double>(read(g.c_str(), "9007199254740993", IO_TYPE_REAL8, 8)), c.d) << c.mode;
    }
}

TEST(CvtValue, UnitDecimalModeAndLogicalFieldForReals) {
    lub unit{};
    // The unit supplies the decimal mode when the format names none. DP in the format overrides
    // it, and without DP a point in the field is an error.
    unit.lub_b_decimal = LUB_DECIMAL_COMMA;
    EXPECT_EQ(as<double>(read("(F4.1)", " 2,5", IO_TYPE_REAL8, 8, &unit)), 2.5);
    EXPECT_EQ(as<double>(read("(DP,F4.1)", " 2.5", IO_TYPE_REAL8, 8, &unit)), 2.5);
    EXPECT_EQ(read("(F4.1)", " 2.5", IO_TYPE_REAL8, 8, &unit).status, kConvErr);

    // A list-directed T or F for a real item.
    for (uint32_t t : {uint32_t(IO_TYPE_REAL4), uint32_t(IO_TYPE_REAL8), uint32_t(IO_TYPE_REAL16)}) {
        for (const char *f : {"T", "F", ".true."}) {
            fmt_isb s;
            ASSERT_TRUE(parse_read_format("(F6.0)", &s));
            s.fisb_b_flags |= FISB_LOGICAL_FIELD;
            // The width follows the text, as the three fields have different lengths and none
            // fills the six columns of the format.
            s.fisb_q_width = int64_t(std::strlen(f));
            unsigned char b[16];
            io_item_rec item{b, 16, t, 16, nullptr};
            ASSERT_EQ(for__cvt_value(&s, f, &item), 0);
            // For a real item true is stored as -1.0 and false as 0.0, in each of the three
            // precisions.
            const double want = f[0] == 'F' ? 0.0 : -1.0;
            if (t == IO_TYPE_REAL4) { float v; std::memcpy(&v, b, 4); EXPECT_EQ(v, float(want)); }
            else if (t == IO_TYPE_REAL8) { double v; std::memcpy(&v, b, 8); EXPECT_EQ(v, want); }
            else { __float128 v; std::memcpy(&v, b, 16); EXPECT_TRUE(v == __float128(want)); }
        }
    }
}

// Every value written with enough digits, in any rounding mode, reads back
// to the same bits in the default mode: subnormals and extremes included.
TEST(CvtValue, WrittenValuesReadBackBitForBit) {
    // The fixed seed gives the same sequence on every run, so a failure can be reproduced.
    std::mt19937_64 rng(20261231);
    const uint32_t modes[] = {0, 0x1000000u, 0x800000u, 0x400000u, 0x1800000u};
    constexpr uint32_t ES = 0x400, EXPW = 0x40, B31 = 0x80000000u;
    fmt_isb s8, s4;
    // ES25.17 writes 18 significant digits and ES17.9 writes 10, one more than the 17 and 9 that
    // identify a double and a float under rounding to nearest. The extra digit leaves room for the
    // larger error of the directed rounding modes.
    ASSERT_TRUE(parse_read_format("(ES25.17E3)", &s8));
    ASSERT_TRUE(parse_read_format("(ES17.9E2)", &s4));
    char buf[32];
    int width, bad = 0;
    const uint64_t edges8[] = {1, 2, 0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF, 0x3FF0000000000000,
                               0x3FEFFFFFFFFFFFFF};
    const uint32_t edges4[] = {1, 2, 0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0x3F800000, 0x3F7FFFFF};
    for (int i = 0; i < 500000; ++i) {
        uint64_t b = rng();
        // The first seven rounds replace the random bits with boundary patterns: the two smallest
        // subnormals, the largest one, the smallest normal, the largest finite value, 1.0 and the
        // value just below it.
        if (i < 7) b = edges8[i];
        // An exponent of all ones means infinity or NaN. Flipping bit 62 turns 0x7FF into 0x3FF,
        // so the value becomes finite and the sign and fraction stay as drawn.
        if ((b >> 52 & 0x7FF) == 0x7FF) b ^= uint64_t(1) << 62;
        double x;
        std::memcpy(&x, &b, 8);
        // The mode changes with every round and is used for writing only; both formats for reading
        // name no rounding mode.
        const uint32_t mode = modes[i % 5];
        ASSERT_EQ(cvt_ieee_t_to_text_ex(&x, 25, 0, 17, 0, 3, ES | EXPW | B31 | mode, buf, extended_options{4, 0},
                                        &width), 0);
        double y = 0;
        io_item_rec item{&y, 8, IO_TYPE_REAL8, 8, nullptr};
        ASSERT_EQ(for__cvt_value(&s8, buf, &item), 0) << std::string(buf, 25);
        // Comparing bits instead of values also catches a lost minus sign on zero, which == would
        // accept.
        uint64_t yb;
        std::memcpy(&yb, &y, 8);
        // bad counts mismatches of both precisions together, and only the first ten are printed.
        // The check after the loop still fails for any number of them.
        if (yb != b && ++bad <= 10) ADD_FAILURE() << std::string(buf, 25) << " mode " << (mode >> 22);

        uint32_t b4 = uint32_t(rng());
        if (i < 7) b4 = edges4[i];
        // The same step for a float: bit 30 is the top exponent bit, so 0xFF becomes 0x7F.
        if ((b4 >> 23 & 0xFF) == 0xFF) b4 ^= 1u << 30;
        float f;
        std::memcpy(&f, &b4, 4);
        ASSERT_EQ(cvt_ieee_s_to_text_ex(&f, 17, 0, 9, 0, 2, ES | EXPW | B31 | mode, buf, extended_options{4, 0},
                                        &width), 0);
        float g = 0;
        io_item_rec item4{&g, 4, IO_TYPE_REAL4, 4, nullptr};
        ASSERT_EQ(for__cvt_value(&s4, buf, &item4), 0) << std::string(buf, 17);
        uint32_t gb;
        std::memcpy(&gb, &g, 4);
        if (gb != b4 && ++bad <= 10) ADD_FAILURE() << std::string(buf, 17) << " mode " << (mode >> 22);
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
