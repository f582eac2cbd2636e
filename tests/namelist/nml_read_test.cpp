// Namelist READ through the exported entries, with group descriptors built
// as compiled code builds them: the input decks users write, the errors and
// where they point, and groups written by this library read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cvt_foreign.h"
#include "for_core.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_units.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/keywords.h"
#include "support/namelist.h"
#include "support/open_args.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace {

using kst::test::CtlWord;
using kst::test::KeywordList;
using kst::test::NmlGroup;
using kst::test::StmtBlock;

// kStd asks for the standard rules, under which the tests start a group in column 1. kF77 leaves
// them out, and the marker then stands in column 2. Both ask for IOSTAT, so an error comes back as
// a status to compare.
const uint64_t kStd = CtlWord().standard().iostat();
const uint64_t kF77 = CtlWord().iostat();

struct Result {
    // Starts at -1, the end-of-file status, so a Result that was not filled in cannot pass for a
    // good read.
    int rc = -1;
    std::string msg;   // IOMSG=, blanks at the end removed
};

// Reads group G from `text` as an internal file of records of `recl`
// characters (the text is cut into them; 0: one record).
Result read_text(const std::string &text, const std::function<void(NmlGroup &)> &members, uint64_t ctl = kStd,
                 int64_t recl = 0) {
    // The group descriptor is given a pointer into this copy, so the copy has to live until the
    // read has returned.
    std::string var = text;
    int64_t records = 1;
    if (recl > 0) {
        // Rounds up to whole records and pads the last with blanks: 15 characters in records of 10
        // give (15 + 9) / 10 = 2 records, 20 characters.
        records = static_cast<int64_t>((text.size() + recl - 1) / recl);
        var.resize(static_cast<size_t>(records * recl), ' ');
    } else {
        recl = static_cast<int64_t>(var.size());
    }
    NmlGroup g;
    g.internal_file(var.data(), recl, records).name("g");
    members(g);
    char msg[200];
    // Blank before the call, so a read that leaves IOMSG= alone gives an empty message once the
    // trailing blanks are removed.
    std::memset(msg, ' ', sizeof msg);
    KeywordList k;
    k.iomsg(msg, sizeof msg);
    StmtBlock blk;
    Result r;
    // spec_list goes together with the two keyword arguments at the end. Calls in these tests that
    // pass no keyword list leave it out of the control word.
    r.rc = for_read_int_nml(blk, CtlWord(ctl).spec_list(), g.desc(), g.args(), k.desc(), k.args());
    r.msg.assign(msg, sizeof msg);
    while (!r.msg.empty() && r.msg.back() == ' ') r.msg.pop_back();
    return r;
}

// Records of 80 characters, one per line of the deck.
std::string deck(std::initializer_list<const char *> lines) {
    std::string s;
    for (const char *l : lines) {
        std::string r = l;
        // Pads a short line and would cut one longer than 80. The records come apart again only if
        // the reader is given recl 80; with the default 0 the whole deck is one record.
        r.resize(80, ' ');
        s += r;
    }
    return s;
}

TEST(NmlRead, ScalarsOfEveryKind) {
    int8_t i1 = 0;
    int16_t i2 = 0;
    int32_t i4 = 0;
    int64_t i8 = 0;
    uint32_t l4 = 0;
    uint8_t l1 = 1;
    float r4 = 0;
    double r8 = 0;
    __float128 r16 = 0;
    // The start values here, in l1 and in s differ from the expected ones, so a member that was
    // skipped shows.
    float c8[2] = {9, 9};
    double c16[2] = {9, 9};
    char s[6];
    std::memset(s, 'x', 6);
    // No recl is passed, so the three lines form a single record of 240 characters.
    const Result r = read_text(deck({"&g i1=-5, I2 = 300, i4=2147483647, i8=-9000000000",
                                      " l4=.true. l1=F r4=2.5 r8=-1.25d2 r16=1.5q0",
                                      " c8=(1.5, -2) c16 = (0.25,4.0) s='it''s' /"}),
                              [&](NmlGroup &g) {
                                  g.scalar("i1", IO_TYPE_INT1, &i1).scalar("i2", IO_TYPE_INT2, &i2);
                                  g.scalar("i4", IO_TYPE_INT4, &i4).scalar("i8", IO_TYPE_INT8, &i8);
                                  g.scalar("l4", IO_TYPE_LOGICAL4, &l4).scalar("l1", IO_TYPE_LOGICAL1, &l1);
                                  g.scalar("r4", IO_TYPE_REAL4, &r4).scalar("r8", IO_TYPE_REAL8, &r8);
                                  g.scalar("r16", IO_TYPE_REAL16, &r16);
                                  g.scalar("c8", IO_TYPE_COMPLEX8, c8).scalar("c16", IO_TYPE_COMPLEX16, c16);
                                  g.chars("s", s, 6);
                              });
    ASSERT_EQ(r.rc, 0) << r.msg;
    EXPECT_EQ(i1, -5);
    EXPECT_EQ(i2, 300);
    EXPECT_EQ(i4, 2147483647);
    EXPECT_EQ(i8, -9000000000LL);
    // True is checked as nonzero and false as exactly 0.
    EXPECT_NE(l4, 0u);
    EXPECT_EQ(l1, 0);
    EXPECT_EQ(r4, 2.5f);
    EXPECT_EQ(r8, -125.0);
    // Compared inside EXPECT_TRUE, so that gtest does not have to print a __float128.
    EXPECT_TRUE(r16 == 1.5Q);
    EXPECT_EQ(c8[0], 1.5f);
    EXPECT_EQ(c8[1], -2.0f);
    EXPECT_EQ(c16[0], 0.25);
    EXPECT_EQ(c16[1], 4.0);
    // The doubled apostrophe counts as one character, and the two places left over are filled with
    // blanks.
    EXPECT_EQ(std::string(s, 6), "it's  ");
}

