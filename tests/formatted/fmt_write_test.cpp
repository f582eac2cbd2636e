// Formatted WRITE through the exported entries, as compiled code calls them:
// editing of every descriptor, format control, records, internal files and
// ENCODE, non-advancing output and the statement's errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"

using kst::test::ChildResult;
using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::run_in_child;
using kst::test::StmtBlock;

extern "C" {
int for_write_seq_fmt(io_stmt_block *, int, uint64_t, const uint8_t *, const uint64_t *, const void *, ...);
int for_write_seq_fmt_xmit(io_stmt_block *, const uint8_t *, const uint64_t *);
int for_write_int_fmt(io_stmt_block *, uint64_t, const uint8_t *, const uint64_t *, const void *, ...);
int for_write_int_fmt_xmit(io_stmt_block *, const uint8_t *, const uint64_t *);
}

namespace {

struct Fmt {
    int64_t length;
    const char *text;
    explicit Fmt(const char *t) : length(static_cast<int64_t>(std::strlen(t))), text(t) {}
};

// The items after the internal file, added by the caller.
struct Internal {
    std::vector<char> buf;
    ItemStream s;
    explicit Internal(int64_t len) : buf(static_cast<size_t>(len), '?') { s.chars(buf.data(), len); }
    Internal(int64_t elem, int64_t count) : buf(static_cast<size_t>(elem * count), '?') {
        s.contig_elem(IO_TYPE_CHARACTER, elem * count, buf.data(), elem);
    }
    std::string text() const { return std::string(buf.begin(), buf.end()); }
};

int run_internal(Internal &in, const char *format, uint64_t ctl = 0) {
    in.s.end();
    StmtBlock blk;
    Fmt f(format);
    return for_write_int_fmt(blk, CtlWord(ctl).fmt_text().err(), in.s.desc(), in.s.args(), &f);
}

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

void start() {
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
}

// Runs body in a child whose unit 6 is standard output; returns the output.
std::string stdout_of(const std::function<void()> &body) {
    ChildResult r = run_in_child([&] {
        start();
        body();
        fflush(nullptr);
        _exit(0);
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
}

int write6(const char *format, ItemStream &s, uint64_t ctl = 0) {
    StmtBlock blk;
    Fmt f(format);
    return for_write_seq_fmt(blk, 6, CtlWord(ctl).fmt_text(), s.desc(), s.args(), &f);
}

TEST(FormattedEdit, IntegersAndBitPatterns) {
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
    int rc = 0;
    EXPECT_EQ(edit("(I3)", IO_TYPE_INT4, int32_t{12345}, 3, &rc), "***");
    EXPECT_EQ(rc, 63);
}

TEST(FormattedEdit, Reals) {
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
    EXPECT_EQ(edit("(F0.2)", IO_TYPE_REAL8, double{INFINITY}), "Inf");
    EXPECT_EQ(edit("(F0.2)", IO_TYPE_REAL8, -double{INFINITY}), "-Inf");
    EXPECT_EQ(edit("(F6.2)", IO_TYPE_REAL4, 2.5f), "  2.50");
}

TEST(FormattedEdit, LogicalsAndCharacters) {
    EXPECT_EQ(edit("(L4)", IO_TYPE_LOGICAL4, int32_t{1}), "   T");
    EXPECT_EQ(edit("(L4)", IO_TYPE_LOGICAL4, int32_t{2}), "   F");
    EXPECT_EQ(edit("(L)", IO_TYPE_LOGICAL4, int32_t{0}), " F");
    Internal in(8);
    in.s.chars("ABC", 3).chars("ABC", 3);
    EXPECT_EQ(run_internal(in, "(A5,A2)"), 0);
    EXPECT_EQ(in.text(), "  ABCAB ");
}

TEST(FormattedEdit, TypeMismatchIs61) {
    int rc = 0;
    edit("(I)", IO_TYPE_REAL8, 1.0, 10, &rc);
    EXPECT_EQ(rc, 61);
    edit("(F)", IO_TYPE_INT4, int32_t{1}, 10, &rc);
    EXPECT_EQ(rc, 61);
}

TEST(FormatControl, TabsSkipsAndGroups) {
    {
        Internal in(12);
        in.s.chars("x", 1).chars("y", 1);
        EXPECT_EQ(run_internal(in, "(T10,A,T1,A)"), 0);
        EXPECT_EQ(in.text(), "y        x  ");
    }
    {
        Internal in(20);
        in.s.value(IO_TYPE_INT4, int32_t{1}).chars("ab", 2).value(IO_TYPE_REAL8, 2.5);
        EXPECT_EQ(run_internal(in, "(I2,2X,'<',A,'>',TL3,F5.1)"), 0);
        EXPECT_EQ(in.text(), " 1  <  2.5          ");
    }
    {
        Internal in(6, 3);
        for (int i = 1; i <= 4; ++i) in.s.value(IO_TYPE_INT4, int32_t{i});
        EXPECT_EQ(run_internal(in, "(I3,(I3))"), 0);   // reversion to the group
        EXPECT_EQ(in.text(), "  1  2  3     4   ");
    }
    {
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
        Internal in(3, 2);
        for (int i = 1; i <= 3; ++i) in.s.value(IO_TYPE_INT4, int32_t{i});
        EXPECT_EQ(run_internal(in, "(I3)"), 27);
    }
    {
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
        Internal in(4);
        in.s.chars("abcdef", 6);
        EXPECT_EQ(run_internal(in, "(A)"), 66);
    }
    {
        Internal in(6);
        in.s.chars(in.buf.data() + 2, 2);
        EXPECT_EQ(run_internal(in, "(A)"), 768);
    }
    {
        Internal in(4);
        in.s.value(IO_TYPE_INT4, int32_t{7});
        EXPECT_EQ(run_internal(in, "(I2,$)"), 0);
        EXPECT_EQ(in.text(), " 7  ");
    }
    {
        Internal in(0, 0);
        in.s.value(IO_TYPE_INT4, int32_t{7});
        EXPECT_EQ(run_internal(in, "(I2)"), 0);
    }
}

TEST(InternalWrite, Encode) {
    char buf[8];
    std::memset(buf, '?', sizeof buf);
    ItemStream s;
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
    in.s.contig(IO_TYPE_INT4, sizeof a, a).addr(IO_TYPE_COMPLEX16, z);
    EXPECT_EQ(run_internal(in, "(3I2,2F6.1)"), 0);
    EXPECT_EQ(in.text(), " 1 2 3   1.5  -2.0            ");
}

TEST(InternalWrite, ItemsInSeveralCalls) {
    std::vector<char> buf(12, '?');
    ItemStream s;
    s.chars(buf.data(), 12).value(IO_TYPE_INT4, int32_t{1}).end_call();
    s.value(IO_TYPE_INT4, int32_t{2}).end_call();
    s.value(IO_TYPE_INT4, int32_t{3}).end();
    StmtBlock blk;
    Fmt f("(3I4)");
    ASSERT_EQ(for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(0), s.args(0), &f), 0);
    ASSERT_EQ(for_write_int_fmt_xmit(blk, s.desc(1), s.args(1)), 0);
    ASSERT_EQ(for_write_int_fmt_xmit(blk, s.desc(2), s.args(2)), 0);
    EXPECT_EQ(blk.unit(), nullptr);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "   1   2   3");
}

TEST(SequentialWrite, RecordsOnStandardOutput) {
    const std::string out = stdout_of([] {
        ItemStream s;
        s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2}).value(IO_TYPE_INT4, int32_t{3}).end();
        if (write6("(2I3)", s) != 0) _exit(1);
        ItemStream e;
        e.end();
        if (write6("()", e) != 0) _exit(2);
        ItemStream a;
        a.chars("ab", 2).end();
        if (write6("(A,5X)", a) != 0) _exit(3);
        ItemStream one;
        one.value(IO_TYPE_INT4, int32_t{4}).end();
        if (write6("(I3,/)", one) != 0) _exit(4);
    });
    EXPECT_EQ(out, "  1  2\n  3\n\nab\n  4\n\n");
}

