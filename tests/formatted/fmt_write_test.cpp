// Formatted WRITE through the exported entries, as compiled code calls them:
// editing of every descriptor, format control, records, internal files and
// ENCODE, non-advancing output and the statement's errors.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "kestrin.h"
#include "lub.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"

using kst::test::ChildResult;
using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::run_in_child;
using kst::test::StmtBlock;
using kst::test::ChildOptions;
using kst::test::TempDir;

namespace {

using kst::test::Fmt;

// The items after the internal file, added by the caller.
struct Internal {
    // The statement writes into these bytes through the address that the first item of s carries,
    // so the vector must keep its size once the constructor has run. The '?' fill shows up in
    // text() wherever a statement left a byte alone instead of blanking it.
    std::vector<char> buf;
    ItemStream s;
    // One scalar variable, hence one record of len characters; a format that moves on to a second
    // record gets status 27.
    explicit Internal(int64_t len) : buf(static_cast<size_t>(len), '?') { s.chars(buf.data(), len); }
    // An array variable, where an element is a record. The item takes the total byte count and the
    // element length separately: (3, 2) gives 6 bytes in two records, so two I3 values read back
    // as "  1  2".
    Internal(int64_t elem, int64_t count) : buf(static_cast<size_t>(elem * count), '?') {
        s.contig_elem(IO_TYPE_CHARACTER, elem * count, buf.data(), elem);
    }
    std::string text() const { return std::string(buf.begin(), buf.end()); }
};

// Ends the item list itself, so callers add their values first and call it once per Internal. The
// ERR= bit is set here, which makes an error come back as the return value instead of ending the
// test program.
int run_internal(Internal &in, const char *format, uint64_t ctl = 0) {
    in.s.end();
    StmtBlock blk;
    Fmt f(format);
    return for_write_int_fmt(blk, CtlWord(ctl).fmt_text().err(), in.s.desc(), in.s.args(), &f);
}

// Writes one value into a fresh variable and returns the text without its trailing blanks. Leading
// blanks stay, so expected strings show the field's left padding but can't show blanks after it; a
// field that is blank throughout, such as (I5.0) of 0, comes back as "". T has to have the size
// that type names, as in int32_t for IO_TYPE_INT4.
template <class T>
std::string edit(const char *format, uint8_t type, T value, int64_t width = 40, int *status = nullptr) {
    Internal in(width);
    in.s.value(type, value);
    const int rc = run_internal(in, format);
    if (status) *status = rc;
    std::string t = in.text();
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// Sets up the run-time library inside a child process. The tests that use units do this first in
// the child, so connections and settings of one test don't reach the next.
void start() {
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
}

// Runs body in a child whose unit 6 is standard output; returns the output.
std::string stdout_of(const std::function<void()> &body) {
    ChildResult r = run_in_child([&] {
        start();
        body();
        // _exit flushes no C stream, so anything still held in one has to go out here or it would
        // be missing from r.out.
        fflush(nullptr);
        _exit(0);
    });
    // Bodies signal a failed statement with _exit and a small number of their own, which ends the
    // child before the _exit(0) above and makes this check fail with that number.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
}

// Unlike run_internal, this expects the caller to have ended s, and it adds no ERR= bit: unless
// ctl brings ERR= or IOSTAT=, a failing statement ends the child with the error number as its exit
// status.
int write6(const char *format, ItemStream &s, uint64_t ctl = 0) {
    StmtBlock blk;
    Fmt f(format);
    return for_write_seq_fmt(blk, 6, CtlWord(ctl).fmt_text(), s.desc(), s.args(), &f);
}

TEST(FormattedEdit, IntegersAndBitPatterns) {
    // A digit minimum above the width is treated differently by Z and I: (Z2.4) of 10 gives the
    // four digits 000A, while (I2.4) of 7 fills its two columns with stars. A zero minimum makes 0
    // a blank field, which edit() trims to "". (I) without a width takes 12 columns for this type,
    // and G with an integer ignores the digits after the point.
    struct Case {
        const char *fmt;
        int32_t v;
        const char *want;
    } cases[] = {
        {"(I5)", -12, "  -12"}, {"(SP,I5)", 42, "  +42"}, {"(I5.3)", 7, "  007"},
        {"(Z4.2)", 255, "  FF"}, {"(B0)", 5, "101"},      {"(I0)", 42, "42"},
        {"(I0)", -7, "-7"},      {"(O6)", 8, "    10"},   {"(Z2.4)", 10, "000A"},
        {"(I2.4)", 7, "**"},     {"(I5.0)", 0, ""},       {"(I)", 5, "           5"},
        {"(G0)", 17, "17"},      {"(SP,G10.3)", 3, "        +3"},
    };
    for (const Case &c : cases) EXPECT_EQ(edit(c.fmt, IO_TYPE_INT4, c.v), c.want) << c.fmt;
}

TEST(FormattedEdit, OverflowFillsStarsAndIsReportedAtTheEnd) {
    // The variable is as long as the field, so the three stars are its whole content. Status 63
    // comes with the record already written, not in place of it.
    int rc = 0;
    EXPECT_EQ(edit("(I3)", IO_TYPE_INT4, int32_t{12345}, 3, &rc), "***");
    EXPECT_EQ(rc, 63);
}

TEST(FormattedEdit, Reals) {
    // The scale factor in (-2PF10.3) multiplies by 10**-2, so 1.5 prints as 0.015; with 1P an E
    // field gets one digit before the point. -0.125 is an exact tie at two places and goes to the
    // even digit, -0.12. RU and RD override nearest rounding: 1.01 becomes 1.1 and 1.09 becomes
    // 1.0.
    struct Case {
        const char *fmt;
        double v;
        const char *want;
    } cases[] = {
        {"(ES12.5)", 1.5, " 1.50000E+00"}, {"(EN12.3)", 12345.678, "  12.346E+03"},
        {"(-2PF10.3)", 1.5, "     0.015"},  {"(F0.3)", 1.5, "1.500"},
        {"(F8.2)", -0.125, "   -0.12"},     {"(E12.4)", 1.0e10, "  0.1000E+11"},
        {"(D12.4)", 1.0e10, "  0.1000D+11"}, {"(1PE12.4E3)", 123.0, " 1.2300E+002"},
        {"(ES24.16)", 1.0 / 3.0, "  3.3333333333333331E-01"},
        {"(DC,F6.2)", 2.5, "  2,50"},       {"(RU,F5.1)", 1.01, "  1.1"},
        {"(RD,F5.1)", 1.09, "  1.0"},
    };
    for (const Case &c : cases) EXPECT_EQ(edit(c.fmt, IO_TYPE_REAL8, c.v), c.want) << c.fmt;
    // Width 0 asks for the smallest field, so infinities have no padding, and only the negative
    // one has a sign.
    EXPECT_EQ(edit("(F0.2)", IO_TYPE_REAL8, double{INFINITY}), "Inf");
    EXPECT_EQ(edit("(F0.2)", IO_TYPE_REAL8, -double{INFINITY}), "-Inf");
    EXPECT_EQ(edit("(F6.2)", IO_TYPE_REAL4, 2.5f), "  2.50");
}

TEST(FormattedEdit, MinimalWidthAndGFieldsOfSingleValues) {
    // E0 and D0 drop the optional zero before the point. The digits of .3139999928 are those of
    // the float nearest to 0.00314. (G13.5E5) still overflows for -10000: the G form keeps 5 + 2
    // columns free for the exponent, and the 6 left can't hold the 7 characters of "-10000.".
    struct Case {
        const char *fmt;
        float v;
        const char *want;
    } cases[] = {
        {"(E0.10)", 0.00314f, ".3139999928E-02"}, {"(D0.3)", 0.00314f, ".314D-02"},
        {"(ES0.2)", 3.0f, "3.00E+00"},            {"(EN0.2)", 3.0f, "3.00E+00"},
        {"(E0.10E3)", 0.00314f, ".3139999928E-002"},
        {"(G8.5E5)", -10000.0f, "********"},      {"(G13.5E5)", -10000.0f, "*************"},
        {"(1PG9.0E2)", 0.0f, "   0.E+00"},
    };
    for (const Case &c : cases) EXPECT_EQ(edit(c.fmt, IO_TYPE_REAL4, c.v), c.want) << c.fmt;
}

TEST(FormattedEdit, LogicalsAndCharacters) {
    EXPECT_EQ(edit("(L4)", IO_TYPE_LOGICAL4, int32_t{1}), "   T");
    // The low bit decides, not whether the value is nonzero: 1 prints T and 2 prints F.
    EXPECT_EQ(edit("(L4)", IO_TYPE_LOGICAL4, int32_t{2}), "   F");
    EXPECT_EQ(edit("(L)", IO_TYPE_LOGICAL4, int32_t{0}), " F");
    // A field wider than the text pads on the left, and a narrower one keeps the leftmost
    // characters: "ABC" under A5 is "  ABC" and under A2 is "AB". The eighth column is the blank
    // fill of the record.
    Internal in(8);
    in.s.chars("ABC", 3).chars("ABC", 3);
    EXPECT_EQ(run_internal(in, "(A5,A2)"), 0);
    EXPECT_EQ(in.text(), "  ABCAB ");
}

TEST(FormattedEdit, TypeMismatchIs61) {
    int rc = 0;
    // Without the coercion bit, an integer descriptor refuses a real item and a real descriptor
    // refuses an integer one. Only the status matters here, so the returned text is dropped.
    edit("(I)", IO_TYPE_REAL8, 1.0, 10, &rc);
    EXPECT_EQ(rc, 61);
    edit("(F)", IO_TYPE_INT4, int32_t{1}, 10, &rc);
    EXPECT_EQ(rc, 61);
}

TEST(FormatControl, TabsSkipsAndGroups) {
    {
        // T10 puts x in column 10, then T1 goes back for y in column 1. The columns jumped over
        // come out as blanks, not as the '?' the variable held.
        Internal in(12);
        in.s.chars("x", 1).chars("y", 1);
        EXPECT_EQ(run_internal(in, "(T10,A,T1,A)"), 0);
        EXPECT_EQ(in.text(), "y        x  ");
    }
    {
        // After " 1", two blanks and "<ab>" the position is column 9. TL3 moves it back to column
        // 6, and the five columns of F5.1 then overwrite "ab>" with "  2.5".
        Internal in(20);
        in.s.value(IO_TYPE_INT4, int32_t{1}).chars("ab", 2).value(IO_TYPE_REAL8, 2.5);
        EXPECT_EQ(run_internal(in, "(I2,2X,'<',A,'>',TL3,F5.1)"), 0);
        EXPECT_EQ(in.text(), " 1  <  2.5          ");
    }
    {
        // The first record takes 1 and 2. The list still has items when the format ends, so
        // control goes back to the inner group, which has a single I3: 3 and 4 therefore get a
        // record each, padded to 6.
        Internal in(6, 3);
        for (int i = 1; i <= 4; ++i) in.s.value(IO_TYPE_INT4, int32_t{i});
        EXPECT_EQ(run_internal(in, "(I3,(I3))"), 0);   // reversion to the group
        EXPECT_EQ(in.text(), "  1  2  3     4   ");
    }
    {
        // The first colon has an item after it, so ' and ' is written. At the second one the list
        // is exhausted and the format stops, which keeps ' more' out of the record.
        Internal in(20);
        in.s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2});
        EXPECT_EQ(run_internal(in, "(I2,:,' and ',I2,:,' more')"), 0);
        EXPECT_EQ(in.text(), " 1 and  2           ");
    }
}