// Arrays, sections, repeat counts and null values on a REAL array of 10
// initialised to 0..9.
TEST(NmlRead, ArrayDesignators) {
    struct Case {
        const char *input;
        // The array after the read, for refused input too: elements stored before the error keep
        // their new values.
        std::vector<double> want;
        int rc = 0;
    };
    // A null value skips its element: in 1, , 3 the second keeps 1. The step -3 from 10 picks
    // elements 10, 7, 4 and 1. An upper bound of 12 is accepted as long as the values end at
    // element 10. A count of 0 stores once. 11*1 fills the ten elements and then gives 18. The
    // subscript 99999999999999999999 does not fit 64 bits and gives 17, while 9223372036854775807
    // fits, lies outside the array and gives 19.
    const Case cases[] = {
        {"&g a(3:5) = 1, 2, 3 /", {0, 1, 1, 2, 3, 5, 6, 7, 8, 9}},
        {"&g a = 3*0.0 /", {0, 0, 0, 3, 4, 5, 6, 7, 8, 9}},
        {"&g a = 1, , 3 /", {1, 1, 3, 3, 4, 5, 6, 7, 8, 9}},
        {"&g a(3) = 1, 2, 3 /", {0, 1, 1, 2, 3, 5, 6, 7, 8, 9}},
        {"&g a(3:3) = 1, 2 /", {0, 1, 1, 3, 4, 5, 6, 7, 8, 9}, 18},
        {"&g a(1:10:2) = 5*-1 /", {-1, 1, -1, 3, -1, 5, -1, 7, -1, 9}},
        {"&g a(10:1:-3) = 4*1 /", {1, 1, 2, 1, 4, 5, 1, 7, 8, 1}},
        {"&g a(8:12) = 3*1 /", {0, 1, 2, 3, 4, 5, 6, 1, 1, 1}},
        {"&g a = 0*5 /", {5, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"&g a(2) = 3* /", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"&g a(:) = 2*7, 2*, 8 /", {7, 7, 2, 3, 8, 5, 6, 7, 8, 9}},
        {"&g a(5:2) = 1 /", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 19},
        {"&g a(11) = 1 /", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 19},
        {"&g a(0) = 1 /", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 19},
        {"&g a(1,1) = 1 /", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 19},
        {"&g a(1:10:0) = 1 /", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 17},
        {"&g a(99999999999999999999) = 1 /", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 17},
        {"&g a(9223372036854775807) = 1 /", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 19},
        {"&g a = 11*1 /", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 18},
        {"&g a = -2*5 /", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 17},
    };
    for (const Case &c : cases) {
        double a[10];
        // Each element starts as its zero-based index, so a(3) holds 2, and an untouched element
        // is told from a stored one.
        for (int i = 0; i < 10; ++i) a[i] = i;
        const Result r = read_text(c.input, [&](NmlGroup &g) { g.array("a", IO_TYPE_REAL8, a, {10}); });
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        EXPECT_EQ(std::vector<double>(a, a + 10), c.want) << c.input;
    }
}

// A stride as large as a subscript can be takes one element and ends the
// section, on arrays of one-byte elements whose byte stride cannot overflow.
TEST(NmlRead, HugeStridesTakeOneElement) {
    struct Case {
        const char *input;
        int64_t lower;   // of B(3)
        std::vector<int8_t> want;
        int rc = 0;
    };
    // From 3 the huge negative step lands far below 1, so b(3) alone is set. With a lower bound of
    // -5 the section starts at the first byte, and the second value, 8, finds no element left:
    // status 18.
    const Case cases[] = {
        {"&g b(3:1:-9223372036854775807) = 7 /", 1, {0, 0, 7}},
        {"&g b(3:1:-9223372036854775808) = 7 /", 1, {0, 0, 7}},
        {"&g b(-5:-3:9223372036854775807) = 7 /", -5, {7, 0, 0}},
        {"&g b(-5:-3:9223372036854775807) = 7, 8 /", -5, {7, 0, 0}, 18},
    };
    for (const Case &c : cases) {
        int8_t b[3] = {0, 0, 0};
        // The 0 before the lower bound is the character length, which an integer array does not
        // use.
        const Result r =
            read_text(c.input, [&](NmlGroup &g) { g.array("b", IO_TYPE_INT1, b, {3}, 0, {c.lower}); });
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        EXPECT_EQ(std::vector<int8_t>(b, b + 3), c.want) << c.input;
    }
}

TEST(NmlRead, TwoDimensionsRunInArrayElementOrder) {
    int32_t b[2][3] = {};   // B(3,2) in Fortran order
    // The first subscript runs fastest. The values go to b(2,1), b(3,1) and b(1,2), which in C are
    // b[0][1], b[0][2] and b[1][0].
    const Result r = read_text("&g b(2,1) = 1, 2, 3 /", [&](NmlGroup &g) { g.array("b", IO_TYPE_INT4, b, {3, 2}); });
    ASSERT_EQ(r.rc, 0) << r.msg;
    EXPECT_EQ(b[0][1], 1);
    EXPECT_EQ(b[0][2], 2);
    EXPECT_EQ(b[1][0], 3);
    // Seven dimensions with extents 7, 2, 1, 1, 1, 1, 2. A step in the second subscript skips 7
    // elements and one in the seventh skips 14, so m(1,2,1,1,1,1,2) is at 7 + 14 = 21.
    int32_t m[7 * 2 * 1 * 1 * 1 * 1 * 2] = {};
    // The second assignment follows the first with no comma: the blank ends the value 5, and the
    // name with its '=' starts a new item.
    const Result r7 = read_text("&g m(1,2,1,1,1,1,2) = 5 m(7,1,1,1,1,1,1) = 6 /",
                                [&](NmlGroup &g) { g.array("m", IO_TYPE_INT4, m, {7, 2, 1, 1, 1, 1, 2}); });
    ASSERT_EQ(r7.rc, 0) << r7.msg;
    EXPECT_EQ(m[0 + 7 * 1 + 14 * 1], 5);
    EXPECT_EQ(m[6], 6);
}

TEST(NmlRead, CharacterValues) {
    struct Case {
        const char *input;
        const char *want;
        int rc = 0;
    };
    // A substring takes its own length: s(2:4) = 'abcdef' stores abc and leaves the other x's
    // alone. An undelimited value ends at a blank or comma, so in abc def the second word is one
    // value too many (18). Digits are taken as text. A substring needs its colon and a start of at
    // least 1 (17), and an end past the length of 6 gives 19. In x=1 the x is followed by '=', and
    // nothing is stored.
    const Case cases[] = {
        {"&g s(2:4) = 'abcdef' /", "xabcxx"},
        {"&g s = 'ab' /", "ab    "},
        {"&g s = \"say \"\"hi\"\"\" /", "say \"h"},
        {"&g s = it's, /", "it's  "},
        {"&g s = 12 /", "12    "},
        {"&g s(:) = 'q' /", "q     "},
        {"&g s(3:) = 'q' /", "xxq   "},
        {"&g s = abc def /", "abc   ", 18},
        {"&g s = 1 /", "1     "},
        {"&g s(0:2) = 'a' /", "xxxxxx", 17},
        {"&g s(3) = 'a' /", "xxxxxx", 17},
        {"&g s(4:7) = 'a' /", "xxxxxx", 19},
        {"&g s = x=1 /", "xxxxxx", 17},
    };
    for (const Case &c : cases) {
        char s[6];
        // Filled with x, so blanks that the reader pads with differ from characters it did not
        // touch.
        std::memset(s, 'x', 6);
        const Result r = read_text(c.input, [&](NmlGroup &g) { g.chars("s", s, 6); });
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        EXPECT_EQ(std::string(s, 6), c.want) << c.input;
    }
    char sa[3][4];
    std::memset(sa, '.', sizeof sa);
    // 3*x sets the three elements to x and three blanks. Then sa(2)(2:3), an element followed by a
    // substring, replaces characters 2 and 3 of the second, giving "xyz ".
    const Result r = read_text("&g sa = 3*x, sa(2)(2:3) = 'yz' /", [&](NmlGroup &g) {
        g.array("sa", IO_TYPE_CHARACTER, sa, {3}, 4);
    });
    ASSERT_EQ(r.rc, 0) << r.msg;
    EXPECT_EQ(std::string(&sa[0][0], 12), "x   xyz x   ");
}

// Delimited strings that meet a record end (records of 10 characters): a
// doubled delimiter split by it is refused under standard rules and one
// delimiter under f77 rules; a string open at the end of the file.
TEST(NmlRead, DelimitedStringsAtRecordEnds) {
    // The end-of-file status. A string that is still open stores nothing, while one closed before
    // the missing '/' has been stored by then.
    constexpr int kIostatEnd = -1;
    struct Case {
        std::string input;
        uint64_t ctl;
        const char *want;
        int rc = 0;
        const char *at = nullptr;   // where the message says reading stopped
    };
    // In the first case the quote after abc is character 10, the last of its record, and the next
    // quote opens record 2. In 'ab''cd' both quotes fall inside record 1 and give one apostrophe.
    // Blanks at a record end belong to an open string, as in 'ab  cd'. The text with a NUL is
    // built with a length, since a plain char pointer would stop at it; the NUL reads as a blank.
    const Case cases[] = {
        {"&g s='abc''d' /", kStd, "xxxxxx", FOR_MSG_SYNTAX_ERROR_IN_NAMELIST_INPUT, "line 2, position 1"},
        {"&g s='ab' 'c' /", kStd, "ab    ", FOR_MSG_TOO_MANY_VALUES_FOR_NAMELIST_VARIABLE, "line 2, position 4"},
        {" &g s='ab''d' /", kF77, "ab'd  "},
        {"&g s='abc'b='z' /", kStd, "abc   "},
        {"&g s='ab''cd' /", kStd, "ab'cd "},
        {"&g s='ab  cd' /", kStd, "ab  cd"},
        {"&g s='ab", kStd, "xxxxxx", kIostatEnd},
        {"&g s='abc'", kStd, "abc   ", kIostatEnd},
        {std::string("&g s='a\0b' /", 13), kStd, "a b   "},
    };
    for (const Case &c : cases) {
        char s[6], b[1] = {'y'};
        std::memset(s, 'x', 6);
        const Result r = read_text(c.input, [&](NmlGroup &g) { g.chars("s", s, 6).chars("b", b, 1); }, c.ctl, 10);
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        EXPECT_EQ(std::string(s, 6), c.want) << c.input;
        // The position is checked for the cases that give one.
        if (c.at) {
            EXPECT_NE(r.msg.find(c.at), std::string::npos) << c.input << " " << r.msg;
        }
    }
}

TEST(NmlRead, DeckLayout) {
    // Nonzero start values: k must still be 7 at the end, as the deck does not mention it.
    int32_t n = 1, k = 7;
    double dt = 0;
    char name[8];
    std::memset(name, ' ', 8);
    double grid[4] = {};
    // Comments, values over lines, names in any case, text before the
    // group and another group first; K is left out and keeps its value.
    const Result r = read_text(deck({"this line is not namelist input", "&other n=99 /",
                                      "&G  ! the run", " N = 3,  Dt=0.5 ! step", " name = 'case 1'",
                                      " grid = 1.0, 2.0,", "        3.0,", " 4.0", "/", "&g n=5 /"}),
                              [&](NmlGroup &g) {
                                  g.scalar("n", IO_TYPE_INT4, &n).scalar("k", IO_TYPE_INT4, &k);
                                  g.scalar("dt", IO_TYPE_REAL8, &dt).chars("name", name, 8);
                                  g.array("grid", IO_TYPE_REAL8, grid, {4});
                              },
                              kStd, 80);
    ASSERT_EQ(r.rc, 0) << r.msg;
    // Not 99, which belongs to the group other, and not 5: reading stops at the '/' of the first
    // g, before the last line.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(k, 7);
    EXPECT_EQ(dt, 0.5);
    EXPECT_EQ(std::string(name, 8), "case 1  ");
    // The four values run over three records; the record ends and the blanks around them count as
    // separators.
    EXPECT_EQ(std::vector<double>(grid, grid + 4), (std::vector<double>{1, 2, 3, 4}));
}

TEST(NmlRead, LogicalAndNumberForms) {
    struct Case {
        const char *input;
        uint8_t type;
        // True is stored with all bits set, so it reads as -1 in an integer of the same size.
        int64_t want;
        uint64_t ctl = kStd;
        int rc = 0;
    };
    // T goes into an integer and 1 into a logical unless strict typing is asked for, which gives
    // 17. 7.9 is cut to 7. Under the f77 rules '/' does not end a value, so 1/ is refused and 1
    // followed by a blank is not. 2*5 is refused for a scalar with nothing stored, while 1, ,
    // keeps the 1 and then fails on the extra null value.
    const Case cases[] = {
        {"&g v = T /", IO_TYPE_LOGICAL4, -1},
        {"&g v = .true. /", IO_TYPE_LOGICAL4, -1},
        {"&g v = .f /", IO_TYPE_LOGICAL4, 0},
        {"&g v = TRUTH /", IO_TYPE_LOGICAL4, -1},
        {"&g v = t/", IO_TYPE_LOGICAL4, -1},
        {"&g v = T /", IO_TYPE_INT4, -1},
        {"&g v = T /", IO_TYPE_INT4, 0, CtlWord(kStd).strict_typing(), 17},
        {"&g v = 1 /", IO_TYPE_LOGICAL4, 0, CtlWord(kStd).strict_typing(), 17},
        {"&g v = 7.9 /", IO_TYPE_INT4, 7},
        {"&g v = 1/", IO_TYPE_INT4, 1},
        {" &g v = 1/", IO_TYPE_INT4, 0, kF77, 17},
        {" &g v = 1 /", IO_TYPE_INT4, 1, kF77},
        {"&g v = 'a' /", IO_TYPE_INT4, 0, kStd, 64},
        {"&g v = 1 w = 2 /", IO_TYPE_INT4, 1, kStd, 19},
        {"&g v = 2*5 /", IO_TYPE_INT4, 0, kStd, 18},
        {"&g v = 1, , /", IO_TYPE_INT4, 1, kStd, 18},
        // A number the item cannot hold: the conversion error list-directed input gives.
        {"&g v = 3000000000 /", IO_TYPE_INT4, 0, kStd, 64},
        {"&g v = 300 /", IO_TYPE_INT1, 0, kStd, 64},
        {"&g v = -99999999999999999999 /", IO_TYPE_INT8, 0, kStd, 64},
        {"&g v = 1.0E30 /", IO_TYPE_INT4, 0, kStd, 64},
        {"&g v = 1 w/", IO_TYPE_INT4, 1, kStd, 19},
    };
    for (const Case &c : cases) {
        int64_t v = 0;
        const Result r = read_text(c.input, [&](NmlGroup &g) { g.scalar("v", c.type, &v); }, c.ctl);
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        // A 4-byte item fills half of v. On a little-endian machine a stored -1 would read as
        // 4294967295 in 64 bits, so it is narrowed and its sign extended first.
        const int64_t got = c.type == IO_TYPE_INT4 || c.type == IO_TYPE_LOGICAL4 ? int64_t{static_cast<int32_t>(v)} : v;
        EXPECT_EQ(got, c.want) << c.input;
    }
}

// Where a logical value ends: namelist input ends it at '!', '$' and '&'
// too, at '/' only under standard rules, and at a record end that a look
// for a following '=' has passed (records of 10 characters).
TEST(NmlRead, LogicalValuesEnd) {
    struct Case {
        const char *input;
        uint64_t ctl;
        int32_t want;
        int rc = 0;
        const char *at = nullptr;   // where the message says reading stopped
    };
    // A '|' in these inputs stands for the end of a record. Characters that follow a complete
    // logical form are passed over, as the x in .T.x and the ')' after t. In the two refused cases
    // the value is stored first, then the lone x is taken as a name that the group does not have.
    const Case cases[] = {
        {"&g l=F&end", kStd, 0},
        {"&g l=.t.!x|/", kStd, -1},
        {" $g l=t$end", kF77, -1},
        {" &g l=t/ $end", kF77, -1},
        {"&g l=.T.x /", kStd, -1},
        {"&g l=t   |/", kStd, -1},
        {"&g l=    |t b='z' /", kStd, -1},
        {"&g l=true|,b='z' /", kStd, -1},
        {"&g l=f,  |b='z' /", kStd, 0},
        {"&g l=t)  |/", kStd, -1},
        // Past the blank after the value, or past the next record's first character.
        {"&g l=t x /", kStd, -1, FOR_MSG_INVALID_REFERENCE_TO_VARIABLE_IN_NAMELIST_INPUT, "line 1, position 10"},
        {"&g l=.t x /", kStd, -1, FOR_MSG_INVALID_REFERENCE_TO_VARIABLE_IN_NAMELIST_INPUT, "line 2, position 1"},
    };
    for (const Case &c : cases) {
        // 7 is neither of the stored forms 0 and -1, so a value that was not read shows.
        int32_t l = 7;
        char b[1] = {'y'};
        std::string text;
        for (const char *p = c.input; *p; ++p) {
            if (*p != '|') text += *p;
            else text.resize((text.size() / 10 + 1) * 10, ' ');
        }
        const Result r = read_text(text, [&](NmlGroup &g) { g.scalar("l", IO_TYPE_LOGICAL4, &l).chars("b", b, 1); }, c.ctl, 10);
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        EXPECT_EQ(l, c.want) << c.input;
        if (c.at) {
            EXPECT_NE(r.msg.find(c.at), std::string::npos) << c.input << " " << r.msg;
        }
    }
}

TEST(NmlRead, ComplexConstants) {
    struct Case {
        const char *input;
        float re, im;
        int rc = 0;
    };
    // A real number alone gives the real part, with 0 for the imaginary one. A missing or doubled
    // comma is refused before either part is stored, so both stay 9.
    const Case cases[] = {
        {"&g c = (1.5, 2.5) /", 1.5f, 2.5f},
        {"&g c = 1.5 /", 1.5f, 0.0f},
        {"&g c = (1.5 2.5) /", 9, 9, 17},
        {"&g c = (1.5,,2.5) /", 9, 9, 17},
    };
    for (const Case &c : cases) {
        float v[2] = {9, 9};
        const Result r = read_text(c.input, [&](NmlGroup &g) { g.scalar("c", IO_TYPE_COMPLEX8, v); });
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        EXPECT_EQ(v[0], c.re) << c.input;
        EXPECT_EQ(v[1], c.im) << c.input;
    }
    float v[2] = {};
    // A comment and record ends may stand between the parts. The '!' hides the rest of its record,
    // and the comma is found in the next.
    ASSERT_EQ(read_text(deck({"&g c = (1.5 ! the real part", ",", "2.5) /"}),
                        [&](NmlGroup &g) { g.scalar("c", IO_TYPE_COMPLEX8, v); }, kStd, 80).rc, 0);
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[1], 2.5f);
    float ca[3][2] = {};
    // The repeat count covers whole complex elements: 3*2.0 fills three pairs (2, 0), not three
    // reals.
    ASSERT_EQ(read_text("&g c(1:3) = 3*2.0 /", [&](NmlGroup &g) { g.array("c", IO_TYPE_COMPLEX8, ca, {3}); }).rc, 0);
    for (auto &e : ca) {
        EXPECT_EQ(e[0], 2.0f);
        EXPECT_EQ(e[1], 0.0f);
    }
}

