// List-directed READ through the exported entries, as compiled code calls
// them: internal READ (c, *), READ (u, *) on files opened with OPEN and by
// default connection, and READ * from a pipe and a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_msg.h"
#include "kestrin.h"
#include "listdirected/lis_read_vars.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace {

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::ReadVars;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

constexpr uint64_t kIostat = CtlWord().standard().iostat();

// Runs every call of the statement; the result of the first that fails.
template <class Start, class Xmit>
int run_calls(StmtBlock &blk, ItemStream &s, Start start, Xmit xmit) {
    // Part 0 of the list goes with the start call and the later parts with the xmit call. A
    // nonzero result stops the loop, so no part is sent to a statement that has already failed.
    int rc = start(s.desc(), s.args());
    for (size_t i = 1; rc == 0 && i < s.parts(); ++i) rc = xmit(blk, s.desc(i), s.args(i));
    // The block must hold no unit once the statement is over, after a failure as much as after
    // success.
    EXPECT_EQ(nullptr, blk.unit()) << "statement left open";
    return rc;
}

// READ (var, *) list, var given as elements of elem characters.
int read_internal(const std::string &var, int64_t elem, ItemStream &items, uint64_t ctl = kIostat,
                  KeywordList *spec = nullptr) {
    // No end() is put on this stream, because the I/O list has to follow the internal file
    // directly in one descriptor and one argument array.
    ItemStream file;
    // A variable of one element is passed as a scalar, a longer one as an array whose elements are
    // the records: 6 characters with elem 3 make two records.
    if (elem == static_cast<int64_t>(var.size())) file.chars(var.data(), elem);
    else file.contig_elem(IO_TYPE_CHARACTER, static_cast<int64_t>(var.size()), var.data(), elem);
    // The internal file is the first item of the start call.
    std::vector<uint8_t> desc(file.desc_bytes().begin(), file.desc_bytes().end());
    std::vector<uint64_t> args(file.arg_words());
    // The copy runs from part 0 to the end of the whole list, but the start call works through
    // part 0 alone; the parts after it are sent from items itself below.
    desc.insert(desc.end(), items.desc(0), items.desc_bytes().data() + items.desc_bytes().size());
    args.insert(args.end(), items.args(0), items.arg_words().data() + items.arg_words().size());
    StmtBlock blk;
    // spec_list() in the control word goes together with the two extra arguments, so the two must
    // be given or left out together.
    int rc = spec ? for_read_int_lis(blk, ctl | CtlWord().spec_list(), desc.data(), args.data(), spec->desc(), spec->args())
                  : for_read_int_lis(blk, ctl, desc.data(), args.data());
    // Later calls use the list's own cursors.
    for (size_t i = 1; rc == 0 && i < items.parts(); ++i) rc = for_read_int_lis_xmit(blk, items.desc(i), items.args(i));
    EXPECT_EQ(nullptr, blk.unit()) << "statement left open";
    return rc;
}

// The external counterpart of read_internal: the unit number takes the place of the file item, so
// the list's own cursors serve for the start call too.
int read_unit(int unit, ItemStream &items, uint64_t ctl = kIostat, KeywordList *spec = nullptr) {
    StmtBlock blk;
    return run_calls(
        blk, items,
        [&](const uint8_t *d, const uint64_t *a) {
            return spec ? for_read_seq_lis(blk, unit, ctl | CtlWord().spec_list(), d, a, spec->desc(), spec->args())
                        : for_read_seq_lis(blk, unit, ctl, d, a);
        },
        for_read_seq_lis_xmit);
}

// ---- internal files ----

struct Row {
    const char *input;   // the records, split at '|' (all of the first one's length)
    const char *list;
    const char *want;    // the variables after the READ
    // Result the READ must return: 0, -1 at end of file, or a message number.
    int rc = 0;
};

