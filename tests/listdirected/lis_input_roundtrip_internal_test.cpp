// What list-directed WRITE writes, list-directed input reads back: integers,
// logicals and delimited character values exactly, real values as the
// correctly rounded value of the digits written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "for_items.h"
#include "for_ldir.h"
#include "listdirected/for_lis_input.h"
#include "for_core.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"

namespace {

using kst::ldir::InputModes;
using kst::ldir::InternalSource;
using kst::ldir::ListReader;
using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;

// WRITE (var, *) of the items in `list` (without the internal file item).
std::string write_internal(ItemStream &list, size_t width) {
    // The '#' fill is neither a blank nor a digit, so a byte the WRITE leaves alone stays visible
    // in the text that is read back.
    std::string var(width, '#');
    ItemStream s;
    s.chars(var.data(), int64_t(width));
    std::vector<uint8_t> desc(s.desc_bytes().begin(), s.desc_bytes().end());
    std::vector<uint64_t> args(s.arg_words().begin(), s.arg_words().end());
    // The internal file item has to come first, with its argument words in the same order as its
    // descriptors. It gets no end() of its own: the caller's list already carries one, and that
    // closes the joined list.
    desc.insert(desc.end(), list.desc_bytes().begin(), list.desc_bytes().end());
    args.insert(args.end(), list.arg_words().begin(), list.arg_words().end());
    StmtBlock blk;
    uint64_t ctl = CtlWord().standard().iostat();
    EXPECT_EQ(0, for_write_int_lis(blk, ctl, desc.data(), args.data()));
    return var;
}

// READ (var, *) of one element.
int read_back(const std::string &var, uint8_t type, void *addr, int64_t len = 0) {
    // Element length equals total length, so the variable is a single record and a value cannot go
    // on into a second one.
    InternalSource src(var.data(), int64_t(var.size()), int64_t(var.size()));
    ListReader r(src, InputModes{.internal = true});
    if (int rc = r.begin()) return rc;
    return r.read(type, addr, len);
}

TEST(ListInputRoundTrip, IntegersAndLogicals) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        // A shift of 0 to 63 spreads the values over every bit length instead of mostly huge ones.
        // The complement on the next line mirrors them below zero: bits 5 gives -6, and bits 0
        // gives -1.
        uint64_t bits = rng() >> (rng() % 64);
        int64_t v8 = int64_t(rng() & 1 ? bits : ~bits);
        int32_t v4 = int32_t(v8);
        int16_t v2 = int16_t(v8);
        int8_t v1 = int8_t(v8);
        ItemStream s;
        s.value(IO_TYPE_INT8, v8).value(IO_TYPE_INT4, v4).value(IO_TYPE_INT2, v2).value(IO_TYPE_INT1, v1).end();
        std::string text = write_internal(s, 80);
        InternalSource src(text.data(), 80, 80);
        // One reader serves all four reads, each going on where the last one stopped. They must
        // therefore follow the order of the written items.
        ListReader r(src, InputModes{.internal = true});
        ASSERT_EQ(0, r.begin());
        int64_t g8 = 0;
        int32_t g4 = 0;
        int16_t g2 = 0;
        int8_t g1 = 0;
        ASSERT_EQ(0, r.read(IO_TYPE_INT8, &g8, 0)) << text;
        ASSERT_EQ(0, r.read(IO_TYPE_INT4, &g4, 0)) << text;
        ASSERT_EQ(0, r.read(IO_TYPE_INT2, &g2, 0)) << text;
        ASSERT_EQ(0, r.read(IO_TYPE_INT1, &g1, 0)) << text;
        ASSERT_EQ(v8, g8);
        ASSERT_EQ(v4, g4);
        ASSERT_EQ(v2, g2);
        ASSERT_EQ(v1, g1);
    }
    for (int32_t v : {-1, 0}) {
        ItemStream s;
        s.value(IO_TYPE_LOGICAL4, v).end();
        // 7 is neither logical value, so an item the read leaves untouched fails the comparison.
        int32_t got = 7;
        ASSERT_EQ(0, read_back(write_internal(s, 10), IO_TYPE_LOGICAL4, &got));
        EXPECT_EQ(v, got);
    }
}