// The call is written out because read_text has no way to pass DECIMAL=. With a decimal comma, 1,5
// is one number and ';' separates the items.
TEST(NmlRead, DecimalComma) {
    double x = 0, y = 0;
    std::string var = "&g x = 1,5; y = 2 /";
    NmlGroup g;
    g.internal_file(var.data(), static_cast<int64_t>(var.size())).name("g");
    g.scalar("x", IO_TYPE_REAL8, &x).scalar("y", IO_TYPE_REAL8, &y);
    KeywordList k;
    k.decimal("COMMA");
    StmtBlock blk;
    ASSERT_EQ(for_read_int_nml(blk, CtlWord(kStd).spec_list(), g.desc(), g.args(), k.desc(), k.args()), 0);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, 2.0);
}

// Values of every digit count and exponent, REAL(8) and REAL(4) alike, are
// the correctly rounded value of their text (strtod, strtof); under
// ROUND='UP' too, where no value may be taken as rounded to nearest.
TEST(NmlRead, RealsAreTheRoundedValueOfTheirText) {
    // A fixed seed makes the texts the same on each run. The generator is not restarted between
    // the two rounding modes, so the second gets other texts.
    std::mt19937_64 gen(38);
    for (const char *round : {"", "UP"}) {
        for (int i = 0; i < 3000; ++i) {
            std::string t;
            if (gen() % 3 == 0) t += gen() % 2 ? "-" : "+";
            // pt is the digit the point goes in front of. When it equals nd the loop never reaches
            // it, and the number has no point.
            const int nd = 1 + int(gen() % 25), pt = int(gen() % unsigned(nd + 1));
            for (int k = 0; k < nd; ++k) t += std::string(k == pt ? "." : "") + char('0' + gen() % 10);
            std::string ref = t;
            if (gen() % 4) {
                // Exponents run from -380 to 380, past the range of both kinds, so overflow to
                // infinity and underflow to zero or subnormals are covered too.
                const std::string x = std::to_string(int(gen() % 761) - 380);
                t += "Ee"[gen() % 2] + x;
                ref += 'e' + x;
            }
            double x = 0;
            float y = 0;
            // One text is read into both kinds, so the REAL(4) result can be checked against
            // strtof, which rounds once from the text and not by way of a double.
            std::string var = "&g x = " + t + ", y = " + t + " /";
            NmlGroup g;
            g.internal_file(var.data(), static_cast<int64_t>(var.size())).name("g");
            g.scalar("x", IO_TYPE_REAL8, &x).scalar("y", IO_TYPE_REAL4, &y);
            KeywordList k;
            if (*round) k.round(round);
            StmtBlock blk;
            ASSERT_EQ(for_read_int_nml(blk, CtlWord(kStd).spec_list(), g.desc(), g.args(), k.desc(), k.args()), 0)
                << t;
            if (*round) {
                // Up: never below the value, and the nearest such.
                const long double v = std::strtold(ref.c_str(), nullptr);
                EXPECT_GE(static_cast<long double>(x), v) << t;
                // The next double down has to lie below the text's value, or x was rounded up too
                // far. Infinity and zero are left out of this second check.
                if (std::isfinite(x) && x != 0) {
                    EXPECT_LT(static_cast<long double>(std::nextafter(x, -HUGE_VAL)), v) << t;
                }
                // The comparisons further down use functions that round to nearest, so they do not
                // apply here. Under UP the REAL(8) item is the one checked.
                continue;
            }
            // Exact equality, with no tolerance: an error in the last bit fails.
            EXPECT_EQ(std::strtod(ref.c_str(), nullptr), x) << t;
            EXPECT_EQ(std::strtof(ref.c_str(), nullptr), y) << t;
        }
    }
}

