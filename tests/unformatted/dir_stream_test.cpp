// Unformatted direct access (REC=, records of RECL 4-byte units, REWRITE)
// and stream access (POS=), and CONVERT= round trips of every item type the
// foreign layer converts.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;

namespace {

class DirStream : public TempDirTest {};

// The list holds the address of v, so v must outlive each statement that uses the list.
ItemStream ri(int32_t &v) {
    ItemStream s;
    s.addr(IO_TYPE_INT4, &v).end();
    return s;
}

// n counts INTEGER(4) elements, while contig takes a length in bytes: n = 3 passes 12. A single
// element goes by addr instead, so both kinds of item are used.
ItemStream int_item(int32_t *v, int n = 1) {
    ItemStream s;
    if (n == 1) s.addr(IO_TYPE_INT4, v);
    else s.contig(IO_TYPE_INT4, 4 * n, v);
    s.end();
    return s;
}

TEST_F(DirStream, DirectRecordsAtTheirNumberZeroPaddedAndRewritten) {
    // Records kept in the buffer and records written at once behave alike.
    for (const char *buffered : {"NO", "YES"}) {
        SCOPED_TRACE(buffered);
        const std::string path = dir.file(std::string("d") + buffered + ".bin");
        ASSERT_EQ(open_recl(10, path, {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_BUFFERED, buffered}}, 2),
                  0);  // 8 bytes
        int32_t three = 3, one[2] = {1, 11};
        // Record 3 is written first, which leaves records 1 and 2 as a gap in the file. The item
        // fills 4 of the record's 8 bytes, and the other 4 must come out as zeros.
        ASSERT_EQ(write_dir(10, int_item(&three), 3), 0);
        ASSERT_EQ(write_dir(10, int_item(one, 2), 1), 0);
        // More than the record holds: 66.
        int32_t big[3] = {5, 6, 7};
        // 12 bytes do not fit a record of 8. The statement fails, yet the part that fits (5 and 6)
        // is still stored in record 4, as the file comparison at the end requires.
        EXPECT_EQ(write_dir(10, int_item(big, 3), 4), FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);

        int32_t got[2] = {-1, -1};
        ASSERT_EQ(read_dir(10, int_item(got, 2), 1), 0);
        EXPECT_EQ(got[0], 1);
        EXPECT_EQ(got[1], 11);
        // REWRITE of the record just read.
        int32_t nine = 9;
        // REWRITE takes no record number, so it must come right after the read of record 1. The
        // new data is 4 bytes long, and the old second value 11 is replaced by zero padding rather
        // than kept.
        ASSERT_EQ(rewrite(10, int_item(&nine)), 0);
        // A record never written inside the file reads as zeros.
        ASSERT_EQ(read_dir(10, int_item(got, 2), 2), 0);
        // got[0] still held 1 from record 1, so a zero here can only have been stored by this
        // read.
        EXPECT_EQ(got[0], 0);
        // Past the end of the file: 36.
        EXPECT_EQ(read_dir(10, int_item(got, 1), 9), FOR_MSG_ATTEMPT_TO_ACCESS_NON_EXISTENT_RECORD);
        // More than the record: 67.
        EXPECT_EQ(read_dir(10, int_item(big, 3), 3), FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA);
        // Record numbers start at 1, so 0 is refused as a bad number, a different message from
        // that for record 9, which is valid but lies past the end.
        EXPECT_EQ(read_dir(10, int_item(got, 1), 0), FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
        ASSERT_EQ(close_file(10), 0);
        // Four records of 8 bytes: 9 and padding, the record never written, 3 and padding, then
        // the 5 and 6 kept from the statement that overflowed.
        EXPECT_EQ(read_file(path), le32(9) + le32(0) + std::string(8, '\0') + le32(3) + le32(0) + le32(5) + le32(6));
    }
}

TEST_F(DirStream, StreamPositionsByPos) {
    const std::string path = dir.file("s.bin");
    ASSERT_EQ(open_file(11, path, {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "UNFORMATTED"}}), 0);
    char text[] = "abcdef", xy[] = "XY";
    ItemStream w;
    w.chars(text, 6).end();
    ASSERT_EQ(write_seq(11, w), 0);
    ItemStream w2;
    w2.chars(xy, 2).end();
    // POS= counts bytes from 1, so position 3 overwrites "cd". The write must not cut the file off
    // after its last byte: "ef" is read back below.
    ASSERT_EQ(write_pos(11, w2, 3), 0);
    char two[3] = {};
    ItemStream r;
    r.chars(two, 2).end();
    // Position 2 spans an old byte and a new one, "b" and "X". The array has a third, zero byte
    // that ends the string.
    ASSERT_EQ(read_pos(11, r, 2), 0);
    EXPECT_EQ(std::string(two), "bX");
    // Sequential reads go on where the last stopped.
    ASSERT_EQ(read_seq(11, r), 0);
    EXPECT_EQ(std::string(two), "Ye");
    // The position is now 6 and only "f" is left, too little for two characters. The control word
    // with end() makes the statement return -1 for end of file.
    EXPECT_EQ(read_seq(11, r, CtlWord(kCtl).end()), -1);
    // An empty list at the end is no error.
    ItemStream none;
    none.end();
    // Position 7 is one past the last byte of a 6-byte file.
    EXPECT_EQ(read_pos(11, none, 7), 0);
    ASSERT_EQ(close_file(11), 0);
    EXPECT_EQ(read_file(path), "abXYef");
}

