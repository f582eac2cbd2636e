// Formatted READ through the exported entries, as compiled code calls them:
// fields cut from internal and external records, positioning, reversion and
// '/', non-advancing input with SIZE= and EOR=, PAD=, end of file, and the
// direct-access READ, WRITE and REWRITE statements on files opened with OPEN.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "for_io.h"
#include "for_items.h"
#include "for_msg.h"
#include "kestrin.h"
#include "support/items.h"
#include "support/env.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

using kst::test::Fmt;

// Kept as a plain integer rather than a CtlWord: a test wraps it again, as in
// CtlWord(kStd).iostat(), and chains on the flags its own statement needs.
constexpr uint64_t kStd = CtlWord().standard();

// READ (record, format) with the items the caller adds after the file.
struct InternalRead {
    // The item stream is given the address of these bytes, not a copy, so the struct has to stay
    // where it was built. Short text lives inside the string object itself, and a copied
    // InternalRead would leave its items pointing into the old one.
    std::string rec;
    ItemStream s;
    // The whole string is a single record, so a '/' or a reversion finds no second one and the
    // READ ends with -1.
    explicit InternalRead(std::string r) : rec(std::move(r)) {
        s.chars(rec.data(), static_cast<int64_t>(rec.size()));
    }
    // The string is an array of elements of elem bytes, and an element is one record: 36 bytes
    // with elem 9 make four records. There are no separators in the text.
    InternalRead(std::string all, int64_t elem) : rec(std::move(all)) {
        s.contig_elem(IO_TYPE_CHARACTER, static_cast<int64_t>(rec.size()), rec.data(), elem);
    }
    // Ends the item list itself, so the items go in first and an object is run once. The return
    // value is the status the tests check: 0 for success, -1 for end of file, positive for an
    // error.
    int run(const char *format, uint64_t ctl = CtlWord(kStd).err(), KeywordList *spec = nullptr) {
        s.end();
        StmtBlock blk;
        Fmt f(format);
        // The flags have to describe the arguments that follow: fmt_text() because the format is
        // handed over as text, and spec_list() below just when a keyword list is passed too.
        CtlWord c = CtlWord(ctl).fmt_text();
        if (spec) return for_read_int_fmt(blk, c.spec_list(), s.desc(), s.args(), &f, spec->desc(), spec->args());
        return for_read_int_fmt(blk, c, s.desc(), s.args(), &f);
    }
};

