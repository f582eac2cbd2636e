// List-directed WRITE through the exported entries, as compiled code calls
// them: PRINT * on standard output, WRITE (u,*) to files, internal WRITE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace {

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;

using Dims = std::vector<ItemStream::Dim>;

// One statement: its item stream (all its calls) and control word.
struct Stmt {
    // Holds the items of every call of the statement; parts() counts the calls, and desc(i) and
    // args(i) give the pieces of call i.
    ItemStream items;
    // Tests that need other options set this word; run_stmt adds the keyword-list bit itself, so
    // it need not be set here.
    uint64_t ctl = CtlWord().standard();
    // Borrowed, not owned: the list must stay alive until the statement has run. Null selects the
    // call without keyword arguments.
    KeywordList *spec = nullptr;
};

// Plays the part of the compiled program: part 0 goes with the start call, every further part with
// a transfer call on the same block. Returns the first nonzero code of the run-time, or -1 when
// all calls succeeded but the block still has its unit.
int run_stmt(int unit, const Stmt &s) {
    StmtBlock blk;
    // The spec-list bit and the two extra arguments belong together: the entry is told of a
    // keyword list exactly when one is passed.
    int rc = s.spec ? for_write_seq_lis(blk, unit, s.ctl | CtlWord().spec_list(), s.items.desc(),
                                        s.items.args(), s.spec->desc(), s.spec->args())
                    : for_write_seq_lis(blk, unit, s.ctl, s.items.desc(), s.items.args());
    // Starts at 1 because the start call has already sent part 0. A nonzero code stops the loop,
    // so the parts after a failed call are not sent.
    for (size_t i = 1; rc == 0 && i < s.items.parts(); ++i)
        rc = for_write_seq_lis_xmit(blk, s.items.desc(i), s.items.args(i));
    // This catches an item stream without its closing end(), or a run-time that reports success
    // without finishing. -1 keeps the case apart from the positive codes the tests expect, such as
    // 38 and 66.
    if (blk.unit() != nullptr && rc == 0) return -1;  // left open
    return rc;
}

// Runs the statements on a unit in a child; returns standard output, or
// the file the unit was connected to by FORT<unit>.
struct Outcome {
    // Standard output for unit 6, otherwise the content of the file behind the unit.
    std::string text;
    // One code of run_stmt for each statement, in the order in which they ran.
    std::vector<int> results;
};

// All statements run one after the other in a single child, so they share the connection of the
// unit. The options are taken by value, and the FORT<unit> entry added below does not reach the
// caller's copy.
Outcome run(int unit, const std::vector<Stmt> &stmts, kst::test::ChildOptions opts = {}) {
    kst::test::TempDir dir;
    const std::string file = dir.file("out.txt");
    // Unit 6 is left alone so that it stays on standard output; unit 10, for example, gets FORT10
    // set to the file in the temporary directory.
    if (unit != 6) opts.env["FORT" + std::to_string(unit)] = file;
    auto r = kst::test::run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            std::string codes;
            // The codes are gathered in a string and sent over standard error at the end, because
            // standard output may itself be the text under test. Each code is followed by one
            // blank, which the parsing below relies on.
            for (const Stmt &s : stmts) codes += std::to_string(run_stmt(unit, s)) + " ";
            for_rtl_finish_();
            std::fputs(codes.c_str(), stderr);
        },
        opts);
    // EXPECT and not ASSERT: the ASSERT macros return without a value and cannot be used in a
    // function that returns one. After a failure the outcome is still filled and returned.
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    Outcome out;
    out.text = unit == 6 ? r.out : dir.read("out.txt");
    // Takes the codes apart at their blanks: "0 66 " gives 0 from position 0, then 66 from
    // position 2, and ends at position 5. Text without a blank after it is dropped.
    for (size_t p = 0; p < r.err.size();) {
        size_t q = r.err.find(' ', p);
        if (q == std::string::npos) break;
        out.results.push_back(std::atoi(r.err.c_str() + p));
        p = q + 1;
    }
    return out;
}

// Shorthand for one statement on unit 6. Only the text is returned, so a test that cares about the
// code must call run itself.
std::string print(ItemStream s, uint64_t ctl = CtlWord().standard()) {
    std::vector<Stmt> v;
    v.push_back({std::move(s), ctl});
    return run(6, v).text;
}

// The length comes from strlen, so the terminating zero is not part of the value. The stream is
// returned to let calls nest: chars(chars(s, kAb), kCd) adds "ab" and then "cd".
ItemStream &chars(ItemStream &s, const char *t) { return s.chars(t, static_cast<int64_t>(std::strlen(t))); }

// The item stream passes the address of the characters, so they need storage that lasts until the
// statement has run; string literals have it.
const char *const kAb = "ab";
const char *const kCd = "cd";
const char *const kX = "x";

struct Case {
    const char *name;
    ItemStream items;
    std::string want;
};

// Builds the statements together with the exact record each must give. The streams are moved into
// the table, so a case can be run only once.
std::vector<Case> layout_cases() {
    std::vector<Case> v;
    auto add = [&](const char *name, ItemStream s, std::string want) { v.push_back({name, std::move(s), std::move(want)}); };
    {
        ItemStream s;
        // An INTEGER(4) takes 12 columns, right-aligned: eleven blanks and the digit 1, then the
        // same for 2. The first of these blanks also serves as the blank at the start of the
        // record.
        s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2}).end();
        add("two integers", std::move(s), "           1           2\n");
    }
    {
        ItemStream s;
        // The four blanks after the digits belong to the field and stay in the record; a value in
        // exponent form, such as -3.500000E-30, has its exponent there.
        s.value(IO_TYPE_REAL4, 1.0f).end();
        add("real(4)", std::move(s), "   1.000000    \n");
    }
    {
        ItemStream s;
        s.value(IO_TYPE_REAL8, 1.0).end();
        add("real(8)", std::move(s), "   1.00000000000000     \n");
    }
    {
        ItemStream s;
        float c[2] = {1.0f, 2.0f};
        // A complex value has no padding inside its parentheses, unlike a real on its own, and
        // gets one blank in front.
        s.value(IO_TYPE_COMPLEX8B, c).end();
        add("complex(4)", std::move(s), " (1.000000,2.000000)\n");
    }
    {
        ItemStream s;
        // The blank at the start of the record comes first, then "ab" and "cd" with nothing
        // between them. The integer brings its own padding, and "x" after a number gets one blank.
        chars(chars(s, kAb), kCd).value(IO_TYPE_INT4, int32_t{1});
        chars(s, kX).end();
        add("characters touch, numbers get a blank", std::move(s), " abcd           1 x\n");
    }
    {
        ItemStream s;
        chars(s, kX).value(IO_TYPE_INT4, int32_t{1}).end();
        add("character then integer", std::move(s), " x           1\n");
    }
    {
        ItemStream s;
        // Even an empty list writes a record, made of the single leading blank.
        s.end();
        add("no items", std::move(s), " \n");
    }
    {
        ItemStream s;
        // The extreme values show the field of each kind: " -128" has 5 columns, " -32768" has 7
        // and the INTEGER(8) has 22. The lowest INTEGER(8) is written as a subtraction because
        // 9223372036854775808 does not fit a signed 64-bit literal.
        s.value(IO_TYPE_LOGICAL4, int32_t{1}).value(IO_TYPE_LOGICAL1, int8_t{0})
            .value(IO_TYPE_INT1, int8_t{-128}).value(IO_TYPE_INT2, int16_t{-32768})
            .value(IO_TYPE_INT8, int64_t{-9223372036854775807LL - 1}).end();
        add("logicals and integer kinds", std::move(s),
            " T F -128 -32768  -9223372036854775808\n");
    }
    {
        ItemStream s;
        // Six fields of 12 columns take 72; the seventh would end at column 84, past the limit of
        // 80, so it opens a new line.
        for (int i = 1; i <= 7; ++i) s.value(IO_TYPE_INT4, int32_t{i});
        s.end();
        add("integers wrap at 80 columns", std::move(s),
            "           1           2           3           4           5           6\n"
            "           7\n");
    }
    {
        ItemStream s;
        // A zero-length value adds nothing to the record, which then looks the same as one without
        // items.
        s.chars("", 0).end();
        add("empty character value", std::move(s), " \n");
    }
    return v;
}