// Derived types nested three deep with array components:
//   type inner; integer v(2); end type
//   type mid;   real(8) w; type(inner) u(2); end type
//   type outer; type(mid) m; integer k; end type
struct Inner {
    int32_t v[2];
};
struct Mid {
    double w;
    Inner u[2];
};
struct Outer {
    Mid m;
    int32_t k;
};

// Describes O(n) through the addresses of its first element; sizes and extents lead to the others.
// With 8-byte alignment of double, o(2)%m%u(2)%v(2) lies 32 + 8 + 8 + 4 = 52 bytes from the start.
// Each begin_type needs its end_type, or later members would land inside the wrong type.
void outer_group(NmlGroup &g, Outer *o, int n) {
    g.begin_type("o", o, sizeof(Outer), {n});
    g.begin_type("m", &o[0].m, sizeof(Mid)).scalar("w", IO_TYPE_REAL8, &o[0].m.w);
    g.begin_type("u", o[0].m.u, sizeof(Inner), {2}).array("v", IO_TYPE_INT4, o[0].m.u[0].v, {2}).end_type();
    g.end_type().scalar("k", IO_TYPE_INT4, &o[0].k).end_type();
}

TEST(NmlRead, DerivedTypeDesignators) {
    struct Case {
        const char *input;
        // Left null for refused designators, where the status alone is checked.
        std::function<void(const Outer *)> check;
        int rc = 0;
    };
    // Values for a whole element go in component order: w, the two v of u(1), the two v of u(2),
    // then k, six in all, so a seventh gives 18. o%k picks k from both elements. A name the type
    // lacks, a subscript of 3, and a section with another whole array after it give 19. Mixing '%'
    // and '.' in one designator gives 17.
    const Case cases[] = {
        {"&g o(2)%m%u(1)%v = 7, 8 /", [](const Outer *o) { EXPECT_EQ(o[1].m.u[0].v[0], 7); EXPECT_EQ(o[1].m.u[0].v[1], 8); }},
        {"&g O(1).M.W = 2.5 /", [](const Outer *o) { EXPECT_EQ(o[0].m.w, 2.5); }},
        {"&g o(2)%m%u(2)%v(2) = 9 /", [](const Outer *o) { EXPECT_EQ(o[1].m.u[1].v[1], 9); EXPECT_EQ(o[1].m.u[1].v[0], 0); }},
        {"&g o%k = 1, 2 /", [](const Outer *o) { EXPECT_EQ(o[0].k, 1); EXPECT_EQ(o[1].k, 2); }},
        {"&g o(1) = 1.5, 1, 2, 3, 4, 5 /",
         [](const Outer *o) {
             EXPECT_EQ(o[0].m.w, 1.5);
             EXPECT_EQ(o[0].m.u[0].v[0], 1);
             EXPECT_EQ(o[0].m.u[1].v[1], 4);
             EXPECT_EQ(o[0].k, 5);
             EXPECT_EQ(o[1].k, 0);
         }},
        {"&g o(2)%m = 0.5, 6, 6, 6, 6 /", [](const Outer *o) { EXPECT_EQ(o[1].m.w, 0.5); EXPECT_EQ(o[1].m.u[1].v[1], 6); }},
        {"&g o(2)%m = 0.5, 4*6 /", nullptr, 18},   // a repeat count does not run on past an array component
        {"&g o(1)%m%q = 1 /", nullptr, 19},
        {"&g o(3)%k = 1 /", nullptr, 19},
        {"&g o(1)%m.w = 1 /", nullptr, 17},
        {"&g o(1:2)%m%u(1)%v = 1 /", nullptr, 19},
        {"&g o(1)%k = 1, 2 /", nullptr, 18},
        {"&g o(2) = 1.5, 1, 2, 3, 4, 5, 6 /", nullptr, 18},
    };
    for (const Case &c : cases) {
        // Zeroed for each case, so a check can also prove that a neighbour was not written.
        Outer o[2] = {};
        const Result r = read_text(c.input, [&](NmlGroup &g) { outer_group(g, o, 2); });
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        if (c.check) c.check(o);
    }
}

TEST(NmlRead, ScalarDerivedTypeTakesValuesInComponentOrder) {
    struct T {
        int32_t i;
        float r;
        char s[2];
    } t{};
    // t is captured by reference and shared by the reads that follow, so each starts from what the
    // last one left.
    auto build = [&](NmlGroup &g) {
        g.begin_type("t", &t, sizeof t).scalar("i", IO_TYPE_INT4, &t.i).scalar("r", IO_TYPE_REAL4, &t.r);
        g.chars("s", t.s, 2).end_type();
    };
    ASSERT_EQ(read_text("&g t = 1, 2.5, 'x' /", build).rc, 0);
    EXPECT_EQ(t.i, 1);
    EXPECT_EQ(t.r, 2.5f);
    EXPECT_EQ(std::string(t.s, 2), "x ");
    // The count spreads over the components. 0 fits i and r, but the third 0 is a number offered
    // to a character component, which gives 64. The first two have been stored by then.
    EXPECT_EQ(read_text("&g t = 3*0 /", build).rc, 64);
    EXPECT_EQ(t.i, 0);
    EXPECT_EQ(t.r, 0.0f);
    EXPECT_EQ(read_text("&g t = 1, 2.5, 'x', 4 /", build).rc, 18);
    // After a comma the reader has to tell a further value from a new designator; t%s followed by
    // '=' is the latter.
    EXPECT_EQ(read_text("&g t%i = 4, t%s = 'zz' /", build).rc, 0);
    EXPECT_EQ(t.i, 4);
    EXPECT_EQ(std::string(t.s, 2), "zz");
}