// IOMSG= buffers are fixed-length and blank-filled, with no terminating NUL, so the length comes
// from the caller. Trailing blanks alone are dropped, and a buffer of nothing but blanks gives an
// empty string.
std::string trim(const char *p, size_t n) {
    std::string t(p, n);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// T is absolute, TL and TR are relative to where the last field stopped. In (T5,I2,TL4,I2) on
// 1234567890, T5 goes to column 5, I2 takes 56 and stops at column 7, TL4 goes back to column 3
// and I2 takes 34. In (BZ,I3,BN,I2) on "1 2 3" the inner blank of the first field counts as a
// zero, giving 102, and the blank of the second is ignored.
TEST(FormattedReadInternal, FieldsOfOneRecord) {
    struct Case {
        const char *record, *format;
        int32_t a, b;   // the two INTEGER items
    } cases[] = {
        {"12,34", "(I10,I5)", 12, 34},          // a comma ends a field and is consumed
        {"  1 2   7", "(I5,I4)", 12, 7},        // BLANK='NULL' by default
        {"abc  12345", "(3X,I2,TR3,I1)", 0, 4}, // X and TR skip columns
        {"1234567890", "(T5,I2,TL4,I2)", 56, 34},
        {"1234567890", "(I2,T1,I3)", 12, 123},
        {"'ab'   42 7", "('xxxx',I5,I2)", 42, 7},  // a literal's columns are passed over
        {"-0042+17", "(I5,I3)", -42, 17},
        {"  12", "(I2,I2)", 0, 12},            // an all-blank field is zero
        {"1 2 3", "(BZ,I3,BN,I2)", 102, 3},
    };
    for (const Case &c : cases) {
        InternalRead r(c.record);
        // -1 is the expected value of no case, so the cases that expect 0 show that a zero was
        // stored and not that the item was left alone.
        int32_t a = -1, b = -1;
        r.s.addr(IO_TYPE_INT4, &a).addr(IO_TYPE_INT4, &b);
        EXPECT_EQ(r.run(c.format), 0) << c.format << " on " << c.record;
        EXPECT_EQ(a, c.a) << c.format << " on " << c.record;
        EXPECT_EQ(b, c.b) << c.format << " on " << c.record;
    }
}

TEST(FormattedReadInternal, RealsCharactersLogicalsAndQ) {
    // F8.2 takes "1.5" and five blanks; the written point overrides the two implied decimals. A5
    // takes ab,cd, because a comma does not end a character field. 3X passes three blanks, L2
    // takes "T ", and E8.0 finds seven characters and is padded by one.
    InternalRead r("1.5     ab,cd   T 3.25E1 ");
    double x = 0, y = 0;
    char name[8];
    int32_t flag = 0;
    r.s.addr(IO_TYPE_REAL8, &x).len_addr(IO_TYPE_CHARACTER, 8, name).addr(IO_TYPE_LOGICAL4, &flag).addr(IO_TYPE_REAL8, &y);
    ASSERT_EQ(r.run("(F8.2,A5,3X,L2,E8.0)"), 0);
    EXPECT_EQ(x, 1.5);
    // The item is longer than the A5 field, so the five characters go to the left and three blanks
    // fill the rest.
    EXPECT_EQ(std::string(name, 8), "ab,cd   ");
    EXPECT_NE(flag, 0);
    EXPECT_EQ(y, 32.5);

    // Implied decimal point, scale factor, DECIMAL='COMMA' (semicolon ends fields).
    InternalRead r2("12345 1,5;2,5");
    double d1 = 0, d2 = 0, d3 = 0;
    r2.s.addr(IO_TYPE_REAL8, &d1).addr(IO_TYPE_REAL8, &d2).addr(IO_TYPE_REAL8, &d3);
    ASSERT_EQ(r2.run("(-1P,F5.2,0P,DC,2F5.0)"), 0);
    EXPECT_DOUBLE_EQ(d1, 1234.5);
    EXPECT_EQ(d2, 1.5);
    EXPECT_EQ(d3, 2.5);

    // Q: the characters left in the record.
    InternalRead r3("abcdefg");
    int32_t left = 0;
    char two[2];
    r3.s.addr(IO_TYPE_INT4, &left).len_addr(IO_TYPE_CHARACTER, 2, two);
    ASSERT_EQ(r3.run("(2X,Q,A2)"), 0);
    EXPECT_EQ(left, 5);
    EXPECT_EQ(std::string(two, 2), "cd");

    // A comma ends a logical field: the next one starts after it.
    InternalRead r4("t,t  f");
    int32_t l1 = 0, l2 = 0;
    r4.s.addr(IO_TYPE_LOGICAL4, &l1).addr(IO_TYPE_LOGICAL4, &l2);
    ASSERT_EQ(r4.run("(L5,L1)"), 0);
    EXPECT_EQ(l1, -1);
    EXPECT_EQ(l2, -1);
}

TEST(FormattedReadInternal, BlankModeOfTheStatement) {
    KeywordList k;
    // An internal file has no OPEN to carry BLANK=, so the mode comes with the statement. The
    // blank between 1 and 2 counts as a zero and " 1 2" reads as 102, where the default would give
    // 12.
    k.blank("zero");
    InternalRead r(" 1 2");
    int32_t v = 0;
    r.s.addr(IO_TYPE_INT4, &v);
    ASSERT_EQ(r.run("(I4)", CtlWord(kStd).err(), &k), 0);
    EXPECT_EQ(v, 102);
}

TEST(FormattedReadInternal, ShortRecordIsPaddedAndPadNoIsAnError) {
    InternalRead r("1.5");
    double x = 0;
    r.s.addr(IO_TYPE_REAL8, &x);
    ASSERT_EQ(r.run("(F8.2)"), 0);
    EXPECT_EQ(x, 1.5);

    // A huge width on a short record: blanks beyond the record change nothing.
    InternalRead big("1.5");
    // Filled with x so that the blanks expected below must have been stored by the READ.
    char four[4] = {'x', 'x', 'x', 'x'};
    big.s.addr(IO_TYPE_REAL8, &x).len_addr(IO_TYPE_CHARACTER, 4, four);
    // The two widths add up to 4000000000, more than a signed 32-bit column count can hold
    // (2147483647). The A field starts far beyond the three characters present and yields blanks.
    ASSERT_EQ(big.run("(F2000000000.0,A2000000000)"), 0);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(std::string(four, 4), "    ");

    // With PAD='NO' the five columns that F8.2 lacks on a three-character record are an error
    // instead of blanks.
    KeywordList k;
    k.pad("no");
    InternalRead r2("1.5");
    r2.s.addr(IO_TYPE_REAL8, &x);
    EXPECT_EQ(r2.run("(F8.2)", CtlWord(kStd).err(), &k), FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA);
}

TEST(FormattedReadInternal, ReversionAndSlashReadFurtherRecords) {
    // Four records of nine bytes with three I3 fields in each. The 3X in the format passes over
    // the 4 in the second record and over the 10 in the fourth, which is why 5 and 11 are read
    // there.
    InternalRead r(std::string("  1  2  3") + "  4  5  6" + "  7  8  9" + " 10 11 12", 9);
    int32_t v[4] = {};
    r.s.addr(IO_TYPE_INT4, &v[0]).addr(IO_TYPE_INT4, &v[1]).addr(IO_TYPE_INT4, &v[2]).addr(IO_TYPE_INT4, &v[3]);
    ASSERT_EQ(r.run("(I3,/,3X,I3)"), 0);   // 1 | 5 | reversion: 7 | 11
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(v[2], 7);
    EXPECT_EQ(v[3], 11);

    // An array item read one value per record by reversion.
    InternalRead r2(std::string("11 ") + "22 " + "33 ", 3);
    int32_t a[3] = {};
    r2.s.contig(IO_TYPE_INT4, sizeof a, a);
    ASSERT_EQ(r2.run("(I2)"), 0);
    EXPECT_EQ(a[0], 11);
    EXPECT_EQ(a[1], 22);
    EXPECT_EQ(a[2], 33);
}

TEST(FormattedReadInternal, PastTheLastRecordIsEndOfFile) {
    int32_t a = 0, b = 0;
    {
        // The file has two records. The first '/' moves to the second one and the second '/' asks
        // for a third, so the status is -1 before the last I2 can read.
        InternalRead r(std::string("12") + "34", 2);
        r.s.addr(IO_TYPE_INT4, &a).addr(IO_TYPE_INT4, &b);
        EXPECT_EQ(r.run("(I2,/,/,I2)", CtlWord(kStd).end()), -1);
    }
    {
        // Here it is reversion that runs out of file: the second item needs another record and a
        // single string has just one. The status is -1 with IOSTAT= as it is with END= above.
        InternalRead r("12");
        r.s.addr(IO_TYPE_INT4, &a).addr(IO_TYPE_INT4, &b);
        EXPECT_EQ(r.run("(I2)", CtlWord(kStd).iostat()), -1);
    }
}

// A generated format whose last group starts far into it: the repeat of
// the group and the reversion to it reach back past 64 KB.
TEST(FormattedReadInternal, GroupsFarIntoALongFormat) {
    // 20000 times the four bytes is 80000, comfortably over 65536, so a distance kept in 16 bits
    // could not reach back to the group.
    constexpr int kSkips = 20000;   // X items of at least 4 bytes: past 64 KB
    std::string format = "(";
    for (int i = 0; i < kSkips; ++i) format += "1X,";
    // When the format runs out, reversion goes back to the last group at this level together with
    // its repeat count, not to the opening parenthesis. The 1X items therefore act on the first
    // record alone.
    format += "2(I3))";
    // The skipped columns plus two I3 fields, so the first record is filled exactly.
    const int64_t recl = kSkips + 6;
    // Filled with '#' so that a column the WRITE fails to set, skipped or padded, shows up in the
    // comparisons below.
    std::string file(static_cast<size_t>(2 * recl), '#');
    {
        ItemStream s;
        s.contig_elem(IO_TYPE_CHARACTER, static_cast<int64_t>(file.size()), file.data(), recl);
        // Values 1 and 2 use up 2(I3) on the first record. Value 3 triggers reversion and lands in
        // columns 1 to 3 of the second record.
        s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2}).value(IO_TYPE_INT4, int32_t{3}).end();
        StmtBlock blk;
        Fmt f(format.c_str());
        ASSERT_EQ(for_write_int_fmt(blk, CtlWord(kStd).iostat().fmt_text(), s.desc(), s.args(), &f), 0);
    }
    EXPECT_EQ(file.substr(0, static_cast<size_t>(recl)), std::string(kSkips, ' ') + "  1  2");
    EXPECT_EQ(file.substr(static_cast<size_t>(recl)), "  3" + std::string(static_cast<size_t>(recl - 3), ' '));
    int32_t v[3] = {};
    // Reads back the bytes just written with the same format, so input has to repeat the group and
    // revert at the same places as output did.
    InternalRead r(file, recl);
    r.s.addr(IO_TYPE_INT4, &v[0]).addr(IO_TYPE_INT4, &v[1]).addr(IO_TYPE_INT4, &v[2]);
    ASSERT_EQ(r.run(format.c_str(), CtlWord(kStd).iostat()), 0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 3);
}