// Runs the whole table in one child and compares the joined text, so a record that disturbs the
// one after it also shows up as a difference.
TEST(ListWrite, LayoutTable) {
    std::vector<Case> cases = layout_cases();
    std::vector<Stmt> stmts;
    std::string want;
    for (Case &c : cases) {
        // Only the items are given; the control word and the keyword list keep the defaults of
        // Stmt. The move empties c.items but leaves c.want for the next line.
        stmts.push_back({std::move(c.items)});
        want += c.want;
    }
    Outcome r = run(6, stmts);
    EXPECT_EQ(want, r.text);
    for (int rc : r.results) EXPECT_EQ(0, rc);
}

TEST(ListWrite, LongCharacterValueWrapsWithLeadingBlanks) {
    std::string v(200, 'a');
    // Neighbouring characters differ, so a character lost or repeated at a line break changes the
    // text.
    for (int i = 0; i < 200; ++i) v[i] = static_cast<char>('a' + i % 26);
    ItemStream s;
    s.chars(v.data(), 200).end();
    const std::string got = print(std::move(s));
    // Each line has one blank and up to 79 characters in its 80 columns, so 200 characters split
    // into 79, 79 and 42.
    EXPECT_EQ(" " + v.substr(0, 79) + "\n " + v.substr(79, 79) + "\n " + v.substr(158) + "\n", got);
}

TEST(ListWrite, ArraysAndZeroSizeArrays) {
    int32_t a[4] = {1, 2, 3, 4};
    ItemStream s;
    // The second argument of contig is a size in bytes; 0 makes an array without elements, and 8
    // follows 7 as if it were not in the list.
    s.value(IO_TYPE_INT4, int32_t{7}).contig(IO_TYPE_INT4, 0, a).value(IO_TYPE_INT4, int32_t{8}).end();
    EXPECT_EQ("           7           8\n", print(std::move(s)));

    // Every other element: a section with a stride of 8 bytes.
    Dims d{{1, 2, 8}};
    ItemStream t;
    // The section has two elements 8 bytes apart, a[0] and a[2], which gives 1 and 3. The whole
    // array of 16 bytes then adds its four values, and six fields of 12 columns still fit on one
    // line.
    t.section(IO_TYPE_INT4, a, d).contig(IO_TYPE_INT4, sizeof a, a).end();
    EXPECT_EQ("           1           3           1           2           3           4\n", print(std::move(t)));

    // A zero-size section passes over.
    Dims none{{1, 0, 4}};
    ItemStream z;
    // An element count of 0 ends the section before a[0] is read, although the address is valid.
    z.section(IO_TYPE_INT4, a, none).value(IO_TYPE_INT4, int32_t{5}).end();
    EXPECT_EQ("           5\n", print(std::move(z)));
}

TEST(ListWrite, ComplexArrayGivesOnePairPerElement) {
    float c[4] = {1, 2, 3, 4};
    Dims d{{1, 2, 8}};
    ItemStream s;
    // The four floats are two complex elements of 8 bytes, so a stride of 8 is the dense case.
    // Described as a section here and as 16 contiguous bytes below, the array must give the same
    // record.
    s.section(IO_TYPE_COMPLEX8B, c, d).end();
    EXPECT_EQ(" (1.000000,2.000000) (3.000000,4.000000)\n", print(std::move(s)));
    ItemStream t;
    t.contig(IO_TYPE_COMPLEX8B, sizeof c, c).end();
    EXPECT_EQ(" (1.000000,2.000000) (3.000000,4.000000)\n", print(std::move(t)));
}

TEST(ListWrite, ManyPerItemCallsInOneStatement) {
    ItemStream s;
    // Each end_call() closes one part, so this statement becomes a start call and nine transfer
    // calls. The record must continue across them: nine INTEGER(2) fields of 7 columns, then a
    // blank and "x".
    for (int i = 1; i <= 9; ++i) s.value(IO_TYPE_INT2, int16_t(i)).end_call();
    chars(s, kX).end();
    EXPECT_EQ("      1      2      3      4      5      6      7      8      9 x\n", print(std::move(s)));
}

TEST(ListWrite, ComplexThatDoesNotFitMovesWhole) {
    ItemStream s;
    // Six integers fill 72 columns and the pair with its blank needs 20. Since 92 is over 80, the
    // pair goes to the next line undivided, although its first part would still have fitted.
    for (int i = 0; i < 6; ++i) s.value(IO_TYPE_INT4, int32_t{i});
    float c[2] = {1.0f, 2.0f};
    s.value(IO_TYPE_COMPLEX8B, c).end();
    EXPECT_EQ("           0           1           2           3           4           5\n"
              " (1.000000,2.000000)\n",
              print(std::move(s)));
}