TEST(SequentialWrite, NonAdvancingOutputContinuesTheRecord) {
    const std::string out = stdout_of([] {
        KeywordList none;
        ItemStream s;
        s.chars("NO", 2).value(IO_TYPE_INT4, int32_t{1}).end();
        if (write6("(I3)", s, CtlWord().advance()) != 0) _exit(1);
        ItemStream t;
        t.value(IO_TYPE_INT4, int32_t{2}).chars("x", 1).end();
        if (write6("(I3,T1,A)", t) != 0) _exit(2);
    });
    EXPECT_EQ(out, "  1x 2\n");
}

TEST(SequentialWrite, BadAdvanceValueIs48) {
    ChildResult r = run_in_child([] {
        start();
        ItemStream s;
        s.chars("MAYBE", 5).end();
        _exit(write6("()", s, CtlWord().advance().err()));
    });
    EXPECT_EQ(r.exit_status, 48);
}

TEST(SequentialWrite, RunTimeFormatErrors) {
    ChildResult r = run_in_child([] {
        start();
        ItemStream s;
        s.value(IO_TYPE_INT4, int32_t{1}).end();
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
    EXPECT_EQ(q.err.find("format syntax error"), std::string::npos) << q.err;
}

TEST(SequentialWrite, ConversionErrorAtTheEndKeepsTheRecord) {
    ChildResult r = run_in_child([] {
        start();
        ItemStream s;
        s.value(IO_TYPE_INT4, int32_t{12345}).value(IO_TYPE_INT4, int32_t{1}).end();
        const int rc = write6("(2I3)", s, CtlWord().err());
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
        _exit(write6("('x')", s, CtlWord().err()));
    });
    EXPECT_EQ(r.exit_status, 105);
}

}  // namespace