TEST(FormattedReadInternal, InvalidFieldsAreErrorsWithTheMessage) {
    // The cases fail in different ways: a character that is no digit, a value too big for the item
    // (300 does not fit one byte), a second decimal point, a letter that is no logical value, and
    // an item type the edit descriptor does not take.
    struct Case {
        const char *record, *format;
        uint8_t type;
    } cases[] = {
        {"12x", "(I3)", IO_TYPE_INT4},
        {"99999999999", "(I11)", IO_TYPE_INT4},   // does not fit: never wrapped
        {"300", "(I3)", IO_TYPE_INT1},
        {"1.2.3", "(F5.0)", IO_TYPE_REAL8},
        {"  X", "(L3)", IO_TYPE_LOGICAL4},
        {"12", "(F2.0)", IO_TYPE_INT4},          // type mismatch
    };
    for (const Case &c : cases) {
        char msg[80];
        KeywordList k;
        k.iomsg(msg, sizeof msg);
        InternalRead r(c.record);
        // Eight bytes are enough for the widest type listed, so one variable can stand in for all
        // of them; the type code given with its address says how it is to be used.
        int64_t v = 0;
        r.s.addr(c.type, &v);
        const int rc = r.run(c.format, CtlWord(kStd).iostat(), &k);
        // Just the sign is checked, since the cases do not share one error code. The message must
        // still name the kind of statement that failed.
        EXPECT_GT(rc, 0) << c.format << " on " << c.record;
        EXPECT_NE(trim(msg, sizeof msg).find("Internal Formatted Read"), std::string::npos) << trim(msg, sizeof msg);
    }
}

// A NUL inside a real field is a character no number holds, as in an
// integer field: never the end of the field.
TEST(FormattedReadInternal, NulInANumericFieldIsAConversionError) {
    using namespace std::string_literals;
    struct Case {
        // A std::string and not a char pointer, because a NUL would cut the record short. The s
        // suffix on the literals keeps the full length: "1\0"s is two characters, as I2 and D2.0
        // expect.
        std::string record;
        const char *format;
        uint8_t type;
    } cases[] = {
        {"1.\0 5"s, "(F5.1)", IO_TYPE_REAL8}, {"1\0.5"s, "(F4.1)", IO_TYPE_REAL8},
        {"\0 1.5"s, "(F5.0)", IO_TYPE_REAL4}, {"2.5E1\0"s, "(E6.1)", IO_TYPE_REAL8},
        {"1.0\0"s, "(G4.1)", IO_TYPE_REAL16}, {"1\0"s, "(D2.0)", IO_TYPE_REAL8},
        {"1\0"s, "(I2)", IO_TYPE_INT4},
    };
    for (const Case &c : cases) {
        InternalRead r(c.record);
        // Sixteen bytes, the size of the REAL(16) item, which is the largest type in the table.
        __float128 v = 7;
        r.s.addr(c.type, &v);
        EXPECT_EQ(r.run(c.format, CtlWord(kStd).iostat()), FOR_MSG_INPUT_CONVERSION_ERROR) << c.format;
    }
}

// A width of 0 is for output: an input field of no width is a format error.
TEST(FormattedReadInternal, WidthZeroIsAFormatError) {
    struct Case {
        const char *format;
        uint8_t type;
    } cases[] = {
        {"(I0)", IO_TYPE_INT4}, {"(I0.2)", IO_TYPE_INT8}, {"(L0)", IO_TYPE_LOGICAL4}, {"(F0.2)", IO_TYPE_REAL8},
        {"(G0)", IO_TYPE_REAL4},  {"(B0)", IO_TYPE_INT4},  {"(Z0)", IO_TYPE_INT2},     {"(ES0.3)", IO_TYPE_REAL8},
    };
    for (const Case &c : cases) {
        char msg[80];
        KeywordList k;
        k.iomsg(msg, sizeof msg);
        // Eight digits, so the record has enough input for a real field and the width alone is to
        // blame for the error.
        InternalRead r("12345678");
        int64_t v = 7;
        r.s.addr(c.type, &v);
        EXPECT_EQ(r.run(c.format, CtlWord(kStd).iostat(), &k), FOR_MSG_SYNTAX_ERROR_IN_FORMAT) << c.format;
        // rfind with position 0 succeeds only at the very start, so this checks that the message
        // begins with the text.
        EXPECT_EQ(trim(msg, sizeof msg).rfind("syntax error in format", 0), 0u) << trim(msg, sizeof msg);
        // The item still holds its initial 7: a rejected format stores nothing.
        EXPECT_EQ(v, 7) << c.format;
    }
}

// The short ways (an internal READ of one value once its format is
// compiled, fields of the common kinds) give what the general way gives:
// each statement runs twice, and the values are checked against strtod.
TEST(FormattedReadInternal, RepeatedStatementsAgree) {
    // Limits are tried from both sides: 2147483648 is one more than INTEGER(4) holds and fails,
    // while -2147483648 is its smallest value and is read. ':' and '/' are the characters directly
    // after '9' and before '0' in ASCII, so they catch a digit test that is off by one, also when
    // digits are taken several at a time.
    struct Case {
        const char *record, *format;
        uint8_t type;
        int status;   // 0, or > 0 for an error
    } cases[] = {
        {"  -123456789", "(I12)", IO_TYPE_INT4, 0},       {"  2147483648", "(I12)", IO_TYPE_INT4, 1},
        {" -2147483648", "(I12)", IO_TYPE_INT4, 0},       {"    12    ", "(I10)", IO_TYPE_INT4, 0},
        {"1,", "(I2)", IO_TYPE_INT4, 0},                  {"  +", "(I3)", IO_TYPE_INT4, 1},
        // Eight digits and more are taken a word at a time.
        {"    12345678", "(I12)", IO_TYPE_INT4, 0},       {"  1234567890", "(I12)", IO_TYPE_INT4, 0},
        {"  2147483647", "(I12)", IO_TYPE_INT4, 0},       {"+0000000001", "(I11)", IO_TYPE_INT4, 0},
        {" 9999999999", "(I11)", IO_TYPE_INT4, 1},        {"1234:678", "(I8)", IO_TYPE_INT4, 1},
        {"1234/678", "(I8)", IO_TYPE_INT4, 1},            {"12345678a", "(I9)", IO_TYPE_INT4, 1},
        {"a23456789", "(I9)", IO_TYPE_INT4, 1},
        {"  1.2345678901234567E+45", "(ES24.16)", IO_TYPE_REAL8, 0},
        {"  2.2250738585072011E-308", "(ES25.16)", IO_TYPE_REAL8, 0},   // subnormal
        {"  1.7976931348623159E+308", "(ES25.16)", IO_TYPE_REAL8, 1},   // overflow
        {"   .5e-3", "(E8.0)", IO_TYPE_REAL8, 0},          {"-1.", "(F3.0)", IO_TYPE_REAL8, 0},
        {"1.5D3", "(D5.0)", IO_TYPE_REAL8, 0},              {"1.5+3", "(E5.0)", IO_TYPE_REAL8, 0},
        {"  3.40282357E+38", "(E16.8)", IO_TYPE_REAL4, 1}, {"  1.17549421E-38", "(E16.8)", IO_TYPE_REAL4, 0},
        {"0.100000001490116119384765625", "(F29.0)", IO_TYPE_REAL4, 0},
        {"-0.0", "(F4.1)", IO_TYPE_REAL8, 0},
    };
    for (const Case &c : cases) {
        int64_t first = 0;
        for (int pass = 0; pass < 2; ++pass) {
            // Cleared on both passes because all eight bytes are compared with the first result,
            // while the four-byte types set only half of them.
            int64_t v = 0;
            std::string rec(c.record);
            ItemStream s;
            s.chars(rec.data(), static_cast<int64_t>(rec.size())).addr(c.type, &v).end();
            StmtBlock blk;
            Fmt f(c.format);
            const int rc = for_read_int_fmt(blk, CtlWord(kStd).iostat().fmt_text(), s.desc(), s.args(), &f);
            EXPECT_EQ(rc > 0, c.status > 0) << c.format << " on " << c.record << " pass " << pass;
            // A failed case has no value to compare; its outcome was checked just above.
            if (rc != 0) continue;
            if (pass == 0) first = v;
            EXPECT_EQ(v, first) << c.format << " on " << c.record;
            // Rewrites the Fortran spellings that strtod does not know: a D exponent becomes E,
            // and 1.5+3, an exponent without its letter, becomes 1.5E+3, that is 1500.
            std::string text(c.record);
            for (char &ch : text)
                if (ch == 'D') ch = 'E';
            if (text == "1.5+3") text = "1.5E+3";
            if (c.type == IO_TYPE_REAL8) {
                double want = std::strtod(text.c_str(), nullptr), got;
                std::memcpy(&got, &v, 8);
                // Compares the bits, not the values: -0.0 == 0.0 is true in C++, so a lost minus
                // sign would otherwise go unnoticed.
                EXPECT_EQ(std::memcmp(&got, &want, 8), 0) << c.record << ": " << got;
            } else if (c.type == IO_TYPE_REAL4) {
                // strtof rounds the decimal text to float in one step. Going through double and
                // then narrowing would round twice and can differ in the last bit.
                float want = std::strtof(text.c_str(), nullptr), got;
                std::memcpy(&got, &v, 4);
                EXPECT_EQ(std::memcmp(&got, &want, 4), 0) << c.record << ": " << got;
            } else {
                int32_t got;
                std::memcpy(&got, &v, 4);
                // strtol stops at the first character that is not part of the number, so "1,"
                // gives 1 and "    12    " gives 12, the same as the fields.
                EXPECT_EQ(got, static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10))) << c.record;
            }
        }
    }
}