TEST(ListWrite, DecimalCommaAndDelimiters) {
    KeywordList comma;
    // With a decimal comma the parts of a complex value are separated by a semicolon, because a
    // comma between them could not be told from the decimal sign.
    comma.decimal("COMMA");
    float c[2] = {1.5f, 2.0f};
    Stmt a;
    a.items.value(IO_TYPE_COMPLEX8B, c).end();
    a.spec = &comma;
    KeywordList quote;
    quote.delim("QUOTE");
    Stmt b;
    const char *q = "a\"b";
    // With DELIM='QUOTE' a quote inside the value is doubled, so a"b becomes "a""b". Delimited
    // values no longer touch: one blank stands between them, unlike the plain "abcd" in the layout
    // table.
    chars(b.items, q);
    chars(b.items, kX).end();
    // Both keyword lists are locals of the test and outlive the call of run, as the borrowed
    // pointer requires.
    b.spec = &quote;
    std::vector<Stmt> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    Outcome r = run(6, v);
    EXPECT_EQ(" (1,500000;2,000000)\n \"a\"\"b\" \"x\"\n", r.text);
}

// Options of the compiled program arrive at the implicit connection.
TEST(ListWrite, CompileOptionsOfTheConnection) {
    std::vector<Stmt> v(1);
    v[0].items.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{-2}).value(IO_TYPE_REAL4, 1.0f)
        .value(IO_TYPE_INT4, int32_t{3}).end();
    // With this option each value has exactly one blank in front and loses its padding, so the
    // real also drops the blanks behind its digits.
    v[0].ctl = CtlWord().standard().one_blank();
    EXPECT_EQ(" 1 -2 1.000000 3\n", run(10, v).text);

    std::vector<Stmt> m(1);
    m[0].items.value(IO_TYPE_INT1, int8_t{5}).value(IO_TYPE_INT2, int16_t{6}).end();
    // Here INTEGER(1) and INTEGER(2) take the 12 columns of an INTEGER(4), where they otherwise
    // have 5 and 7.
    m[0].ctl = CtlWord().standard().msf_widths();
    EXPECT_EQ("           5           6\n", run(11, m).text);
}

TEST(ListWrite, LineWidthFromTheEnvironment) {
    std::vector<Stmt> v(1);
    for (int i = 1; i <= 4; ++i) v[0].items.value(IO_TYPE_INT4, int32_t{i});
    v[0].items.end();
    kst::test::ChildOptions recl;
    // Three fields of 12 columns make 36; a fourth would reach 48 and so starts the second line.
    recl.env["FORT_FMT_RECL"] = "40";
    EXPECT_EQ("           1           2           3\n           4\n", run(10, v, recl).text);

    std::vector<Stmt> w(1);
    std::string want;
    for (int i = 1; i <= 10; ++i) {
        w[0].items.value(IO_TYPE_INT4, int32_t{i});
        // Ten blanks, one more for a single digit, and the number: 12 columns in each case. The
        // ten fields make 120 columns, well past the 80 at which a line otherwise breaks.
        want += "          " + std::string(i < 10 ? " " : "") + std::to_string(i);
    }
    w[0].items.end();
    kst::test::ChildOptions nowrap;
    // Switches the line break off, so the whole list must come out as one record.
    nowrap.env["FORT_FMT_NO_WRAP_MARGIN"] = "1";
    EXPECT_EQ(want + "\n", run(10, w, nowrap).text);
}

// ---- internal WRITE ----

struct Internal {
    // The code returned by the run-time, not by run_stmt.
    int rc;
    // The whole variable after the statement, including the parts it did not touch.
    std::string text;
};

// Writes the list into a private copy of var, taken as one scalar or as an array of elements of
// elem bytes, and returns the copy. IOSTAT= is on by default so that an error comes back as a code
// and does not end the test program.
Internal write_internal(std::string var, int64_t elem, ItemStream &items, uint64_t ctl = CtlWord().standard().iostat()) {
    Internal out;
    StmtBlock blk;
    // Holds only the internal-file item and is given no end(): its bytes must run on into the
    // caller's list, whose own end() closes the joined descriptor.
    ItemStream s;
    // Equal sizes mean a scalar. A zero-length variable with elem 0 also comes here and becomes a
    // scalar of length 0.
    if (elem == static_cast<int64_t>(var.size())) s.chars(var.data(), elem);
    else s.contig_elem(IO_TYPE_CHARACTER, static_cast<int64_t>(var.size()), var.data(), elem);
    // The internal-file item comes first, the list after it.
    const std::vector<uint8_t> &d = items.desc_bytes();
    const std::vector<uint64_t> &w = items.arg_words();
    std::vector<uint8_t> desc(s.desc_bytes().begin(), s.desc_bytes().end());
    std::vector<uint64_t> args(s.arg_words().begin(), s.arg_words().end());
    // Descriptor and arguments are joined in the same order, since the run-time matches them by
    // position.
    desc.insert(desc.end(), d.begin(), d.end());
    args.insert(args.end(), w.begin(), w.end());
    out.rc = for_write_int_lis(blk, ctl, desc.data(), args.data());
    // A single call holds the complete list, so the statement must have finished and left no unit
    // in the block, also when it failed.
    EXPECT_EQ(nullptr, blk.unit());
    out.text = var;
    return out;
}

TEST(ListWriteInternal, Table) {
    struct Row {
        const char *name;
        std::string var;
        int64_t elem;
        // A function and not a finished stream, so that each row fills a fresh one when it runs.
        std::function<void(ItemStream &)> items;
        int rc;
        std::string want;
    };
    // Static storage lets the lambdas without a capture name these arrays, and it keeps the
    // characters alive until the call.
    static const char abc[] = "abc", de[] = "de";
    float c[2] = {1.0f, 2.0f};
    // The '#' filling shows which bytes were written. "abc" needs a blank and three columns, so 3
    // columns give 66 and a blank record. With elements of 14, the integer takes 12 and " abc"
    // would reach 16, so it moves on and "de" then touches it.
    const std::vector<Row> rows = {
        {"integer in 20", std::string(20, '#'), 20, [](ItemStream &s) { s.value(IO_TYPE_INT4, int32_t{1}).end(); }, 0,
         "           1        "},
        {"character in 10", std::string(10, '#'), 10, [](ItemStream &s) { s.chars(abc, 3).end(); }, 0, " abc      "},
        {"character in 3", std::string(3, '#'), 3, [](ItemStream &s) { s.chars(abc, 3).end(); }, 66, "   "},
        {"complex in 30", std::string(30, '#'), 30, [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX8B, c).end(); }, 0,
         " (1.000000,2.000000)          "},
        {"one value per element", std::string(36, '#'), 12,
         [](ItemStream &s) { s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2}).value(IO_TYPE_INT4, int32_t{3}).end(); },
         0, "           1           2           3"},
        {"fourth value overflows", std::string(36, '#'), 12,
         [](ItemStream &s) {
             // The three elements of 12 columns take one integer each. The fourth finds no further
             // record, which gives 66, but the three already written stay.
             for (int i = 1; i <= 4; ++i) s.value(IO_TYPE_INT4, int32_t{i});
             s.end();
         },
         66, "           1           2           3"},
        {"integer wider than the element", std::string(16, '#'), 8,
         [](ItemStream &s) { s.value(IO_TYPE_INT4, int32_t{1}).end(); }, 66, std::string(16, ' ')},
        {"character moves to the next element", std::string(28, '#'), 14,
         [](ItemStream &s) { s.value(IO_TYPE_INT4, int32_t{1}).chars(abc, 3).chars(de, 2).end(); }, 0,
         "           1   abcde        "},
        {"untouched elements keep their text", std::string(36, '#'), 12,
         [](ItemStream &s) { s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2}).end(); }, 0,
         "           1           2############"},
        {"zero-length variable", std::string(), 0, [](ItemStream &s) { s.value(IO_TYPE_INT4, int32_t{1}).end(); }, 67, ""},
    };
    for (const Row &r : rows) {
        ItemStream s;
        r.items(s);
        Internal got = write_internal(r.var, r.elem, s);
        EXPECT_EQ(r.rc, got.rc) << r.name;
        EXPECT_EQ(r.want, got.text) << r.name;
    }
}