// The value after a CHARACTER component goes to the next component as that
// one's type, in a scalar, an array of the type and a nested type.
TEST(NmlRead, ValuesAfterACharacterComponent) {
    struct In {
        int32_t n;
        char d[1];
    };
    struct T {
        char a[2];
        int32_t i;
        char b[2];
        double x;
        In in;
        int32_t k;
    };
    struct Case {
        const char *input;
        int elements;
        std::function<void(const T *)> check;
    };
    // The second input has no comma between 'c' and the number, and the '/' directly after it. The
    // third fills the first element, goes on into the second and stops after its i. In the last,
    // t%in takes two values, and t%k then begins a new item although a character component came
    // just before.
    const Case cases[] = {
        {"&g t = 'ab', 5, 'cd', 1.5, 6, 'e', 7 /", 1,
         [](const T *t) {
             EXPECT_EQ(std::string(t[0].a, 2), "ab");
             EXPECT_EQ(t[0].i, 5);
             EXPECT_EQ(std::string(t[0].b, 2), "cd");
             EXPECT_EQ(t[0].x, 1.5);
             EXPECT_EQ(t[0].in.n, 6);
             EXPECT_EQ(t[0].in.d[0], 'e');
             EXPECT_EQ(t[0].k, 7);
         }},
        {"&g t = 'ab', -5 , 'c' 2.5E1/", 1,
         [](const T *t) {
             EXPECT_EQ(t[0].i, -5);
             EXPECT_EQ(std::string(t[0].b, 2), "c ");
             EXPECT_EQ(t[0].x, 25.0);
         }},
        {"&g t = 'ab', 1, 'cd', 2.5, 3, 'e', 4, 'fg', 8 /", 2,
         [](const T *t) {
             EXPECT_EQ(t[0].k, 4);
             EXPECT_EQ(std::string(t[1].a, 2), "fg");
             EXPECT_EQ(t[1].i, 8);
         }},
        {"&g t%in = 9, 'z', t%k = 3 /", 1,
         [](const T *t) {
             EXPECT_EQ(t[0].in.n, 9);
             EXPECT_EQ(t[0].in.d[0], 'z');
             EXPECT_EQ(t[0].k, 3);
         }},
    };
    for (const Case &c : cases) {
        T t[2];
        std::memset(t, 0, sizeof t);
        const Result r = read_text(c.input, [&](NmlGroup &g) {
            // Without extents t is described as a scalar, so both descriptor forms are run through
            // the same components.
            if (c.elements == 1) g.begin_type("t", t, sizeof(T));
            else g.begin_type("t", t, sizeof(T), {c.elements});
            g.chars("a", t[0].a, 2).scalar("i", IO_TYPE_INT4, &t[0].i).chars("b", t[0].b, 2);
            g.scalar("x", IO_TYPE_REAL8, &t[0].x);
            g.begin_type("in", &t[0].in, sizeof(In)).scalar("n", IO_TYPE_INT4, &t[0].in.n);
            g.chars("d", t[0].in.d, 1).end_type();
            g.scalar("k", IO_TYPE_INT4, &t[0].k).end_type();
        });
        EXPECT_EQ(r.rc, 0) << c.input << " " << r.msg;
        c.check(t);
    }
}

// A refused complex value: the message gives the column where reading
// stopped, and what was stored before stays.
TEST(NmlRead, ComplexRefusalsGiveTheirPosition) {
    struct Case {
        const char *input;
        int rc;
        const char *at;
        float re = 9, im = 9;
    };
    // In (1.5 2.5) the '(' is column 8 and 1.5 fills columns 9 to 11. The blank is column 12, so
    // the 2 found in place of a comma gives position 13. In the last three cases the first
    // constant is complete and stored before the error, so its parts replace the 9s.
    const Case cases[] = {
        {"&g c = (1.5 2.5) /", 17, "position 13"},
        {"&g c = (1.5,,2.5) /", 17, "position 13"},
        {"&g c = (1.5) /", 17, "position 12"},
        {"&g c = (1.5,2.5 /", 17, "position 17"},
        {"&g c = (1*2,3) /", 17, "position 10"},
        {"&g c = (,2) /", 17, "position 9"},
        {"&g c = (  ) /", 17, "position 11"},
        {"&g c = (1.5;2.5) /", 17, "position 12"},
        {"&g c = (1,2)) /", 17, "position 13", 1, 2},
        {"&g c = (1.5, 2.5) (3,4) /", 18, "position 23", 1.5f, 2.5f},
        {"&g c = ( 1 , 2 ) i=(3,4) /", 19, "position 19", 1, 2},
    };
    for (const Case &c : cases) {
        float v[2] = {9, 9};
        const Result r = read_text(c.input, [&](NmlGroup &g) { g.scalar("c", IO_TYPE_COMPLEX8, v); });
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        const std::string at = std::string(", ") + c.at;
        // The message has to end with the position. A plain search for position 1 would also be
        // satisfied by position 13.
        EXPECT_TRUE(r.msg.size() >= at.size() && r.msg.compare(r.msg.size() - at.size(), at.size(), at) == 0)
            << c.input << " " << r.msg;
        EXPECT_EQ(v[0], c.re) << c.input;
        EXPECT_EQ(v[1], c.im) << c.input;
    }
}

// r* and r*c: null values keep their elements, and a message after a
// count gives the column past the character that followed its '*'.
TEST(NmlRead, RepeatCountsAndTheirPositions) {
    struct Case {
        const char *input;
        int rc;
        int v[3];
        const char *at = nullptr;
    };
    // In 1 2 3 2*5 the 5 is column 16 and the message says 17. Null values past the end are
    // refused like real ones. With 2*, 7 the first two keep 9 and the third takes 7. In 0*8 9 the
    // 8 is stored once, the 9 goes to the second element, and the third 9 is the start value.
    const Case cases[] = {
        {"&g v = 1, 2, 3, 2*!c", 18, {1, 2, 3}, "line 1, position 19"},
        {"&g v = 1 2 3 2*5 /", 18, {1, 2, 3}, "line 1, position 17"},
        {"&g v = 1 2 3 2* /", 18, {1, 2, 3}, "line 1, position 16"},
        {"&g v = 1 2 3 2*, /", 18, {1, 2, 3}, "line 1, position 16"},
        {"&g v = 2*=3 /", 17, {9, 9, 9}, "line 1, position 11"},
        {"&g v = 2*, 7 /", 0, {9, 9, 7}},
        {"&g v = 2*!c", 0, {9, 9, 9}},
        {"&g v = 1 2*-4 /", 0, {1, -4, -4}},
        {"&g v = 0*8 9 /", 0, {8, 9, 9}},
    };
    for (const Case &c : cases) {
        std::string text = c.input;
        text.resize(40, ' ');
        // The first record is filled to 40 characters, so this '/' stands in a second one. An
        // input that ends in a '!' comment therefore still has an end to its group.
        text += " /";
        int v[3] = {9, 9, 9};
        const Result r = read_text(text, [&](NmlGroup &g) { g.array("v", IO_TYPE_INT4, v, {3}); }, kStd, 40);
        EXPECT_EQ(r.rc, c.rc) << c.input << " " << r.msg;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], c.v[k]) << c.input << " element " << k;
        if (c.at) {
            const std::string at = std::string(", ") + c.at;
            EXPECT_TRUE(r.msg.size() >= at.size() && r.msg.compare(r.msg.size() - at.size(), at.size(), at) == 0)
                << c.input << " " << r.msg;
        }
    }
}

// A complex value read whole from its record, and the same value spread
// over records or broken by a comment, give the same parts.
TEST(NmlRead, ComplexValueWholeOrSpread) {
    struct Case {
        const char *whole;
        std::initializer_list<const char *> spread;
        double re, im;
    };
    // An exponent may be written without its letter: 1+5 is 1e5. The last case has 30 digits
    // before the separator, more than a double or a 64-bit integer holds.
    const Case cases[] = {
        {"&g z = (1.5, -2.5e1) /", {"&g z = (1.5,", "-2.5e1) /"}, 1.5, -25},
        {"&g z = ( 1 , 2 ) /", {"&g z = (", "1", ",", "2 ) /"}, 1, 2},
        {"&g z = (+1d1,\t.5) /", {"&g z = (+1d1 ! ten", ",.5) /"}, 10, 0.5},
        {"&g z = (1+5,-0) /", {"&g z = (1+5", ", -0)", "/"}, 1e5, -0.0},
        {"&g z = (123456789012345678901234567890,1.) /", {"&g z = (123456789012345678901234567890", ",1.) /"},
         1.2345678901234568e29, 1},
    };
    for (const Case &c : cases) {
        for (const bool spread : {false, true}) {
            double z[2] = {9, 9};
            const Result r = spread ? read_text(deck(c.spread), [&](NmlGroup &g) { g.scalar("z", IO_TYPE_COMPLEX16, z); }, kStd, 80)
                                    : read_text(c.whole, [&](NmlGroup &g) { g.scalar("z", IO_TYPE_COMPLEX16, z); });
            ASSERT_EQ(r.rc, 0) << c.whole << " spread " << spread << " " << r.msg;
            EXPECT_EQ(z[0], c.re) << c.whole << " spread " << spread;
            EXPECT_EQ(z[1], c.im) << c.whole << " spread " << spread;
            // -0.0 compares equal to 0.0, so the sign of a zero part needs a check of its own.
            EXPECT_EQ(std::signbit(z[1]), std::signbit(c.im)) << c.whole << " spread " << spread;
        }
    }
    // Under DECIMAL='COMMA' the comma is the point and ';' separates.
    double z[2] = {9, 9};
    std::string var = "&g z = (1,5 ; -2,25) /";
    NmlGroup g;
    g.internal_file(var.data(), int64_t(var.size())).name("g");
    g.scalar("z", IO_TYPE_COMPLEX16, z);
    KeywordList k;
    k.decimal("COMMA");
    StmtBlock blk;
    ASSERT_EQ(for_read_int_nml(blk, CtlWord(kStd).spec_list(), g.desc(), g.args(), k.desc(), k.args()), 0);
    EXPECT_EQ(z[0], 1.5);
    EXPECT_EQ(z[1], -2.25);
}