// ---- external files ----

class FormattedReadFile : public TempDirTest {
protected:
    // Each statement gets a StmtBlock of its own; what lasts between statements is the connection,
    // known by its unit number. A failure comes back as the return value because of err().
    int open(int unit, KeywordList &k, uint64_t ctl = CtlWord(kStd).err()) {
        StmtBlock blk;
        return for_open(blk, unit, ctl, k.desc(), k.args());
    }
    // Writes the bytes exactly as given, so a test controls the line ends and may leave out the
    // last one, and then connects the file as OLD. With pad null the keyword is left out of OPEN
    // and the default, padding, applies.
    int open_text(int unit, const std::string &name, const std::string &bytes, const char *pad = nullptr) {
        dir.write(name, bytes);
        KeywordList k;
        k.file(dir.file(name)).status("old").form("formatted");
        if (pad) k.pad(pad);
        return open(unit, k);
    }
    // The connection is tied to a unit number and not to an object of the test, and 23 is used by
    // two tests, so a test closes its unit before it ends.
    int close(int unit) {
        StmtBlock blk;
        KeywordList k;
        return for_close(blk, unit, CtlWord(kStd).err(), k.desc(), k.args());
    }
    // Unlike InternalRead::run, this expects the caller to have ended the list. With advance() in
    // ctl the first entry of the list is the ADVANCE= text, and with size() the SIZE= variable
    // comes next, before the data items.
    static int read(int unit, const char *format, ItemStream &s, uint64_t ctl = CtlWord(kStd).err(),
                    KeywordList *spec = nullptr) {
        StmtBlock blk;
        Fmt f(format);
        CtlWord c = CtlWord(ctl).fmt_text();
        if (spec) return for_read_seq_fmt(blk, unit, c.spec_list(), s.desc(), s.args(), &f, spec->desc(), spec->args());
        return for_read_seq_fmt(blk, unit, c, s.desc(), s.args(), &f);
    }
    static int write(int unit, const char *format, ItemStream &s) {
        StmtBlock blk;
        Fmt f(format);
        return for_write_seq_fmt(blk, unit, CtlWord(kStd).err().fmt_text(), s.desc(), s.args(), &f);
    }
};