TEST(ListWriteInternal, WriteToSelf) {
    // The list reads the first three characters of the variable it writes to. write_internal
    // cannot be used here: it works on a copy of the string, and the overlap of the two addresses
    // would be gone.
    std::string var(20, ' ');
    ItemStream items;
    items.chars(var.data(), 3).end();
    ItemStream s;
    s.chars(var.data(), 20);
    std::vector<uint8_t> desc(s.desc_bytes().begin(), s.desc_bytes().end());
    std::vector<uint64_t> args(s.arg_words());
    desc.insert(desc.end(), items.desc_bytes().begin(), items.desc_bytes().end());
    args.insert(args.end(), items.arg_words().begin(), items.arg_words().end());
    StmtBlock blk;
    // The overlap is refused with code 768, and the block must still be free of a unit afterwards.
    EXPECT_EQ(768, for_write_int_lis(blk, CtlWord().standard().iostat(), desc.data(), args.data()));
    EXPECT_EQ(nullptr, blk.unit());
}

}  // namespace

namespace {

// The statements of tests/fixtures/lis_write/lis_write.f90, compared with
// what gfortran's run-time wrote for them.
TEST(ListWrite, MatchesGfortranForIntegersLogicalsAndCharacters) {
    // The extremes of each kind give the widest text its field must hold, next to short values
    // that need padding.
    int8_t b[3] = {-128, 0, 127};
    int16_t h[3] = {-32768, 7, 32767};
    int32_t j[4] = {INT32_MIN, -1, 0, INT32_MAX};
    int32_t l[2] = {1, 0};
    // The statements must keep the order of the records in the fixture, because the whole output
    // is compared as one string.
    std::vector<Stmt> v(8);
    v[0].items.contig(IO_TYPE_INT1, sizeof b, b).end();
    v[1].items.contig(IO_TYPE_INT2, sizeof h, h).end();
    v[2].items.contig(IO_TYPE_INT4, sizeof j, j).end();
    v[3].items.contig(IO_TYPE_LOGICAL4, sizeof l, l).end();
    v[4].items.chars("ab", 2).chars("cd", 2).value(IO_TYPE_INT4, int32_t{1}).chars("x", 1).end();
    v[5].items.chars("x", 1).value(IO_TYPE_INT1, int8_t{1}).chars("y", 1).value(IO_TYPE_INT2, int16_t{2})
        .value(IO_TYPE_LOGICAL4, int32_t{1}).chars("z", 1).end();
    v[6].items.contig(IO_TYPE_INT1, sizeof b, b).contig(IO_TYPE_INT2, sizeof h, h)
        .contig(IO_TYPE_LOGICAL4, sizeof l, l).chars("end", 3).end();
    v[7].items.chars("a", 1).chars("", 0).chars("b", 1).end();
    const std::string want =
        kst::test::read_file(KESTRIN_SOURCE_DIR "/tests/fixtures/lis_write/expected.txt");
    // Stops with a clear failure when the fixture could not be read or is empty, before the
    // comparison reports a misleading difference.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(want, run(6, v).text);
}

}  // namespace

namespace {

// Every way out of a statement gives the unit back: a later statement on
// the same unit runs (a unit still held would make it wait for ever).
TEST(ListWrite, FailedStatementsReleaseTheUnit) {
    kst::test::TempDir dir;
    const std::string ro = dir.file("ro.txt");
    dir.write("ro.txt", "");
    kst::test::ChildOptions opts;
    // On Linux each write to /dev/full fails for lack of space, so the connection succeeds and the
    // error appears only when records are written out.
    opts.env["FORT10"] = "/dev/full";
    // Turns an endless wait for a held unit into a failed test.
    opts.timeout_seconds = 20;
    auto r = kst::test::run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            // Records that cannot be written: the wrap's failure is kept and
            // reported when the statement ends.
            Stmt s;
            // Twenty fields of 12 columns need 240, so the line breaks several times within the
            // first call, before the second part is sent.
            for (int i = 0; i < 20; ++i) s.items.value(IO_TYPE_INT4, int32_t{i});
            s.items.end_call();
            s.items.value(IO_TYPE_INT4, int32_t{1}).end();
            s.ctl = CtlWord().standard().iostat();
            const int first = run_stmt(10, s);
            // The same statement again: it gets through only if the first one gave the unit back,
            // and it must meet the same error.
            const int second = run_stmt(10, s);
            std::fprintf(stderr, "%d %d", first, second);
            // Leaves at once, without the closing call of the run-time. The two codes are not
            // lost, since standard error is not buffered.
            std::_Exit(0);
        },
        opts);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_FALSE(r.timed_out);
    // With -1 as the start value, a child that printed nothing fails the check for 38 below.
    int first = -1, second = -1;
    std::sscanf(r.err.c_str(), "%d %d", &first, &second);
    EXPECT_NE(0, first) << r.err;
    EXPECT_EQ(first, second) << r.err;
    EXPECT_EQ(38, first) << r.err;
}

}  // namespace