TEST_F(DirStream, LargeStreamItemsGoStraightThrough) {
    const std::string path = dir.file("big.bin");
    ASSERT_EQ(open_file(12, path, {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "UNFORMATTED"}}), 0);
    // 300000 elements make 2,400,000 bytes. Multiples of 0.5 are exact in binary, so the vectors
    // can be compared with ==.
    std::vector<double> v(300000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) * 0.5;
    const int32_t tag = 5;
    ItemStream w;
    // The 4-byte tag comes first, so the large array starts at file offset 4, which is not a
    // multiple of its element size.
    w.addr(IO_TYPE_INT4, &tag).contig(IO_TYPE_REAL8, static_cast<int64_t>(v.size() * 8), v.data()).end();
    ASSERT_EQ(write_seq(12, w), 0);
    std::vector<double> got(v.size());
    int32_t t = 0;
    ItemStream r;
    r.addr(IO_TYPE_INT4, &t).contig(IO_TYPE_REAL8, static_cast<int64_t>(got.size() * 8), got.data()).end();
    // Position 1 takes the unit back to the first byte without a REWIND.
    ASSERT_EQ(read_pos(12, r, 1), 0);
    EXPECT_EQ(t, 5);
    EXPECT_TRUE(got == v);
    ASSERT_EQ(close_file(12), 0);
    // Freshly connected, from the start without POS=, twice over.
    ASSERT_EQ(open_file(12, path, {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "UNFORMATTED"}}), 0);
    std::vector<double> half(v.size() / 2);
    ItemStream h;
    h.contig(IO_TYPE_REAL8, static_cast<int64_t>(half.size() * 8), half.data()).end();
    // The tag has to be consumed first: it leaves the position at offset 4, where the array
    // begins.
    ASSERT_EQ(read_seq(12, ri(t)), 0);
    EXPECT_EQ(t, 5);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(read_seq(12, h), 0);
        // Each pass reads 150000 elements. The second must start at v[150000], which holds only if
        // the first large read left the position exactly at its end.
        EXPECT_TRUE(std::equal(half.begin(), half.end(), v.begin() + static_cast<long>(k * half.size())));
    }
    ASSERT_EQ(close_file(12), 0);
    // Stream files carry no record marks, so the size is just the data: 4 + 2,400,000 bytes.
    EXPECT_EQ(static_cast<int64_t>(read_file(path).size()), 4 + 8 * static_cast<int64_t>(v.size()));
}

