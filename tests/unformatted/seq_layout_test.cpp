// Unformatted sequential WRITE in every record layout, byte for byte, and
// the same records read back item by item.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;

namespace {

// Writes known records, compares the file with bytes spelled out by hand, and reads the records
// back through the same unit. Most tests rewind before looking at the file, which also puts the
// unit at the first record for reading. Other tests cover lists shorter or longer than the record,
// statements that do not suit the unit, and the byte-blocked reader called directly inside an open
// READ. The expected bytes define the file format, so a change to them means that existing files
// would be read differently.
class SeqLayout : public TempDirTest {};

// The records serve both as input to WRITE and as the result expected from READ; file is the
// complete contents expected on disk, framing and padding included.
struct Layout {
    const char *name;
    Keys keys;
    int64_t recl;  // 0: no RECL=
    std::vector<std::string> records;
    std::string file;
};

// A named string because ByteBlockedRecords loops over pointers to its records.
const std::string k3 = "abc";

// A segment's length counts its data plus 2, so "abc" gives 5 and "wxyz" 6; odd data gets a zero
// byte that is not counted. The fixed case has RECL=2, meaning 8 bytes: "abcde" is filled up with
// three zeros and the empty record is eight zeros. The plain stream has no framing, so its empty
// record leaves no trace.
TEST_F(SeqLayout, EveryRecordTypeByteExact) {
    const std::vector<Layout> layouts = {
        {"default", {{FOR_KW_FORM, "UNFORMATTED"}}, 0, {"", "abc", "wxyz"},
         le32(0) + le32(0) + le32(3) + "abc" + le32(3) + le32(4) + "wxyz" + le32(4)},
        {"variable", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "VARIABLE"}}, 0, {"abc"},
         le32(3) + "abc" + le32(3)},
        {"segmented", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "SEGMENTED"}}, 0, {"abc", "wxyz"},
         bytes({5, 0, 3, 0}) + "abc" + bytes({0}) + bytes({6, 0, 3, 0}) + "wxyz"},
        {"fixed", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "FIXED"}}, 2, {"abcde", ""},
         "abcde" + std::string(3, '\0') + std::string(8, '\0')},
        {"stream", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_ACCESS, "STREAM"}}, 0, {"abc", "", "de"}, "abcde"},
        {"stream_lf", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "STREAM_LF"}}, 0, {"abc", ""}, "abc\n\n"},
        {"stream_crlf", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "STREAM_CRLF"}}, 0, {"ab"}, "ab\r\n"},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string path = dir.file(std::string(l.name) + ".bin");
        const int rc = l.recl ? open_recl(10, path, l.keys, l.recl) : open_file(10, path, l.keys);
        ASSERT_EQ(rc, 0);
        for (const std::string &r : l.records) {
            ItemStream s;
            // An empty record is written from a list holding nothing but its end entry, not from
            // an item of length zero.
            if (!r.empty()) s.chars(r.data(), static_cast<int64_t>(r.size()));
            ASSERT_EQ(write_seq(10, s.end()), 0);
        }
        ASSERT_EQ(rewind_unit(10), 0);
        EXPECT_EQ(read_file(path), l.file);
        // Read back record by record (a stream file as one run of bytes).
        if (std::string(l.name) != "stream") {
            for (const std::string &r : l.records) {
                // Sized by the data and not by the record on disk, so in the fixed layout the READ
                // asks for 5 of the 8 bytes and the zero fill is passed over.
                std::string got(r.size(), '?');
                ItemStream s;
                if (!r.empty()) s.chars(got.data(), static_cast<int64_t>(got.size()));
                ASSERT_EQ(read_seq(10, s.end()), 0);
                EXPECT_EQ(got, r);
            }
        }
        ASSERT_EQ(close_file(10), 0);
    }
}