namespace {

// A format as the formatted entry takes it: the length in bytes first, then the text. The length
// leaves out the terminating zero, so "(A)" has 3.
struct FormatText {
    int64_t length;
    const char *text;
};

// A list-directed WRITE after a non-advancing formatted WRITE continues its
// record: a character value first gets its one blank, a number brings its own.
TEST(ListWrite, ContinuesAPendingNonAdvancingRecord) {
    auto r = kst::test::run_in_child([] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        const FormatText f{3, "(A)"};
        // The second round, with the empty string, has no character item, so the integer is the
        // first value after the pending text.
        for (const char *first : {"x", ""}) {
            ItemStream a;
            // The first item, "NO", is the value of ADVANCE= announced by advance() in the control
            // word. It is not transferred, so only "abc" reaches the record.
            a.chars("NO", 2).chars("abc", 3).end();
            StmtBlock fb;
            if (for_write_seq_fmt(fb, 6, CtlWord().standard().advance().fmt_text(), a.desc(), a.args(), &f) != 0)
                std::_Exit(3);
            Stmt s;
            if (*first) s.items.chars(first, 1);
            s.items.value(IO_TYPE_INT4, int32_t{1}).end();
            // The exit codes 3 and 4 tell which of the two statements failed.
            if (run_stmt(6, s) != 0) std::_Exit(4);
        }
        for_rtl_finish_();
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    // The continued record has no blank of its own at the start: " x" follows "abc" directly in
    // the first line, and the 12 columns of the integer follow it in the second.
    EXPECT_EQ("abc x           1\nabc           1\n", r.out);
}

// A WRITE to unit -5 outside a child statement has no internal file to
// take in its place: the message names -5, as the program wrote it, both
// displayed and in IOMSG=.
TEST(SequentialWrite, InvalidUnitIsNamedAsWritten) {
    for (bool formatted : {true, false}) {
        for (bool iomsg : {false, true}) {
            auto r = kst::test::run_in_child([formatted, iomsg] {
                char msg[60];
                // Blank filling gives the print below defined text in the runs where no IOMSG=
                // variable is passed.
                std::memset(msg, ' ', sizeof msg);
                KeywordList k;
                k.iomsg(msg, sizeof msg);
                ItemStream a;
                a.value(IO_TYPE_INT4, int32_t{1}).end();
                StmtBlock b;
                const FormatText f{4, "(I5)"};
                uint64_t ctl = CtlWord().standard();
                // IOSTAT= makes the statement return its code, and the spec-list bit announces the
                // keyword list with the message variable.
                if (iomsg) ctl = CtlWord().standard().iostat().spec_list();
                if (formatted) ctl |= CtlWord().fmt_text();
                int rc = formatted ? (iomsg ? for_write_seq_fmt(b, -5, ctl, a.desc(), a.args(), &f, k.desc(), k.args())
                                            : for_write_seq_fmt(b, -5, ctl, a.desc(), a.args(), &f))
                                   : (iomsg ? for_write_seq_lis(b, -5, ctl, a.desc(), a.args(), k.desc(), k.args())
                                            : for_write_seq_lis(b, -5, ctl, a.desc(), a.args()));
                // The message variable is blank-padded and has no terminating zero, so the
                // precision of 60 bounds what is read.
                std::fprintf(stderr, "%.*s|", static_cast<int>(sizeof msg), msg);
                std::_Exit(rc);
            });
            const char *named = "invalid logical unit number, unit -5,";
            EXPECT_TRUE(r.exited) << formatted << iomsg;
            // The status is 32 in all four combinations, whether the run-time ends the program
            // itself or the code comes back and goes to _Exit.
            EXPECT_EQ(32, r.exit_status) << formatted << iomsg;
            EXPECT_NE(std::string::npos, r.err.find(named)) << formatted << iomsg << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("unit -6")) << formatted << iomsg << r.err;
        }
    }
}

}  // namespace

namespace {

// A complex value longer than the line is split after its separator; one
// whose pieces cannot stand on any line fails with 66 in IOSTAT=.
TEST(ListWrite, ComplexLongerThanTheLine) {
    double c[2] = {1.0, 2.0};
    std::vector<Stmt> v(2);
    // The pair with its blank needs 38 columns. At a width of 20 the first piece, "
    // (1.000000000000000,", fills the line exactly, so it cannot follow the 7 columns of the
    // integer and that line is ended first.
    v[0].items.value(IO_TYPE_INT2, int16_t{3}).value(IO_TYPE_COMPLEX16B, c).end();
    v[1].items.value(IO_TYPE_COMPLEX16B, c).end();
    v[1].ctl = CtlWord().standard().iostat();
    kst::test::ChildOptions twenty;
    twenty.env["FORT_FMT_RECL"] = "20";
    Outcome r = run(10, v, twenty);
    EXPECT_EQ("      3\n (1.000000000000000,\n 2.000000000000000)\n"
              " (1.000000000000000,\n 2.000000000000000)\n",
              r.text);

    kst::test::ChildOptions ten;
    // At 10 columns neither piece fits on a line, and splitting after the separator does not help.
    ten.env["FORT_FMT_RECL"] = "10";
    std::vector<Stmt> w(1);
    w[0].items.value(IO_TYPE_COMPLEX16B, c).end();
    w[0].ctl = CtlWord().standard().iostat();
    EXPECT_EQ(std::vector<int>{66}, run(10, w, ten).results);
}

TEST(ListWriteInternal, OneBlankAndDelimiters) {
    ItemStream s;
    // The values take 2, 9 and 3 columns, 14 in all, and the remaining 6 of the variable are
    // filled with blanks.
    s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_REAL4, 2.5f).chars("ab", 2).end();
    Internal got = write_internal(std::string(20, '#'), 20, s, CtlWord().standard().iostat().one_blank());
    EXPECT_EQ(0, got.rc);
    EXPECT_EQ(" 1 2.500000 ab      ", got.text);
}

// An integer is edited in the record when the byte past its field is in the
// record too, and apart when the field fills the record exactly.
TEST(ListWriteInternal, IntegerAtTheEndOfTheRecord) {
    struct Row {
        int64_t elem;
        // Selects the form with a single blank in front of each value instead of the 12-column
        // field.
        bool one_blank;
        std::string want;
    };
    const std::string b10(10, ' ');
    // The rows with one blank show that the room is judged by the full 12 columns: after " 7"
    // there are 10 left of 12 and 11 of 13, so -8 moves on, though " -8" is only 3 wide. With 14
    // exactly 12 are left, both values share the record, and the second element keeps its '#'.
    const std::vector<Row> rows = {
        {12, false, b10 + " 7" + b10 + "-8"},
        {13, false, b10 + " 7 " + b10 + "-8 "},
        {12, true, " 7" + b10 + " -8" + std::string(9, ' ')},
        {13, true, " 7" + b10 + "  -8" + b10},
        {14, true, " 7 -8" + std::string(9, ' ') + std::string(14, '#')},
    };
    for (const Row &r : rows) {
        ItemStream s;
        s.value(IO_TYPE_INT4, int32_t{7}).value(IO_TYPE_INT4, int32_t{-8}).end();
        CtlWord ctl = CtlWord().standard().iostat();
        if (r.one_blank) ctl = ctl.one_blank();
        // Two elements, so that the second integer has a record to move to.
        const std::string var(static_cast<size_t>(2 * r.elem), '#');
        Internal got = write_internal(var, r.elem, s, ctl);
        EXPECT_EQ(0, got.rc) << r.elem << r.one_blank;
        EXPECT_EQ(r.want, got.text) << r.elem << r.one_blank;
    }
}

}  // namespace