TEST(InternalWrite, RecordPerElementAndErrors) {
    {
        Internal in(3, 2);
        in.s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2});
        EXPECT_EQ(run_internal(in, "(I3)"), 0);
        EXPECT_EQ(in.text(), "  1  2");
    }
    {
        // Two elements are two records. The third value would need a third, which is status 27 and
        // not a write past the variable.
        Internal in(3, 2);
        for (int i = 1; i <= 3; ++i) in.s.value(IO_TYPE_INT4, int32_t{i});
        EXPECT_EQ(run_internal(in, "(I3)"), 27);
    }
    {
        // A slash moves to the next record, and a scalar variable has only one, so this fails
        // although both values would fit in its 10 characters.
        Internal in(10);
        in.s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2});
        EXPECT_EQ(run_internal(in, "(I2,/,I2)"), 27);
    }
    {
        Internal in(5);
        in.s.value(IO_TYPE_INT4, int32_t{7});
        EXPECT_EQ(run_internal(in, "(I3)"), 0);
        EXPECT_EQ(in.text(), "  7  ");
    }
    {
        // A takes its width from the item, 6 here, which is more than the 4 columns of the record:
        // status 66. The text isn't cut to fit.
        Internal in(4);
        in.s.chars("abcdef", 6);
        EXPECT_EQ(run_internal(in, "(A)"), 66);
    }
    {
        // The item lies inside the variable being written, so output would change its own input;
        // the statement reports 768.
        Internal in(6);
        in.s.chars(in.buf.data() + 2, 2);
        EXPECT_EQ(run_internal(in, "(A)"), 768);
    }
    {
        // '$' has nothing to hold open in an internal file: the statement succeeds and the record
        // is still filled with blanks.
        Internal in(4);
        in.s.value(IO_TYPE_INT4, int32_t{7});
        EXPECT_EQ(run_internal(in, "(I2,$)"), 0);
        EXPECT_EQ(in.text(), " 7  ");
    }
    {
        // An array of no elements has no records, and the value is dropped with status 0. A scalar
        // of length 0 is a different case: it has one empty record, and (I3) gives 66 there, as
        // the cached-format table below expects.
        Internal in(0, 0);
        in.s.value(IO_TYPE_INT4, int32_t{7});
        EXPECT_EQ(run_internal(in, "(I2)"), 0);
    }
}

