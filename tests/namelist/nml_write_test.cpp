// Namelist WRITE through the exported entries, with group descriptors built
// as compiled code builds them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "for_items.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/keywords.h"
#include "support/namelist.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace {

using kst::test::CtlWord;
using kst::test::NmlGroup;
using kst::test::StmtBlock;

// The default control word of the write helpers and of the table rows. Cases that need another
// form build their own CtlWord.
const uint64_t kStd = CtlWord().standard();

struct Outcome {
    std::string text;
    // Holds -1 until the child's result has been parsed into it.
    int rc = -1;
};

// Builds the group and writes it on unit 10 (connected by FORT10 to a file)
// in a child; the file's text and the statement's result.
Outcome write_nml(const std::function<void(NmlGroup &)> &build, uint64_t ctl = kStd,
                  kst::test::ChildOptions opts = {}) {
    kst::test::TempDir dir;
    opts.env["FORT10"] = dir.file("out.txt");
    // A child's variables do not come back to the parent, so the statement's result returns as
    // decimal text on stderr and the written text is read from the file once the child has ended.
    auto r = kst::test::run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            NmlGroup g;
            build(g);
            StmtBlock blk;
            const int rc = for_write_seq_nml(blk, 10, ctl, g.desc(), g.args());
            // Finishing the runtime comes before the parent reads the file, and the result is kept
            // in rc meanwhile so that it can be printed afterwards.
            for_rtl_finish_();
            std::fprintf(stderr, "%d", rc);
        },
        opts);
    // EXPECT rather than ASSERT, as ASSERT cannot be used in a function that returns a value. A
    // child that ended badly is reported with its stderr, and an Outcome is still returned.
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    Outcome o;
    o.text = dir.read("out.txt");
    o.rc = std::atoi(r.err.c_str());
    return o;
}

// Internal namelist WRITE into `records` records of `recl` characters.
struct Internal {
    std::string text;
    int rc;
};
// Runs in the test process itself, without a file or a child. The target is attached to the group
// before build adds the name and objects, and both the variable and the group live until the
// statement has returned.
Internal write_internal(const std::function<void(NmlGroup &)> &build, int64_t recl, int64_t records = 1,
                        uint64_t ctl = kStd) {
    // The '#' fill shows which characters the statement stored: a record it never reached still
    // reads as '#', while the unused tail of a record it did write reads as blanks.
    std::string var(static_cast<size_t>(recl * records), '#');
    NmlGroup g;
    g.internal_file(var.data(), recl, records);
    build(g);
    StmtBlock blk;
    const int rc = for_write_int_nml(blk, ctl, g.desc(), g.args());
    return {var, rc};
}

// With a specifier list (DELIM=, DECIMAL=).
Outcome write_nml_spec(const std::function<void(NmlGroup &)> &build, const std::function<void(kst::test::KeywordList &)> &spec) {
    kst::test::TempDir dir;
    kst::test::ChildOptions opts;
    opts.env["FORT10"] = dir.file("out.txt");
    auto r = kst::test::run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            NmlGroup g;
            build(g);
            kst::test::KeywordList k;
            spec(k);
            StmtBlock blk;
            // spec_list() in the control word goes together with the two extra arguments, the
            // descriptor and the values of the keyword list. The other namelist writes here set
            // neither.
            const int rc = for_write_seq_nml(blk, 10, CtlWord().standard().spec_list(), g.desc(), g.args(), k.desc(), k.args());
            for_rtl_finish_();
            std::fprintf(stderr, "%d", rc);
        },
        opts);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    return {dir.read("out.txt"), std::atoi(r.err.c_str())};
}

}  // namespace