// Values a look-ahead has read past, up to and over a record end (an
// undelimited string decides between value and name only further on), are
// read as the same values when they stand in one record.
TEST(NmlRead, ValuesAfterALookAheadOverARecordEnd) {
    // The character component comes first, so an undelimited string is read just before the
    // complex, integer and real values.
    struct T {
        char a[2];
        float c[2];
        int32_t i;
        double r;
    };
    struct Case {
        std::initializer_list<const char *> lines;
        const char *a;
        float re, im;
        int32_t i;
        double r;
    };
    // After ab or x the reader must see whether '=' follows before it knows that the word is a
    // value and not a name. By then it has read into what comes next, in the second and fourth
    // cases over a record end. The last case leaves c and i out, so they keep 9.
    const Case cases[] = {
        {{"&g t = ab (1.5,2)", " 3 /"}, "ab", 1.5f, 2, 3, 0},
        {{"&g t = ab (1.5,", "2) 3 /"}, "ab", 1.5f, 2, 3, 0},
        {{"&g t = ab (1.5,2) 3", " 2.5 /"}, "ab", 1.5f, 2, 3, 2.5},
        {{"&g t = x", " (0, -1) 7 inf /"}, "x ", 0, -1, 7, INFINITY},
        {{"&g t%r = inf", " t%a = cd /"}, "cd", 9, 9, 9, INFINITY},
    };
    for (const Case &c : cases) {
        T t{{'?', '?'}, {9, 9}, 9, 0};
        const Result r = read_text(deck(c.lines), [&](NmlGroup &g) {
            g.begin_type("t", &t, sizeof(T)).chars("a", t.a, 2).scalar("c", IO_TYPE_COMPLEX8, t.c);
            g.scalar("i", IO_TYPE_INT4, &t.i).scalar("r", IO_TYPE_REAL8, &t.r).end_type();
        }, kStd, 80);
        ASSERT_EQ(r.rc, 0) << *c.lines.begin() << " " << r.msg;
        EXPECT_EQ(std::string(t.a, 2), c.a) << *c.lines.begin();
        EXPECT_EQ(t.c[0], c.re) << *c.lines.begin();
        EXPECT_EQ(t.c[1], c.im) << *c.lines.begin();
        EXPECT_EQ(t.i, c.i) << *c.lines.begin();
        EXPECT_EQ(t.r, c.r) << *c.lines.begin();
    }
}

// REAL and COMPLEX items of the VAX kinds: each part read as its value
// rounded once into the VAX form.  D holds 56 bits: 0.1 is rounded from the
// decimal value, not from a double (whose last three bits would be zero).
TEST(NmlRead, VaxKinds) {
    unsigned char f[4] = {}, g[8] = {}, d[8] = {}, cf[8] = {}, cd[16] = {}, cg[16] = {};
    // The parameter is grp because g already names the array for the G value.
    auto build = [&](NmlGroup &grp) {
        grp.scalar("f", IO_TYPE_REAL4_VAXF, f).scalar("g", IO_TYPE_REAL8_VAXG, g).scalar("d", IO_TYPE_REAL8_VAXD, d);
        grp.scalar("cf", IO_TYPE_COMPLEX8_VAXF, cf).scalar("cd", IO_TYPE_COMPLEX16_VAXD, cd);
        grp.scalar("cg", IO_TYPE_COMPLEX16_VAXG, cg);
    };
    const Result r = read_text("&g f = 1.5, g = -2.25, d = 0.1, cf = (0.5, -3), cd = (3, 0.1), cg = 7 /", build);
    ASSERT_EQ(r.rc, 0) << r.msg;
    auto single = [](const unsigned char *v) {
        float x = 0;
        // EXPECT works in a lambda that returns a value, where ASSERT would not compile.
        EXPECT_EQ(cvt_vax_f_to_ieee_single(v, CVT_ROUND_NEAREST, &x), 0);
        return x;
    };
    auto dbl = [](const unsigned char *v) {
        double x = 0;
        EXPECT_EQ(cvt_vax_g_to_ieee_double(v, CVT_ROUND_NEAREST, &x), 0);
        return x;
    };
    EXPECT_EQ(single(f), 1.5f);
    EXPECT_EQ(dbl(g), -2.25);
    // Exact rational rounding of 0.1 and 3 to 56 bits, in VAX word order.
    const unsigned char tenth[8] = {0xcc, 0x3e, 0xcc, 0xcc, 0xcc, 0xcc, 0xcd, 0xcc};
    const unsigned char three[8] = {0x40, 0x41, 0, 0, 0, 0, 0, 0};
    // D is compared byte for byte, because converting it to a double first would lose the low bits
    // this test is about.
    EXPECT_EQ(std::memcmp(d, tenth, 8), 0);
    EXPECT_EQ(single(cf), 0.5f);
    // A complex item is two parts side by side, so the imaginary one starts 4 bytes into an F pair
    // and 8 bytes into a D or G pair.
    EXPECT_EQ(single(cf + 4), -3.0f);
    EXPECT_EQ(std::memcmp(cd, three, 8), 0);
    EXPECT_EQ(std::memcmp(cd + 8, tenth, 8), 0);
    EXPECT_EQ(dbl(cg), 7.0);
    // The input gave the plain number 7, so the imaginary part must be 0.
    EXPECT_EQ(dbl(cg + 8), 0.0);
    // Values VAX forms cannot hold.
    EXPECT_EQ(read_text("&g f = 1e39 /", build).rc, 64);
    // The VAX forms have no code for infinity or NaN, and 1e39 is past the largest F value, about
    // 1.7e38. Such input ends in a conversion error, 64.
    EXPECT_EQ(read_text("&g d = Inf /", build).rc, 64);
    EXPECT_EQ(read_text("&g g = NaN /", build).rc, 64);
}

// A component with a user-defined input procedure and no procedure to run:
// the statement ends with 48, the values before it stored.
TEST(NmlRead, UserDefinedComponentWithoutProcedure) {
    struct T {
        int32_t i;
        int32_t u;
    } t{};
    const Result r = read_text("&g t = 5, 6 /", [&](NmlGroup &g) {
        g.begin_type("t", &t, sizeof t).scalar("i", IO_TYPE_INT4, &t.i);
        g.name("u").raw(IO_TYPE_UDIO, IO_FORM_PROC_DESC, {0, 0}).end_type();
    });
    // As in every statement form: a derived-type item with no procedure.
    EXPECT_EQ(r.rc, 61);
    // i comes before the component that fails and keeps its 5.
    EXPECT_EQ(t.i, 5);
}

TEST(NmlRead, Fortran77Form) {
    int32_t a = 0, b = 0;
    auto build = [&](NmlGroup &g) { g.scalar("a", IO_TYPE_INT4, &a).scalar("b", IO_TYPE_INT4, &b); };
    // The marker must stand in column 2; the end is at the '$' of $END.
    EXPECT_EQ(read_text(deck({"$g a=9 $end", "  $g a=8 $end", " $G A=1,", " B=2 $END"}), build, kF77, 80).rc, 0);
    // Neither 9 nor 8: those groups have their markers in columns 1 and 3 and are passed over. The
    // names match although the deck has capitals.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(read_text(" $g a=3 /", build, kF77).rc, 0);
    EXPECT_EQ(a, 3);
    // The standard rules accept &end as well as '/' for the end of a group.
    EXPECT_EQ(read_text("&g a=4 &end", build).rc, 0);
    EXPECT_EQ(a, 4);
}