// Turns each row into one character variable. The first record sets the element length and later
// ones are blank-filled or cut to it: "1,|2 " has elem 2 and becomes the four characters "1,2 ".
void run_rows(const std::vector<Row> &rows, uint64_t ctl = kIostat) {
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.input) + " -> " + r.list);
        std::string var;
        int64_t elem = 0;
        for (const char *p = r.input;; ++p) {
            const char *q = std::strchr(p, '|');
            std::string rec(p, q ? size_t(q - p) : std::strlen(p));
            if (elem == 0) elem = static_cast<int64_t>(rec.size());
            rec.resize(size_t(elem), ' ');
            var += rec;
            if (!q) break;
            // p lands on the bar and the loop's ++p steps over it. A bar at the very end would
            // therefore add one more blank record.
            p = q;
        }
        ReadVars v(r.list);
        EXPECT_EQ(r.rc, read_internal(var, elem, v.items(), ctl));
        // The variables are compared after a failing READ too, which pins down what was stored
        // before the error.
        EXPECT_EQ(r.want, v.text());
    }
}

// A -99 in the expected text marks a variable that got a null value or was not reached. In "2*,5"
// two nulls leave -99 twice and 5 goes to the third; in "1 / 3" the slash ends the list, so the 3
// is not used. A repeat count may cover part of an array: "3*5 1 2" fills five elements as 5 5 5 1
// 2.
TEST(ListReadInternal, ValuesSeparatorsAndRepeats) {
    run_rows({
        {"1 2 3", "i i i", "1 2 3"},
        {"1,,3", "i i i", "1 -99 3"},
        {"1, ,3", "i i i", "1 -99 3"},
        {",2", "i i", "-99 2"},
        {"3*7", "i i i", "7 7 7"},
        {"2*,5", "i i i", "-99 -99 5"},
        {"3*", "i i i", "-99 -99 -99"},
        {"3*5 1 2", "ai5", "5 5 5 1 2"},
        {"2*(1.0,2.0)", "az2", "(1,2) (1,2)"},
        {"-12 +7 127", "i8 i2 i1", "-12 7 127"},
        {"2.75 -2.75", "i i", "2 -2"},
        {"0.1 1e-2 -3d1 2", "r4 r8 r8 r8", "0.100000001 0.01 -30 2"},
        {"T .false. t F", "l l l l", "T F T F"},
        {"(1.5, -2) 4", "z i", "(1.5,-2) 4"},
        {"1.5", "z", "(1.5,0)"},
        {", 5", "z i", "(-99,-99) 5"},
        {"(2.5,3.5) 7", "r8 i", "2.5 7"},
        {"'it''s' \"a\"\"b\"", "c6 c6", "'it's  ' 'a\"b   '"},
        {"'abcdef' 'ab'", "c3 c3", "'abc' 'ab '"},
        {"abc,de fg/", "c3 c3 c3", "'abc' 'de ' 'fg '"},
        {"1 / 3", "i i i", "1 -99 -99"},
        {"1 2 /", "i | i | i", "1 2 -99"},
        {"1 /", "i | ai3", "1 -99 -99 -99"},
        {"3*' ' 9", "c2 c2 c2 i", "'  ' '  ' '  ' 9"},
    });
}

// The end of a record separates values like a blank, so after "1," it does not make a second null
// value. Inside quotes it adds nothing: "'ab|cd'" reads as abcd. In the last row the first call
// uses up the three records, and the second call meets the end and returns -1.
TEST(ListReadInternal, Records) {
    run_rows({
        {"1 2|3  ", "i i i", "1 2 3"},
        {"1,|2 ", "i i", "1 2"},
        {"(1.5,|-2) ", "z", "(1.5,-2)"},
        {"  'ab|cd'   ", "c4", "'abcd'"},
        {"1   |2   |3   ", "ai3 | i", "1 2 3 -99", -1},
    });
    // The variable ends where it ends: a NUL as the second byte of a record
    // is data, not an end of file.
    ReadVars v("i i");
    // The explicit length 6 keeps the bytes from the NUL onwards, which a plain C string would
    // drop. With elements of 3 the second record is blank, NUL, blank.
    EXPECT_EQ(FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR, read_internal(std::string("1   \0 ", 6), 3, v.items()));
    EXPECT_EQ("1 -99", v.text());
}