namespace {

// Two units on one terminal-like file: the line another unit left open by
// a non-advancing WRITE is ended before this statement's record.
TEST(ListWrite, EndsAnotherUnitsPendingRecordFirst) {
    kst::test::ChildOptions opts;
    // Both units lead to the same place, so the order of the records in the captured output shows
    // how the units work together.
    opts.env["FORT10"] = "/dev/stdout";
    opts.env["FORT11"] = "/dev/stdout";
    auto r = kst::test::run_in_child(
        [] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            Stmt s;
            s.items.value(IO_TYPE_INT4, int32_t{1}).end();
            if (run_stmt(11, s) != 0) std::_Exit(4);  // connects unit 11
            const FormatText f{3, "(A)"};
            ItemStream a;
            a.chars("NO", 2).chars("abc", 3).end();
            StmtBlock fb;
            // Leaves "abc" on unit 10 without a line end; the "NO" in the list is the value of
            // ADVANCE=.
            if (for_write_seq_fmt(fb, 10, CtlWord().standard().advance().fmt_text(), a.desc(), a.args(), &f) != 0)
                std::_Exit(3);
            // The line end after "abc" has to come from this statement on unit 11, because nothing
            // else is written to unit 10.
            if (run_stmt(11, s) != 0) std::_Exit(5);
            for_rtl_finish_();
        },
        opts);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    EXPECT_EQ("           1\nabc\n           1\n", r.out);
}

}  // namespace

#include "for_connect.h"
#include "for_units.h"
#include "support/open_args.h"

namespace {

// On a unit connected for stream access a value that does not fit goes on
// in the same line: what stands so far is written without a line end.
TEST(ListWrite, StreamUnitDoesNotBreakTheLine) {
    kst::test::TempDir dir;
    const std::string path = dir.file("s.txt");
    auto r = kst::test::run_in_child([&] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        lub *b = nullptr;
        io_stmt_block hold{};
        // The unit is acquired, connected by the open routine and released again, in this order.
        // Without the release the WRITE below would meet a unit still held by this block.
        if (for__acquire_lun(12, &b, &hold, FOR_STMT_OPEN) != 0) std::_Exit(2);
        kst::test::OpenArgs a;
        a.file(path).set(&open_arg_block::access, FOR_ACCESS_STREAM).set(&open_arg_block::form, FOR_FORM_FORMATTED)
            .set(&open_arg_block::status, FOR_STATUS_REPLACE);
        if (for__open_proc(a.get(), b) != 0) std::_Exit(3);
        for__release_lun(12);
        Stmt s;
        // Seven fields of 12 columns make 84, which is enough to break the line at the default
        // width of 80 on a unit that is not a stream.
        for (int i = 1; i <= 7; ++i) s.items.value(IO_TYPE_INT4, int32_t{i});
        s.items.end();
        if (run_stmt(12, s) != 0) std::_Exit(4);
        for_rtl_finish_();
    });
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    std::string want;
    for (int i = 1; i <= 7; ++i) want += "           " + std::to_string(i);
    EXPECT_EQ(want + "\n", dir.read("s.txt"));
}

}  // namespace

namespace {

// POS= on a stream unit: the record starts there and the file ends after it.
TEST(ListWrite, StreamPositionGivenByPos) {
    kst::test::TempDir dir;
    const std::string path = dir.file("p.txt");
    auto r = kst::test::run_in_child([&] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        lub *b = nullptr;
        io_stmt_block hold{};
        if (for__acquire_lun(12, &b, &hold, FOR_STMT_OPEN) != 0) std::_Exit(2);
        kst::test::OpenArgs a;
        a.file(path).set(&open_arg_block::access, FOR_ACCESS_STREAM).set(&open_arg_block::form, FOR_FORM_FORMATTED)
            .set(&open_arg_block::status, FOR_STATUS_REPLACE);
        if (for__open_proc(a.get(), b) != 0) std::_Exit(3);
        for__release_lun(12);
        Stmt first;
        // Puts 7 bytes in the file: a blank, "hello" and the line end.
        first.items.chars("hello", 5).end();
        if (run_stmt(12, first) != 0) std::_Exit(4);
        KeywordList k;
        // Positions count from 1, so 3 is the byte after " h". The record " X" and its line end go
        // there, and the old "llo" with its line end must disappear.
        k.pos(3);
        Stmt second;
        second.items.chars("X", 1).end();
        second.spec = &k;
        if (run_stmt(12, second) != 0) std::_Exit(5);
        for_rtl_finish_();
    });
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    EXPECT_EQ(" h X\n", dir.read("p.txt"));
}

}  // namespace

