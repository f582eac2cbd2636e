// Unformatted items converted to and from the foreign formats of CONVERT=.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvt_foreign.h"
#include "for_items.h"
#include "lub.h"
#include "records/record_unit.h"

namespace {

// One CONVERT= setting: the column number stored in the unit, and whether the bytes are also
// swapped.
struct Convert {
    const char *name;
    int8_t column;
    bool reversed;
};
// The column and byte order each CONVERT= value gives the unit.
const Convert kBigEndian{"BIG_ENDIAN", 0, true}, kVaxg{"VAXG", 1, false}, kVaxd{"VAXD", 2, false},
    kIbm{"IBM", 3, true}, kCray{"CRAY", 4, true}, kFdx{"FDX", 5, false}, kFgx{"FGX", 6, false},
    kNative{"NATIVE", 0, false};

lub unit_for(const Convert &c) {
    lub b{};
    b.lub_b_convert = static_cast<uint8_t>(c.column);
    // BIG_ENDIAN shares column 0 with NATIVE, so the column alone cannot mark it as foreign; the
    // reversal has to count too. VAXG gets this flag without the byte swap.
    if (c.column != 0 || c.reversed) b.lub_b_flags_convert |= LUB_CVT_NONNATIVE;
    if (c.reversed) b.lub_b_flags_convert |= LUB_CVT_BYTESWAP;
    return b;
}

// Describes a single value, so the total length and the element length are equal.
io_item_rec item(uint32_t type, void *addr, int64_t len) {
    io_item_rec r{};
    r.type = type;
    r.addr = addr;
    r.len = r.elem = len;
    return r;
}

std::string bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }
std::string reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }

// Runs one conversion routine directly to get the expected bytes, so the table below tests which
// routine the item code picks, not the arithmetic inside it. The 16-byte buffer holds the largest
// item used here.
template <class T>
std::string through(cvt_foreign_routine r, T v, size_t out_len) {
    unsigned char out[16] = {};
    EXPECT_EQ(r(&v, 0, out), 0);
    return bytes(out, out_len);
}

TEST(ConvertItem, WrittenFormPerColumn) {
    int32_t one = 1;
    float f = 1.5f;
    double d = -2.75;
    __float128 q = 3;
    uint32_t vaxf_one = 0x00004080;  // VAX F 1.0 in memory order
    struct Case {
        Convert c;
        uint32_t type;
        void *value;
        int64_t len;
        std::string want;
    };
    // The rows show that reversal depends on the type as well as the unit: on the IBM unit INT4
    // and REAL16 are reversed, while REAL4 goes through a routine whose output is kept as it is.
    const Case cases[] = {
        {kBigEndian, IO_TYPE_INT4, &one, 4, std::string("\0\0\0\1", 4)},
        {kBigEndian, IO_TYPE_REAL8, &d, 8, reversed(bytes(&d, 8))},
        {kBigEndian, IO_TYPE_REAL16, &q, 16, reversed(bytes(&q, 16))},
        {kIbm, IO_TYPE_REAL4, &f, 4, through(cvt_ieee_single_to_ibm_short, f, 4)},  // not reversed
        {kIbm, IO_TYPE_INT4, &one, 4, std::string("\0\0\0\1", 4)},
        {kIbm, IO_TYPE_REAL16, &q, 16, reversed(bytes(&q, 16))},
        {kCray, IO_TYPE_REAL4, &f, 4, bytes(&f, 4)},  // no routine: unchanged
        {kCray, IO_TYPE_REAL8, &d, 8, through(cvt_ieee_double_to_cray, d, 8)},
        {kVaxd, IO_TYPE_REAL8, &d, 8, through(cvt_ieee_double_to_vax_d, d, 8)},
        {kFdx, IO_TYPE_REAL8, &d, 8, through(cvt_ieee_double_to_vax_d, d, 8)},
        {kVaxg, IO_TYPE_REAL8, &d, 8, through(cvt_ieee_double_to_vax_g, d, 8)},
        {kFgx, IO_TYPE_REAL8, &d, 8, through(cvt_ieee_double_to_vax_g, d, 8)},
        {kVaxg, IO_TYPE_REAL4, &f, 4, through(cvt_ieee_single_to_vax_f, f, 4)},
        {kVaxd, IO_TYPE_INT4, &one, 4, bytes(&one, 4)},
        // Memory in VAX F on a native unit: the file holds IEEE.
        {kNative, IO_TYPE_REAL4_VAXF, &vaxf_one, 4, through(cvt_vax_f_to_ieee_single, vaxf_one, 4)},
    };
    // Each row is written to a separate buffer, compared with the expected file form, and read
    // back to the starting bytes. The values 1.5, -2.75 and 3 have short binary fractions, so no
    // rounding is expected to spoil the round trip.
    for (const Case &c : cases) {
        lub b = unit_for(c.c);
        io_item_rec it = item(c.type, c.value, c.len);
        const std::string before = bytes(c.value, static_cast<size_t>(c.len));
        unsigned char out[16] = {};
        ASSERT_EQ(for__cvt_foreign_write(&it, c.len, &b, out), 0u) << c.c.name << " " << c.type;
        EXPECT_EQ(bytes(out, static_cast<size_t>(c.len)), c.want) << c.c.name << " " << c.type;
        EXPECT_EQ(bytes(c.value, static_cast<size_t>(c.len)), before);  // the variable stays
        // An integer has no foreign representation beyond its byte order, so on a unit without
        // reversal the check answers 0. In this table only the VAXD integer row is such a case.
        const bool plain_integer = c.type == IO_TYPE_INT4 && !c.c.reversed;
        EXPECT_EQ(for__cvt_foreign_check(&it, &b) != 0, !plain_integer) << c.c.name << " " << c.type;
        // Reading converts the file form back in place.
        io_item_rec back = item(c.type, out, c.len);
        // The read works in place: the same buffer holds the file form before the call and the
        // memory form after it.
        ASSERT_EQ(for__cvt_foreign_read(&back, &b, c.len), 0u);
        EXPECT_EQ(bytes(out, static_cast<size_t>(c.len)), before) << c.c.name << " " << c.type;
    }
}