// Two kinds of failure are told apart. Text that is no value at all, or a repeat count below 1, is
// a syntax error; a number that does not fit its variable, such as 300 in an INTEGER(1), is a
// conversion error. In "1 x 3" the 1 is kept, and the variables from the bad value on stay as they
// were.
TEST(ListReadInternal, EndOfFileAndBadValues) {
    run_rows({
        {"1", "i i", "1 -99", -1},
        {"", "i", "-99", -1},
        {"   ", "i", "-99", -1},
        {"abc", "i", "-99", FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR},
        {"1e30", "i", "-99", FOR_MSG_INPUT_CONVERSION_ERROR},
        {"300", "i1", "-99", FOR_MSG_INPUT_CONVERSION_ERROR},
        {"0*5", "i", "-99", FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR},
        {"-2*5", "i", "-99", FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR},
        {"'open", "c4", "'####'", FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR},
        {"1\r", "i", "-99", FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR},
        {"1 x 3", "i i i", "1 -99 -99", FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR},
        {"5", "c3", "'###'", FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR},
    }, CtlWord().iostat().value());
}

// Under standard() a zero-length variable takes no value, so in "1 2" the integer gets the 1.
// Without it the variable uses up 'a' and the integer gets the 2.
TEST(ListReadInternal, EmptyListAndZeroLengthItems) {
    run_rows({
        {"", "", ""},
        {"1 2", "c0 i", "'' 1"},
    });
    // The old rules give a zero-length variable a value of its own.
    run_rows({{"'a' 2", "c0 i", "'' 2"}}, CtlWord().iostat().value());
}

TEST(ListReadInternal, ErrorNamesTheStatementAndEndGoesToEnd) {
    std::string var = "abc";
    char msg[120];
    // IOMSG= fills a fixed-length field with no closing NUL. It is blanked first and later turned
    // into a string with its full size.
    std::memset(msg, ' ', sizeof msg);
    KeywordList k;
    k.iomsg(msg, sizeof msg);
    ReadVars v("i");
    EXPECT_EQ(FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR, read_internal(var, 3, v.items(), kIostat, &k));
    std::string text(msg, sizeof msg);
    EXPECT_NE(std::string::npos, text.find("list-directed I/O syntax error")) << text;
    EXPECT_NE(std::string::npos, text.find("Internal List-Directed Read")) << text;

    // IOSTAT= receives -1 at the end of the file; IOMSG= the message.
    ReadVars e("i i");
    // Blanked again so that the message of the first READ cannot satisfy the check on the second.
    std::memset(msg, ' ', sizeof msg);
    EXPECT_EQ(-1, read_internal("5", 1, e.items(), kIostat, &k));
    text.assign(msg, sizeof msg);
    // A result of 0 from find means the message begins with this text, not merely that it contains
    // it.
    EXPECT_EQ(0u, text.find("end-of-file during read, unit -5, file Internal List-Directed Read")) << text;

    // END= alone takes the end-of-file condition.
    ReadVars w("i i");
    EXPECT_EQ(-1, read_internal("5", 1, w.items(), CtlWord().standard().end()));
    EXPECT_EQ("5 -99", w.text());
}

// With DECIMAL='COMMA' the comma is the decimal point and the semicolon separates.
// "1,5;2;;(3,5;4)" gives 1.5 and 2, then a null value between the two semicolons that leaves -99,
// then the complex (3.5,4).
TEST(ListReadInternal, DecimalComma) {
    std::string var = "1,5;2;;(3,5;4)";
    KeywordList k;
    k.decimal("COMMA");
    ReadVars v("r8 i i z");
    EXPECT_EQ(0, read_internal(var, static_cast<int64_t>(var.size()), v.items(), kIostat, &k));
    EXPECT_EQ("1.5 2 -99 (3.5,4)", v.text());
}

// The 7 after the closing quote shows that the scan goes on at the right place behind a value of
// 5000 characters.
TEST(ListReadInternal, LongCharacterValue) {
    const std::string big(5000, 'x');
    std::string var = "'" + big + "' 7";
    ReadVars v("c5000 i");
    EXPECT_EQ(0, read_internal(var, static_cast<int64_t>(var.size()), v.items()));
    EXPECT_EQ("'" + big + "' 7", v.text());
}