TEST_F(DirStream, ConvertRoundTripsEveryConvertedType) {
    // The real values are short binary fractions (-0.15625 is -5/32), so they fit formats with
    // other exponent and fraction widths and must come back exactly equal. A replacement value
    // should keep that property.
    struct Values {
        int16_t i2 = -2;
        int32_t i4 = 123456;
        int64_t i8 = -9876543210;
        int32_t l4 = 1;
        float r4 = -0.15625f;
        double r8 = 1234.5;
        std::complex<float> c8{1.5f, -2.25f};
        std::complex<double> c16{-0.75, 3.0};
        double arr[6] = {1, -2, 4, -8, 16, -32};
        char ch[4] = {'w', 'x', 'y', 'z'};
        __float128 r16 = -2.5Q;
        __float128 c32[2] = {0.125Q, -3.0Q};
    };
    // Writing and reading share this one list, so the order and types of the items cannot drift
    // apart. The byte offset checked further down depends on the order of the first items.
    auto items = [](Values &v) {
        ItemStream s;
        // Three elements 16 bytes apart: arr[0], arr[2] and arr[4], so the section is not
        // contiguous in memory.
        const ItemStream::Dim every_other[] = {{1, 3, 16}};
        // For the complex items the last argument is the size of one part (4, 8 or 16 bytes),
        // since real and imaginary parts are converted separately.
        s.addr(IO_TYPE_INT2, &v.i2).addr(IO_TYPE_INT4, &v.i4).addr(IO_TYPE_INT8, &v.i8)
            .addr(IO_TYPE_LOGICAL4, &v.l4).addr(IO_TYPE_REAL4, &v.r4).addr(IO_TYPE_REAL8, &v.r8)
            .contig_elem(IO_TYPE_COMPLEX8, 8, &v.c8, 4).contig_elem(IO_TYPE_COMPLEX16, 16, &v.c16, 8)
            .section(IO_TYPE_REAL8, v.arr, every_other).contig(IO_TYPE_REAL8, 48, v.arr).chars(v.ch, 4)
            .addr(IO_TYPE_REAL16, &v.r16).contig_elem(IO_TYPE_COMPLEX32, 32, v.c32, 16).end();
        return s;
    };
    for (const char *conv : {"BIG_ENDIAN", "LITTLE_ENDIAN", "VAXD", "VAXG", "IBM", "CRAY", "FDX", "FGX", "NATIVE"}) {
        SCOPED_TRACE(conv);
        const std::string path = dir.file(std::string(conv) + ".bin");
        ASSERT_EQ(open_file(13, path, {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_CONVERT, conv}}), 0);
        Values out;
        ASSERT_EQ(write_seq(13, items(out)), 0);
        ASSERT_EQ(rewind_unit(13), 0);
        Values in;
        // The member initializers have already given in the expected values. Without clearing
        // them, a read that stored nothing would pass every comparison.
        std::memset(static_cast<void *>(&in), 0, sizeof in);
        ASSERT_EQ(read_seq(13, items(in)), 0);
        EXPECT_EQ(in.i2, out.i2);
        EXPECT_EQ(in.i4, out.i4);
        EXPECT_EQ(in.i8, out.i8);
        EXPECT_EQ(in.l4, out.l4);
        EXPECT_EQ(in.r4, out.r4);
        EXPECT_EQ(in.r8, out.r8);
        EXPECT_EQ(in.c8, out.c8);
        EXPECT_EQ(in.c16, out.c16);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(in.arr[i], out.arr[i]) << i;
        EXPECT_EQ(std::string(in.ch, 4), "wxyz");
        EXPECT_TRUE(in.r16 == out.r16);
        EXPECT_TRUE(in.c32[0] == out.c32[0] && in.c32[1] == out.c32[1]);
        ASSERT_EQ(close_file(13), 0);
        // The REAL(8) bytes in the file are native exactly when they should be.
        const std::string file = read_file(path);
        const std::string native = raw(out.r8);
        // r8 starts at offset 26: the 4-byte record mark, then i2 (2), i4 (4), i8 (8), l4 (4) and
        // r4 (4).
        const bool same = file.substr(4 + 2 + 4 + 8 + 4 + 4, 8) == native;
        // The round trip alone would also succeed if CONVERT= were ignored in both directions.
        // Requiring foreign bytes for the other seven names rules that out.
        const bool expect_native = std::string(conv) == "LITTLE_ENDIAN" || std::string(conv) == "NATIVE";
        EXPECT_EQ(same, expect_native);
    }
}