TEST_F(SeqLayout, NumbersInNativeAndBigEndianOrder) {
    struct Case {
        const char *name;
        Keys keys;
        std::string file;
    };
    const int32_t one = 1;
    const double x = 1.5;
    const std::string le = le32(12) + raw(one) + raw(x) + le32(12);
    double bx = x;
    std::string bxs = raw(bx);
    // Conversion works item by item: the 4-byte integer and the 8-byte real are each reversed in
    // place. Reversing the 12 data bytes as a whole would put the real first.
    std::reverse(bxs.begin(), bxs.end());
    const std::string be = be32(12) + be32(1) + bxs + be32(12);
    for (const Case &c : {Case{"native", {{FOR_KW_FORM, "UNFORMATTED"}}, le},
                          Case{"big_endian", {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_CONVERT, "BIG_ENDIAN"}}, be}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".bin");
        ASSERT_EQ(open_file(11, path, c.keys), 0);
        ItemStream w;
        w.addr(IO_TYPE_INT4, &one).addr(IO_TYPE_REAL8, &x).end();
        ASSERT_EQ(write_seq(11, w), 0);
        ASSERT_EQ(rewind_unit(11), 0);
        EXPECT_EQ(read_file(path), c.file);
        int32_t i = 0;
        double y = 0;
        ItemStream r;
        r.addr(IO_TYPE_INT4, &i).addr(IO_TYPE_REAL8, &y).end();
        ASSERT_EQ(read_seq(11, r), 0);
        EXPECT_EQ(i, 1);
        EXPECT_EQ(y, 1.5);
        ASSERT_EQ(close_file(11), 0);
    }
}

}  // namespace

namespace {

TEST_F(SeqLayout, SegmentedRecordsLongerThanASegment) {
    // RECL=3 (12 bytes): segments of 8 data bytes.
    const std::string path = dir.file("seg.bin");
    ASSERT_EQ(open_recl(10, path, {{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_RECORDTYPE, "SEGMENTED"}}, 3), 0);
    const std::string data = "0123456789abcdefghi";  // 19 bytes: 8 + 8 + 3
    ItemStream w;
    w.chars(data.data(), 19).end();
    ASSERT_EQ(write_seq(10, w), 0);
    char z = 'z';
    ItemStream w2;
    w2.chars(&z, 1).end();
    ASSERT_EQ(write_seq(10, w2), 0);
    ASSERT_EQ(rewind_unit(10), 0);
    // The second half of the control word gives the segment's place: 1 for the first, 0 for a
    // middle one, 2 for the last and 3 for a record in a single segment. The lengths 10, 10, 5 and
    // 3 are the data bytes plus 2, and "ghi" and "z" are padded to an even length.
    EXPECT_EQ(read_file(path), bytes({10, 0, 1, 0}) + "01234567" + bytes({10, 0, 0, 0}) + "89abcdef" +
                                   bytes({5, 0, 2, 0}) + "ghi" + bytes({0}) + bytes({3, 0, 3, 0}) + "z" + bytes({0}));
    // One item takes all segments; a shorter list skips the rest.
    std::string got(19, '?');
    ItemStream r;
    r.chars(got.data(), 19).end();
    ASSERT_EQ(read_seq(10, r), 0);
    EXPECT_EQ(got, data);
    ASSERT_EQ(rewind_unit(10), 0);
    char c = 0;
    ItemStream one;
    one.chars(&c, 1).end();
    ASSERT_EQ(read_seq(10, one), 0);
    EXPECT_EQ(c, '0');
    // The one-byte READ before this left 7 bytes of its segment and two whole segments unread.
    // Getting 'z' shows that the skip goes to the end of the record and not just to the next
    // segment.
    ASSERT_EQ(read_seq(10, one), 0);
    EXPECT_EQ(c, 'z');
    // Two bytes of a one-byte record: 67.
    ASSERT_EQ(rewind_unit(10), 0);
    ItemStream none;
    none.end();
    // Passes over the long record so that the two-byte list meets the one holding only 'z'.
    ASSERT_EQ(read_seq(10, none), 0);
    char two[2];
    ItemStream r2;
    r2.chars(two, 2).end();
    EXPECT_EQ(read_seq(10, r2), FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA);
    ASSERT_EQ(close_file(10), 0);
}

TEST_F(SeqLayout, StatementChecks) {
    struct Case {
        const char *name;
        Keys keys;
        bool write;
        int expect;
    };
    const std::vector<Case> cases = {
        {"formatted unit", {{FOR_KW_FORM, "FORMATTED"}}, true, FOR_MSG_MIXED_FILE_ACCESS_MODES},
        {"formatted unit read", {{FOR_KW_FORM, "FORMATTED"}}, false, FOR_MSG_MIXED_FILE_ACCESS_MODES},
        {"direct unit", {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}}, true, FOR_MSG_MIXED_FILE_ACCESS_MODES},
        {"direct unit read", {{FOR_KW_ACCESS, "DIRECT"}, {FOR_KW_FORM, "UNFORMATTED"}}, false,
         FOR_MSG_MIXED_FILE_ACCESS_MODES},
        {"read-only unit", {{FOR_KW_ACTION, "READ"}, {FOR_KW_FORM, "UNFORMATTED"}}, true, FOR_MSG_WRITE_TO_READONLY_FILE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("chk.bin");
        // Creates the file, or empties it again for the next case, so that the unit opened with
        // ACTION=READ finds one.
        std::ofstream(path) << "";
        // Matches both names that begin with "direct unit"; these are opened with a record length.
        const bool direct = std::string(c.name).rfind("direct unit", 0) == 0;
        ASSERT_EQ(direct ? open_recl(12, path, c.keys, 4) : open_file(12, path, c.keys), 0);
        int32_t v = 1;
        ItemStream s;
        s.addr(IO_TYPE_INT4, &v).end();
        // The file is empty, so a READ that got as far as the data could not succeed. Expecting
        // the access mode error shows that the unit's mode is checked first.
        EXPECT_EQ(c.write ? write_seq(12, s) : read_seq(12, s), c.expect);
        ASSERT_EQ(close_file(12), 0);
    }
    // DECIMAL= on an unformatted WRITE: 114.
    ASSERT_EQ(open_file(12, dir.file("k.bin"), {{FOR_KW_FORM, "UNFORMATTED"}}), 0);
    KeywordList k;
    k.decimal("COMMA");
    ItemStream s;
    s.end();
    StmtBlock blk;
    // Called directly because the keyword list is passed as two further arguments, with
    // spec_list() applied to the control word. The item list is empty, so the error can only come
    // from the keyword.
    EXPECT_EQ(for_write_seq(blk, 12, CtlWord(kCtl).spec_list(), s.desc(), s.args(), k.desc(), k.args()),
              FOR_MSG_A_KEYWORD_WAS_SPECIFIED_THAT_IS_NOT);
    ASSERT_EQ(close_file(12), 0);
}

}  // namespace