TEST(ListReadInternal, SectionOfAnArrayIsTheFile) {
    // READ (c(1:4:2), *) i, j, k: the records are elements 1 and 3.
    char c[4][4];
    // The 16 bytes make the elements "1 2 ", "xxxx", "3   " and "yyyy", with no room for a NUL.
    // The x and y elements lie outside the section, and reading one of them as an integer would
    // fail.
    std::memcpy(c, "1 2 xxxx3   yyyy", 16);
    // Two elements lie 8 bytes apart, twice the element length, which steps over every second one.
    const std::vector<ItemStream::Dim> dims = {{1, 2, 8}};
    ItemStream file;
    file.section_elem(IO_TYPE_CHARACTER, 4, c, dims);
    ReadVars v("i i i i");
    ItemStream &items = v.items();
    std::vector<uint8_t> desc(file.desc_bytes());
    std::vector<uint64_t> args(file.arg_words());
    desc.insert(desc.end(), items.desc_bytes().begin(), items.desc_bytes().end());
    args.insert(args.end(), items.arg_words().begin(), items.arg_words().end());
    StmtBlock blk;
    // Three values are in the section and four are asked for, so the READ stores 1, 2 and 3 and
    // then returns -1.
    EXPECT_EQ(-1, for_read_int_lis(blk, kIostat, desc.data(), args.data()));
    EXPECT_EQ("1 2 3 -99", v.text());
}

TEST(ListReadInternal, FloatingPointRoundingModeLeavesValuesAlone) {
    // Without ROUND= a value is the nearest one, whatever mode the program
    // set for its arithmetic.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ReadVars v("r8 r4 r8");
        std::string var = "0.1 0.1 -2.5e-310";
        ASSERT_EQ(0, std::fesetround(mode));
        const int rc = read_internal(var, static_cast<int64_t>(var.size()), v.items());
        // Rounding goes back to nearest before text() runs, because snprintf may follow the
        // current mode and would then print other digits. No assertion that could leave the test
        // stands between the two calls.
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(0, rc);
        // The third value is subnormal and has fewer significant bits than a normal double, so 17
        // digits show 2.5000000000000171 for the nearest number to 2.5.
        EXPECT_EQ("0.10000000000000001 0.100000001 -2.5000000000000171e-310", v.text());
    }
}

TEST(ListReadInternal, NestedInAnotherRead) {
    // A READ from a second internal file while the first is open.
    std::string outer = "1 2", inner = "30 40";
    ReadVars a("i | i"), b("i i");
    StmtBlock blk;
    ItemStream file;
    file.chars(outer.data(), 3);
    ItemStream &items = a.items();
    std::vector<uint8_t> desc(file.desc_bytes().begin(), file.desc_bytes().end());
    std::vector<uint64_t> args(file.arg_words());
    // Unlike in read_internal, the copy stops where part 1 begins, so the start call receives the
    // first variable's part and nothing more.
    desc.insert(desc.end(), items.desc(0), items.desc(1));
    args.insert(args.end(), items.args(0), items.args(1));
    // After this call the outer statement is still open in blk, with 1 stored and the scan
    // standing before the 2.
    ASSERT_EQ(0, for_read_int_lis(blk, kIostat, desc.data(), args.data()));
    EXPECT_EQ(0, read_internal(inner, 5, b.items()));
    // The outer statement goes on with its own block and must find the 2, not anything from "30
    // 40".
    EXPECT_EQ(0, for_read_int_lis_xmit(blk, items.desc(1), items.args(1)));
    EXPECT_EQ("1 2", a.text());
    EXPECT_EQ("30 40", b.text());
}

// ---- external units ----

class ListReadFile : public TempDirTest {
protected:
    // Writes the file, opens it and returns the unit number that NEWUNIT= stored. EXPECT is used
    // since a gtest ASSERT cannot stand in a function that returns a value. The unit stays open
    // until close() is called.
    int32_t open(const std::string &name, const std::string &content) {
        dir.write(name, content);
        int32_t u = 0;
        KeywordList k;
        k.newunit(&u).file(dir.file(name));
        StmtBlock blk;
        EXPECT_EQ(0, for_open(blk, 0, CtlWord().standard().err(), k.desc(), k.args()));
        return u;
    }
    void close(int32_t u) {
        KeywordList k;
        StmtBlock blk;
        EXPECT_EQ(0, for_close(blk, u, CtlWord().standard().err(), k.desc(), k.args()));
    }
};

