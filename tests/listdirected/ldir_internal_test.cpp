// List-directed output below the statement entries: field compaction and the field tables.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