TEST(NmlRead, ErrorsSayWhereReadingStopped) {
    int32_t a = 0;
    auto build = [&](NmlGroup &g) { g.scalar("a", IO_TYPE_INT4, &a); };
    // The name bb is judged when its '=' is reached, which is column 5 of the third record, and
    // that is the place the message gives.
    const Result unknown = read_text(deck({"&g", " a = 1,", " bb = 2 /"}), build, kStd, 80);
    EXPECT_EQ(unknown.rc, 19);
    EXPECT_EQ(unknown.msg,
              "invalid reference to variable in NAMELIST input, unit -5, file Internal Formatted NML Read, line 3, "
              "position 5");
    // The assignment in the record before the bad name has taken effect.
    EXPECT_EQ(a, 1);
    // A group that is not found is an end of file, not a syntax error. The search runs to the last
    // of the record's 10 characters, hence position 10.
    const Result missing = read_text("&h a = 1 /", build);
    EXPECT_EQ(missing.rc, -1);
    EXPECT_NE(missing.msg.find("end-of-file during read"), std::string::npos) << missing.msg;
    EXPECT_NE(missing.msg.find(", line 1, position 10"), std::string::npos) << missing.msg;
    const Result wrong = read_text("&g a = 'x' /", build);
    EXPECT_EQ(wrong.rc, 64);
    EXPECT_NE(wrong.msg.find("input conversion error"), std::string::npos) << wrong.msg;
    // The value is complete but the group has no end, so this is an end of file too.
    EXPECT_EQ(read_text("&g a = 1", build).rc, -1);
    EXPECT_EQ(read_text("&g a = 1 2 /", build).rc, 18);
    EXPECT_EQ(read_text("&g a = 'unended", build).rc, -1);
    EXPECT_EQ(read_text("&g a( = 1 /", build).rc, 17);
}

TEST(NmlRead, NamesMatchExactlyWhenSpelled) {
    int32_t a = 0;
    // Without nml_spelled the case of names is ignored. With it a member in the wrong case is an
    // unknown name, 19, while a group in the wrong case is passed over and the read meets the end
    // of the file, -1.
    auto build = [&](NmlGroup &g) { g.scalar("a", IO_TYPE_INT4, &a); };
    EXPECT_EQ(read_text("&G A = 1 /", build).rc, 0);
    EXPECT_EQ(read_text("&g a = 2 /", build, CtlWord(kStd).nml_spelled()).rc, 0);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(read_text("&g A = 3 /", build, CtlWord(kStd).nml_spelled()).rc, 19);
    EXPECT_EQ(read_text("&G a = 3 /", build, CtlWord(kStd).nml_spelled()).rc, -1);
}

TEST(NmlRead, ByteFFIsDataAndLongTextsGrow) {
    char s[3000];
    std::string text = "&g s = '";
    // As a signed char this byte equals -1, the usual value of EOF, so a reader that mixed the two
    // up would stop here.
    text += '\xff';
    text += std::string(2500, 'q');
    text += "' /";
    const Result r = read_text(text, [&](NmlGroup &g) { g.chars("s", s, sizeof s); });
    ASSERT_EQ(r.rc, 0) << r.msg;
    EXPECT_EQ(s[0], '\xff');
    // The 0xff byte and 2500 q's fill s[0] to s[2500]. From s[2501] on the item is padded with
    // blanks.
    EXPECT_EQ(s[2500], 'q');
    EXPECT_EQ(s[2501], ' ');
}

// ---- round trips ----

// Writes the group into an internal file with this library and reads it
// back into fresh variables.
void round_trip(const std::function<void(NmlGroup &, bool)> &build, uint64_t wctl = CtlWord().standard(),
                const char *delim = nullptr) {
    // 200 blank records of 64 characters. A group wider than a record has to be continued in the
    // next, so the reader meets the writer's line breaks too.
    std::string var(64 * 200, ' ');
    {
        NmlGroup g;
        g.internal_file(var.data(), 64, 200).name("g");
        // The flag picks the variables: false describes the source, true the destination. Member
        // names, types and extents must agree in both.
        build(g, false);
        StmtBlock blk;
        int rc;
        if (delim) {
            KeywordList k;
            k.delim(delim);
            rc = for_write_int_nml(blk, CtlWord(wctl).spec_list(), g.desc(), g.args(), k.desc(), k.args());
        } else {
            rc = for_write_int_nml(blk, wctl, g.desc(), g.args());
        }
        // ASSERT leaves round_trip alone, so the caller's own checks still run after a failed
        // write.
        ASSERT_EQ(rc, 0);
    }
    NmlGroup g;
    g.internal_file(var.data(), 64, 200).name("g");
    build(g, true);
    StmtBlock blk;
    // IOSTAT is added for the read, and the written text is shown if the status is not 0.
    ASSERT_EQ(for_read_int_nml(blk, CtlWord(wctl).iostat(), g.desc(), g.args()), 0) << var;
}

TEST(NmlReadRoundTrip, NumbersLogicalsAndSpecialValues) {
    {
        const uint64_t ctl = CtlWord().standard();
        // The smallest integer is written as a difference, since 2147483648 itself does not fit an
        // int.
        int32_t ia[5] = {1, 1, 1, -2147483647 - 1, 7}, ib[5] = {};
        int64_t k8 = -9000000000LL, k8b = 0;
        // The destination starts at 5, so the two false values must really be stored as 0.
        uint32_t la[3] = {1, 0, 0}, lb[3] = {5, 5, 5};
        double d[6] = {0.1, -1e300, 5e-324, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        double db[6] = {};
        float f = 1.0f / 3, fb = 0;
        double z[2] = {-0.5, 1e-5}, zb[2] = {};
        round_trip(
            [&](NmlGroup &g, bool in) {
                g.array("ia", IO_TYPE_INT4, in ? ib : ia, {5}).scalar("k8", IO_TYPE_INT8, in ? &k8b : &k8);
                g.array("la", IO_TYPE_LOGICAL4, in ? lb : la, {3}).array("d", IO_TYPE_REAL8, in ? db : d, {6});
                g.scalar("f", IO_TYPE_REAL4, in ? &fb : &f).scalar("z", IO_TYPE_COMPLEX16, in ? zb : z);
            },
            ctl);
        EXPECT_EQ(std::vector<int32_t>(ib, ib + 5), std::vector<int32_t>(ia, ia + 5));
        EXPECT_EQ(k8b, k8);
        EXPECT_NE(lb[0], 0u);
        EXPECT_EQ(lb[1], 0u);
        EXPECT_EQ(lb[2], 0u);
        EXPECT_EQ(db[0], 0.1);
        EXPECT_EQ(db[1], -1e300);
        EXPECT_EQ(db[2], 5e-324);
        // NaN is unequal even to itself, so it needs isnan; the infinities can be compared
        // directly.
        EXPECT_TRUE(std::isnan(db[3]));
        EXPECT_EQ(db[4], d[4]);
        EXPECT_EQ(db[5], d[5]);
        // 1.0f / 3 is near 0.33333334. The seven digits in the text read back as a neighbouring
        // float, so fb is compared with the text and not with f.
        EXPECT_EQ(fb, 0.3333333f);   // the digits written
        EXPECT_EQ(zb[0], z[0]);
        EXPECT_EQ(zb[1], z[1]);
    }
}

TEST(NmlReadRoundTrip, CharacterUnderEveryDelim) {
    // Under each delimiter some value holds the delimiter itself, which must be doubled on output
    // and halved on input. The last value holds both kinds of quote.
    const char *values[] = {"it's", "say \"x\"", "a  b", "'", "\"'\""};
    for (const char *delim : {"APOSTROPHE", "QUOTE"}) {
        for (const char *v : values) {
            char s[10], t[10];
            std::memset(s, ' ', 10);
            std::memcpy(s, v, std::strlen(v));
            std::memset(t, '#', 10);
            round_trip([&](NmlGroup &g, bool in) { g.chars("s", in ? t : s, 10); }, CtlWord().standard(), delim);
            EXPECT_EQ(std::string(t, 10), std::string(s, 10)) << delim << " " << v;
        }
    }
    // Without delimiters a value reads back when it has no blank, separator
    // or slash inside and does not begin with a quote.
    char s[2][6] = {{'i', 't', '\'', 's', ' ', ' '}, {'c', '"', 'd', ' ', ' ', ' '}}, t[2][6];
    // Filled with '#', so the trailing blanks must come from the reader's padding.
    std::memset(t, '#', sizeof t);
    round_trip([&](NmlGroup &g, bool in) { g.array("sa", IO_TYPE_CHARACTER, in ? t : s, {2}, 6); },
               CtlWord().standard(), "NONE");
    EXPECT_EQ(std::string(&t[0][0], 12), std::string(&s[0][0], 12));
}

TEST(NmlReadRoundTrip, NestedDerivedTypes) {
    Outer o[2] = {}, p[2] = {};
    for (int i = 0; i < 2; ++i) {
        o[i].m.w = i - 0.5;
        o[i].k = 99 + i;
        for (int j = 0; j < 2; ++j) o[i].m.u[j].v[0] = 1000 * i + 10 * j + 1, o[i].m.u[j].v[1] = -3;
    }
    round_trip([&](NmlGroup &g, bool in) { outer_group(g, in ? p : o, 2); });
    // Whole objects are compared, the padding after k included, so a store that ran past a
    // component would show.
    EXPECT_EQ(std::memcmp(o, p, sizeof o), 0);
}

// ---- external units ----

struct External {
    int rc = -1;
    std::string out;
    // a(1), a(2), a(3) and b, in that order.
    std::vector<int32_t> values;
};

// Reads group G (members a(3) and b) from a file connected by FORT10, in a
// child whose standard output is collected.
External read_file(const std::string &text, int statements = 1, uint64_t ctl = kStd) {
    kst::test::TempDir dir;
    dir.write("in.txt", text);
    kst::test::ChildOptions opts;
    opts.env["FORT10"] = dir.file("in.txt");
    auto r = kst::test::run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            int32_t a[3] = {0, 0, 0}, b = 0;
            NmlGroup g("g");
            g.array("a", IO_TYPE_INT4, a, {3}).scalar("b", IO_TYPE_INT4, &b);
            int rc = 0;
            // Stops at the first status other than 0, so rc belongs to the last statement
            // executed. a and b are not reset between statements.
            for (int i = 0; i < statements && rc == 0; ++i) {
                StmtBlock blk;
                rc = for_read_seq_nml(blk, 10, ctl, g.desc(), g.args());
            }
            std::fflush(stdout);
            for_rtl_finish_();
            // Status and values go to stderr because stdout carries the answers to '?' and '=?',
            // which the tests look at on their own.
            std::fprintf(stderr, "%d %d %d %d %d", rc, a[0], a[1], a[2], b);
        },
        opts);
    External e;
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    e.out = r.out;
    int v[5] = {};
    std::sscanf(r.err.c_str(), "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]);
    e.rc = v[0];
    e.values.assign(v + 1, v + 5);
    return e;
}