// The second statement of a format text finds it compiled and may take the
// short way for one value into one variable; both statements must agree on
// every text and status, also where the short way has to give up.
TEST(InternalWrite, CachedFormatGivesTheSameResults) {
    // Items given with addr() are read through their address when the statement runs, so these
    // variables have to outlive the loop over the cases.
    const int32_t big = 123456, small = 7, answer = 42;
    const int32_t yes = 1;
    const double x = 1.5;
    const double z[2] = {1.5, -2.0};
    // A null want means that only the status is compared. Overflow of a field and overflow of the
    // record are kept apart: 123456 under (I3) in 3 characters gives stars and 63, but (I0) needs
    // 6 columns and gives 66. The complex item counts as two reals, so (F6.1) needs a second
    // record: 27.
    struct Case {
        const char *fmt;
        int64_t target;
        // Receives the target's address as well, because the overlap case has to point its item
        // into the variable itself.
        std::function<void(ItemStream &, char *)> item;
        const char *want;
        int rc;
    } cases[] = {
        {"(I3)", 3, [&](ItemStream &s, char *) { s.addr(IO_TYPE_INT4, &big); }, "***", 63},
        {"(I5)", 3, [&](ItemStream &s, char *) { s.addr(IO_TYPE_INT4, &small); }, nullptr, 66},
        {"(I0)", 3, [&](ItemStream &s, char *) { s.addr(IO_TYPE_INT4, &big); }, nullptr, 66},
        {"(I0)", 6, [&](ItemStream &s, char *) { s.value(IO_TYPE_INT4, answer); }, "42    ", 0},
        {"(3I4)", 12, [&](ItemStream &s, char *) { s.addr(IO_TYPE_INT4, &small); }, "   7        ", 0},
        {"(A5)", 8, [&](ItemStream &s, char *) { s.chars("ab", 2); }, "   ab   ", 0},
        {"(A)", 6, [&](ItemStream &s, char *buf) { s.chars(buf + 2, 2); }, nullptr, 768},
        {"(L3)", 4, [&](ItemStream &s, char *) { s.addr(IO_TYPE_LOGICAL4, &yes); }, "  T ", 0},
        {"(ES12.5)", 12, [&](ItemStream &s, char *) { s.addr(IO_TYPE_REAL8, &x); }, " 1.50000E+00", 0},
        {"(F6.1)", 6, [&](ItemStream &s, char *) { s.addr(IO_TYPE_COMPLEX16, z); }, nullptr, 27},
        {"(I3)", 0, [&](ItemStream &s, char *) { s.addr(IO_TYPE_INT4, &small); }, nullptr, 66},
    };
    for (const Case &c : cases) {
        // Made outside the pass loop so that both passes hand over the same format text.
        const Fmt f(c.fmt);
        for (int pass = 0; pass < 2; ++pass) {
            // One byte more than the statement is told about. It has to be '?' still afterwards,
            // which shows that neither way writes past the variable.
            std::vector<char> buf(static_cast<size_t>(c.target) + 1, '?');
            ItemStream s;
            s.chars(buf.data(), c.target);
            c.item(s, buf.data());
            s.end();
            StmtBlock blk;
            EXPECT_EQ(for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(), s.args(), &f), c.rc)
                << c.fmt << " pass " << pass;
            if (c.want) {
                EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(c.target)), c.want) << c.fmt;
            }
            EXPECT_EQ(buf.back(), '?') << c.fmt;
            // A finished statement leaves no unit in its block, after an error as well as after
            // success.
            EXPECT_EQ(blk.unit(), nullptr) << c.fmt;
        }
    }
}

// I fields of every kind, the short way (the format found compiled) and
// the item loop (the statement given an empty specifier list): bytes and
// status agree, with the variable as long as the field and longer, and
// under type coercion.
TEST(InternalWrite, IntegerFieldsAgreeWithTheItemLoop) {
    // The widths cover fields narrower than, equal to and wider than the longest value,
    // "-2147483648" with its 11 characters, together with digit minimums of zero, below the width
    // and equal to it.
    const char *formats[] = {"(I12)", "(I1)", "(I2)", "(I3)", "(I4.0)", "(I6.4)", "(I6.6)", "(I10)", "(I11)",
                             "(I12.10)", "(I16)", "(I17)", "(I20)", "(I0)", "(I)"};
    // The smallest value is written as a subtraction because 2147483648 doesn't fit an int, so its
    // negation would not be an int constant either.
    const int32_t values[] = {0, 5, -5, 42, -99, 100, 99999999, 1000000000, -1000000000, 2147483647, -2147483647 - 1};
    for (const char *format : formats) {
        const Fmt f(format);
        for (int32_t v : values) {
            for (int64_t extra : {0, 3}) {
                for (uint64_t ctl : {uint64_t{0}, uint64_t{IO_CTL_COERCE_TYPES}}) {
                    // format + 2 skips "(I", so atoi reads the width: 6 from "(I6.4)". "(I0)" and
                    // "(I)" yield 0, which is raised to 1; their variables of 1 or 4 characters
                    // are often too short, so the two ways are also compared on failing
                    // statements.
                    const int64_t len = std::max<int64_t>(std::atoi(format + 2), 1) + extra;
                    auto run = [&](bool general, int *rc) {
                        std::vector<char> buf(static_cast<size_t>(len) + 1, '?');
                        ItemStream s;
                        s.chars(buf.data(), len);
                        s.addr(IO_TYPE_INT4, &v);
                        s.end();
                        StmtBlock blk;
                        KeywordList none;
                        *rc = general ? for_write_int_fmt(blk, CtlWord(ctl).fmt_text().err().spec_list(), s.desc(),
                                                          s.args(), &f, none.desc(), none.args())
                                      : for_write_int_fmt(blk, CtlWord(ctl).fmt_text().err(), s.desc(), s.args(), &f);
                        // The extra byte is part of the returned string, so comparing the two
                        // results compares that byte too.
                        return std::string(buf.data(), buf.size());
                    };
                    int rc_short = 0, rc_loop = 0;
                    run(false, &rc_short);   // the format compiled, whichever way this one went
                    const std::string quick = run(false, &rc_short), loop = run(true, &rc_loop);
                    EXPECT_EQ(rc_short, rc_loop) << format << " " << v << " " << len;
                    EXPECT_EQ(quick, loop) << format << " " << v << " " << len;
                    // Checking one result is enough, because the comparison above has already tied
                    // the other to it.
                    EXPECT_EQ(quick.back(), '?') << format;
                }
            }
        }
    }
}

// One descriptor over a whole array goes one value per record; the same
// format with a trailing colon is interpreted item by item and must agree.
TEST(InternalWrite, OneDescriptorOverAnArrayAgreesWithTheItemLoop) {
    const int32_t a[4] = {1, -22, 333, 4444};
    // Errors stop the two forms at the same place: four values into three records give 27, and a
    // field of 6 in records of 5 gives 66. A value too wide for its field doesn't stop the
    // statement: 4444 under (I3) leaves "***" in the last record and 63 at the end.
    struct Case {
        const char *fmt, *colon;
        int64_t elem, records;
        const char *want;
        int rc;
    } cases[] = {
        {"(I5)", "(I5,:)", 5, 4, "    1  -22  333 4444", 0},
        {"(I5)", "(I5,:)", 5, 3, nullptr, 27},
        {"(I3)", "(I3,:)", 3, 4, "  1-22333***", 63},
        {"(I6)", "(I6,:)", 5, 4, nullptr, 66},
    };
    for (const Case &c : cases) {
        std::string got[2];
        int rc[2];
        for (int k = 0; k < 2; ++k) {
            Internal in(c.elem, c.records);
            in.s.contig(IO_TYPE_INT4, sizeof a, a);
            rc[k] = run_internal(in, k ? c.colon : c.fmt);
            got[k] = in.text();
        }
        EXPECT_EQ(rc[0], c.rc) << c.fmt;
        EXPECT_EQ(rc[1], c.rc) << c.colon;
        // Compared for the failing cases too, so both ways must leave the same bytes behind when a
        // statement gives up halfway.
        EXPECT_EQ(got[0], got[1]) << c.fmt;
        if (c.want) {
            EXPECT_EQ(got[0], c.want) << c.fmt;
        }
    }
}

TEST(SequentialWrite, OneDescriptorOverAnArrayAgreesWithTheItemLoop) {
    TempDir dir;
    ChildOptions opts;
    // FORTn names the file that unit n gets when a statement connects it without an OPEN.
    opts.env["FORT10"] = dir.file("a.txt");
    opts.env["FORT11"] = dir.file("b.txt");
    ChildResult r = run_in_child([] {
        start();
        const double x[3] = {1.5, -0.25, 1e10};
        const int32_t one = 7;
        for (int unit : {10, 11}) {
            const Fmt f(unit == 10 ? "(ES12.4)" : "(ES12.4,:)");
            ItemStream s;
            s.contig(IO_TYPE_REAL8, sizeof x, x).end();
            StmtBlock blk;
            if (for_write_seq_fmt(blk, unit, CtlWord().fmt_text(), s.desc(), s.args(), &f) != 0) _exit(1);
            // Two fields but one value: the list ends after "   7", and the record ends there with
            // no blanks for the unused I4.
            const Fmt g(unit == 10 ? "(2I4)" : "(2I4,:)");
            ItemStream t;
            t.addr(IO_TYPE_INT4, &one).end();
            StmtBlock blk2;
            if (for_write_seq_fmt(blk2, unit, CtlWord().fmt_text(), t.desc(), t.args(), &g) != 0) _exit(2);
        }
        // Finishing the library closes the units, and its result becomes the exit status, so an
        // error at that point fails the test as well.
        _exit(for_rtl_finish_());
    }, opts);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string want = "  1.5000E+00\n -2.5000E-01\n  1.0000E+10\n   7\n";
    EXPECT_EQ(dir.read("a.txt"), want);
    EXPECT_EQ(dir.read("b.txt"), want);
}