namespace {

TEST_F(SeqLayout, ByteBlockedRecords) {
    const uint64_t bb = CtlWord(kCtl).bit(29);  // the byte-blocked layout
    const std::string path = dir.file("bb.bin");
    const Keys unf{{FOR_KW_FORM, "UNFORMATTED"}};
    ASSERT_EQ(open_file(10, path, unf, bb), 0);
    const std::string long_rec(130, 'q');
    const std::string full(256, 'f');
    for (const std::string *r : {&k3, &long_rec, &full}) {
        ItemStream s;
        s.chars(r->data(), static_cast<int64_t>(r->size())).end();
        ASSERT_EQ(write_seq(10, s), 0);
    }
    ItemStream none;
    none.end();
    ASSERT_EQ(write_seq(10, none), 0);
    ASSERT_EQ(close_file(10), 0);
    const std::string b128(128, 'q');
    // The file opens with 0x4B and, once closed, ends with 0x82. A block has its count on both
    // sides: a full block of 128 bytes is marked 0x81 when the record goes on and 0x80 when it is
    // the last. So 130 bytes become 0x81 and 2, 256 bytes become 0x81 and 0x80, and the empty
    // record is just two zeros.
    EXPECT_EQ(read_file(path), bytes({0x4B, 3}) + "abc" + bytes({3, 0x81}) + b128 + bytes({0x81, 2}) + "qq" +
                                   bytes({2, 0x81}) + std::string(128, 'f') + bytes({0x81, 0x80}) +
                                   std::string(128, 'f') + bytes({0x80, 0, 0, 0x82}));

    ASSERT_EQ(open_file(10, path, unf, bb), 0);
    char two[2];
    ItemStream r2;
    r2.chars(two, 2).end();
    ASSERT_EQ(read_seq(10, r2, bb), 0);  // the rest of "abc" skipped
    EXPECT_EQ(std::string(two, 2), "ab");
    std::string got(130, '?');
    ItemStream r130;
    r130.chars(got.data(), 130).end();
    ASSERT_EQ(read_seq(10, r130, bb), 0);
    EXPECT_EQ(got, long_rec);
    // Passes over the 256 f's, which leaves the empty record next.
    ASSERT_EQ(read_seq(10, none, bb), 0);
    // More than the empty record holds.
    EXPECT_EQ(read_seq(10, r2, bb), FOR_MSG_TOO_MANY_BYTES_READ_FROM_UNFORMATTED_RECORD);
    // The failed READ used up the empty record, so this one finds the end of the file.
    EXPECT_EQ(read_seq(10, none, CtlWord(bb).end()), -1);

    // The byte-blocked reader called as an item loop calls it, inside a
    // READ left open between its calls: bytes across a block boundary, then
    // at the statement's end the rest of the record passed over once.
    ASSERT_EQ(rewind_unit(10), 0);
    ASSERT_EQ(read_seq(10, none, bb), 0);   // "abc"
    {
        ItemStream s;
        // Splits the list in two: the first part ends the call but not the statement, which keeps
        // the READ open for the direct calls below. The second part completes it through
        // for_read_seq_xmit.
        s.end_call().end();
        StmtBlock blk;
        ASSERT_EQ(for_read_seq(blk, 10, bb, s.desc(0), s.args(0)), 0);
        lub *b = blk.unit();
        ASSERT_NE(b, nullptr);
        // One byte more than a block, so the copy has to cross the framing between the two blocks
        // of the 130-byte record. One 'q' is left over for the skip.
        char got[129] = {};
        int64_t length = 129, skipping = 0;
        char *dest = got;
        int32_t kind = 0, number = 0, iostat = 0;
        // Updates its arguments as it goes: length falls from 129 to 0 and dest moves on by the
        // bytes delivered, so a following call can continue from there.
        ASSERT_EQ(for__read_ufseq(b, &length, &dest, &skipping, 0, 1, IO_TYPE_INT4, &kind, &number, &iostat), 0);
        EXPECT_EQ(std::string(got, 129), std::string(129, 'q'));
        EXPECT_EQ(length, 0);
        EXPECT_EQ(dest, got + 129);
        // More elements to come: nothing is skipped yet.
        EXPECT_EQ(for__read_ufseq(b, &length, &dest, &skipping, 0, 2, IO_TYPE_END, &kind, &number, &iostat), 0);
        EXPECT_EQ(skipping, 0);
        // With 1 instead of 2 as the sixth argument this is the last element, so the remaining 'q'
        // is passed over now and skipping is set to record that.
        EXPECT_EQ(for__read_ufseq(b, &length, &dest, &skipping, 0, 1, IO_TYPE_END, &kind, &number, &iostat), 0);
        EXPECT_EQ(skipping, 1);
        // Past the record's end: the status and its delivery words.
        length = 1;
        EXPECT_EQ(for__read_ufseq(b, &length, &dest, &skipping, 0, 1, IO_TYPE_END, &kind, &number, &iostat),
                  FOR_MSG_TOO_MANY_BYTES_READ_FROM_UNFORMATTED_RECORD);
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(number, FOR_MSG_TOO_MANY_BYTES_READ_FROM_UNFORMATTED_RECORD);
        // The READ still has to complete with status 0 although the direct call before it returned
        // an error.
        ASSERT_EQ(for_read_seq_xmit(blk, s.desc(1), s.args(1)), 0);
    }
    // The statement's end passed over nothing more: the next record is the 256 f's.
    std::string f256(256, '?');
    ItemStream r256;
    r256.chars(f256.data(), 256).end();
    ASSERT_EQ(read_seq(10, r256, bb), 0);
    EXPECT_EQ(f256, full);
    ASSERT_EQ(close_file(10), 0);

    // A file that does not start with the mark.
    std::ofstream(dir.file("bad.bin"), std::ios::binary) << "x";
    // OPEN accepts the file although its first byte is not 0x4B; the error comes from the first
    // READ, even one with an empty list.
    ASSERT_EQ(open_file(11, dir.file("bad.bin"), unf, bb), 0);
    EXPECT_EQ(read_seq(11, none, bb), FOR_MSG_ILLEGAL_STRUCTURE_FOR_UNFORMATTED_FILE);
    ASSERT_EQ(close_file(11), 0);
}

}  // namespace