TEST_F(DirStream, StreamItemsOfEverySizeAroundTheBufferEdgesArriveWhole) {
    // Sizes about each buffer edge (4 KB, 8 KB, the 128 KB block), alone or
    // after a first item, on buffered and unbuffered units.
    const std::vector<int64_t> sizes = {1, 4095, 4096, 4097, 8184, 8188, 8189, 8190, 8191, 8192, 8193,
                                        12287, 12288, 16384, 131071, 131072, 131073};
    // Gives every combination its own file, so nothing left by one case can affect the next.
    int n = 0;
    for (const char *buffered : {"NO", "YES"}) {
        // The first item shifts where the second one starts. With first = 1 and size = 8191, for
        // example, the data ends exactly at byte 8192. A value of 0 means there is no first item.
        for (int64_t first : {int64_t{0}, int64_t{1}, int64_t{4095}, int64_t{4096}, int64_t{8191}}) {
            for (int64_t size : sizes) {
                SCOPED_TRACE(std::string(buffered) + " first " + std::to_string(first) + " size " + std::to_string(size));
                const std::string path = dir.file("edge" + std::to_string(n++) + ".bin");
                ASSERT_EQ(open_file(13, path, {{FOR_KW_ACCESS, "STREAM"}, {FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_BUFFERED, buffered}}), 0);
                std::string a(static_cast<size_t>(first), 'a'), b(static_cast<size_t>(size), 'b');
                // The period of 26 divides none of the buffer sizes, so a lost or repeated block
                // shows up as shifted letters: dropping 4096 bytes moves the pattern by 14.
                for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<char>('A' + k % 26);
                if (first > 0) {
                    ItemStream w;
                    w.chars(a.data(), first).end();
                    ASSERT_EQ(write_seq(13, w), 0);
                }
                ItemStream w;
                w.chars(b.data(), size).end();
                EXPECT_EQ(write_seq(13, w), 0);
                ItemStream w2;
                // The list is closed only after the optional second item. The large item now comes
                // first and the small one follows it within the same statement.
                w2.chars(b.data(), size);
                if (first > 0) w2.chars(a.data(), first);
                w2.end();
                EXPECT_EQ(write_seq(13, w2), 0) << "two items in one statement";
                ASSERT_EQ(close_file(13), 0);
                // With first = 0 the string a is empty and the expected file is simply b twice.
                const std::string got = read_file(path), want = a + b + b + a;
                size_t at = 0;
                while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
                // at is the length of the common prefix, so a failure names the offset of the
                // first wrong or missing byte. It never exceeds either length, which keeps both
                // substr calls in range.
                EXPECT_EQ(at, want.size()) << "file of " << got.size() << " bytes, " << want.size() << " written: " << got.substr(at, 8) << " for " << want.substr(at, 8);
            }
        }
    }
}