namespace {

// Records that append run without a cut of the file; POS= back into what
// they wrote, also into the part still kept in the buffer or just written
// out, cuts the file again after the next record.
TEST(ListWrite, StreamWriteAfterAppendsAndPosEndsTheFile) {
    struct Case {
        // The value given to BUFFERED= when the unit is opened.
        const char *buffered;
        int records;  // "r<n>" lines of 8 bytes each
        int64_t pos;  // of the overwriting record
    };
    // With its blank and line end each record takes 9 bytes of the file, so 3 records give 27 and
    // position 28 is the first byte past the end. The 40000 records make 360000 bytes; 17 points
    // far back from the end, 319993 and 320001 into the last part.
    const Case cases[] = {{"YES", 3, 9},   {"NO", 3, 9},       {"YES", 40000, 17},
                          {"YES", 40000, 319993}, {"NO", 2000, 15993}, {"YES", 40000, 320001}, {"YES", 3, 28}};
    for (const Case &c : cases) {
        kst::test::TempDir dir;
        const std::string path = dir.file("a.txt");
        auto r = kst::test::run_in_child([&] {
            KeywordList o;
            o.file(path).form("FORMATTED").access("STREAM").status("REPLACE").buffered(c.buffered);
            StmtBlock ob;
            if (for_open(ob, 14, CtlWord().standard(), o.desc(), o.args()) != 0) std::_Exit(2);
            char line[16];
            for (int i = 0; i < c.records; ++i) {
                // The remainder keeps the number at six digits, so each text has exactly the 7
                // characters passed below.
                std::snprintf(line, sizeof line, "r%06d", i % 1000000);
                Stmt s;
                s.items.chars(line, 7).end();
                if (run_stmt(14, s) != 0) std::_Exit(3);
            }
            KeywordList k;
            k.pos(c.pos);
            Stmt at;
            at.items.chars("X", 1).end();
            at.spec = &k;
            if (run_stmt(14, at) != 0) std::_Exit(4);
            Stmt after;  // appends again after the cut
            after.items.chars("Y", 1).end();
            if (run_stmt(14, after) != 0) std::_Exit(5);
            for_rtl_finish_();
        });
        ASSERT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
        std::string want;
        char line[16];
        for (int i = 0; i < c.records; ++i) {
            // The same text as written by the child, with the leading blank and the line end that
            // list-directed output adds.
            std::snprintf(line, sizeof line, " r%06d\n", i % 1000000);
            want += line;
        }
        // What stands before the position is kept, pos - 1 bytes, and the rest is cut. For
        // position 28 this is the full 27 bytes, so nothing is lost.
        want.resize(static_cast<size_t>(c.pos - 1), ' ');
        want += " X\n Y\n";
        // Compared as a plain condition, since EXPECT_EQ would print both texts on a mismatch, and
        // they reach hundreds of thousands of bytes.
        EXPECT_TRUE(want == dir.read("a.txt")) << c.buffered << " " << c.records << " pos " << c.pos;
    }
}

}  // namespace

// A start call without a statement block still writes its items and gives
// the unit back: another thread's statement on it then goes ahead.
TEST(ListWrite, StartCallWithoutStatementBlockEndsTheStatement) {
    kst::test::ChildOptions opts;
    // If the unit stays held, the thread below waits on it; the time limit ends the child, and the
    // check of r.exited then fails.
    opts.timeout_seconds = 20;
    auto r = kst::test::run_in_child(
        [] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            ItemStream s;
            // The list must be complete in one part, because without a block there is nothing that
            // a later transfer call could continue.
            s.value(IO_TYPE_INT4, int32_t{7}).end();
            if (for_write_seq_lis(nullptr, 6, CtlWord().standard(), s.desc(), s.args()) != 0) _exit(1);
            char buf[12];
            ItemStream t;
            // The first item is the internal file: 12 characters, exactly the field of an
            // INTEGER(4).
            t.chars(buf, 12).value(IO_TYPE_INT4, int32_t{7}).end();
            if (for_write_int_lis(nullptr, CtlWord().standard(), t.desc(), t.args()) != 0) _exit(2);
            // The buffer is filled to its last byte and has no terminating zero, so the length is
            // given.
            if (std::string(buf, 12) != "           7") _exit(3);
            std::thread other([&] {
                StmtBlock blk;
                if (for_write_seq_lis(blk, 6, CtlWord().standard(), s.desc(), s.args()) != 0) _exit(4);
            });
            other.join();
            // _exit does not flush the C streams, so this is done by hand; the closing call of the
            // run-time then supplies the exit status.
            std::fflush(nullptr);
            _exit(for_rtl_finish_());
        },
        opts);
    EXPECT_TRUE(r.exited) << "a statement was left holding its unit";
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "           7\n           7\n");
}

namespace {

// A virtual record length from the environment is a record length like any
// other: character values fit in it up to its last column.
TEST(ListWrite, LargeVirtualRecordLengthTakesCharacterValues) {
    // Lengths just below, at and well above 20480 must all give the same record, which uses only
    // 15 columns.
    for (const char *recl : {"20479", "20480", "40000"}) {
        std::vector<Stmt> v(1);
        chars(v[0].items, kAb).value(IO_TYPE_INT4, int32_t{3}).end();
        kst::test::ChildOptions opts;
        opts.env["FORT_FMT_RECL"] = recl;
        Outcome r = run(10, v, opts);
        EXPECT_EQ(" ab           3\n", r.text) << recl;
        // An ASSERT, because the next line reads the first element and the vector could be empty.
        ASSERT_EQ(1u, r.results.size()) << recl;
        EXPECT_EQ(0, r.results[0]) << recl;
    }
}

}  // namespace

namespace {

// A zero-size array transfers nothing under either rule set, and an
// internal file that is a zero-size array is never written.
TEST(ListWrite, ZeroSizeArraysTransferNothing) {
    // The 77 and the "zz" below must not appear in any record; if one does, an element of a
    // zero-size array was read.
    int32_t none[1] = {77};
    for (const uint64_t rules : {uint64_t{0}, static_cast<uint64_t>(CtlWord().standard())}) {
        ItemStream s;
        s.contig(IO_TYPE_INT4, 0, none).contig_elem(IO_TYPE_CHARACTER, 0, "zz", 2).value(IO_TYPE_INT4, int32_t{5}).end();
        EXPECT_EQ(print(std::move(s), rules), rules ? "           5\n" : "           5\n");

        char var[40];
        std::memset(var, '#', sizeof var);
        ItemStream t;
        // The internal file is one element of 20 bytes, the first half of var. The second half
        // must keep its '#'.
        t.contig_elem(IO_TYPE_CHARACTER, 20, var, 20).contig(IO_TYPE_INT4, 0, none).value(IO_TYPE_INT4, int32_t{5}).end();
        StmtBlock blk;
        EXPECT_EQ(0, for_write_int_lis(blk, rules | CtlWord().iostat(), t.desc(), t.args()));
        EXPECT_EQ("           5        ####################", std::string(var, sizeof var));

        std::memset(var, '#', sizeof var);
        ItemStream z;
        // An array of 10-byte elements with a total size of 0 has no record to take the value. The
        // statement must fail and leave all 40 bytes as they were, including those at the address
        // passed.
        z.contig_elem(IO_TYPE_CHARACTER, 0, var + 10, 10).value(IO_TYPE_INT4, int32_t{5}).end();
        StmtBlock blk2;
        EXPECT_NE(0, for_write_int_lis(blk2, rules | CtlWord().iostat(), z.desc(), z.args()));
        EXPECT_EQ(std::string(40, '#'), std::string(var, sizeof var));
    }
}

TEST(ListWriteInternal, RecordsFollowTheSectionStride) {
    struct Case {
        const char *what;
        // Index of the array element at which the section begins, counted from 0.
        int64_t first;
        std::vector<ItemStream::Dim> dims;
        // How many integers are written, starting with 1; one more than the section has elements
        // makes the statement fail with 66.
        int values;
        int rc;
        std::string want;
    };
    // CHARACTER(12) a(4) and sections of it.
    const std::vector<Case> cases = {
        {"reversed", 2, {{1, 3, -12}}, 3, 0, "           3           2           1############"},
        {"every other", 0, {{1, 2, 24}}, 2, 0, "           1############           2############"},
        {"one record too many", 1, {{1, 2, -12}}, 3, 66, "           2           1########################"},
    };
    for (const Case &c : cases) {
        // Eight guard bytes on each side of the 48-byte array show a record written outside it,
        // for instance by a wrong step with a negative stride.
        std::vector<char> area(8 + 48 + 8, '#');
        char *var = area.data() + 8;
        ItemStream s;
        // With first = 2 and a stride of -12, the value 1 goes to element 2, 2 to element 1 and 3
        // to element 0, so the text reads 3, 2, 1 and element 3 keeps its '#'.
        s.section_elem(IO_TYPE_CHARACTER, 12, var + c.first * 12, c.dims);
        for (int i = 1; i <= c.values; ++i) s.value(IO_TYPE_INT4, int32_t{i});
        s.end();
        StmtBlock blk;
        EXPECT_EQ(c.rc, for_write_int_lis(blk, CtlWord().standard().iostat(), s.desc(), s.args())) << c.what;
        EXPECT_EQ("########" + c.want + "########", std::string(area.begin(), area.end())) << c.what;
    }
}

}  // namespace