// PRINT * with DELIM= of each value, in a child; the records come back
// through standard output.
TEST(ListInputRoundTrip, DelimitedCharacters) {
    std::mt19937 rng(777);
    // Holds both delimiters, so each pass meets values with its own delimiter inside, and also
    // separators, the slash and digits with '*', which would act as list syntax outside a
    // delimited value.
    const std::string alphabet = "ab '\"/,;*()xyz0123456789\t";
    std::vector<std::string> values(3000);
    for (std::string &v : values) {
        // Lengths run from 1 to 30. Even 30 delimiters, each doubled, come to 62 characters with
        // the outer pair; the record count checked below relies on one record per value.
        v.assign(1 + rng() % 30, ' ');
        for (char &c : v) c = alphabet[rng() % alphabet.size()];
    }
    auto r = kst::test::run_in_child([&] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        for (const char *delim : {"QUOTE", "APOSTROPHE"}) {
            for (const std::string &v : values) {
                KeywordList k;
                k.delim(delim);
                ItemStream s;
                s.chars(v.data(), int64_t(v.size())).end();
                StmtBlock blk;
                if (for_write_seq_lis(blk, 6, CtlWord().standard().iostat() | CtlWord().spec_list(), s.desc(),
                                      s.args(), k.desc(), k.args()) != 0)
                    _exit(3);
            }
        }
        for_rtl_finish_();
    });
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    std::vector<std::string> records;
    // Every record must end in a newline; an unterminated tail fails the assertion. For
    // "ab\ncd\n", b goes 0, 3, 6 and the loop ends.
    for (size_t b = 0; b < r.out.size();) {
        size_t e = r.out.find('\n', b);
        ASSERT_NE(std::string::npos, e);
        records.push_back(r.out.substr(b, e - b));
        b = e + 1;
    }
    ASSERT_EQ(2 * values.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // The child writes all values with QUOTE, then all again with APOSTROPHE, so record 3000
        // holds value 0 once more.
        const std::string &v = values[i % values.size()];
        // The item is exactly as long as the value, so neither blank padding nor truncation can
        // hide a difference, and '#' is not in the alphabet.
        std::string got(v.size(), '#');
        ASSERT_EQ(0, read_back(records[i], IO_TYPE_CHARACTER, got.data(), int64_t(got.size()))) << records[i];
        ASSERT_EQ(v, got) << records[i];
    }
}

double random_double(std::mt19937_64 &rng) {
    for (;;) {
        // Raw bit patterns reach every exponent, subnormals and both zeros; infinities and NaNs
        // are drawn again.
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, 8);
        if (std::isfinite(d)) return d;
    }
}

// The correctly rounded value of the digits written: strtod of the field.
double reference(const std::string &field) { return std::strtod(field.c_str(), nullptr); }

TEST(ListInputRoundTrip, RealsAreTheRoundedValueOfTheDigits) {
    std::mt19937_64 rng(2026);
    int exact = 0;
    const int n = 1000000;
    for (int i = 0; i < n; ++i) {
        double v = random_double(rng);
        ItemStream s;
        s.value(IO_TYPE_REAL8, v).end();
        std::string text = write_internal(s, 40);
        double got = 0;
        ASSERT_EQ(0, read_back(text, IO_TYPE_REAL8, &got)) << text;
        double want = reference(text);
        // Comparing bytes tells -0 from 0, which == would not.
        ASSERT_EQ(0, std::memcmp(&want, &got, 8)) << text;
        // Must come before the second read, which overwrites got.
        exact += std::memcmp(&v, &got, 8) == 0;

        // Seventeen significant digits always give the same bits back.
        char buf[40];
        std::snprintf(buf, sizeof buf, " %.16E ", v);
        std::string full(buf);
        ASSERT_EQ(0, read_back(full, IO_TYPE_REAL8, &got)) << full;
        ASSERT_EQ(0, std::memcmp(&v, &got, 8)) << full;
    }
    // The layout's digits give most values back exactly, not all.
    EXPECT_GT(exact, n / 2);
}

TEST(ListInputRoundTrip, ComplexParts) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 20000; ++i) {
        double z[2] = {random_double(rng), random_double(rng)};
        ItemStream s;
        s.value(IO_TYPE_COMPLEX16, z).end();
        std::string text = write_internal(s, 100);
        // Each search starts at the previous hit, and a search from npos gives npos again, so
        // checking close covers all three.
        size_t open = text.find('('), comma = text.find(',', open), close = text.find(')', comma);
        ASSERT_NE(std::string::npos, close) << text;
        double want[2] = {reference(text.substr(open + 1, comma - open - 1)),
                          reference(text.substr(comma + 1, close - comma - 1))};
        double got[2] = {0, 0};
        ASSERT_EQ(0, read_back(text, IO_TYPE_COMPLEX16, got)) << text;
        ASSERT_EQ(0, std::memcmp(want, got, 16)) << text;
    }
}

}  // namespace
