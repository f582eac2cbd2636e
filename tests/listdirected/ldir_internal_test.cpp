// List-directed output below the statement entries: field compaction, the
// field tables and the item decoding of the item loops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "for_ldir.h"
#include "listdirected/for_ldir_out.h"

namespace {

TEST(LeadingBlank, CompactsToExactlyOneBlank) {
    struct Row {
        std::string in;
        std::string out;
        int32_t length;
    };
    const Row rows[] = {
        {"   12", " 12  ", 3},   // blanks moved to the end, length drops
        {"12", " 12", 3},        // no blank at all: one more character
        {" 12", " 12", 3},       // already right
        {"12  ", " 12 ", 4},     // last position (a blank) dropped
        {"    ", "    ", 4},     // all blanks: unchanged
    };
    for (const Row &r : rows) {
        std::string buf = r.in + "#";
        const int32_t n = kst::ldir::ensure_one_leading_blank_before_data(buf.data(), static_cast<int32_t>(r.in.size()));
        EXPECT_EQ(r.length, n) << '"' << r.in << '"';
        EXPECT_EQ(r.out, buf.substr(0, r.out.size())) << '"' << r.in << '"';
    }
}

TEST(FieldTables, RowsWithoutAnItemAndTheMsfDifferences) {
    for (int t : {0, 1, 2, 3, 4, 18, 24, 32, 39, 53, 55, 58, 63, 69}) {
        EXPECT_EQ(0, for__wfs_table[t].width) << t;
        EXPECT_EQ(0, for__wfs_msf_table[t].width) << t;
    }
    // Only these rows differ between the two tables.
    for (int t = 0; t < WFS_TABLE_SIZE; ++t) {
        const bool differs = t == 5 || t == 6 || t == 7 || t == 8 || t == 26 || t == 29 || t == 40 || t == 48;
        const wfs_entry &a = for__wfs_table[t], &b = for__wfs_msf_table[t];
        EXPECT_EQ(differs, a.width != b.width || a.digits != b.digits) << t;
    }
    EXPECT_EQ(35, for__wfs_table[48].code);
    EXPECT_EQ(25, for__wfs_msf_table[48].width);
    EXPECT_EQ(255, for__wfs_table[56].width);
    EXPECT_EQ(0, for__wfs_table[57].code);
}

// The loops decode the common items themselves: every stream must come out
// as the general decoder gives it, cursors, fields and status alike, on
// both sides of where the shortcut stops.
TEST(ItemDecoding, SameAsTheGeneralDecoder) {
    static double d = 2.5;
    static float c[2] = {1.0f, 2.0f};
    const uint64_t p = reinterpret_cast<uint64_t>(&d), pc = reinterpret_cast<uint64_t>(c);
    struct Row {
        const char *name;
        std::vector<uint8_t> desc;
        std::vector<uint64_t> args;
        bool null_args = false;
    };
    const std::vector<Row> rows = {
        {"real(8) by address", {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0}, {p}},
        {"real(8) by address, second form", {IO_TYPE_REAL8, IO_FORM_ADDR2, IO_TYPE_END, 0}, {p}},
        {"integer(4) by value", {IO_TYPE_INT4, IO_FORM_VALUE, IO_TYPE_END, 0}, {7}},
        {"integer(1) by value", {IO_TYPE_INT1, IO_FORM_VALUE, IO_TYPE_END, 0}, {0xFFu}},
        {"logical(8) by address", {IO_TYPE_LOGICAL8, IO_FORM_ADDR, IO_TYPE_END, 0}, {p}},
        {"real(16) by value takes two words", {IO_TYPE_REAL16, IO_FORM_VALUE, IO_TYPE_INT4, IO_FORM_VALUE}, {1, 2, 3}},
        {"real(4) VAX by value", {IO_TYPE_REAL4_VAXF, IO_FORM_VALUE, IO_TYPE_END_CALL, 0}, {1}},
        {"complex by address: general decoder", {IO_TYPE_COMPLEX8B, IO_FORM_ADDR, IO_TYPE_END, 0}, {pc}},
        {"character by length and address", {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_END, 0}, {1, p}},
        {"contiguous array", {IO_TYPE_REAL8, IO_FORM_CONTIG, IO_TYPE_END, 0}, {8, p}},
        {"end of statement", {IO_TYPE_END, 0}, {}},
        {"end of call with a form byte", {IO_TYPE_END_CALL, 0xF3}, {}},
        {"end with no argument words", {IO_TYPE_END, 0}, {}, true},
        {"scalar with no argument words", {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0}, {}, true},
        {"invalid form", {IO_TYPE_REAL8, IO_FORM_INVALID9 + 4, IO_TYPE_END, 0}, {p}},
        {"type past the table", {IO_TYPE_MAX + 1, IO_FORM_ADDR}, {p}},
        {"no data", {IO_TYPE_NO_DATA, IO_FORM_ADDR, IO_TYPE_END, 0}, {p}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint64_t> words = r.args;
        words.resize(words.size() + 4, 0);
        const uint64_t *args0 = r.null_args ? nullptr : words.data();
        const uint8_t *d1 = r.desc.data(), *d2 = r.desc.data();
        const uint64_t *a1 = args0, *a2 = args0;
        for (int step = 0; step < 2; ++step) {
            io_item_rec i1{}, i2{};
            io_item_shape s1{}, s2{};
            const uint32_t rc1 = for__desc_ret_item(&d1, &a1, &i1, &s1);
            const uint32_t rc2 = kst::ldir::next_item(d2, a2, i2, s2);
            ASSERT_EQ(rc1, rc2);
            EXPECT_EQ(d1, d2);
            EXPECT_EQ(a1, a2);
            if (rc1 != 0) break;
            EXPECT_EQ(i1.type, i2.type);
            EXPECT_EQ(i1.addr, i2.addr);
            EXPECT_EQ(i1.len, i2.len);
            EXPECT_EQ(i1.elem, i2.elem);
            EXPECT_EQ(i1.desc, i2.desc);
            EXPECT_EQ(s1.form, s2.form);
            if (i1.type == IO_TYPE_END || i1.type == IO_TYPE_END_CALL) break;
        }
    }
}

}  // namespace