namespace {

// A negative part has the sign in front of as many digits as a positive one:
// the exponent form must not overflow and the fixed form keeps its leading
// zero, for every complex kind, on a unit and in an internal file.
TEST(ListWrite, NegativeComplexPartsKeepAllTheirDigits) {
    struct Row {
        const char *name;
        std::function<void(ItemStream &)> items;
        std::string want;
    };
    // The leading zero does not count as a digit: -0.5 has seven decimals and -2.0 has six, so
    // both show seven significant digits.
    const float c4[][2] = {{-3.5e-30f, 1.0f}, {1.0f, -3.5e-30f}, {-0.5f, -2.0f}};
    // These print with 17 significant digits in exponent form, which shows the nearest stored
    // value: -3.5e300 comes out as -3.4999999999999999E+300.
    const double c8[][2] = {{-3.5e-40, 1.0}, {1.0, -3.5e-40}, {-3.5e300, -1.0}, {-0.5, 0.5}, {-0.123456789, -9.5}};
    // The value with exponent -400 is below the range of a double, so it reaches the record only
    // if the run-time works in quadruple precision throughout.
    const __float128 c16[][2] = {{-3.5e-40Q, 1.0Q}, {1.0Q, -3.5e-400Q}, {-0.5Q, 0.5Q}};
    const std::vector<Row> rows = {
        {"complex(4) real part", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX8B, c4[0]).end(); }, " (-3.5000000E-30,1.000000)"},
        {"complex(4) imaginary part", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX8B, c4[1]).end(); }, " (1.000000,-3.5000000E-30)"},
        {"complex(4) below one", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX8B, c4[2]).end(); }, " (-0.5000000,-2.000000)"},
        {"complex(8) real part", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX16B, c8[0]).end(); },
         " (-3.5000000000000002E-040,1.000000000000000)"},
        {"complex(8) imaginary part", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX16B, c8[1]).end(); },
         " (1.000000000000000,-3.5000000000000002E-040)"},
        {"complex(8) large", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX16B, c8[2]).end(); },
         " (-3.4999999999999999E+300,-1.000000000000000)"},
        {"complex(8) below one", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX16B, c8[3]).end(); },
         " (-0.5000000000000000,0.5000000000000000)"},
        {"complex(8) both below ten", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX16B, c8[4]).end(); },
         " (-0.1234567890000000,-9.500000000000000)"},
        {"complex(16) real part", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX32, c16[0]).end(); },
         " (-3.500000000000000000000000000000000E-0040,1.00000000000000000000000000000000)"},
        {"complex(16) imaginary part", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX32, c16[1]).end(); },
         " (1.00000000000000000000000000000000,-3.500000000000000000000000000000000E-0400)"},
        {"complex(16) below one", [&](ItemStream &s) { s.value(IO_TYPE_COMPLEX32, c16[2]).end(); },
         " (-0.500000000000000000000000000000000,0.500000000000000000000000000000000)"},
    };
    std::vector<Stmt> stmts;
    std::string want;
    for (const Row &r : rows) {
        Stmt s;
        // Fills the stream of the new statement in place; the same function is called again below
        // for the internal file.
        r.items(s.items);
        stmts.push_back(std::move(s));
        want += r.want + "\n";
    }
    Outcome out = run(6, stmts, {});
    EXPECT_EQ(want, out.text);
    EXPECT_EQ(std::vector<int>(rows.size(), 0), out.results);

    for (const Row &r : rows) {
        ItemStream s;
        r.items(s);
        // 90 bytes must be at least the length of the longest expected text, because the padding
        // 90 - r.want.size() is unsigned and would wrap round to a huge count.
        Internal got = write_internal(std::string(90, '#'), 90, s);
        EXPECT_EQ(0, got.rc) << r.name;
        EXPECT_EQ(r.want + std::string(90 - r.want.size(), ' '), got.text) << r.name;
    }
}

// The same values with the alternative widths, and a negative REAL(8) in the
// exponent form, whose field already had the room.
TEST(ListWrite, NegativeExponentFormWithAlternativeWidthsAndReals) {
    const double c8[2] = {-3.5e-40, 1.0};
    std::vector<Stmt> v(2);
    v[0].items.value(IO_TYPE_COMPLEX16B, c8).end();
    // The alternative widths give two more blanks in front of the pair and one more decimal in the
    // part equal to 1.
    v[0].ctl = CtlWord().standard().msf_widths();
    // On its own the REAL(8) shows one digit fewer than as a part of a complex value, so the final
    // 2 seen there does not appear here.
    v[1].items.value(IO_TYPE_REAL8, -3.5e-40).value(IO_TYPE_REAL4, -3.5e-30f).end();
    Outcome out = run(6, v);
    EXPECT_EQ("   (-3.5000000000000002E-040,1.0000000000000000)\n"
              "  -3.500000000000000E-040   -3.500000E-30\n",
              out.text);
    // The extra parentheses keep the macro from taking the comma inside the braces as an argument
    // separator.
    EXPECT_EQ((std::vector<int>{0, 0}), out.results);
}

}  // namespace