namespace {

struct Case {
    const char *name;
    std::function<void(NmlGroup &)> build;
    // The whole file, compared exactly, so column widths, trailing blanks and line ends all count.
    std::string want;
    uint64_t ctl = kStd;
};

// Variables of the cases; the groups point at them.
int32_t n3 = 3, n5 = 5, ia[4] = {1, 1, 1, 2};
int8_t i1 = -5;
int16_t i2 = 300;
// Beyond the 32-bit range, so a value cut to four bytes would show.
int64_t i8 = -9000000000LL;
uint32_t lt = 1, lf = 0;
uint8_t l1 = 1;
// The two zeros compare equal with == but differ in the sign bit, so a repeat test by value would
// wrongly give 2*.
float r4[4] = {1.0f, 1.0f, 1.0f, 1.0f}, zeros[2] = {0.0f, -0.0f};
double d8 = 2.5;
float c8[2] = {1.0f, -2.0f};
// The tiny parts need long exponents: E-040 in double precision, and E-0400 for the __float128
// value below, which lies under the range of a double.
double cneg[2][2] = {{-3.5e-40, -0.5}, {-0.5, 1.0}};
__float128 qneg[2] = {1.0Q, -3.5e-400Q};
// Holds both delimiter characters. Inside apostrophes the apostrophe is doubled and the quote is
// not: 'it''s"'.
char quote_s[5] = {'i', 't', '\'', 's', '"'};

// Builds the table anew for the test. A row without a fourth member runs with kStd; the later rows
// change the control word and show what each flag alters in otherwise similar output.
std::vector<Case> layout_cases() {
    std::vector<Case> v;
    v.push_back({"empty group", [](NmlGroup &g) { g.name("g"); }, " &G\n /\n"});
    v.push_back({"one-letter name", [](NmlGroup &g) { g.name("g").scalar("n", IO_TYPE_INT4, &n3); },
                 " &G\n N       =           3\n /\n"});
    // Names are padded to the next multiple of eight above their length: N takes 8 columns, but
    // ABCDEFGH, which already fills 8, takes 16 before the '='.
    v.push_back({"eight-letter name", [](NmlGroup &g) { g.name("g").scalar("abcdefgh", IO_TYPE_INT4, &n3); },
                 " &G\n ABCDEFGH        =           3\n /\n"});
    v.push_back({"separators between objects",
                 [](NmlGroup &g) { g.name("g").scalar("a", IO_TYPE_INT4, &n3).scalar("b", IO_TYPE_INT4, &n5); },
                 " &G\n A       =           3,\n B       =           5\n /\n"});
    // Each integer kind has its own field width, leading blank included: 5 for one byte, 7 for
    // two, 12 for four and 22 for eight.
    v.push_back({"integer kinds",
                 [](NmlGroup &g) {
                     g.name("k").scalar("i1", IO_TYPE_INT1, &i1).scalar("i2", IO_TYPE_INT2, &i2).scalar("i8", IO_TYPE_INT8, &i8);
                 },
                 " &K\n I1      =   -5,\n I2      =    300,\n I8      =           -9000000000\n /\n"});
    // The repeated value is written compactly as 3*1 after one blank, while the single 2 keeps its
    // full 12-column field.
    v.push_back({"repeat count of an integer array", [](NmlGroup &g) { g.name("g").array("ia", IO_TYPE_INT4, ia, {4}); },
                 " &G\n IA      = 3*1,           2\n /\n"});
    v.push_back({"four equal reals repeat", [](NmlGroup &g) { g.name("g").array("r", IO_TYPE_REAL4, r4, {4}); },
                 " &G\n R       = 4*1.000000\n /\n"});
    // The two elements stay separate, yet both print without a sign.
    v.push_back({"zero and minus zero are not merged", [](NmlGroup &g) { g.name("g").array("z", IO_TYPE_REAL4, zeros, {2}); },
                 " &G\n Z       =  0.0000000E+00,  0.0000000E+00\n /\n"});
    v.push_back({"logicals", [](NmlGroup &g) {
                     g.name("g").scalar("t", IO_TYPE_LOGICAL4, &lt).scalar("f", IO_TYPE_LOGICAL4, &lf).scalar("l1", IO_TYPE_LOGICAL1, &l1);
                 },
                 " &G\n T       = T,\n F       = F,\n L1      = T\n /\n"});
    // A real alone is padded to its field, here 24 columns with trailing blanks; the parts of a
    // complex value are written without padding.
    v.push_back({"real(8) and complex", [](NmlGroup &g) {
                     g.name("g").scalar("d", IO_TYPE_REAL8, &d8).scalar("c", IO_TYPE_COMPLEX8, c8);
                 },
                 " &G\n D       =   2.50000000000000     ,\n C       = (1.000000,-2.000000)\n /\n"});
    v.push_back({"negative complex parts keep their digits", [](NmlGroup &g) {
                     g.name("g").scalar("a", IO_TYPE_COMPLEX16B, cneg[0]).scalar("b", IO_TYPE_COMPLEX16B, cneg[1]);
                     g.scalar("q", IO_TYPE_COMPLEX32, qneg);
                 },
                 " &G\n A       = (-3.5000000000000002E-040,-0.5000000000000000),\n"
                 " B       = (-0.5000000000000000,1.000000000000000),\n"
                 " Q       = (1.00000000000000000000000000000000,-3.500000000000000000000000000000000E-0400)\n /\n"});
    // The array leaves neither a name nor a comma behind, so N follows the group line directly.
    v.push_back({"zero-sized array is left out", [](NmlGroup &g) {
                     g.name("g").array("e", IO_TYPE_INT4, ia, {0}).scalar("n", IO_TYPE_INT4, &n3);
                 },
                 " &G\n N       =           3\n /\n"});
    // Without standard() the group is marked by $ and $END instead of & and /, and the empty array
    // keeps its name with nothing after the '='.
    v.push_back({"f77 form: markers and an empty array's name", [](NmlGroup &g) {
                     g.name("g").array("e", IO_TYPE_INT4, ia, {0}).chars("s", quote_s, 5);
                 },
                 " $G\n E       =,\n S       = 'it''s\"'\n $END\n", CtlWord().value()});
    // Group and object names keep their case, and the end marker is in lower case too, unlike the
    // $END of the row above.
    v.push_back({"names as spelled", [](NmlGroup &g) { g.name("Grp").scalar("nAme", IO_TYPE_INT4, &n3); },
                 " $Grp\n nAme    =           3\n $end\n", CtlWord().nml_spelled().value()});
    // one_blank() leaves one blank before a value and drops the trailing padding, so the 24-column
    // real shrinks to its digits.
    v.push_back({"compact numbers", [](NmlGroup &g) { g.name("g").scalar("n", IO_TYPE_INT4, &n5).scalar("d", IO_TYPE_REAL8, &d8); },
                 " &G\n N       = 5,\n D       = 2.50000000000000\n /\n", CtlWord().standard().one_blank().value()});
    // A blank stands where the comma would be, between values and between objects, so the IA line
    // ends in a blank.
    v.push_back({"blank separators", [](NmlGroup &g) { g.name("g").array("ia", IO_TYPE_INT4, ia, {4}).scalar("n", IO_TYPE_INT4, &n5); },
                 " &G\n IA      = 3*1            2 \n N       =           5\n /\n", CtlWord().standard().compat2().value()});
    // nml_query(true) lists the names without '=' or values, still with a comma after each name
    // but the last.
    v.push_back({"names only", [](NmlGroup &g) { g.name("g").array("ia", IO_TYPE_INT4, ia, {4}).scalar("n", IO_TYPE_INT4, &n5); },
                 " &G\n IA,\n N\n /\n", CtlWord().standard().nml_query(true).value()});
    return v;
}

TEST(NamelistWrite, LayoutTable) {
    for (const Case &c : layout_cases()) {
        Outcome o = write_nml(c.build, c.ctl);
        EXPECT_EQ(0, o.rc) << c.name;
        EXPECT_EQ(c.want, o.text) << c.name;
    }
}

}  // namespace