TEST(InternalWrite, Encode) {
    char buf[8];
    std::memset(buf, '?', sizeof buf);
    ItemStream s;
    // The target here is a byte buffer given by length and address, not a character variable. It
    // still serves as the first item, and the values to edit follow it.
    s.len_addr(IO_TYPE_INT1, 8, buf).value(IO_TYPE_INT4, int32_t{12}).value(IO_TYPE_INT4, int32_t{-3}).end();
    StmtBlock blk;
    Fmt f("(2I4)");
    EXPECT_EQ(for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(), s.args(), &f), 0);
    EXPECT_EQ(std::string(buf, 8), "  12  -3");
}

TEST(InternalWrite, ArraysAndComplexItems) {
    int32_t a[3] = {1, 2, 3};
    double z[2] = {1.5, -2.0};
    Internal in(30);
    // The array arrives as one item of 12 bytes and uses up three I2 fields. The complex item uses
    // two F6.1 fields, one for its real and one for its imaginary part.
    in.s.contig(IO_TYPE_INT4, sizeof a, a).addr(IO_TYPE_COMPLEX16, z);
    EXPECT_EQ(run_internal(in, "(3I2,2F6.1)"), 0);
    EXPECT_EQ(in.text(), " 1 2 3   1.5  -2.0            ");
}

TEST(InternalWrite, ItemsInSeveralCalls) {
    std::vector<char> buf(12, '?');
    ItemStream s;
    // end_call() closes the items of one call without ending the list. Call k then gets desc(k)
    // and args(k), and only the last part carries the end of the list that finishes the statement.
    s.chars(buf.data(), 12).value(IO_TYPE_INT4, int32_t{1}).end_call();
    s.value(IO_TYPE_INT4, int32_t{2}).end_call();
    s.value(IO_TYPE_INT4, int32_t{3}).end();
    StmtBlock blk;
    Fmt f("(3I4)");
    // ASSERT and not EXPECT: the later calls continue the statement kept in blk, so there is no
    // point in going on if it didn't start.
    ASSERT_EQ(for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(0), s.args(0), &f), 0);
    ASSERT_EQ(for_write_int_fmt_xmit(blk, s.desc(1), s.args(1)), 0);
    ASSERT_EQ(for_write_int_fmt_xmit(blk, s.desc(2), s.args(2)), 0);
    EXPECT_EQ(blk.unit(), nullptr);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "   1   2   3");
}

TEST(SequentialWrite, RecordsOnStandardOutput) {
    const std::string out = stdout_of([] {
        ItemStream s;
        // Three values under (2I3) take two lines, since the format starts a new record when it is
        // used again.
        s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2}).value(IO_TYPE_INT4, int32_t{3}).end();
        if (write6("(2I3)", s) != 0) _exit(1);
        ItemStream e;
        e.end();
        // An empty list with an empty format still writes a record, seen as the blank line in the
        // output.
        if (write6("()", e) != 0) _exit(2);
        ItemStream a;
        a.chars("ab", 2).end();
        // 5X only moves the position. With nothing written after it the line ends at "ab", without
        // trailing blanks.
        if (write6("(A,5X)", a) != 0) _exit(3);
        ItemStream one;
        one.value(IO_TYPE_INT4, int32_t{4}).end();
        // The slash ends the line with the 4 and starts another, which the end of the statement
        // writes out empty.
        if (write6("(I3,/)", one) != 0) _exit(4);
    });
    EXPECT_EQ(out, "  1  2\n  3\n\nab\n  4\n\n");
}

TEST(SequentialWrite, NonAdvancingOutputContinuesTheRecord) {
    const std::string out = stdout_of([] {
        KeywordList none;
        ItemStream s;
        // The ADVANCE= value travels as the first entry of the item list, ahead of the data; the
        // control word's bit tells the statement to take it from there.
        s.chars("NO", 2).value(IO_TYPE_INT4, int32_t{1}).end();
        if (write6("(I3)", s, CtlWord().advance()) != 0) _exit(1);
        ItemStream t;
        t.value(IO_TYPE_INT4, int32_t{2}).chars("x", 1).end();
        // T1 counts from where this statement began and not from the start of the line. The open
        // record holds "  1", I3 adds "  2", and T1 returns to column 4, so x replaces the first
        // blank of the second field: "  1x 2".
        if (write6("(I3,T1,A)", t) != 0) _exit(2);
    });
    EXPECT_EQ(out, "  1x 2\n");
}

// A start call without a statement block still writes its items and gives
// the unit back: another thread's statement on it then goes ahead.
TEST(SequentialWrite, StartCallWithoutStatementBlockEndsTheStatement) {
    ChildOptions opts;
    // If a statement kept its unit, the thread below would wait for it without end. The time limit
    // turns that into a child that didn't exit, which the first check after it reports.
    opts.timeout_seconds = 20;
    ChildResult r = run_in_child([] {
        start();
        const int32_t v = 42;
        const Fmt f("(I4)");
        ItemStream s;
        s.addr(IO_TYPE_INT4, &v).end();
        // With a null block there is nothing to hand to a later call, so this call has to finish
        // the statement by itself and release unit 6 before it returns.
        if (for_write_seq_fmt(nullptr, 6, CtlWord().fmt_text(), s.desc(), s.args(), &f) != 0) _exit(1);
        char buf[6];
        ItemStream t;
        t.chars(buf, 6).addr(IO_TYPE_INT4, &v).end();
        const Fmt g("(I3)");
        if (for_write_int_fmt(nullptr, CtlWord().fmt_text(), t.desc(), t.args(), &g) != 0) _exit(2);
        if (std::string(buf, 6) != " 42   ") _exit(3);
        std::thread other([&] {
            StmtBlock blk;
            if (for_write_seq_fmt(blk, 6, CtlWord().fmt_text(), s.desc(), s.args(), &f) != 0) _exit(4);
        });
        other.join();
        fflush(nullptr);
        _exit(for_rtl_finish_());
    }, opts);
    EXPECT_TRUE(r.exited) << "a statement was left holding its unit";
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "  42\n  42\n");
}

TEST(SequentialWrite, BadAdvanceValueIs48) {
    ChildResult r = run_in_child([] {
        start();
        ItemStream s;
        s.chars("MAYBE", 5).end();
        // The ERR= bit makes the bad keyword value come back as a status, which is passed on as
        // the child's exit status.
        _exit(write6("()", s, CtlWord().advance().err()));
    });
    EXPECT_EQ(r.exit_status, 48);
}