TEST_F(FormattedReadFile, RecordsOneAfterAnotherAndEndOfFile) {
    ASSERT_EQ(open_text(21, "a.txt", "  1  2\n  3\n"), 0);
    int32_t a = 0, b = 0, c = 0;
    ItemStream s;
    s.addr(IO_TYPE_INT4, &a).addr(IO_TYPE_INT4, &b).end();
    ASSERT_EQ(read(21, "(2I3)", s), 0);
    ItemStream s2;
    s2.addr(IO_TYPE_INT4, &c).end();
    ASSERT_EQ(read(21, "(I3)", s2), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    ItemStream s3;
    s3.addr(IO_TYPE_INT4, &c).end();
    EXPECT_EQ(read(21, "(I3)", s3, CtlWord(kStd).end()), -1);
    ItemStream empty;
    empty.end();
    // An advancing READ needs a record even when it transfers nothing, so at the end of the file
    // the empty format reports -1 as well, for a second time in a row.
    EXPECT_EQ(read(21, "()", empty, CtlWord(kStd).end()), -1);
    EXPECT_EQ(close(21), 0);
}

// One value per statement, each line as it stands: a carriage return before
// the line feed (not part of the record), an empty line padded, a line longer
// than a few words, the last line without its line feed, blanks after the
// digits under BLANK='ZERO'.
TEST_F(FormattedReadFile, OneValuePerStatementTakesEachLine) {
    struct Line {
        const char *format;
        int32_t want;
    };
    // Seven lines, and the reads below follow their order: two take the lines ending in a carriage
    // return, and the table takes the empty line, 28 columns ending in 42, "12  ", the largest
    // INTEGER(4) and the unterminated 7.
    const std::string text = std::string(" -2147483648\r\n -2147483648\r\n\n") + std::string(26, ' ') + "42\n12  \n 2147483647\n  7";
    for (const char *blank : {"null", "zero"}) {
        dir.write("one.txt", text);
        KeywordList k;
        k.file(dir.file("one.txt")).status("old").form("formatted").blank(blank);
        ASSERT_EQ(open(23, k), 0);
        const bool zero = std::string(blank) == "zero";
        int32_t first = 0;
        ItemStream i;
        i.addr(IO_TYPE_INT4, &first).end();
        ASSERT_EQ(read(23, "(I12)", i), 0);
        EXPECT_EQ(first, INT32_MIN);
        char chars[14];
        ItemStream a;
        a.chars(chars, 14).end();
        ASSERT_EQ(read(23, "(A14)", a), 0);
        // The record has 12 characters, so A14 adds two blanks. A carriage return kept as data
        // would appear in the 13th place.
        EXPECT_EQ(std::string(chars, 14), " -2147483648  ");
        // The empty line is padded to five blanks and reads as 0 in both modes. "12  " is where
        // the modes differ: the two trailing blanks are ignored under NULL and become zeros under
        // ZERO, giving 1200. Leading blanks do not matter in either mode.
        const Line lines[] = {{"(I5)", 0}, {"(I28)", 42}, {"(I4)", zero ? 1200 : 12}, {"(I11)", INT32_MAX}, {"(I3)", 7}};
        for (const Line &l : lines) {
            int32_t v = -1;
            ItemStream s;
            s.addr(IO_TYPE_INT4, &v).end();
            ASSERT_EQ(read(23, l.format, s), 0) << l.format << " " << blank;
            EXPECT_EQ(v, l.want) << l.format << " " << blank;
        }
        int32_t v = 0;
        ItemStream s;
        s.addr(IO_TYPE_INT4, &v).end();
        // A last line without a line feed is still one record, and no empty record follows it.
        EXPECT_EQ(read(23, "(I3)", s, CtlWord(kStd).end()), -1);
        EXPECT_EQ(close(23), 0);
    }
}

TEST_F(FormattedReadFile, SlashSkipsRecordsAndSplitCallsKeepTheRepeat) {
    ASSERT_EQ(open_text(22, "b.txt", "skip me\n 1 2 3 4 5\n"), 0);
    int32_t v[5] = {};
    ItemStream s;
    // end_call() closes the part of the list for the first call, with two of the five values. The
    // rest forms a second descriptor and argument pair, fetched below with index 1.
    s.addr(IO_TYPE_INT4, &v[0]).addr(IO_TYPE_INT4, &v[1]).end_call();
    s.addr(IO_TYPE_INT4, &v[2]).addr(IO_TYPE_INT4, &v[3]).addr(IO_TYPE_INT4, &v[4]).end();
    // The same block goes to both calls and has to live across them, since it is what connects the
    // second to the statement begun by the first. After two values 5I2 has three repeats left, and
    // the second call must go on from there.
    StmtBlock blk;
    Fmt f("(/,5I2)");
    ASSERT_EQ(for_read_seq_fmt(blk, 22, CtlWord(kStd).err().fmt_text(), s.desc(0), s.args(0), &f), 0);
    ASSERT_EQ(for_read_seq_fmt_xmit(blk, s.desc(1), s.args(1)), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], i + 1);
    EXPECT_EQ(close(22), 0);
}

TEST_F(FormattedReadFile, NonAdvancingWithSizeAndEor) {
    ASSERT_EQ(open_text(23, "c.txt", "abcd\nabc\nnext\n"), 0);
    char two[2], ten[10];
    int32_t size = -1;
    KeywordList none;
    // Two non-advancing reads share the record; T counts from where the
    // second one began.
    {
        ItemStream s;
        // The ADVANCE= value "NO" leads the list; the character item after it is the first real
        // data item.
        s.chars("NO", 2).len_addr(IO_TYPE_CHARACTER, 2, two).end();
        ASSERT_EQ(read(23, "(A2)", s, CtlWord(kStd).err().advance()), 0);
        EXPECT_EQ(std::string(two, 2), "ab");
        ItemStream s2;
        s2.chars("NO", 2).len_addr(IO_TYPE_CHARACTER, 2, two).end();
        // The first READ stopped after column 2, so T1 means column 3 here and gives cd. Counted
        // from the start of the record it would give ab again.
        ASSERT_EQ(read(23, "(T1,A2)", s2, CtlWord(kStd).err().advance()), 0);
        EXPECT_EQ(std::string(two, 2), "cd");
        ItemStream s3;
        s3.end();
        ASSERT_EQ(read(23, "()", s3), 0);   // ends the record
    }
    // A field running into the end of the record: the item is padded,
    // SIZE= counts the characters read and EOR= is taken.
    ItemStream s;
    s.chars("NO", 2).addr(IO_TYPE_INT4, &size).len_addr(IO_TYPE_CHARACTER, 10, ten).end();
    // The record abc has three of the ten characters asked for. The status is -2, distinct from
    // the -1 of end of file, although END= is set as well.
    EXPECT_EQ(read(23, "(A10)", s, CtlWord(kStd).err().end().eor().advance().size()), -2);
    EXPECT_EQ(std::string(ten, 10), "abc       ");
    EXPECT_EQ(size, 3);
    // The next READ starts the next record.
    ItemStream s4;
    // The end-of-record condition has already moved the unit past abc, so this READ starts with
    // the third line and leaves "xt" unread.
    s4.chars("NO", 2).len_addr(IO_TYPE_CHARACTER, 2, two).end();
    ASSERT_EQ(read(23, "(A2)", s4, CtlWord(kStd).err().advance()), 0);
    EXPECT_EQ(std::string(two, 2), "ne");
    // REWIND gives up the rest of that record.
    StmtBlock rw;
    ASSERT_EQ(for_rewind(rw, 23, CtlWord(kStd).err()), 0);
    ItemStream s5;
    s5.len_addr(IO_TYPE_CHARACTER, 2, two).end();
    ASSERT_EQ(read(23, "(A2)", s5), 0);
    EXPECT_EQ(std::string(two, 2), "ab");
    // A non-advancing READ of nothing at the end of the file reports it.
    ItemStream s6;
    s6.end();
    // With no items, '/' still moves on: the READ starts on the second record, passes to the third
    // and ends after it, which leaves the unit at the end of the file.
    ASSERT_EQ(read(23, "(/)", s6), 0);
    ItemStream s7;
    s7.chars("NO", 2).end();
    EXPECT_EQ(read(23, "()", s7, CtlWord(kStd).err().end().advance()), -1);
    EXPECT_EQ(close(23), 0);
}

TEST_F(FormattedReadFile, PadNoOnAShortRecordIsAnError) {
    ASSERT_EQ(open_text(24, "d.txt", "1.5\n1.5\n", "no"), 0);
    double x = 0;
    char msg[100];
    KeywordList k;
    k.iomsg(msg, sizeof msg);
    ItemStream s;
    s.addr(IO_TYPE_REAL8, &x).end();
    // The unit was opened with PAD='NO', so three characters are too few for F8.2.
    EXPECT_EQ(read(24, "(F8.2)", s, CtlWord(kStd).iostat(), &k), FOR_MSG_INPUT_STATEMENT_REQUIRES_TOO_MUCH_DATA);
    // For an external unit the message names the file.
    EXPECT_NE(trim(msg, sizeof msg).find("d.txt"), std::string::npos) << trim(msg, sizeof msg);
    // PAD='YES' for the one statement.
    KeywordList yes;
    yes.pad("yes");
    ItemStream s2;
    s2.addr(IO_TYPE_REAL8, &x).end();
    EXPECT_EQ(read(24, "(F8.2)", s2, CtlWord(kStd).err(), &yes), 0);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(close(24), 0);
}