TEST(NmlReadExternal, GroupsOneAfterAnother) {
    // The second group sets b and overwrites a(2); the 1 and 3 come from the first.
    const External e = read_file("&g a = 1, 2, 3 /\n&g b = 4 a(2) = 5 /\n", 2);
    EXPECT_EQ(e.rc, 0);
    EXPECT_EQ(e.values, (std::vector<int32_t>{1, 5, 3, 4}));
    EXPECT_EQ(read_file("&g a = 1,\n", 1).rc, -1);
}

TEST(NmlReadExternal, QueriesAnswerOnTheTerminal) {
    const External names = read_file("&g ?\n b = 2 /\n");
    EXPECT_EQ(names.rc, 0);
    EXPECT_EQ(names.values[3], 2);
    EXPECT_NE(names.out.find("&G"), std::string::npos) << names.out;
    EXPECT_NE(names.out.find(" A"), std::string::npos) << names.out;
    // A '?' answers with names and no values, so the text "0," of a zero array must be absent.
    EXPECT_EQ(names.out.find("0,"), std::string::npos) << names.out;
    // '=?' answers with the values, and the 7 read just before it is among them. The read then
    // goes on to the '/'.
    const External values = read_file("&g a = 7 =?\n /\n");
    EXPECT_EQ(values.rc, 0);
    EXPECT_NE(values.out.find("7"), std::string::npos) << values.out;
    // A query is answered while the group is still being looked for, too.
    const External before = read_file("?\n&g b = 1 /\n");
    EXPECT_EQ(before.rc, 0);
    EXPECT_NE(before.out.find("&G"), std::string::npos) << before.out;
}

// A group written to a file under either rule set reads back from it.
TEST(NmlReadExternal, WrittenGroupsReadBack) {
    for (uint64_t ctl : {CtlWord().value(), CtlWord().standard().value()}) {
        kst::test::TempDir dir;
        kst::test::ChildOptions opts;
        opts.env["FORT10"] = dir.file("rt.txt");
        auto r = kst::test::run_in_child(
            [&] {
                int argc = 0;
                for_rtl_init_(&argc, nullptr);
                int32_t a[3] = {4, 4, -7};
                double x = 0.1;
                char s[6] = {'a', '\'', 'b', ' ', ' ', ' '};
                Outer o[2] = {}, want[2] = {};
                for (int i = 0; i < 2; ++i) {
                    want[i].m.w = i - 0.5;
                    want[i].k = -1 - i;
                    for (int j = 0; j < 2; ++j) want[i].m.u[j].v[0] = 10 * i + j, want[i].m.u[j].v[1] = -3;
                }
                std::memcpy(o, want, sizeof o);
                // Used for the write and for the read, with the same variables, which is why they
                // are cleared in between.
                auto group = [&](NmlGroup &g) {
                    g.array("a", IO_TYPE_INT4, a, {3}).scalar("x", IO_TYPE_REAL8, &x).chars("s", s, 6);
                    outer_group(g, o, 2);
                };
                NmlGroup w("g");
                group(w);
                StmtBlock blk;
                // Exit status 2 means the write failed, 3 that the read gave an error, 4 that a
                // value came back different.
                if (for_write_seq_nml(blk, 10, ctl, w.desc(), w.args()) != 0) std::_Exit(2);
                // After the write the unit stands behind the group, so a read without the rewind
                // would find the end of the file.
                for_rewind(blk, 10, 0);
                std::memset(a, 0, sizeof a);
                std::memset(s, '#', sizeof s);
                std::memset(o, 0, sizeof o);
                x = 0;
                NmlGroup g("g");
                group(g);
                const int rc = for_read_seq_nml(blk, 10, ctl | CtlWord().iostat(), g.desc(), g.args());
                // Shuts the runtime down before _Exit, which runs no exit handlers and need not
                // flush open files. The parent may print the file.
                for_rtl_finish_();
                const bool same = a[0] == 4 && a[1] == 4 && a[2] == -7 && x == 0.1 && std::memcmp(s, "a'b   ", 6) == 0 &&
                                  std::memcmp(o, want, sizeof o) == 0;
                if (rc != 0) std::fprintf(stderr, "status %d\n", rc);
                std::_Exit(rc != 0 ? 3 : same ? 0 : 4);
            },
            opts);
        EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err << dir.read("rt.txt");
    }
}

// POS= on a stream unit: the group is read from the position asked for.
// The unit was opened by OPEN, which does not take the standard rules from
// a statement: the markers stand in column 2.
TEST(NmlReadExternal, StreamPositionGivenByPos) {
    kst::test::TempDir dir;
    const std::string path = dir.file("s.txt");
    dir.write("s.txt", " &g a = 1 /\n &g a = 2 /\n");
    auto r = kst::test::run_in_child([&] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        lub *b = nullptr;
        io_stmt_block hold{};
        // The unit is acquired for the OPEN and released after it, before the READ statement asks
        // for unit 12 itself. The exit statuses 2 to 5 tell which step failed.
        if (for__acquire_lun(12, &b, &hold, FOR_STMT_OPEN) != 0) std::_Exit(2);
        kst::test::OpenArgs a;
        a.file(path).set(&open_arg_block::access, FOR_ACCESS_STREAM).set(&open_arg_block::form, FOR_FORM_FORMATTED)
            .set(&open_arg_block::status, FOR_STATUS_OLD);
        if (for__open_proc(a.get(), b) != 0) std::_Exit(3);
        for__release_lun(12);
        int32_t v = 0;
        NmlGroup g("g");
        g.scalar("a", IO_TYPE_INT4, &v);
        KeywordList k;
        // Positions count from 1. The first line has 11 characters and a newline, so the second
        // group's record starts at 13 and v must become 2.
        k.pos(13);
        StmtBlock blk;
        const int rc = for_read_seq_nml(blk, 12, CtlWord(kF77).spec_list(), g.desc(), g.args(), k.desc(), k.args());
        for_rtl_finish_();
        std::_Exit(rc != 0 ? 4 : v == 2 ? 0 : 5);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
}

TEST(NmlReadExternal, Fortran77RulesLoseColumnOne) {
    // Records after the first lose column 1; the marker stands in column 2.
    const External e = read_file(" $g a = 1,\nX2, 3\nXb=4 $end\n", 1, CtlWord().iostat());
    EXPECT_EQ(e.rc, 0);
    // The X in front of the later records is dropped, leaving 2, 3 and b=4 $end to continue the
    // list begun in the first.
    EXPECT_EQ(e.values, (std::vector<int32_t>{1, 2, 3, 4}));
}

}  // namespace