namespace {

// Two elements of three characters: one ends in a blank, which must be written, and one contains a
// quote, which must be doubled under QUOTE.
char sa[2][3] = {{'a', 'b', ' '}, {'c', '"', 'd'}};
char ap[4] = {'i', 't', '\'', 's'};

// Only the delimiter in use is doubled inside a value. With NONE nothing is doubled and the
// elements of SA run together: "ab " and c"d give ab c"d, although the comma between objects
// stays.
TEST(NamelistWrite, DelimiterValues) {
    struct Row {
        const char *delim;
        std::string want;
    } rows[] = {
        {"APOSTROPHE", " &G\n S       = 'it''s',\n SA      = 'ab ', 'c\"d'\n /\n"},
        {"QUOTE", " &G\n S       = \"it's\",\n SA      = \"ab \", \"c\"\"d\"\n /\n"},
        {"NONE", " &G\n S       = it's,\n SA      = ab c\"d\n /\n"},
    };
    for (const Row &r : rows) {
        Outcome o = write_nml_spec([](NmlGroup &g) { g.name("g").chars("s", ap, 4).array("sa", IO_TYPE_CHARACTER, sa, {2}, 3); },
                                   [&](kst::test::KeywordList &k) { k.delim(r.delim); });
        EXPECT_EQ(0, o.rc) << r.delim;
        EXPECT_EQ(r.want, o.text) << r.delim;
    }
}

// With a decimal comma the semicolon takes over as separator in all three places: between array
// elements, between the parts of a complex value and between components. The data is static, so
// the lambda can use it without a capture.
TEST(NamelistWrite, DecimalCommaSeparatesValuesPartsAndComponents) {
    static int32_t a[2] = {1, 2};
    static float c[2] = {0.5f, 1.5f};
    struct T {
        int32_t x, y;
    };
    static T t = {7, 8};
    Outcome o = write_nml_spec(
        [](NmlGroup &g) {
            g.name("g").array("a", IO_TYPE_INT4, a, {2}).scalar("c", IO_TYPE_COMPLEX8, c);
            g.begin_type("t", &t, sizeof t).scalar("x", IO_TYPE_INT4, &t.x).scalar("y", IO_TYPE_INT4, &t.y).end_type();
        },
        [](kst::test::KeywordList &k) { k.decimal("COMMA"); });
    EXPECT_EQ(0, o.rc);
    EXPECT_EQ(" &G\n A       =           1;           2;\n C       = (0,5000000;1,500000);\n"
              " T%X     =           7;\n T%Y     =           8\n /\n",
              o.text);
}

// NaN and the infinities are right-justified in the same fields as ordinary values: 24 columns for
// real(8) and 15 for real(4).
TEST(NamelistWrite, NanAndInfinities) {
    static double d[3] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    static float f = -std::numeric_limits<float>::infinity();
    Outcome o = write_nml([](NmlGroup &g) { g.name("g").array("d", IO_TYPE_REAL8, d, {3}).scalar("f", IO_TYPE_REAL4, &f); });
    EXPECT_EQ(0, o.rc);
    EXPECT_EQ(" &G\n D       =                     NaN,                Infinity,               -Infinity,\n"
              " F       =      -Infinity\n /\n",
              o.text);
}

struct Inner {
    int32_t v[2];
};
struct Mid {
    double w;
    Inner u[2];
};
// The size passed for an array of these includes any padding after k, as it must to reach the next
// element.
struct Outer {
    Mid m;
    int32_t k;
};

TEST(NamelistWrite, DerivedTypesNestedThreeDeepWithArrays) {
    static Outer o[2];
    for (int i = 0; i < 2; ++i) {
        o[i].m.w = i + 0.5;
        o[i].k = 100 + i;
        // Each value spells out its own position: i=1, j=0, l=1 gives 2000 + 10 + 1 + 1 = 2012,
        // the second V of O(2)%M%U(1). A wrong step between elements therefore shows in the
        // output.
        for (int j = 0; j < 2; ++j)
            for (int l = 0; l < 2; ++l) o[i].m.u[j].v[l] = 1000 * (i + 1) + 10 * (j + 1) + l + 1;
    }
    // Addresses are given for the first element only. The O(2) and U(2) lines must come from those
    // addresses plus the element sizes passed to begin_type. Each begin_type needs its end_type,
    // innermost first.
    auto build = [](NmlGroup &g) {
        g.name("g").begin_type("o", o, sizeof(Outer), {2});
        g.begin_type("m", &o[0].m, sizeof(Mid)).scalar("w", IO_TYPE_REAL8, &o[0].m.w);
        g.begin_type("u", o[0].m.u, sizeof(Inner), {2}).array("v", IO_TYPE_INT4, o[0].m.u[0].v, {2}).end_type();
        g.end_type().scalar("k", IO_TYPE_INT4, &o[0].k).end_type();
        g.scalar("n", IO_TYPE_INT4, &n3);
    };
    Outcome r = write_nml(build);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(" &G\n O(1)%M%W        =  0.500000000000000     ,\n O(1)%M%U(1)%V   =        1011,        1012,\n"
              " O(1)%M%U(2)%V   =        1021,        1022,\n O(1)%K  =         100,\n"
              " O(2)%M%W        =   1.50000000000000     ,\n O(2)%M%U(1)%V   =        2011,        2012,\n"
              " O(2)%M%U(2)%V   =        2021,        2022,\n O(2)%K  =         101,\n N       =           3\n /\n",
              r.text);
}

TEST(NamelistWrite, EveryKindAndRankSeven) {
    // 200 does not fit a signed byte, so reading it as IO_TYPE_INT1 would print -56.
    static uint8_t u1 = 200;
    static uint64_t l8 = 0;
    static uint16_t l2 = 1;
    static double c16[2] = {1.5, -0.25};
    // Seven dimensions with 2*3 = 6 elements; they come out in storage order under the plain name,
    // whatever the last list given to array() holds.
    static int32_t r7[2 * 1 * 1 * 1 * 1 * 1 * 3];
    for (int i = 0; i < 6; ++i) r7[i] = i + 1;
    Outcome o = write_nml([](NmlGroup &g) {
        g.name("g").scalar("u1", IO_TYPE_UINT1, &u1).scalar("l8", IO_TYPE_LOGICAL8, &l8).scalar("l2", IO_TYPE_LOGICAL2, &l2);
        g.scalar("c16", IO_TYPE_COMPLEX16, c16).array("r7", IO_TYPE_INT4, r7, {2, 1, 1, 1, 1, 1, 3}, 0, {0, 1, 1, 1, 1, 1, -1});
    });
    EXPECT_EQ(0, o.rc);
    EXPECT_EQ(" &G\n U1      =  200,\n L8      = F,\n L2      = T,\n C16     = (1.50000000000000,-0.250000000000000),\n"
              " R7      =           1,           2,           3,           4,           5,           6\n /\n",
              o.text);
}

// An internal write has no leading blanks and no padded names. In the 30-column row the N part
// takes 18 columns; IA needs 20 more, so the rest is blanked and IA opens record two, leaving
// record three as '#'. With a single 20-column record there is nowhere to go, and the result is
// 27.
TEST(NamelistWriteInternal, RecordsAndCarry) {
    struct Row {
        const char *name;
        int64_t recl, records;
        std::string want;
        int rc;
    } rows[] = {
        {"one record holds the group", 80, 1, "&G N=           3,IA= 3*1,           2/" + std::string(41, ' '), 0},
        {"an object moves whole to the next record", 30, 3,
         "&G N=           3,            IA= 3*1,           2/         " + std::string(30, '#'), 0},
        {"no record left: what was written is stored", 20, 1, "&G N=           3,  ", 27},
    };
    for (const Row &r : rows) {
        Internal i = write_internal([](NmlGroup &g) { g.name("g").scalar("n", IO_TYPE_INT4, &n3).array("ia", IO_TYPE_INT4, ia, {4}); },
                                    r.recl, r.records, CtlWord().standard().iostat());
        EXPECT_EQ(r.rc, i.rc) << r.name;
        EXPECT_EQ(r.want, i.text) << r.name;
    }
}

}  // namespace