TEST_F(FormattedReadFile, StatementErrors) {
    ASSERT_EQ(open_text(26, "e.txt", "abc\nabc\nabc\n"), 0);
    char two[2];
    double x = 0;
    // EOR= with an advancing READ.
    ItemStream a;
    a.len_addr(IO_TYPE_CHARACTER, 2, two).end();
    EXPECT_EQ(read(26, "(A2)", a, CtlWord(kStd).err().eor()), FOR_MSG_EOR_MUST_NOT_BE_SPECIFIED_WHEN_THE);
    // SIZE= of a type that is not an integer.
    ItemStream b;
    b.chars("NO", 2).addr(IO_TYPE_REAL8, &x).len_addr(IO_TYPE_CHARACTER, 2, two).end();
    EXPECT_EQ(read(26, "(A2)", b, CtlWord(kStd).err().advance().size()), FOR_MSG_SIZE_SPECIFIER_MUST_BE_INTEGER_TYPE);
    // ADVANCE= neither YES nor NO.
    ItemStream c;
    c.chars("MAYBE", 5).len_addr(IO_TYPE_CHARACTER, 2, two).end();
    EXPECT_EQ(read(26, "(A2)", c, CtlWord(kStd).err().advance()), FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ);
    // A non-advancing READ right after a non-advancing WRITE.
    ItemStream w;
    // The order matters: the error below is about a non-advancing READ that directly follows this
    // WRITE, so nothing may use the unit in between. The first entry is ADVANCE= and "zz" is the
    // data.
    w.chars("NO", 2).chars("zz", 2).end();
    StmtBlock blk;
    Fmt f("(A)");
    ASSERT_EQ(for_write_seq_fmt(blk, 26, CtlWord(kStd).err().fmt_text().advance(), w.desc(), w.args(), &f), 0);
    ItemStream d;
    d.chars("NO", 2).len_addr(IO_TYPE_CHARACTER, 2, two).end();
    EXPECT_EQ(read(26, "(A2)", d, CtlWord(kStd).err().advance()), FOR_MSG_A_NON_ADVANCING_READ_IMMEDIATELY_FOLLOWING_A);
    // The unit was given back each time.
    EXPECT_EQ(close(26), 0);
}

TEST_F(FormattedReadFile, PositionOnAStreamUnit) {
    dir.write("s.txt", "abc\ndef\nghi\n");
    KeywordList k;
    k.file(dir.file("s.txt")).status("old").form("formatted").access("stream");
    ASSERT_EQ(open(27, k), 0);
    char three[3];
    ItemStream first;
    first.len_addr(IO_TYPE_CHARACTER, 3, three).end();
    ASSERT_EQ(read(27, "(A3)", first), 0);
    EXPECT_EQ(std::string(three, 3), "abc");
    // Positions count bytes from 1, line feeds included: abc and its line feed take bytes 1 to 4,
    // so 5 is the d. 10 and 2 fall inside a line, and the two characters left there are padded
    // with a blank. The list also goes backwards, from 10 to 2.
    for (const auto &[pos, want] : {std::pair<int64_t, const char *>{1, "abc"}, {5, "def"}, {10, "hi "}, {2, "bc "}}) {
        KeywordList spec;
        spec.pos(pos);
        ItemStream s;
        s.len_addr(IO_TYPE_CHARACTER, 3, three).end();
        ASSERT_EQ(read(27, "(A3)", s, CtlWord(kStd).err(), &spec), 0) << pos;
        EXPECT_EQ(std::string(three, 3), want) << pos;
    }
    // Without POS= the next record follows.
    ItemStream s;
    s.len_addr(IO_TYPE_CHARACTER, 3, three).end();
    // The last READ above, at position 2, used up the rest of the first line, so the next record
    // is def.
    ASSERT_EQ(read(27, "(A3)", s), 0);
    EXPECT_EQ(std::string(three, 3), "def");
    EXPECT_EQ(close(27), 0);
}

TEST_F(FormattedReadFile, StreamWriteAtPosAfterReadsLeftInputAhead) {
    // The WRITE lands where POS= says whatever the READs before it left in
    // the buffer: the file is the one the same WRITE makes on a unit fresh
    // from OPEN.
    auto run = [&](const std::string &name, int reads, int64_t pos, const char *buffered, bool list) {
        dir.write(name, "abc\ndef\nghi\njkl\n");
        KeywordList k;
        k.file(dir.file(name)).status("old").form("formatted").access("stream").buffered(buffered);
        EXPECT_EQ(open(28, k), 0);
        char three[3];
        for (int r = 0; r < reads; ++r) {
            ItemStream s;
            s.len_addr(IO_TYPE_CHARACTER, 3, three).end();
            EXPECT_EQ(read(28, "(A3)", s), 0);
        }
        ItemStream w;
        w.chars("XYZ", 3).end();
        KeywordList spec;
        spec.pos(pos);
        StmtBlock blk;
        Fmt f("(A)");
        if (list)
            EXPECT_EQ(for_write_seq_lis(blk, 28, CtlWord(kStd).err().spec_list(), w.desc(), w.args(), spec.desc(), spec.args()), 0);
        else
            EXPECT_EQ(for_write_seq_fmt(blk, 28, CtlWord(kStd).err().fmt_text().spec_list(), w.desc(), w.args(), &f,
                                        spec.desc(), spec.args()),
                      0);
        // The unit is closed before the file is read back, so output still held in a buffer has
        // reached it.
        EXPECT_EQ(close(28), 0);
        return dir.read(name);
    };
    // Formatted and list-directed WRITE alike.
    for (const bool list : {false, true}) {
        for (const char *buffered : {"NO", "YES"}) {
            // The file is 16 bytes long: 1, 5 and 9 are starts of lines, and 17 is the first byte
            // after the end, where the WRITE appends.
            for (int64_t pos : {1, 5, 9, 17}) {
                const std::string fresh = run("fresh.txt", 0, pos, buffered, list);
                EXPECT_EQ(fresh.substr(0, static_cast<size_t>(pos - 1)), std::string("abc\ndef\nghi\njkl\n").substr(0, static_cast<size_t>(pos - 1)));
                // Five bytes are asked for. The formatted WRITE puts out four, and getting just
                // those shows that the file ends after the written record, even where old lines
                // followed. A list-directed record starts with a blank, which makes it five.
                EXPECT_EQ(fresh.substr(static_cast<size_t>(pos - 1), 5), list ? " XYZ\n" : "XYZ\n");
                for (int reads : {1, 2, 3}) {
                    SCOPED_TRACE(std::string(list ? "list " : "format ") + buffered + " pos " + std::to_string(pos) +
                                 " after reads " + std::to_string(reads));
                    EXPECT_EQ(run("after.txt", reads, pos, buffered, list), fresh);
                }
            }
        }
    }
}