// The check answers 0 when the item needs no conversion, and otherwise -1 or 1 depending on an
// option flag of the unit.
TEST(ConvertItem, CheckAnswersAndRefusedTypes) {
    char text[8] = "abcdefg";
    double d = 1;
    int32_t i = 7;
    lub native = unit_for(kNative);
    lub be = unit_for(kBigEndian);
    lub cray = unit_for(kCray);
    io_item_rec chr = item(IO_TYPE_CHARACTER, text, 8);
    io_item_rec real8 = item(IO_TYPE_REAL8, &d, 8);
    io_item_rec int4 = item(IO_TYPE_INT4, &i, 4);
    io_item_rec one_byte = item(IO_TYPE_INT1, &i, 1);
    EXPECT_EQ(for__cvt_foreign_check(&chr, &be), 0);
    EXPECT_EQ(for__cvt_foreign_check(&one_byte, &be), 0);
    EXPECT_EQ(for__cvt_foreign_check(&real8, &native), 0);
    EXPECT_EQ(for__cvt_foreign_check(&int4, &cray), -1);
    EXPECT_EQ(for__cvt_foreign_check(&real8, &be), -1);
    // Only this flag changes between the two checks of real8, and it turns the answer from -1 into
    // 1.
    be.lub_b_flags_opt |= LUB_OPT_LOGICAL_ONE;
    EXPECT_EQ(for__cvt_foreign_check(&real8, &be), 1);
    lub vaxd = unit_for(kVaxd);
    EXPECT_EQ(for__cvt_foreign_check(&int4, &vaxd), 0);
    // Character data is never touched.
    unsigned char out[8] = {};
    EXPECT_EQ(for__cvt_foreign_write(&chr, 8, &be, out), 0u);
    // The text starts with 'a', so a zero here shows that the write succeeded without storing
    // anything in the buffer.
    EXPECT_EQ(out[0], 0);
    // Types the tables do not cover are refused, whatever the unit.
    for (uint32_t t : {27u, 30u, 33u, 49u, 60u, 3u}) {
        // The length of 8 is plausible for a real item, so the refusal comes from the type alone.
        io_item_rec it = item(t, &d, 8);
        EXPECT_EQ(for__cvt_foreign_read(&it, &vaxd, 8), 95u) << t;
        EXPECT_EQ(for__cvt_foreign_write(&it, 8, &vaxd, out), 95u) << t;
    }
    // For a type outside the table the check also answers 0, though reading and writing return 95.
    // An answer of 0 therefore does not mean that the type is supported.
    io_item_rec outside = item(60, &d, 8);
    EXPECT_EQ(for__cvt_foreign_check(&outside, &be), 0);
    lub bad = unit_for(kNative);
    // No conversion flag is set on this unit, yet the write is refused, so the column is validated
    // regardless of the flags.
    bad.lub_b_convert = 9;  // no such column
    EXPECT_EQ(for__cvt_foreign_write(&real8, 8, &bad, out), 95u);
}

// A COMPLEX(8) on a big-endian unit: each part reversed on its own, so the
// real part stays first.
TEST(ConvertItem, ComplexPartsSeparately) {
    double z[2] = {1.0, -2.0};
    lub be = unit_for(kBigEndian);
    unsigned char out[16];
    for (int part = 0; part < 2; ++part) {
        // The type says complex but the length covers one part, so the reversal has to go by the
        // length passed in. The caller steps through the parts.
        io_item_rec it = item(IO_TYPE_COMPLEX16, &z[part], 8);
        ASSERT_EQ(for__cvt_foreign_write(&it, 8, &be, out + 8 * part), 0u);
    }
    EXPECT_EQ(bytes(out, 8), reversed(bytes(&z[0], 8)));
    EXPECT_EQ(bytes(out + 8, 8), reversed(bytes(&z[1], 8)));
}

}  // namespace