TEST_F(ListReadFile, StatementsOverRecords) {
    // The nine lines are used up in order: a takes "1 2" and "3", b the 4 of "4 5 6", c the line
    // "7 /", and d the 8 and 9 with two calls of one statement. The empty list takes "10", and e
    // spans the last three lines.
    const int32_t u = open("data.txt", "1 2\n3\n4 5 6\n7 /\n8 9\n10\n(1,\n2) 'a\nb'\n");
    ReadVars a("i i i"), b("i"), c("i i"), d("i | i"), e("z c2");
    EXPECT_EQ(0, read_unit(u, a.items()));
    EXPECT_EQ("1 2 3", a.text());
    // The rest of a record is passed over: each READ starts a record.
    EXPECT_EQ(0, read_unit(u, b.items()));
    EXPECT_EQ("4", b.text());
    EXPECT_EQ(0, read_unit(u, c.items()));
    EXPECT_EQ("7 -99", c.text());
    EXPECT_EQ(0, read_unit(u, d.items()));
    EXPECT_EQ("8 9", d.text());
    // A READ with an empty list still passes over one record. If it did not, e would meet the 10
    // where it needs a complex value.
    ReadVars none("");
    EXPECT_EQ(0, read_unit(u, none.items()));
    EXPECT_EQ(0, read_unit(u, e.items()));
    EXPECT_EQ("(1,2) 'ab'", e.text());
    // At the end: -1 with IOSTAT=, with END=, and for an empty list.
    ReadVars f("i");
    EXPECT_EQ(-1, read_unit(u, f.items()));
    EXPECT_EQ(-1, read_unit(u, f.items(), CtlWord().standard().end()));
    EXPECT_EQ(-1, read_unit(u, none.items()));
    EXPECT_EQ("-99", f.text());
    close(u);
}

TEST_F(ListReadFile, EndOfFileInsideTheList) {
    const int32_t u = open("short.txt", "1\n2\n");
    ReadVars a("i i i");
    EXPECT_EQ(-1, read_unit(u, a.items()));
    // The values read before the end of the file are kept; the variable that found none stays at
    // -99.
    EXPECT_EQ("1 2 -99", a.text());
    close(u);
}

TEST_F(ListReadFile, BadValueNamesUnitAndFile) {
    const int32_t u = open("bad.txt", "abc\n12\n");
    char msg[300];
    std::memset(msg, ' ', sizeof msg);
    KeywordList k;
    k.iomsg(msg, sizeof msg);
    ReadVars a("i");
    EXPECT_EQ(FOR_MSG_LIST_DIRECTED_I_O_SYNTAX_ERROR, read_unit(u, a.items(), kIostat, &k));
    std::string text(msg, sizeof msg);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ("list-directed I/O syntax error, unit " + std::to_string(u) + ", file " + dir.file("bad.txt"), text);
    // The unit was released and reads on.
    EXPECT_EQ(0, read_unit(u, a.items()));
    EXPECT_EQ("12", a.text());
    close(u);
}

TEST_F(ListReadFile, CrLfRecordsAndLongLines) {
    std::string line;
    // Blanks and commas alternate, as in "0 1,2 3,", and the line grows to 108890 characters, all
    // of it one record for a single READ.
    for (int i = 0; i < 20000; ++i) line += std::to_string(i) + (i % 2 ? "," : " ");
    const int32_t u = open("crlf.txt", "1 2\r\n3\r\n" + line + "\n");
    // Reading 3 variables over two CR LF lines shows that the CR counts as part of the line end
    // here, whereas in an internal file "1\r" is a syntax error.
    ReadVars a("i i i");
    EXPECT_EQ(0, read_unit(u, a.items()));
    EXPECT_EQ("1 2 3", a.text());
    std::vector<int32_t> got(20000, -1);
    ItemStream s;
    // The whole array is one item of 80000 bytes, so one descriptor entry takes 20000 values.
    s.contig(IO_TYPE_INT4, 4 * 20000, got.data()).end();
    EXPECT_EQ(0, read_unit(u, s));
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(i, got[size_t(i)]);
    close(u);
}