TEST_F(FormattedReadFile, ConnectsByDefault) {
    dir.write("fort.25", "  42\n");
    // No OPEN comes first: the READ connects unit 25 itself, and FORT25 supplies the file name.
    // The variable has to be set before that READ.
    kst::test::ScopedEnv name("FORT25", dir.file("fort.25"));
    int32_t v = 0;
    ItemStream s;
    s.addr(IO_TYPE_INT4, &v).end();
    EXPECT_EQ(read(25, "(I4)", s), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(close(25), 0);
}

// ---- direct access ----

class FormattedDirect : public FormattedReadFile {
protected:
    // Set by the runtime to the number of the record after the last one transferred. OPEN is given
    // its address and later statements write through it, so it is a member that outlives the
    // statements.
    int32_t assoc = 0;
    int open_direct(int unit, int recl) {
        KeywordList k;
        // REPLACE starts from an empty file, so the records a test finds are those it wrote.
        k.file(dir.file("d.dat")).status("replace").access("direct").form("formatted").recl(recl).associatevariable(&assoc);
        return open(unit, k);
    }
    // Record numbers count from 1. The number is an argument of the call and not part of the item
    // list, as ADVANCE= and SIZE= are.
    static int write_rec(int unit, int64_t rec, const char *format, ItemStream &s, uint64_t ctl = CtlWord(kStd).err()) {
        StmtBlock blk;
        Fmt f(format);
        return for_write_dir_fmt(blk, unit, CtlWord(ctl).fmt_text(), s.desc(), s.args(), rec, &f);
    }
    static int read_rec(int unit, int64_t rec, const char *format, ItemStream &s, uint64_t ctl = CtlWord(kStd).err()) {
        StmtBlock blk;
        Fmt f(format);
        return for_read_dir_fmt(blk, unit, CtlWord(ctl).fmt_text(), s.desc(), s.args(), rec, &f);
    }
};

TEST_F(FormattedDirect, RecordsWrittenOutOfOrderReadBackInAnyOrder) {
    ASSERT_EQ(open_direct(31, 8), 0);
    // Record 3 is written first, while the file is still empty, so records 1 and 2 are filled in
    // later at their own offsets.
    for (int32_t r : {3, 1, 2}) {
        int32_t v = r * 100;
        ItemStream s;
        s.addr(IO_TYPE_INT4, &v).end();
        ASSERT_EQ(write_rec(31, r, "('r',I4)", s), 0);
        EXPECT_EQ(assoc, r + 1);
    }
    for (int32_t r : {2, 3, 1}) {
        int32_t v = 0;
        ItemStream s;
        s.addr(IO_TYPE_INT4, &v).end();
        ASSERT_EQ(read_rec(31, r, "(1X,I4)", s), 0);
        EXPECT_EQ(v, r * 100);
        EXPECT_EQ(assoc, r + 1);
    }
    // '/' and reversion move on to the following records.
    int32_t a = 0, b = 0;
    ItemStream s;
    s.addr(IO_TYPE_INT4, &a).addr(IO_TYPE_INT4, &b).end();
    // The format has one field for two items, so reversion goes on to record 2. The associated
    // variable then follows the last record used, not the one named in the statement: 2 + 1 = 3.
    ASSERT_EQ(read_rec(31, 1, "(1X,I4)", s), 0);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(assoc, 3);
    EXPECT_EQ(close(31), 0);
    // 'r' and I4 make five characters and RECL is 8, so three blanks fill a record. Direct-access
    // records have no separators, which makes the file 24 bytes long.
    EXPECT_EQ(dir.read("d.dat"), "r 100   r 200   r 300   ");
}

TEST_F(FormattedDirect, MissingRecordsAndRecordNumbersOutOfRange) {
    ASSERT_EQ(open_direct(32, 6), 0);
    int32_t v = 5;
    ItemStream w;
    w.addr(IO_TYPE_INT4, &v).end();
    ASSERT_EQ(write_rec(32, 1, "(I6)", w), 0);
    ItemStream s;
    s.addr(IO_TYPE_INT4, &v).end();
    // Record 2 is a valid number but lies past the end of the file, which is a different error
    // from the numbers below 1 that follow.
    EXPECT_EQ(read_rec(32, 2, "(I6)", s), FOR_MSG_ATTEMPT_TO_ACCESS_NON_EXISTENT_RECORD);
    ItemStream s2;
    s2.addr(IO_TYPE_INT4, &v).end();
    EXPECT_EQ(read_rec(32, 0, "(I6)", s2), FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
    ItemStream s3;
    s3.addr(IO_TYPE_INT4, &v).end();
    EXPECT_EQ(write_rec(32, -3, "(I6)", s3), FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
    // A record whose offset passes 2^63 never wraps onto record 1.
    for (int64_t rec : {INT64_MAX, INT64_MAX / 6 + 1, int64_t{1} << 62}) {
        SCOPED_TRACE(rec);
        int32_t far = 9;
        ItemStream fw;
        fw.addr(IO_TYPE_INT4, &far).end();
        EXPECT_EQ(write_rec(32, rec, "(I6)", fw), FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
        ItemStream fr;
        fr.addr(IO_TYPE_INT4, &far).end();
        EXPECT_EQ(read_rec(32, rec, "(I6)", fr), FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE);
    }
    // The unit was released on every path: it can still be used.
    ItemStream s4;
    s4.addr(IO_TYPE_INT4, &v).end();
    // The item holds the address of v, so clearing it after the list is built still works. The 5
    // read back comes from the file, and shows that none of the refused writes, which carried 9,
    // reached record 1.
    v = 0;
    EXPECT_EQ(read_rec(32, 1, "(I6)", s4), 0);
    EXPECT_EQ(v, 5);
    // A record too long for RECL.
    ItemStream s5;
    s5.addr(IO_TYPE_INT4, &v).end();
    // I7 makes seven characters for a record of six.
    EXPECT_EQ(write_rec(32, 2, "(I7)", s5), FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
    EXPECT_EQ(close(32), 0);
}

TEST_F(FormattedDirect, RewriteOfTheRecordJustRead) {
    ASSERT_EQ(open_direct(33, 4), 0);
    for (int32_t r = 1; r <= 3; ++r) {
        ItemStream s;
        s.addr(IO_TYPE_INT4, &r).end();
        ASSERT_EQ(write_rec(33, r, "(I4)", s), 0);
    }
    int32_t v = 0;
    ItemStream s;
    s.addr(IO_TYPE_INT4, &v).end();
    ASSERT_EQ(read_rec(33, 2, "(I4)", s), 0);
    // The READ has filled v with 2. The REWRITE below gets no record number and replaces the
    // record last read, so 77 goes into record 2 and its neighbours stay as they are.
    v = 77;
    ItemStream rw;
    rw.addr(IO_TYPE_INT4, &v).end();
    StmtBlock blk;
    Fmt f("(I4)");
    ASSERT_EQ(for_rewrite_fmt(blk, 33, CtlWord(kStd).err().fmt_text(), rw.desc(), rw.args(), &f), 0);
    EXPECT_EQ(assoc, 3);
    EXPECT_EQ(close(33), 0);
    EXPECT_EQ(dir.read("d.dat"), "   1  77   3");
}

TEST_F(FormattedReadFile, RewriteOnASequentialFileOfFixedRecords) {
    dir.write("f.dat", "aaaabbbbcccc");
    KeywordList k;
    // Fixed records of four bytes without line ends, so a record can be replaced in place and the
    // ones after it do not move.
    k.file(dir.file("f.dat")).status("old").form("formatted").recordtype("fixed").recl(4);
    ASSERT_EQ(open(34, k), 0);
    char four[4];
    for (int i = 0; i < 2; ++i) {
        ItemStream s;
        s.len_addr(IO_TYPE_CHARACTER, 4, four).end();
        ASSERT_EQ(read(34, "(A4)", s), 0);
    }
    EXPECT_EQ(std::string(four, 4), "bbbb");
    ItemStream rw;
    rw.chars("XY", 2).end();
    StmtBlock blk;
    Fmt f("(A)");
    // "XY" is padded to the full four bytes, otherwise the last two b's would remain. The next
    // READ gives cccc, so the unit stands after the replaced record.
    ASSERT_EQ(for_rewrite_fmt(blk, 34, CtlWord(kStd).err().fmt_text(), rw.desc(), rw.args(), &f), 0);
    ItemStream s;
    s.len_addr(IO_TYPE_CHARACTER, 4, four).end();
    ASSERT_EQ(read(34, "(A4)", s), 0);
    EXPECT_EQ(std::string(four, 4), "cccc");
    EXPECT_EQ(close(34), 0);
    EXPECT_EQ(dir.read("f.dat"), "aaaaXY  cccc");
}

}  // namespace

namespace {

// '$' in a direct READ's format is taken for a data edit descriptor that
// edits nothing: 48 when a value is there for it, the end of the statement
// when the list has ended; a sequential READ passes over it.
TEST_F(FormattedDirect, DollarInTheFormatOfADirectRead) {
    ASSERT_EQ(open_direct(36, 4), 0);
    for (int32_t r = 1; r <= 2; ++r) {
        ItemStream s;
        s.addr(IO_TYPE_INT4, &r).end();
        ASSERT_EQ(write_rec(36, r, "(I4)", s), 0);
    }
    struct Case {
        const char *format;
        int items;
        int expect;
        // What the first item holds afterwards, failures included. With ($,I4) the error comes
        // before I4 and leaves 0; with (I4,$) and two items the first is stored as 1 before '$'
        // meets the second.
        int32_t value;
    } cases[] = {
        {"($,I4)", 1, FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ, 0},
        {"(I4,$)", 2, FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ, 1},
        {"(I4,$)", 1, 0, 1},
        {"($)", 0, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t v[2] = {0, 0};
        ItemStream s;
        for (int i = 0; i < c.items; ++i) s.addr(IO_TYPE_INT4, &v[i]);
        s.end();
        EXPECT_EQ(read_rec(36, 1, c.format, s), c.expect) << c.format << " " << c.items;
        EXPECT_EQ(v[0], c.value) << c.format;
        // Every way out released the unit.
        int32_t again = 0;
        ItemStream s2;
        s2.addr(IO_TYPE_INT4, &again).end();
        ASSERT_EQ(read_rec(36, 2, "(I4)", s2), 0) << c.format;
        EXPECT_EQ(again, 2);
    }
    EXPECT_EQ(close(36), 0);
}

TEST_F(FormattedReadFile, DollarIsPassedOverBySequentialRead) {
    dir.write("s.dat", "  12\n  34\n");
    KeywordList k;
    // FORM= is left out; a sequential connection is formatted by default.
    k.file(dir.file("s.dat")).status("old");
    ASSERT_EQ(open(37, k), 0);
    int32_t a = 0, b = 0;
    ItemStream s;
    s.addr(IO_TYPE_INT4, &a).addr(IO_TYPE_INT4, &b).end();
    // '$' takes no item here, so I4 reads 12. The second item makes the format start over on the
    // next record, where '$' is passed again and I4 reads 34.
    ASSERT_EQ(read(37, "($,I4)", s), 0);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    EXPECT_EQ(close(37), 0);
}

// A keyed unit has no index here: it is read and written record by record,
// and REWRITE replaces the FIXED record just read, where it lies.  Without
// one (nothing read since the connection, or a WRITE since) there is no
// current record.
TEST_F(FormattedReadFile, RewriteOnAKeyedUnit) {
    dir.write("k.dat", "aaaabbbbcccc");
    KeywordList k;
    k.file(dir.file("k.dat")).status("old").access("keyed").form("formatted").recl(4);
    ASSERT_EQ(open(35, k), 0);
    auto rewrite = [](const char *text) {
        ItemStream rw;
        rw.chars(text, static_cast<int64_t>(std::strlen(text))).end();
        StmtBlock blk;
        Fmt f("(A)");
        return for_rewrite_fmt(blk, 35, CtlWord(kStd).err().fmt_text(), rw.desc(), rw.args(), &f);
    };
    // Nothing has been read since OPEN, so there is no record to replace.
    EXPECT_EQ(rewrite("no"), FOR_MSG_NO_CURRENT_RECORD);
    char four[4];
    for (int i = 0; i < 2; ++i) {
        ItemStream s;
        s.len_addr(IO_TYPE_CHARACTER, 4, four).end();
        ASSERT_EQ(read(35, "(A4)", s), 0);
    }
    EXPECT_EQ(std::string(four, 4), "bbbb");
    EXPECT_EQ(rewrite("XY"), 0);
    // A value longer than the record does not fit and changes nothing.
    EXPECT_EQ(rewrite("12345"), FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD);
    ItemStream s;
    s.len_addr(IO_TYPE_CHARACTER, 4, four).end();
    ASSERT_EQ(read(35, "(A4)", s), 0);
    EXPECT_EQ(std::string(four, 4), "cccc");
    ItemStream w;
    w.chars("ZZ", 2).end();
    // The READ before this took the last record, so the WRITE adds a fourth, padded to "ZZ  ". It
    // also ends the current record, and the REWRITE below is refused.
    ASSERT_EQ(write(35, "(A)", w), 0);
    EXPECT_EQ(rewrite("no"), FOR_MSG_NO_CURRENT_RECORD);
    EXPECT_EQ(close(35), 0);
    // The texts of the three refused rewrites do not appear, and cccc is untouched although it was
    // the last record read before the WRITE.
    EXPECT_EQ(dir.read("k.dat"), "aaaaXY  ccccZZ  ");
}

}  // namespace
