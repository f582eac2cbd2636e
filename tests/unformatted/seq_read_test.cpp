// Unformatted sequential READ against what WRITE put in the file: lists
// shorter and longer than the record, end of file, re-reading after REWIND,
// records longer than the buffer and than the I/O chunk, and REWRITE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;

namespace {

class SeqRead : public TempDirTest {
protected:
    const Keys unf{{FOR_KW_FORM, "UNFORMATTED"}};
};

ItemStream ints(std::vector<int32_t> &v) {
    ItemStream s;
    if (!v.empty()) s.contig(IO_TYPE_INT4, static_cast<int64_t>(v.size() * 4), v.data());
    s.end();
    return s;
}

TEST_F(SeqRead, ShortListSkipsLongListFailsEndOfFileAndRewind) {
    ASSERT_EQ(open_file(10, dir.file("r.bin"), unf), 0);
    std::vector<int32_t> a{1, 2, 3}, b{4, 5};
    ASSERT_EQ(write_seq(10, ints(a)), 0);
    ASSERT_EQ(write_seq(10, ints(b)), 0);
    ASSERT_EQ(rewind_unit(10), 0);

    // One item of a three-item record: the rest is skipped.
    int32_t first = 0;
    ItemStream s1;
    s1.addr(IO_TYPE_INT4, &first).end();
    ASSERT_EQ(read_seq(10, s1), 0);
    EXPECT_EQ(first, 1);
    // Three items of a two-item record: 67, not data of another record.
    std::vector<int32_t> three(3, -1);
    EXPECT_EQ(read_seq(10, ints(three)), FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA);
    EXPECT_EQ(three[0], 4);
    EXPECT_EQ(three[1], 5);
    EXPECT_EQ(three[2], -1);
    // At the end of the file: the END= branch (IOSTAT -1).
    ItemStream none;
    none.end();
    EXPECT_EQ(read_seq(10, none, CtlWord(kCtl).end()), -1);

    // After REWIND the records read again, an empty list skipping one.
    ASSERT_EQ(rewind_unit(10), 0);
    ASSERT_EQ(read_seq(10, none), 0);
    std::vector<int32_t> two(2);
    ASSERT_EQ(read_seq(10, ints(two)), 0);
    EXPECT_EQ(two, b);
    ASSERT_EQ(close_file(10), 0);
}

TEST_F(SeqRead, LongRecordsRoundTripThroughBufferAndFile) {
    // Sizes around the buffer and the 128 KiB chunk, several items a record.
    for (const int64_t n : {int64_t{0}, int64_t{1000}, int64_t{32767}, int64_t{32768}, int64_t{300000}, int64_t{2100000}}) {
        SCOPED_TRACE(n);
        const std::string path = dir.file("long" + std::to_string(n) + ".bin");
        ASSERT_EQ(open_file(11, path, unf), 0);
        std::vector<int32_t> v(static_cast<size_t>(n));
        std::iota(v.begin(), v.end(), 7);
        const int32_t tag = 99;
        ItemStream w;
        w.addr(IO_TYPE_INT4, &tag);
        if (n) w.contig(IO_TYPE_INT4, n * 4, v.data());
        w.addr(IO_TYPE_INT4, &tag).end();
        ASSERT_EQ(write_seq(11, w), 0);
        ASSERT_EQ(write_seq(11, w), 0);
        ASSERT_EQ(rewind_unit(11), 0);
        const std::string file = read_file(path);
        const int64_t len = 4 * n + 8;
        ASSERT_EQ(static_cast<int64_t>(file.size()), 2 * (len + 8));
        EXPECT_EQ(file.substr(0, 4), le32(static_cast<int32_t>(len)));
        EXPECT_EQ(file.substr(static_cast<size_t>(len + 4), 4), le32(static_cast<int32_t>(len)));
        for (int k = 0; k < 2; ++k) {
            std::vector<int32_t> got(static_cast<size_t>(n));
            int32_t t1 = 0, t2 = 0;
            ItemStream r;
            r.addr(IO_TYPE_INT4, &t1);
            if (n) r.contig(IO_TYPE_INT4, n * 4, got.data());
            r.addr(IO_TYPE_INT4, &t2).end();
            ASSERT_EQ(read_seq(11, r), 0);
            EXPECT_EQ(t1, 99);
            EXPECT_EQ(t2, 99);
            EXPECT_TRUE(got == v);
        }
        ASSERT_EQ(close_file(11), 0);
    }
}

TEST_F(SeqRead, OneItemRecordsOfEveryFormAreExact) {
    // Each record holds one item, as the common statement has it.
    const int32_t i4 = -9;
    const double r8 = 2.75;
    const int16_t i2[3] = {1, -2, 3};
    const int32_t cut[2] = {5, 6};
    char abc[] = "abc";
    ItemStream w1, w2, w3, w4, w5, w6;
    w1.value(IO_TYPE_INT4, i4).end();
    w2.addr(IO_TYPE_REAL8, &r8, IO_FORM_ADDR2).end();
    w3.contig(IO_TYPE_INT2, 6, i2).end();
    w4.contig(IO_TYPE_INT4, 5, cut).end();  // not whole elements: one element goes
    w5.chars(abc, 3).end();
    w6.chars(abc, 0).end();
    const std::string path = dir.file("one.bin");
    ASSERT_EQ(open_file(13, path, unf), 0);
    for (const ItemStream *w : {&w1, &w2, &w3, &w4, &w5, &w6}) ASSERT_EQ(write_seq(13, *w), 0);
    ASSERT_EQ(rewind_unit(13), 0);
    auto rec = [](const std::string &data) {
        return le32(static_cast<int32_t>(data.size())) + data + le32(static_cast<int32_t>(data.size()));
    };
    const std::string i2s(reinterpret_cast<const char *>(i2), 6);
    EXPECT_TRUE(read_file(path) ==
                rec(raw(i4)) + rec(raw(r8)) + rec(i2s) + rec(raw(cut[0])) + rec("abc") + rec(""));

    // A lone item longer than its record: 67, and the next READ has the next record.
    double big = -1;
    ItemStream r1;
    r1.addr(IO_TYPE_REAL8, &big).end();
    EXPECT_EQ(read_seq(13, r1), FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA);
    double x = 0;
    ItemStream r2;
    r2.addr(IO_TYPE_REAL8, &x).end();
    ASSERT_EQ(read_seq(13, r2), 0);
    EXPECT_EQ(x, r8);
    int16_t j2[3] = {};
    ItemStream r3;
    r3.contig(IO_TYPE_INT2, 6, j2).end();
    ASSERT_EQ(read_seq(13, r3), 0);
    EXPECT_EQ(j2[2], 3);
    int32_t k = 0;
    ItemStream r4;
    r4.addr(IO_TYPE_INT4, &k).end();
    ASSERT_EQ(read_seq(13, r4), 0);
    EXPECT_EQ(k, 5);
    char got[4] = {};
    ItemStream r5;
    r5.chars(got, 2).end();  // shorter than the record: the rest is passed over
    ASSERT_EQ(read_seq(13, r5), 0);
    EXPECT_STREQ(got, "ab");
    ItemStream r6;
    r6.chars(got, 1).end();
    EXPECT_EQ(read_seq(13, r6), FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA);
    ASSERT_EQ(close_file(13), 0);
}

TEST_F(SeqRead, EmptyListsOfTheirEndEntryAloneSkipAndWriteEmptyRecords) {
    // The list as compiled code passes an empty one: two bytes and no more,
    // on the heap so that a look past them is caught.
    const std::unique_ptr<uint8_t[]> none(new uint8_t[2]{IO_TYPE_END, 0});
    const uint64_t no_args[1] = {0};
    const std::string path = dir.file("empty.bin");
    ASSERT_EQ(open_file(14, path, unf), 0);
    io_stmt_block blk{};
    ASSERT_EQ(for_write_seq(&blk, 14, kCtl, none.get(), no_args), 0);
    ASSERT_EQ(rewind_unit(14), 0);
    EXPECT_TRUE(read_file(path) == le32(0) + le32(0));
    io_stmt_block rblk{};
    EXPECT_EQ(for_read_seq(&rblk, 14, kCtl, none.get(), no_args), 0);
    io_stmt_block eblk{};
    EXPECT_EQ(for_read_seq(&eblk, 14, CtlWord(kCtl).end(), none.get(), no_args), -1);
    ASSERT_EQ(close_file(14), 0);
}

TEST_F(SeqRead, BigEndianRecordsLongerThanTheBufferAreExact) {
    // A 2-byte item first, so that 8-byte values straddle every boundary
    // where the record leaves the buffer.
    for (const int64_t n : {int64_t{20000}, int64_t{300000}}) {
        SCOPED_TRACE(n);
        const std::string path = dir.file("be" + std::to_string(n) + ".bin");
        ASSERT_EQ(open_file(12, path, {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_CONVERT, "BIG_ENDIAN"}}), 0);
        std::vector<double> v(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<double>(i) * 1.25 - 3.0;
        int16_t tag = 7;
        ItemStream w;
        w.addr(IO_TYPE_INT2, &tag).contig(IO_TYPE_REAL8, n * 8, v.data()).end();
        ASSERT_EQ(write_seq(12, w), 0);
        ASSERT_EQ(write_seq(12, w), 0);
        ASSERT_EQ(rewind_unit(12), 0);

        const int32_t len = static_cast<int32_t>(2 + 8 * n);
        std::string rec = be32(len) + bytes({0, 7});
        for (double x : v) {
            uint64_t u;
            std::memcpy(&u, &x, 8);
            rec += raw(__builtin_bswap64(u));
        }
        rec += be32(len);
        EXPECT_TRUE(read_file(path) == rec + rec);

        for (int k = 0; k < 2; ++k) {
            std::vector<double> got(static_cast<size_t>(n));
            int16_t t = 0;
            ItemStream r;
            r.addr(IO_TYPE_INT2, &t).contig(IO_TYPE_REAL8, n * 8, got.data()).end();
            ASSERT_EQ(read_seq(12, r), 0);
            EXPECT_EQ(t, 7);
            EXPECT_TRUE(got == v);
        }
        ASSERT_EQ(close_file(12), 0);
    }
}

TEST_F(SeqRead, LongRecordSkippedByAShortList) {
    ASSERT_EQ(open_file(12, dir.file("skip.bin"), unf), 0);
    std::vector<int32_t> big(500000, 3), small{8, 9};
    ASSERT_EQ(write_seq(12, ints(big)), 0);
    ASSERT_EQ(write_seq(12, ints(small)), 0);
    ASSERT_EQ(rewind_unit(12), 0);
    int32_t x = 0;
    ItemStream one;
    one.addr(IO_TYPE_INT4, &x).end();
    ASSERT_EQ(read_seq(12, one), 0);
    EXPECT_EQ(x, 3);
    std::vector<int32_t> two(2);
    ASSERT_EQ(read_seq(12, ints(two)), 0);
    EXPECT_EQ(two, small);
    ASSERT_EQ(close_file(12), 0);
}

TEST_F(SeqRead, RewriteReplacesTheRecordJustRead) {
    const std::string path = dir.file("rw.bin");
    ASSERT_EQ(open_file(13, path, unf), 0);
    std::vector<int32_t> a{1, 2, 3}, b{4, 5, 6}, c{7};
    ItemStream none;
    none.end();
    // Nothing transferred yet: no current record.
    EXPECT_EQ(rewrite(13, ints(c)), FOR_MSG_NO_CURRENT_RECORD);
    ASSERT_EQ(write_seq(13, ints(a)), 0);
    ASSERT_EQ(write_seq(13, ints(b)), 0);
    ASSERT_EQ(rewind_unit(13), 0);
    ASSERT_EQ(read_seq(13, none), 0);
    ASSERT_EQ(read_seq(13, none), 0);
    // The second record gets one new value, the rest zeros.
    ASSERT_EQ(rewrite(13, ints(c)), 0);
    ASSERT_EQ(rewind_unit(13), 0);
    EXPECT_EQ(read_file(path), le32(12) + le32(1) + le32(2) + le32(3) + le32(12) + le32(12) + le32(7) + le32(0) +
                                   le32(0) + le32(12));
    // Too much for the record: 66.
    std::vector<int32_t> four{1, 1, 1, 1}, got(3);
    ASSERT_EQ(read_seq(13, ints(got)), 0);
    EXPECT_EQ(rewrite(13, ints(four)), FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
    ASSERT_EQ(close_file(13), 0);
}

}  // namespace

namespace {

TEST_F(SeqRead, OneItemTakesALongRecordStraightIn) {
    // Buffered or not, native or big-endian: the record read by one item.
    for (const char *buffered : {"NO", "YES"}) {
        for (const char *conv : {"NATIVE", "BIG_ENDIAN"}) {
            SCOPED_TRACE(std::string(buffered) + " " + conv);
            const std::string path = dir.file(std::string("one") + buffered + conv + ".bin");
            ASSERT_EQ(open_file(14, path, {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_CONVERT, conv}, {FOR_KW_BUFFERED, buffered}}),
                      0);
            std::vector<int32_t> v(300000), small{1, 2};
            std::iota(v.begin(), v.end(), -5);
            ASSERT_EQ(write_seq(14, ints(v)), 0);
            ASSERT_EQ(write_seq(14, ints(small)), 0);
            ASSERT_EQ(write_seq(14, ints(v)), 0);
            ASSERT_EQ(rewind_unit(14), 0);
            std::vector<int32_t> got(v.size());
            ASSERT_EQ(read_seq(14, ints(got)), 0);
            EXPECT_TRUE(got == v);
            std::vector<int32_t> two(2);
            ASSERT_EQ(read_seq(14, ints(two)), 0);
            EXPECT_EQ(two, small);
            // One element more than the record: 67, and the next READ finds
            // the end of the file.
            std::vector<int32_t> more(v.size() + 1);
            EXPECT_EQ(read_seq(14, ints(more)), FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA);
            ItemStream none;
            none.end();
            EXPECT_EQ(read_seq(14, none, CtlWord(kCtl).end()), -1);
            ASSERT_EQ(close_file(14), 0);
        }
    }
}

}  // namespace