namespace {

// Writes on unit 11 opened with RECL=recl; the file's text and the result.
Outcome write_recl(int64_t recl, const std::function<void(NmlGroup &)> &build, const char *delim = "QUOTE") {
    kst::test::TempDir dir;
    const std::string path = dir.file("out.txt");
    auto r = kst::test::run_in_child([&] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        kst::test::KeywordList k;
        k.file(path).status("replace").recl(recl).delim(delim);
        StmtBlock ob;
        // Exit status 3 marks a failed OPEN; it trips the parent's check on the exit status
        // instead of passing for a result of the write.
        if (for_open(ob, 11, CtlWord().standard().err(), k.desc(), k.args()) != 0) _exit(3);
        NmlGroup g;
        build(g);
        StmtBlock blk;
        const int rc = for_write_seq_nml(blk, 11, CtlWord().standard().iostat(), g.desc(), g.args());
        for_rtl_finish_();
        std::fprintf(stderr, "%d", rc);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    return {dir.read("out.txt"), std::atoi(r.err.c_str())};
}

TEST(NamelistWrite, ValuesAndLongCharactersContinueOnNewRecords) {
    static double d[3] = {0.5, 1.5, 2.5};
    static char text[50];
    // Index 30 is the quote, placed soon after the record break. The opening ` S       = "` takes
    // 12 columns, leaving 28 of the 40 for characters 0 to 27; the next record starts with cd and
    // the doubled quote.
    for (int i = 0; i < 50; ++i) text[i] = i == 30 ? '"' : static_cast<char>('a' + i % 26);
    Outcome o = write_recl(40, [](NmlGroup &g) { g.name("g").array("d", IO_TYPE_REAL8, d, {3}).chars("s", text, 50); });
    EXPECT_EQ(0, o.rc);
    // 40 columns a record; a character value goes on from the first column
    // and keeps a doubled delimiter together.
    EXPECT_EQ(" &G\n D       =  0.500000000000000     ,\n    1.50000000000000     ,\n    2.50000000000000     ,\n"
              " S       = \"abcdefghijklmnopqrstuvwxyzab\ncd\"\"fghijklmnopqrstuvwx\"\n /\n",
              o.text);
}

}  // namespace

namespace {

// A unit the statement may not write: the message and IOSTAT= value.
TEST(NamelistWrite, UnitsThatRefuseTheStatement) {
    struct Row {
        const char *name;
        // Adds the keywords that make the unit unsuitable, after the file name and status="old"
        // are set. The file is created beforehand because "old" requires it to exist.
        std::function<void(kst::test::KeywordList &)> open;
        int rc;
    } rows[] = {
        {"unformatted", [](kst::test::KeywordList &k) { k.form("unformatted"); }, 31},
        {"direct access", [](kst::test::KeywordList &k) { k.access("direct").recl(80); }, 31},
        {"read only", [](kst::test::KeywordList &k) { k.action("read"); }, 47},
    };
    for (const Row &r : rows) {
        kst::test::TempDir dir;
        const std::string path = dir.file("f.txt");
        { std::FILE *f = std::fopen(path.c_str(), "w"); std::fclose(f); }
        auto res = kst::test::run_in_child([&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            kst::test::KeywordList k;
            k.file(path).status("old");
            r.open(k);
            StmtBlock ob;
            if (for_open(ob, 12, CtlWord().standard().err(), k.desc(), k.args()) != 0) _exit(3);
            NmlGroup g;
            g.name("g").scalar("n", IO_TYPE_INT4, &n3);
            StmtBlock blk;
            const int rc = for_write_seq_nml(blk, 12, CtlWord().standard().iostat(), g.desc(), g.args());
            std::fprintf(stderr, "%d", rc);
            for_rtl_finish_();
        });
        ASSERT_TRUE(res.exited && res.exit_status == 0) << r.name << res.err;
        EXPECT_EQ(r.rc, std::atoi(res.err.c_str())) << r.name;
        // The refused statement must leave the file empty, without even a group line.
        EXPECT_EQ("", dir.read("f.txt")) << r.name;
    }
}

}  // namespace

namespace {

// The listings a namelist READ gives for '?' and '=?' go to the terminal
// output unit (-2); PRINT goes to standard output.
TEST(NamelistWrite, QueryListingsOnTheTerminalAndPrint) {
    struct Row {
        int unit;
        // nml_query(true) asks for names only and nml_query(false) for names with values, which
        // gives the same text as the plain write on unit 6.
        uint64_t ctl;
        std::string want;
    } rows[] = {
        {-2, CtlWord().standard().nml_query(true).value(), " &G\n IA,\n N\n /\n"},
        {-2, CtlWord().standard().nml_query(false).value(), " &G\n IA      = 3*1,           2,\n N       =           5\n /\n"},
        {6, CtlWord().standard().value(), " &G\n IA      = 3*1,           2,\n N       =           5\n /\n"},
    };
    for (const Row &r : rows) {
        auto res = kst::test::run_in_child([&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            NmlGroup g;
            g.name("g").array("ia", IO_TYPE_INT4, ia, {4}).scalar("n", IO_TYPE_INT4, &n5);
            StmtBlock blk;
            const int rc = for_write_seq_nml(blk, r.unit, r.ctl, g.desc(), g.args());
            for_rtl_finish_();
            std::fprintf(stderr, "%d", rc);
        });
        ASSERT_TRUE(res.exited && res.exit_status == 0) << res.err;
        // Comparing the whole of stderr also shows that nothing but the result was printed there;
        // the listing itself arrives on stdout.
        EXPECT_EQ("0", res.err) << r.unit;
        EXPECT_EQ(r.want, res.out) << r.unit;
    }
}

}  // namespace

namespace {

// Qualified names that do not fit what is left of a short record are
// broken after a '%' or ')'; a piece longer than a record fails with 66.
TEST(NamelistWrite, LongQualifiedNamesOnShortRecords) {
    struct Leaf {
        int32_t value;
    };
    struct Branch {
        Leaf leaf[2];
    };
    static Branch tree;
    tree.leaf[0].value = 1;
    tree.leaf[1].value = 2;
    // Returns a builder that copies the two name pointers, so it stays usable after this call
    // ends; the names are string literals and outlive it.
    auto build = [](const char *outer, const char *inner) {
        return [=](NmlGroup &g) {
            g.name("g").begin_type(outer, &tree, sizeof tree);
            g.begin_type(inner, tree.leaf, sizeof(Leaf), {2}).scalar("value", IO_TYPE_INT4, &tree.leaf[0].value).end_type();
            g.end_type();
        };
    };
    Outcome fits = write_recl(60, build("branch", "leaf"));
    EXPECT_EQ(0, fits.rc);
    EXPECT_EQ(" &G\n BRANCH%LEAF(1)%VALUE    =           1,\n BRANCH%LEAF(2)%VALUE    =           2\n /\n", fits.text);
    // With 20 columns, " BRANCH%LEAF(1)%" takes 16 and VALUE would make 21, so the name breaks
    // after the '%'. VALUE is then padded afresh to 8, and the 12-column number no longer fits
    // behind the '=', so it takes a record of its own.
    Outcome pieces = write_recl(20, build("branch", "leaf"));
    EXPECT_EQ(0, pieces.rc);
    EXPECT_EQ(" &G\n BRANCH%LEAF(1)%\n VALUE   =\n            1,\n BRANCH%LEAF(2)%\n VALUE   =\n            2\n /\n",
              pieces.text);
    Outcome too_long = write_recl(20, build("a_very_long_branch_name_indeed", "leaf"));
    EXPECT_EQ(66, too_long.rc);
    // rfind from position 0 is a prefix test: the group line written before the failure must still
    // be in the file.
    EXPECT_EQ(0u, too_long.text.rfind(" &G\n", 0));
}

TEST(NamelistWriteInternal, AnObjectLongerThanARecordIsNotCarried) {
    static int32_t many[6] = {1, 2, 3, 4, 5, 6};
    Internal i = write_internal([](NmlGroup &g) { g.name("g").scalar("n", IO_TYPE_INT4, &n3).array("many", IO_TYPE_INT4, many, {6}); },
                                30, 4, CtlWord().standard().iostat());
    // Nothing is lost and nothing lands outside the variable.
    EXPECT_EQ(0, i.rc);
    // Record one is N padded with blanks to 30. MANY= and two values fill record two exactly (5 +
    // 12 + 1 + 12), so the comma after the 2 opens record three. That one ends with three blanks,
    // since the 5 needs 12 columns, and moves to record four.
    EXPECT_EQ("&G N=           3,            MANY=           1,           2,           3,           4,   "
              "           5,           6/    ",
              i.text);
}

}  // namespace

namespace {

// Format text as compiled code passes it: {length, address}.
struct FormatText {
    int64_t length;
    const char *text;
};

// The text of a record a non-advancing WRITE left open is kept: the group
// line goes on from it, as list-directed output does.
TEST(NamelistWrite, KeepsAPendingNonAdvancingRecord) {
    auto r = kst::test::run_in_child([] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        // The length counts the three characters of the format and not the terminating null.
        const FormatText f{3, "(A)"};
        kst::test::ItemStream a;
        // NO is the ADVANCE= value that goes with advance() in the control word; abc is the item
        // written by the format.
        a.chars("NO", 2).chars("abc", 3).end();
        StmtBlock fb;
        if (for_write_seq_fmt(fb, 6, CtlWord().standard().advance().fmt_text(), a.desc(), a.args(), &f) != 0) std::_Exit(3);
        NmlGroup g;
        g.name("g").scalar("n", IO_TYPE_INT4, &n5);
        StmtBlock blk;
        // Status 4 tells a failure here from one in the formatted write, which exits with 3.
        if (for_write_seq_nml(blk, 6, kStd, g.desc(), g.args()) != 0) std::_Exit(4);
        for_rtl_finish_();
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    EXPECT_EQ("abc &G\n N       =           5\n /\n", r.out);
}

}  // namespace

namespace {

// Malformed derived-type entries end the statement with 48; nothing is
// read or written outside the stream and the variables.
TEST(NamelistWriteInternal, MalformedDerivedTypeEntries) {
    static int32_t x[2] = {1, 2};
    // These rows append entries to the stream by hand, since a begin_type and end_type pair would
    // give a well-formed type.
    struct Row {
        const char *name;
        std::function<void(NmlGroup &)> build;
    } rows[] = {
        {"no closer before the end",
         [](NmlGroup &g) {
             g.name("g").name("t").stream().len_addr(IO_TYPE_CHARACTER, 8, x);
             g.stream().value_proc(IO_TYPE_NML_DT_OPEN, 0, nullptr);
             g.scalar("a", IO_TYPE_INT4, &x[0]);
         }},
        {"closer of the other kind",
         [](NmlGroup &g) {
             g.name("g").name("t").stream().len_addr(IO_TYPE_CHARACTER, 8, x);
             g.stream().value_proc(IO_TYPE_NML_DT_OPEN, 0, nullptr);
             g.scalar("a", IO_TYPE_INT4, &x[0]).raw(IO_TYPE_NML_DT_CLOSE2, IO_FORM_VALUE);
         }},
        {"an empty object's count runs past the end",
         [](NmlGroup &g) {
             g.name("g").name("t").stream().len_addr(IO_TYPE_CHARACTER, 0, x);
             // The size of 0 makes the object empty, and the 1000 in the address slot is a count
             // of entries to pass over, far more than the stream holds. It is not an address.
             g.stream().value_proc(IO_TYPE_NML_DT_OPEN, 0, reinterpret_cast<const void *>(1000));
         }},
    };
    for (const Row &r : rows) {
        // iostat() lets the error come back as the return value, so the loop can go on to the next
        // row.
        Internal i = write_internal(r.build, 80, 1, CtlWord().standard().iostat());
        EXPECT_EQ(48, i.rc) << r.name;
    }
}

}  // namespace