TEST_F(ListReadFile, UnformattedUnitIsRefused) {
    dir.write("u.bin", "");
    int32_t u = 0;
    KeywordList k;
    k.newunit(&u).file(dir.file("u.bin")).text(FOR_KW_FORM, "UNFORMATTED");
    StmtBlock blk;
    // The OPEN must succeed, so that the refusal tested below comes from the READ.
    ASSERT_EQ(0, for_open(blk, 0, CtlWord().standard().err(), k.desc(), k.args()));
    ReadVars a("i");
    EXPECT_EQ(FOR_MSG_MIXED_FILE_ACCESS_MODES, read_unit(u, a.items()));
    close(u);
}

// The generated table of what gfortran reads from the same records
// (tools/gen_lis_read.py), through READ (u, *) on a file of those records:
// the outcome class and every item's bytes agree; on an error only the class.
TEST_F(ListReadFile, GfortranTable) {
    // A len above zero marks a character item, which is passed by address and length; the others
    // go by type and address.
    struct Item {
        uint8_t type;
        int64_t size, len;
    };
    static const std::map<std::string, Item> types = {
        {"i4", {IO_TYPE_INT4, 4, 0}},           {"i8", {IO_TYPE_INT8, 8, 0}},
        {"i2", {IO_TYPE_INT2, 2, 0}},           {"i1", {IO_TYPE_INT1, 1, 0}},
        {"r8", {IO_TYPE_REAL8, 8, 0}},          {"r4", {IO_TYPE_REAL4, 4, 0}},
        {"r16", {IO_TYPE_REAL16, 16, 0}},       {"c16", {IO_TYPE_COMPLEX16B, 16, 0}},
        {"c8", {IO_TYPE_COMPLEX8B, 8, 0}},      {"l4", {IO_TYPE_LOGICAL4, 4, 0}},
        {"ch6", {IO_TYPE_CHARACTER, 6, 6}},     {"ch3", {IO_TYPE_CHARACTER, 3, 3}},
    };
    // Names a case may use for its I/O list. They are looked up with at(), so a name in the
    // fixture that is not listed here throws instead of passing unnoticed.
    static const std::map<std::string, std::string> lists = {
        {"i4x3", "i4 i4 i4"}, {"i8x2", "i8 i8"}, {"i2i1", "i2 i1"}, {"r8x3", "r8 r8 r8"},
        {"r4x2", "r4 r4"}, {"r16", "r16"}, {"c16x2", "c16 c16"}, {"c8", "c8"},
        {"l4x3", "l4 l4 l4"}, {"ch6x2", "ch6 ch6"}, {"ch3x3", "ch3 ch3 ch3"},
        {"mix", "i4 r8 ch6 l4 c16"},
    };
    std::ifstream in(KESTRIN_SOURCE_DIR "/tests/fixtures/lis_read/gfortran_lis_read.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        // A case is a "case" line with list name, decimal mode and number of records, then that
        // many record lines, then a result line. Lines between cases are skipped.
        if (line.rfind("case ", 0) != 0) continue;
        std::istringstream h(line.substr(5));
        std::string name, dec;
        size_t nrec = 0;
        h >> name >> dec >> nrec;
        std::string content, where = "list " + name + ", records:";
        for (size_t i = 0; i < nrec; ++i) {
            std::getline(in, line);
            // A record line carries one leading character that is not data. An empty record needs
            // it too, since substr(1) throws on an empty line.
            content += line.substr(1) + "\n";
            where += " [" + line.substr(1) + "]";
        }
        std::getline(in, line);
        std::istringstream w(line.substr(5));
        std::string want_class;
        w >> want_class;
        std::vector<std::string> want;
        // After the outcome class the result line has one word per item: its bytes in hex, or *
        // for an item left alone.
        for (std::string v; w >> v;) want.push_back(v);

        std::vector<Item> items;
        std::istringstream ls(lists.at(name));
        for (std::string n; ls >> n;) items.push_back(types.at(n));
        std::vector<std::vector<unsigned char>> store;
        ItemStream s;
        // All the buffers are made before any address is taken from them. 0xA5 fills them so that
        // an untouched item can be recognised below.
        for (const Item &it : items) store.emplace_back(size_t(it.size), 0xA5);
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].len) s.chars(reinterpret_cast<const char *>(store[i].data()), items[i].len);
            else s.addr(items[i].type, store[i].data());
        }
        s.end();
        const int32_t u = open("case.txt", content);
        KeywordList k;
        // The decimal mode is given to the READ itself, not to the OPEN.
        k.decimal(dec);
        const int rc = read_unit(u, s, kIostat, &k);
        close(u);
        const std::string got_class = rc == 0 ? "ok" : rc == -1 ? "eof" : "err";
        ++cases;
        EXPECT_EQ(want_class, got_class) << where << " rc " << rc;
        // A class that differs has been reported already, and its items would add only noise.
        if (want_class == "err" || got_class != want_class) continue;
        ASSERT_EQ(want.size(), items.size()) << where;
        for (size_t i = 0; i < items.size(); ++i) {
            std::string got;
            bool untouched = true;
            for (unsigned char b : store[i]) {
                // Two hex digits and a NUL for one byte, in memory order: on a little-endian
                // machine an INTEGER(4) of 1 gives 01000000.
                char x[3];
                std::snprintf(x, sizeof x, "%02X", b);
                got += x;
                untouched &= b == 0xA5;
            }
            EXPECT_EQ(want[i], untouched ? "*" : got) << where << " item " << i + 1;
        }
    }
    // Guards against a cut-off or differently laid out fixture, where the loop would compare
    // little or nothing and still pass.
    EXPECT_GT(cases, 400);
}