TEST(SequentialWrite, RunTimeFormatErrors) {
    ChildResult r = run_in_child([] {
        start();
        ItemStream s;
        s.value(IO_TYPE_INT4, int32_t{1}).end();
        // Without ERR= the statement ends the program itself; the exit status is then its own, not
        // a value returned by write6.
        _exit(write6("(I5", s));
    });
    // 58 shows where the text ended, then 62 ends the program.
    EXPECT_NE(r.err.find("format syntax error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("syntax error in format"), std::string::npos) << r.err;
    EXPECT_EQ(r.exit_status, 62);
    ChildResult q = run_in_child([] {
        start();
        ItemStream s;
        s.value(IO_TYPE_INT4, int32_t{1}).end();
        _exit(write6("(I5", s, CtlWord().err()));
    });
    EXPECT_EQ(q.exit_status, 62);
    // With ERR= the statement is silent: the caller gets the number 62, and nothing about the
    // syntax is printed.
    EXPECT_EQ(q.err.find("format syntax error"), std::string::npos) << q.err;
}

TEST(SequentialWrite, ConversionErrorAtTheEndKeepsTheRecord) {
    ChildResult r = run_in_child([] {
        start();
        ItemStream s;
        s.value(IO_TYPE_INT4, int32_t{12345}).value(IO_TYPE_INT4, int32_t{1}).end();
        const int rc = write6("(2I3)", s, CtlWord().err());
        // The flush comes before _exit so that the line can be checked too: the stars and the
        // value after them must both be there even though the statement returns 63.
        fflush(nullptr);
        _exit(rc);
    });
    EXPECT_EQ(r.exit_status, 63);
    EXPECT_EQ(r.out, "***  1\n");
}

TEST(SequentialWrite, NoDataDescriptorForAnItemIs105) {
    ChildResult r = run_in_child([] {
        start();
        ItemStream s;
        s.value(IO_TYPE_INT4, int32_t{1}).end();
        // A literal alone can't take the item, and going back to the start of the format would
        // repeat it without end. The statement reports 105 instead.
        _exit(write6("('x')", s, CtlWord().err()));
    });
    EXPECT_EQ(r.exit_status, 105);
}

}  // namespace

namespace {


// Connects unit 6 by default and changes its attributes as OPEN would.
void adjust_unit6(const std::function<void(lub *)> &change) {
    lub *b = nullptr;
    if (for__acquire_lun(6, &b, nullptr, 42) != 0) _exit(97);
    // The unit has to be connected before its attributes change, so that the WRITE that follows
    // finds an open unit and meets the changed attributes. An existing connection is left as it
    // is.
    if (!kst::lub_test(b, kst::lub_v_opened) && for__open_default(b, 1, 4, 1) != 0) _exit(98);
    change(b);
    // Needed before the test's own statement on unit 6, which has to acquire the unit for itself.
    for__release_lun(6);
}

TEST(SequentialWrite, ConnectionChecks) {
    struct Case {
        void (*change)(lub *);
        int status;
    } cases[] = {
        {[](lub *b) { kst::lub_set(b, kst::lub_v_readonly); }, 47},
        {[](lub *b) { kst::lub_clear(b, kst::lub_v_formatted); }, 31},   // 257, returned as 31
        {[](lub *b) { kst::lub_set(b, kst::lub_v_direct); }, 31},        // 259, returned as 31
    };
    for (const Case &c : cases) {
        ChildResult r = run_in_child([&] {
            start();
            adjust_unit6(c.change);
            ItemStream s;
            s.value(IO_TYPE_INT4, int32_t{1}).end();
            _exit(write6("(I3)", s, CtlWord().iostat()));
        });
        EXPECT_EQ(r.exit_status, c.status);
        // A refused statement must not leave part of a record behind, so the output stays empty.
        EXPECT_EQ(r.out, "");
    }
}

TEST(SequentialWrite, FortranCarriageControlAndDollar) {
    const std::string out = stdout_of([] {
        adjust_unit6([](lub *b) { b->lub_b_carriage = LUB_CC_FORTRAN; });
        // The first character controls the printer and isn't printed: blank starts a new line, '+'
        // stays on the current one, '1' starts a page. Traced: "one" and a return, a line feed
        // with "two" left open, "three" and a return right behind it, then a form feed with "four"
        // and a return. The first record has no line feed before it.
        const char *recs[][2] = {{"(A)", " one"}, {"(A,$)", " two"}, {"(A)", "+three"}, {"(A)", "1four"}};
        for (auto &r : recs) {
            ItemStream s;
            s.chars(r[1], static_cast<int64_t>(std::strlen(r[1]))).end();
            if (write6(r[0], s) != 0) _exit(1);
        }
    });
    // The '$' turns the blank control character into a prompt: no return
    // after "two".
    EXPECT_EQ(out, "one\r\ntwothree\r\ffour\r");
}

TEST(SequentialWrite, KeptRecordsKeepTheirControlCharacters) {
    TempDir dir;
    ChildOptions opts;
    opts.env["FORT10"] = dir.file("cc.txt");
    opts.env["FORT_BUFFERED"] = "true";
    ChildResult r = run_in_child([] {
        start();
        lub *b = nullptr;
        if (for__acquire_lun(10, &b, nullptr, 42) != 0 || for__open_default(b, 1, 4, 1) != 0) _exit(97);
        b->lub_b_carriage = LUB_CC_FORTRAN;
        for__release_lun(10);
        for (const char *t : {" a", " b", " c"}) {
            ItemStream s;
            s.chars(t, 2).end();
            StmtBlock blk;
            // '$' leaves the line open, and the blank control character of the next record then
            // starts a new one, so the three texts still end up on three lines.
            Fmt f("(A,$)");
            if (for_write_seq_fmt(blk, 10, CtlWord().fmt_text(), s.desc(), s.args(), &f) != 0) _exit(1);
        }
        _exit(for_rtl_finish_());
    }, opts);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The line the last '$' left open is ended when the file is closed.
    EXPECT_EQ(dir.read("cc.txt"), "a\nb\nc\n");
}

TEST(SequentialWrite, BufferedRecordsReachTheFileAtTheEnd) {
    TempDir dir;
    ChildOptions opts;
    opts.env["FORT10"] = dir.file("buf.txt");
    opts.env["FORT_BUFFERED"] = "true";
    ChildResult r = run_in_child([] {
        start();
        for (int32_t v : {1, 2, 3}) {
            ItemStream s;
            s.value(IO_TYPE_INT4, v).end();
            StmtBlock blk;
            Fmt f("(I3)");
            if (for_write_seq_fmt(blk, 10, CtlWord().fmt_text(), s.desc(), s.args(), &f) != 0) _exit(1);
        }
        // The records may still be in the unit's buffer. Finishing the library writes them out;
        // _exit alone would drop them.
        _exit(for_rtl_finish_());
    }, opts);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(dir.read("buf.txt"), "  1\n  2\n  3\n");
}

TEST(SequentialWrite, NonAdvancingRecordsOnAFile) {
    TempDir dir;
    ChildOptions opts;
    opts.env["FORT10"] = dir.file("na.txt");
    ChildResult r = run_in_child([] {
        start();
        auto w = [](const char *fmt, int32_t v, bool no) {
            ItemStream s;
            // The value has a trailing blank, as a padded Fortran character variable would; it
            // still counts as NO.
            if (no) s.chars("no ", 3);
            s.value(IO_TYPE_INT4, v).end();
            StmtBlock blk;
            Fmt f(fmt);
            return for_write_seq_fmt(blk, 10, no ? CtlWord().fmt_text().advance() : CtlWord().fmt_text(),
                                     s.desc(), s.args(), &f);
        };
        // The calls run from left to right and stop at the first nonzero status. The first two
        // leave the record open, so " 1", "  2|" and " 3" share a line, and the advancing third
        // call ends it before the 4.
        if (w("(I2)", 1, true) || w("(I3,'|')", 2, true) || w("(I2)", 3, false) || w("(I1)", 4, false)) _exit(1);
        _exit(for_rtl_finish_());
    }, opts);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(dir.read("na.txt"), " 1  2| 3\n4\n");
}

// Taking unit 11 for a WRITE first writes out the record unit 10 left
// pending on the same file.  Unit 10's statement is over, so a failure of that write
// is reported on unit 10, not lost and not charged to unit 11.
TEST(SequentialWrite, FailedWriteOutOfAnotherUnitsPendingRecordIsReportedOnThatUnit) {
    ChildOptions opts;
    // Writes to this Linux device fail for lack of space while opening it succeeds, so the error
    // appears only when a record is really written out.
    opts.env["FORT10"] = "/dev/full";
    ChildResult r = run_in_child([] {
        start();
        KeywordList k;
        k.file("/dev/full").form("formatted");
        StmtBlock open;
        if (for_open(open, 11, CtlWord().err(), k.desc(), k.args()) != 0) _exit(4);
        auto w = [](int unit, bool no) {
            ItemStream s;
            if (no) s.chars("no ", 3);
            s.value(IO_TYPE_INT4, int32_t{7}).end();
            StmtBlock blk;
            Fmt f("(I2)");
            return for_write_seq_fmt(blk, unit, no ? CtlWord().fmt_text().advance() : CtlWord().fmt_text(),
                                     s.desc(), s.args(), &f);
        };
        // Unit 11 is connected first, so the write-out is the take's, not OPEN's.
        if (w(10, true) != 0) _exit(2);
        // The child is expected to end inside this call. Reaching the _exit(3) after it would mean
        // that the failure on unit 10 was lost or returned to this statement, and status 3 is
        // checked for below.
        w(11, false);
        _exit(3);
    }, opts);
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.exit_status, 0);
    EXPECT_NE(r.exit_status, 3) << r.err;
    EXPECT_NE(r.err.find("unit 10"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
}

TEST(SequentialWrite, SpecifiersOverrideModesForOneStatement) {
    const std::string out = stdout_of([] {
        KeywordList k;
        // The trailing blank in "plus " must not matter. With these modes 1.01 rounds up to 1.1
        // and prints as "+1,1", and the sign applies to the integer field as well.
        k.decimal("comma").round("up").sign("plus ");
        ItemStream s;
        s.value(IO_TYPE_REAL8, 1.01).value(IO_TYPE_INT4, int32_t{5}).end();
        StmtBlock blk;
        Fmt f("(F6.1,I3)");
        if (for_write_seq_fmt(blk, 6, CtlWord().fmt_text().spec_list(), s.desc(), s.args(), &f, k.desc(),
                              k.args()) != 0)
            _exit(1);
        // The same format and values without specifiers: point, nearest rounding and no plus sign
        // are back, which shows that the modes ended with the statement that set them.
        ItemStream t;
        t.value(IO_TYPE_REAL8, 1.01).value(IO_TYPE_INT4, int32_t{5}).end();
        if (write6("(F6.1,I3)", t) != 0) _exit(2);
    });
    EXPECT_EQ(out, "  +1,1 +5\n   1.0  5\n");
}

TEST(SequentialWrite, ErrorsFillIomsgAndReleaseTheUnit) {
    ChildResult r = run_in_child([] {
        start();
        char msg[80];
        KeywordList k;
        k.iomsg(msg, sizeof msg);
        ItemStream s;
        s.value(IO_TYPE_REAL8, 1.0).end();
        StmtBlock blk;
        Fmt f("(I5)");
        const int rc = for_write_seq_fmt(blk, 6, CtlWord().fmt_text().iostat().spec_list(), s.desc(), s.args(),
                                         &f, k.desc(), k.args());
        // The failed statement must already have let go of the unit, even though its caller only
        // receives a status.
        if (blk.unit() != nullptr) _exit(90);
        // A later per-item call of the ended statement does nothing.
        ItemStream more;
        more.value(IO_TYPE_INT4, int32_t{1}).end();
        if (for_write_seq_fmt_xmit(blk, more.desc(), more.args()) != 0) _exit(91);
        // The message fills a Fortran variable and has no terminating null, so the precision of 80
        // keeps the print inside msg.
        std::fprintf(stderr, "%.*s|", 80, msg);
        _exit(rc);
    });
    EXPECT_EQ(r.exit_status, 61);
    EXPECT_NE(r.err.find("format/variable-type mismatch"), std::string::npos) << r.err;
}

// Formats too long for the per-thread cache belong to their statement and
// are freed on every way out, early failures included.
TEST(SequentialWrite, OwnedFormatsAreFreedOnFailures) {
    ChildResult r = run_in_child([] {
        start();
        // The 200 blanks mean nothing to the format, which still reads as (I5); they only make its
        // text too long for the cache.
        std::string text = "(" + std::string(200, ' ') + "I5)";
        auto sequential = [&](int which) {
            StmtBlock blk;
            Fmt f(text.c_str());
            ItemStream s;
            if (which == 0) s.value(IO_TYPE_REAL8, 1.0).end();          // 61 in the item loop
            else if (which == 1) s.chars("maybe", 5).end();             // 48 from ADVANCE=
            else s.value(IO_TYPE_INT4, int32_t{123456}).end();          // deferred 63
            const uint64_t ctl = which == 1 ? CtlWord().fmt_text().err().advance() : CtlWord().fmt_text().err();
            for_write_seq_fmt(blk, 6, ctl, s.desc(), s.args(), &f);
        };
        // Kind 0 fails on the item's type, kind 1 on a record of 2 characters for a field of 5,
        // and kind 2 succeeds, so the format has to be freed on three different ways out.
        auto internal = [&](int which) {
            char buf[8];
            ItemStream s;
            s.chars(buf, which == 1 ? 2 : 8);
            s.value(which == 0 ? IO_TYPE_REAL8 : IO_TYPE_INT4, int64_t{1}).end();
            StmtBlock blk;
            Fmt f(text.c_str());
            for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(), s.args(), &f);
        };
        // A first round before measuring, so that memory the library allocates once and keeps
        // isn't counted as growth.
        for (int i = 0; i < 200; ++i) internal(i % 3), sequential(i % 3);
        struct mallinfo2 before = mallinfo2();
        for (int i = 0; i < 10000; ++i) internal(i % 3), sequential(i % 3);
        struct mallinfo2 after = mallinfo2();
        // uordblks counts the bytes in use. Each of the six ways runs at least 3333 times, and the
        // smallest block of 64-bit glibc takes 32 bytes, so one lost block per run of a single way
        // adds at least 106656 bytes, more than the 100000 allowed.
        _exit(after.uordblks > before.uordblks + 100000 ? 1 : 0);
    });
    EXPECT_EQ(r.exit_status, 0);
}

}  // namespace

namespace {

TEST(ZeroSizeItems, ConsumeNoDescriptor) {
    int32_t none[1] = {0};
    // The 0 in the middle leaves the dimension without elements; none only supplies an address.
    const ItemStream::Dim empty[] = {{1, 0, 4}};
    {
        Internal in(8);
        // The 7 has to land in the I3 field. If the empty section used up a descriptor, it would
        // be written by I5 and end in a later column.
        in.s.section(IO_TYPE_INT4, none, empty).value(IO_TYPE_INT4, int32_t{7});
        EXPECT_EQ(run_internal(in, "(I3,I5)", CtlWord().standard()), 0);
        EXPECT_EQ(in.text(), "  7     ");
    }
    {
        // The list ends in zero-size items after the last record is full.
        Internal in(3, 2);
        // Both records are full when the empty section arrives. Treating it as an item would call
        // for a third record and return 27.
        in.s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2}).section(IO_TYPE_INT4, none, empty);
        EXPECT_EQ(run_internal(in, "(I3)", CtlWord().standard()), 0);
        EXPECT_EQ(in.text(), "  1  2");
    }
    {
        Internal in(4);
        // A format without descriptors is an error only when there is something to edit. Two empty
        // items leave nothing, so the status is 0; the next block adds a real value and gets 105.
        in.s.section(IO_TYPE_INT4, none, empty).contig(IO_TYPE_CHARACTER, 0, none);
        EXPECT_EQ(run_internal(in, "()", CtlWord().standard()), 0);
        EXPECT_EQ(in.text(), "    ");
    }
    {
        Internal in(4);
        in.s.section(IO_TYPE_INT4, none, empty).value(IO_TYPE_INT4, int32_t{1});
        EXPECT_EQ(run_internal(in, "()", CtlWord().standard()), 105);
    }
}

}  // namespace