namespace {

TEST_F(SeqRead, LongRecordReadIntoOneItemLeavesTheUnitInPlace) {
    // The record after a long one read straight in comes from what was read
    // ahead with it; a WRITE then goes where the program stands.
    const std::string path = dir.file("ahead.bin");
    const Keys buffered{{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_BUFFERED, "YES"}};
    ASSERT_EQ(open_file(15, path, buffered), 0);
    std::vector<int32_t> v(300000), small{1, 2}, last{9};
    std::iota(v.begin(), v.end(), 3);
    ASSERT_EQ(write_seq(15, ints(v)), 0);
    ASSERT_EQ(write_seq(15, ints(small)), 0);
    ASSERT_EQ(write_seq(15, ints(v)), 0);
    ASSERT_EQ(write_seq(15, ints(small)), 0);
    ASSERT_EQ(rewind_unit(15), 0);
    std::vector<int32_t> got(v.size()), two(2);
    ASSERT_EQ(read_seq(15, ints(got)), 0);
    EXPECT_TRUE(got == v);
    ASSERT_EQ(read_seq(15, ints(two)), 0);
    EXPECT_EQ(two, small);
    std::fill(got.begin(), got.end(), 0);
    ASSERT_EQ(read_seq(15, ints(got)), 0);
    EXPECT_TRUE(got == v);
    ASSERT_EQ(write_seq(15, ints(last)), 0);
    ASSERT_EQ(close_file(15), 0);
    const std::string file = read_file(path);
    const size_t big = 4 * v.size() + 8, two_rec = 16;
    ASSERT_EQ(file.size(), 2 * big + two_rec + 12);
    EXPECT_EQ(file.substr(2 * big + two_rec), le32(4) + le32(9) + le32(4));
}

TEST_F(SeqRead, LongRecordCutShortIsAReadError) {
    // The file ends inside the data, or inside the trailing length word;
    // buffered or not.
    std::vector<int32_t> v(300000, 5);
    const size_t whole = 4 * v.size() + 8;
    for (const char *buffered : {"NO", "YES"}) {
        for (const size_t cut : {whole / 2, whole - 2}) {
            SCOPED_TRACE(std::string(buffered) + " " + std::to_string(cut));
            const Keys keys{{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_BUFFERED, buffered}};
            const std::string path = dir.file("cut" + std::to_string(cut) + buffered + ".bin");
            ASSERT_EQ(open_file(16, path, keys), 0);
            ASSERT_EQ(write_seq(16, ints(v)), 0);
            ASSERT_EQ(close_file(16), 0);
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
            ASSERT_EQ(open_file(16, path, keys), 0);
            std::vector<int32_t> got(v.size());
            EXPECT_EQ(read_seq(16, ints(got)), FOR_MSG_ERROR_DURING_READ);
            ASSERT_EQ(close_file(16), 0);
        }
    }
}

}  // namespace