TEST(ListReadDefault, ConnectionByEnvironmentAndStandardInput) {
    kst::test::TempDir dir;
    dir.write("in.txt", "11 12\n13\n");
    kst::test::ChildOptions opts;
    // With no OPEN for unit 17, the READ connects it by default to the file FORT17 names. Running
    // in a child keeps the setting out of the test process.
    opts.env["FORT17"] = dir.file("in.txt");
    auto r = kst::test::run_in_child(
        [] {
            int argc = 0;
            // The child starts and finishes the runtime itself, as a main program would.
            for_rtl_init_(&argc, nullptr);
            ReadVars a("i i i");
            int rc = read_unit(17, a.items());
            std::printf("%d %s\n", rc, a.text().c_str());
            for_rtl_finish_();
        },
        opts);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
    EXPECT_EQ("0 11 12 13\n", r.out);
}

// READ * takes the lines it needs from standard input and no more: what
// follows is still there for the next reader of the descriptor.
void standard_input_is_read_by_line(bool pty) {
    kst::test::ChildOptions opts;
    opts.pty = pty;
    // On a terminal \x04 is the end-of-file character, typed here at the start of a line; a pipe
    // needs no such mark.
    opts.stdin_data.emplace(pty ? "1 2\n3\n4 5\n\x04" : "1 2\n3\n4 5\n");
    auto r = kst::test::run_in_child(
        [] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            ReadVars a("i i i");
            // Unit -4 stands for READ *, standard input.
            int rc = read_unit(-4, a.items());
            char rest[64] = {};
            // This goes to the descriptor directly, past the runtime's buffers, so input the READ
            // had taken in advance would be missing. "4 5\n" is what must be left, hence the count
            // of 4.
            ssize_t n = ::read(0, rest, sizeof rest - 1);
            // The result goes to standard error, which the parent compares as a whole, so a stray
            // message there fails the test as well.
            std::fprintf(stderr, "%d %s|%s|%d", rc, a.text().c_str(), rest, int(n));
            for_rtl_finish_();
        },
        opts);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
    EXPECT_EQ("0 1 2 3|4 5\n|4", r.err);
}

TEST(ListReadStdin, Pipe) { standard_input_is_read_by_line(false); }
TEST(ListReadStdin, Terminal) { standard_input_is_read_by_line(true); }

}  // namespace