namespace {

// Random format texts over the format alphabet: each is refused or runs,
// and the statement never writes outside its variable.
TEST(RandomFormats, StayInsideTheInternalFile) {
    // Parentheses and commas appear several times so that they are drawn more often, which gives
    // more texts with a valid structure.
    const char alphabet[] = "()()(),,,,.'\"/:$*+-0123456789IFEDGLAZBOXTPSHQRNUCK ";
    // A fixed seed yields the same texts on every run, so a text printed by a failing check can be
    // reproduced.
    uint64_t seed = 12345;
    auto next = [&] {
        // A linear congruential generator modulo 2**64. Its low bits repeat after short periods,
        // so the result is taken from the top 31.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(seed >> 33);
    };
    int compiled = 0;
    for (int n = 0; n < 200000; ++n) {
        std::string text = "(";
        const int len = static_cast<int>(next() % 20);
        // The - 1 leaves out the terminating null of the alphabet.
        for (int i = 0; i < len; ++i) text += alphabet[next() % (sizeof alphabet - 1)];
        if (next() % 2) text += ")";
        // The variable is the 24 bytes in the middle. The 16 on either side keep their 'G' unless
        // the statement writes outside it, which the loop below checks at 0 to 15 and 40 to 55.
        char area[16 + 24 + 16];
        std::memset(area, 'G', sizeof area);
        ItemStream s;
        s.chars(area + 16, 24).value(IO_TYPE_INT4, int32_t{-42}).value(IO_TYPE_REAL8, 2.5).chars("xyz", 3).end();
        StmtBlock blk;
        Fmt f(text.c_str());
        const int rc = for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(), s.args(), &f);
        // Other errors count as compiled too: the text was accepted, and the failure came later
        // from the items or the records.
        if (rc != 62) ++compiled;
        ASSERT_EQ(blk.unit(), nullptr) << text;
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(area[i], 'G') << text;
            ASSERT_EQ(area[40 + i], 'G') << text;
        }
    }
    // Keeps the test from passing emptily: if nearly all texts were refused as bad syntax, the
    // checks on the guard bytes would prove little.
    EXPECT_GT(compiled, 1000);
}

}  // namespace