TEST_F(DirStream, RecordNumbersWhoseOffsetPassesTheFileLimitAreOutsideTheRange) {
    for (const char *buffered : {"NO", "YES"}) {
        const std::string path = dir.file(std::string("far") + buffered + ".bin");
        ASSERT_EQ(open_recl(14, path, {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_BUFFERED, buffered}}, 2), 0);
        int32_t one[2] = {1, 11};
        // A valid record 1, there to show afterwards that the refused statements left the file
        // alone.
        ASSERT_EQ(write_dir(14, int_item(one, 2), 1), 0);
        // (REC-1) x 8 passes 2^63, or the record's end does.
        for (int64_t rec : {INT64_MAX, INT64_MAX / 8 + 2, INT64_MAX / 8 + 1, int64_t{1} << 61, (int64_t{1} << 61) + 1, (int64_t{1} << 60) + 1}) {
            // INT64_MAX / 8 + 1 is 2^60: its record starts at 2^63 - 8 and only its end reaches
            // 2^63. For 2^61 + 1 the offset is 2^64, which wraps to 0 in 64 bits and would land on
            // record 1.
            SCOPED_TRACE(std::string(buffered) + " rec " + std::to_string(rec));
            int32_t v[2] = {7, 7};
            EXPECT_EQ(write_dir(14, int_item(v, 2), rec), FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
            EXPECT_EQ(read_dir(14, int_item(v, 2), rec), FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
        }
        int32_t got[2] = {};
        ASSERT_EQ(read_dir(14, int_item(got, 2), 1), 0);
        EXPECT_EQ(got[1], 11);
        ASSERT_EQ(close_file(14), 0);
        // Still 8 bytes with the old values. A wrapped offset would have put the 7s here, and a
        // far one would have extended the file.
        EXPECT_EQ(read_file(path), le32(1) + le32(11));
    }
}

TEST_F(DirStream, AssociateVariableNamesTheRecordAfterTheLastTransferred) {
    // Of every width, buffered and not: WRITE and READ both set it.
    for (const char *buffered : {"NO", "YES"}) {
        for (const uint8_t type : {uint8_t{IO_TYPE_INT1}, uint8_t{IO_TYPE_INT2}, uint8_t{IO_TYPE_INT4}, uint8_t{IO_TYPE_INT8}}) {
            SCOPED_TRACE(std::string(buffered) + " type " + std::to_string(type));
            int64_t assoc = -1;
            // Reads back only as many bytes as the type has. The remaining bytes of assoc keep the
            // -1 it started with, so reading all 8 would give a wrong number for the narrower
            // types.
            auto value = [&]() -> int64_t {
                switch (type) {
                case IO_TYPE_INT1: return *reinterpret_cast<int8_t *>(&assoc);
                case IO_TYPE_INT2: return *reinterpret_cast<int16_t *>(&assoc);
                case IO_TYPE_INT4: return *reinterpret_cast<int32_t *>(&assoc);
                default: return assoc;
                }
            };
            KeywordList k;
            k.file(dir.file(std::string("assoc") + buffered + std::to_string(type))).access("direct").form("unformatted");
            // One 4-byte unit per record, exactly one INTEGER(4). OPEN receives the address of
            // assoc and later transfers store through it, so it must live until the unit is
            // closed.
            k.buffered(buffered).recl(1).var(FOR_KW_ASSOCIATEVARIABLE, type, &assoc);
            StmtBlock blk;
            ASSERT_EQ(for_open(blk, 15, kCtl, k.desc(), k.args()), 0);
            int32_t v = 70;
            // The record numbers go 7, 2, 7, so the variable has to follow the record (8, 3, 8)
            // and cannot pass by counting statements.
            ASSERT_EQ(write_dir(15, int_item(&v), 7), 0);
            EXPECT_EQ(value(), 8);
            ASSERT_EQ(write_dir(15, int_item(&v), 2), 0);
            EXPECT_EQ(value(), 3);
            ASSERT_EQ(read_dir(15, int_item(&v), 7), 0);
            EXPECT_EQ(value(), 8);
            ItemStream none;
            none.end();
            // An empty list transfers no data but still selects record 1, so the variable becomes
            // 2.
            ASSERT_EQ(read_dir(15, none, 1), 0);
            EXPECT_EQ(value(), 2);
            ASSERT_EQ(close_file(15), 0);
        }
    }
}

}  // namespace