namespace {

TEST(FormattedEdit, DefaultAndMinimalWidths) {
    // Returns the text on success and "status N" on failure, so a single comparison covers both
    // and an unexpected error shows its number. Trailing blanks are trimmed as in edit().
    auto one = [](const char *fmt, auto fill) {
        Internal in(40);
        fill(in.s);
        const int rc = run_internal(in, fmt);
        std::string t = in.text();
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return rc ? "status " + std::to_string(rc) : t;
    };
    EXPECT_EQ(one("(G)", [](ItemStream &s) { s.value(IO_TYPE_LOGICAL4, int32_t{1}); }), std::string(11, ' ') + "T");
    EXPECT_EQ(one("(G)", [](ItemStream &s) { s.chars("abcde", 5); }), "abcde");
    EXPECT_EQ(one("(G)", [](ItemStream &s) { s.value(IO_TYPE_INT8, int64_t{-5}); }), std::string(21, ' ') + "-5");
    // Character items are edited as bit patterns with the first byte lowest: the bytes 1, 0, 0
    // make the number 1.
    EXPECT_EQ(one("(O)", [](ItemStream &s) { s.chars("\1\0\0", 3); }), "        1");   // w = 9: 3 x 3
    EXPECT_EQ(one("(B)", [](ItemStream &s) { s.chars("A", 1); }), std::string(10, ' ') + "1000001");
    EXPECT_EQ(one("(Z)", [](ItemStream &s) { s.value(IO_TYPE_INT2, int16_t{255}); }), "     FF");
    EXPECT_EQ(one("(F)", [](ItemStream &s) { s.value(IO_TYPE_REAL8, 0.5); }), "       0.5000000000000000");
    EXPECT_EQ(one("(E)", [](ItemStream &s) { s.value(IO_TYPE_REAL4, 0.5f); }), "  0.5000000E+00");
    // EN keeps the exponent a multiple of three, so 0.5 is shown as 500 with E-03.
    EXPECT_EQ(one("(EN)", [](ItemStream &s) { s.value(IO_TYPE_REAL8, 0.5); }), "  500.000000000000000E-03");
    EXPECT_EQ(one("(G0)", [](ItemStream &s) { s.chars("ab", 2); }), "ab");
    EXPECT_EQ(one("(G0)", [](ItemStream &s) { s.value(IO_TYPE_LOGICAL4, int32_t{0}); }), "F");
    // Only the first five characters are compared. -2.25 is a tie at one place and goes to the
    // even digit, and the '|' right behind it shows that width 0 adds no blanks.
    EXPECT_EQ(one("(F0.1,'|',ES0.3)", [](ItemStream &s) { s.value(IO_TYPE_REAL8, -2.25).value(IO_TYPE_REAL8, 1.0); }).substr(0, 5),
              "-2.2|");
    EXPECT_EQ(one("(Z0)", [](ItemStream &s) { s.value(IO_TYPE_INT4, int32_t{-1}); }), "FFFFFFFF");
    // Minimal fields have nothing between them, so 0 and 12 run together. Zero still gets its one
    // digit.
    EXPECT_EQ(one("(I0,I0)", [](ItemStream &s) { s.value(IO_TYPE_INT4, int32_t{0}).value(IO_TYPE_INT4, int32_t{12}); }),
              "012");
    EXPECT_EQ(one("(L)", [](ItemStream &s) { s.value(IO_TYPE_REAL8, 1.0); }), "status 61");
    EXPECT_EQ(one("(G)", [](ItemStream &s) { s.raw(IO_TYPE_COMPLEX8_VAXF, IO_FORM_VALUE, {0}); }), "status 61");
}

TEST(FormattedEdit, CoercionTakesTheItemsBits) {
    Internal in(24);
    // With coercion the descriptor decides how the 32 bits are read. 1.0 is stored as hexadecimal
    // 3F800000, which is 1065353216 as an integer, and 40200000 read as a real is 2.5. Without the
    // bit both items would give 61.
    in.s.value(IO_TYPE_REAL4, 1.0f).value(IO_TYPE_INT4, int32_t{0x40200000});
    EXPECT_EQ(run_internal(in, "(I12,F12.2)", CtlWord().coerce_types()), 0);
    EXPECT_EQ(in.text(), "  1065353216        2.50");
}

}  // namespace

namespace {

// Groups whose passes hand nothing to the statement finish at once, however
// large their repeat count.
TEST(FormatControl, SilentGroupPassesDoNotRepeatWithoutEnd) {
    {
        Internal in(8);
        in.s.value(IO_TYPE_INT4, int32_t{4});
        // A pass of the group moves one column right and one back, so running it a few times or
        // 999999999999 times leaves the same state. SP stays in force after the group, hence "+4".
        EXPECT_EQ(run_internal(in, "(999999999999(SP,1X,TL1),I2)"), 0);
        EXPECT_EQ(in.text(), "+4      ");
    }
    {
        Internal in(8);
        in.s.value(IO_TYPE_INT4, int32_t{4});
        // Passes that only move the position still count: three times 2X reaches column 7, and TL1
        // goes back to column 6 for the digit.
        EXPECT_EQ(run_internal(in, "(3(2X),TL1,I1)"), 0);
        EXPECT_EQ(in.text(), "     4  ");
    }
    {
        Internal in(8);
        in.s.value(IO_TYPE_INT4, int32_t{4});
        // The position stops just past the 8 columns of the record instead of overflowing. TL2
        // goes back from column 9 to column 7, where the 4 is written.
        EXPECT_EQ(run_internal(in, "(9223372036854775807(1X),TL2,I1)"), 0);
        EXPECT_EQ(in.text(), "      4 ");
    }
}

}  // namespace

namespace {

// A zero-size array transfers nothing under either rule set, whatever form
// it comes in.
TEST(ZeroSizeItems, TransferNothingInEveryForm) {
    // The 77 is there to be noticed: if a zero-size item were transferred after all, it would take
    // the I3 field in place of the 5.
    int32_t none[1] = {77};
    const char *text = "zz";
    struct Case {
        const char *what;
        std::function<void(ItemStream &)> zero;
    };
    const Case cases[] = {
        {"contiguous", [&](ItemStream &s) { s.contig(IO_TYPE_INT4, 0, none); }},
        {"contiguous with element length", [&](ItemStream &s) { s.contig_elem(IO_TYPE_INT4, 0, none, 4); }},
        {"character array", [&](ItemStream &s) { s.contig(IO_TYPE_CHARACTER, 0, text); }},
        {"character array with element length", [&](ItemStream &s) { s.contig_elem(IO_TYPE_CHARACTER, 0, text, 2); }},
    };
    for (const Case &c : cases) {
        for (const uint64_t rules : {uint64_t{0}, static_cast<uint64_t>(CtlWord().standard())}) {
            Internal in(8);
            c.zero(in.s);
            in.s.value(IO_TYPE_INT4, int32_t{5});
            EXPECT_EQ(run_internal(in, "(I3)", rules), 0) << c.what;
            EXPECT_EQ(in.text(), "  5     ") << c.what << (rules ? " (standard)" : "");
        }
    }
    const std::string out = stdout_of([&] {
        ItemStream s;
        s.contig(IO_TYPE_INT4, 0, none).value(IO_TYPE_INT4, int32_t{5}).end();
        if (write6("(I3)", s) != 0) _exit(1);
    });
    EXPECT_EQ(out, "  5\n");
}

// Without RECL= a record has no largest length: it grows as long as memory
// allows, on every default connection.
TEST(SequentialWrite, LongRecordOnADefaultConnection) {
    TempDir dir;
    ChildOptions opts;
    opts.env["FORT10"] = dir.file("long.txt");
    std::vector<float> x(2000);
    // Multiples of 1/8 are exact in binary and need at most three decimals, so snprintf and F8.3
    // can't differ by rounding. The largest, 1999 / 8 = 249.875, fits the 8 columns.
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i) / 8;
    ChildResult r = run_in_child([&] {
        start();
        ItemStream s;
        s.contig(IO_TYPE_REAL4, static_cast<int64_t>(x.size() * sizeof(float)), x.data()).end();
        StmtBlock blk;
        // One record of 2000 * 9 columns less the final blank, 17999 characters in all.
        Fmt f("(2000(F8.3,1X))");
        const int rc = for_write_seq_fmt(blk, 10, CtlWord().fmt_text().err(), s.desc(), s.args(), &f);
        _exit(rc != 0 ? rc : for_rtl_finish_());
    }, opts);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string want;
    char field[16];
    for (float v : x) {
        std::snprintf(field, sizeof field, "%8.3f ", static_cast<double>(v));
        want += field;
    }
    want.pop_back();   // the last 1X ends the record without a blank
    EXPECT_EQ(dir.read("long.txt"), want + "\n");
}

// Internal records lie inside the variable, at the elements a section's
// stride names, and a statement that needs more records than there are
// gets the error of any internal file.
TEST(InternalWrite, RecordsFollowTheSectionStride) {
    struct Case {
        const char *what;
        int64_t elem, count;              // the declared array
        int64_t first;                    // element the section starts at, from 0
        std::vector<ItemStream::Dim> dims;
        int values;
        int rc;
        std::string want;
    };
    // The last number of a dimension is the step in bytes, so with elements of 2 a step of 6
    // writes elements 0, 3 and 6 and leaves the '#' of those between. A negative step starts at
    // the high element and goes down. In rank 2 the first dimension varies fastest: elements 0, 1,
    // 3, 4. The last case fails on its fourth value, but the three records already written stay.
    const std::vector<Case> cases = {
        {"reversed", 3, 3, 2, {{1, 3, -3}}, 3, 0, "  3  2  1"},
        {"every third", 2, 9, 0, {{1, 3, 6}}, 3, 0, " 1#### 2#### 3####"},
        {"every third, backwards", 2, 9, 8, {{1, 3, -6}}, 3, 0, "#### 3#### 2#### 1"},
        {"rank 2", 2, 6, 0, {{1, 2, 2}, {1, 2, 6}}, 4, 0, " 1 2## 3 4##"},
        {"one record too many", 3, 3, 2, {{1, 3, -3}}, 4, 27, "  3  2  1"},
    };
    for (const Case &c : cases) {
        const int64_t guard = 8, size = c.elem * c.count;
        std::vector<char> area(static_cast<size_t>(size + 2 * guard), '#');
        char *var = area.data() + guard;
        // Starts as a copy of the untouched area, so the final comparison covers the guard bytes
        // on both sides as well as the variable.
        std::vector<char> want(area);
        std::memcpy(want.data() + guard, c.want.data(), c.want.size());
        ItemStream s;
        s.section_elem(IO_TYPE_CHARACTER, c.elem, var + c.first * c.elem, c.dims);
        for (int i = 1; i <= c.values; ++i) s.value(IO_TYPE_INT4, int32_t{i});
        s.end();
        StmtBlock blk;
        Fmt f(c.elem == 3 ? "(I3)" : "(I2)");
        EXPECT_EQ(for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(), s.args(), &f), c.rc) << c.what;
        EXPECT_EQ(blk.unit(), nullptr) << c.what;
        EXPECT_EQ(std::string(area.begin(), area.end()), std::string(want.begin(), want.end())) << c.what;
    }
}

TEST(InternalWrite, EncodeBufferOfShortElementsIsOneRecord) {
    char area[4 + 8 + 4];
    std::memset(area, '#', sizeof area);
    ItemStream s;
    s.contig_elem(IO_TYPE_INT1, 8, area + 4, 2).value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2}).end();
    StmtBlock blk;
    Fmt f("(I2)");
    // The element length of 2 doesn't split the byte buffer into four records: it is one record of
    // 8. The second value therefore needs a record that isn't there, status 27, and the first one
    // stays, padded to the full 8.
    EXPECT_EQ(for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(), s.args(), &f), 27);
    EXPECT_EQ(std::string(area, sizeof area), "#### 1      ####");
}

// A minimal width does not spare a real descriptor the check of its item.
TEST(FormattedEdit, MinimalWidthRealDescriptorsCheckTheItem) {
    // The item's type is checked before its width: (E3.1) is too narrow for a real field, yet the
    // result here is 61 and not the 63 of a field filled with stars.
    for (const char *fmt : {"(E0.3)", "(ES0.3)", "(EN0.3)", "(F0.3)", "(D0.1)", "(E3.1)", "(E0.3E2)"}) {
        int rc = 0;
        edit(fmt, IO_TYPE_INT4, int32_t{5}, 40, &rc);
        EXPECT_EQ(rc, 61) << fmt;
        edit(fmt, IO_TYPE_LOGICAL4, int32_t{1}, 40, &rc);
        EXPECT_EQ(rc, 61) << fmt;
    }
}

}  // namespace
