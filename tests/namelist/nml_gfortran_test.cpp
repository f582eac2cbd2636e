// Namelist WRITE against what gfortran writes for the same groups
// (tests/fixtures/nml_write, made by tools/gen_nml_write.py from
// tools/gfortran_nml_write.f90).  The two differ in the blanks of the layout
// (column padding before '=', field widths) and in the digits of real
// values, so records are compared object by object with blanks outside
// delimiters removed and values compared as numbers where they are numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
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
using kst::test::KeywordList;
using kst::test::NmlGroup;
using kst::test::StmtBlock;

// Three levels of nesting, so that the group has an array of a type within a type within an array.
// Inner takes 8 bytes, Mid 24, and Outer 32 where double is aligned to 8, with four bytes of
// padding after k.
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

// The program's variables, as tools/gfortran_nml_write.f90 sets them.
int8_t i1 = -5;
int16_t i2 = 300;
// ia and m2 hold runs of equal values, which a writer may shorten with repeat counts, as in 3*1,2.
// m2 is in Fortran order, first subscript fastest: its three columns are (1,2), (3,3) and (3,6).
int32_t i4 = 3, ia[4] = {1, 1, 1, 2}, m2[6] = {1, 2, 3, 3, 3, 6};
int64_t i8 = -9000000000LL;
uint32_t l = 1, la[3] = {1, 0, 0};
uint8_t l1 = 0;
// The text holds an apostrophe here and a quotation mark in sa, so each delimiter also occurs
// inside a value. Neither array ends in a null character; the lengths are passed along with them.
char s[5] = {'i', 't', '\'', 's', ' '};
char sa[2][3] = {{'a', 'b', ' '}, {'c', '"', 'd'}};
float r4 = 2.5f, c[2] = {1.0f, -2.0f};
double d8 = -0.125, ra[3] = {1.0, 1.0, 0.5}, cz[2] = {0.25, 4.0};
double sp[3] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity()};
// Stays zero until the test body fills it, which has to happen before the child writes it.
Outer o[2];

struct Statement {
    std::function<void(NmlGroup &)> build;
    const char *delim;   // DELIM= of the statement, or null
};

// The order must be that of the statements in the fixture, since the two outputs are paired by
// position. The group chars appears three times and differs only in its DELIM.
std::vector<Statement> statements() {
    auto chars = [](NmlGroup &g) { g.name("chars").chars("s", s, 5).array("sa", IO_TYPE_CHARACTER, sa, {2}, 3); };
    return {
        {[](NmlGroup &g) {
             g.name("ints").scalar("i1", IO_TYPE_INT1, &i1).scalar("i2", IO_TYPE_INT2, &i2).scalar("i4", IO_TYPE_INT4, &i4);
             g.scalar("i8", IO_TYPE_INT8, &i8).array("ia", IO_TYPE_INT4, ia, {4}).array("m2", IO_TYPE_INT4, m2, {2, 3});
         },
         nullptr},
        {[](NmlGroup &g) {
             g.name("logs").scalar("l", IO_TYPE_LOGICAL4, &l).array("la", IO_TYPE_LOGICAL4, la, {3}).scalar("l1", IO_TYPE_LOGICAL1, &l1);
         },
         nullptr},
        {chars, "APOSTROPHE"},
        {chars, "QUOTE"},
        {chars, "NONE"},
        {[](NmlGroup &g) {
             g.name("reals").scalar("r4", IO_TYPE_REAL4, &r4).scalar("d8", IO_TYPE_REAL8, &d8);
             g.array("ra", IO_TYPE_REAL8, ra, {3}).array("sp", IO_TYPE_REAL8, sp, {3});
             g.scalar("c", IO_TYPE_COMPLEX8, c).scalar("cz", IO_TYPE_COMPLEX16, cz);
         },
         nullptr},
        {[](NmlGroup &g) {
             // Components are given by their addresses in the first element, o[0], and each
             // begin_type by the size of a whole element, padding included. Every begin_type needs
             // its end_type: u closes first, then m, then o after k is added.
             g.name("dt").begin_type("o", o, sizeof(Outer), {2});
             g.begin_type("m", &o[0].m, sizeof(Mid)).scalar("w", IO_TYPE_REAL8, &o[0].m.w);
             g.begin_type("u", o[0].m.u, sizeof(Inner), {2}).array("v", IO_TYPE_INT4, o[0].m.u[0].v, {2}).end_type();
             g.end_type().scalar("k", IO_TYPE_INT4, &o[0].k).end_type();
             g.scalar("i4", IO_TYPE_INT4, &i4);
         },
         nullptr},
    };
}

// Statements of a text: from a group line to its end marker, each record
// stripped of blanks (outside delimiters unless `all`) and of a final comma.
std::vector<std::vector<std::string>> split_statements(const std::string &text, const std::vector<bool> &all_blanks) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string r;
        char open = 0;
        const bool all = out.size() < all_blanks.size() && all_blanks[out.size()];
        for (char ch : line) {
            // open holds the delimiter that began the string, so the other kind counts as text
            // inside it. A doubled delimiter closes the string and opens it again at once: in
            // 'it''s ' the last blank is still inside and is kept.
            if (!all && open == 0 && (ch == '\'' || ch == '"')) open = ch;
            else if (!all && open == ch) open = 0;
            if (ch == ' ' && (all || open == 0)) continue;
            r += ch;
        }
        if (!r.empty() && r.back() == ',') r.pop_back();
        // Blank records are dropped, so they do not count when the number of records is compared.
        if (r.empty()) continue;
        if (r[0] == '&') out.emplace_back();
        // Anything before the first group line belongs to no statement and is left out.
        if (!out.empty()) out.back().push_back(r);
        if (r == "/" && !out.empty()) out.emplace_back(), out.pop_back();
    }
    return out;
}

// Values of one object split at commas outside parentheses and delimiters.
std::vector<std::string> values(const std::string &v) {
    // There is at least one piece, even for empty text, and a comma at the end adds an empty one.
    // Null values thus keep their places: 1,,3 gives three pieces, the middle one empty.
    std::vector<std::string> out(1);
    int depth = 0;
    char open = 0;
    for (char ch : v) {
        if (open == 0 && (ch == '\'' || ch == '"')) open = ch;
        else if (open == ch) open = 0;
        if (open == 0 && ch == '(') ++depth;
        if (open == 0 && ch == ')') --depth;
        // Only a comma at depth 0 and outside a string separates values: (1.0,-2.0),'a,b' gives
        // two pieces, the complex value and the string.
        if (open == 0 && depth == 0 && ch == ',') {
            out.emplace_back();
            continue;
        }
        out.back() += ch;
    }
    return out;
}

bool same_number(const std::string &a, const std::string &b) {
    char *ea = nullptr, *eb = nullptr;
    const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
    // strtod must have used the whole text, so 2.5x is no number. Empty text needs its own test,
    // as its end pointer also stands at the terminating null.
    if (a.empty() || b.empty() || *ea || *eb) return false;
    // NaN compares unequal to itself, so two NaNs are matched here and their signs are ignored.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    // The sign is checked as well, because -0.0 == 0.0 holds and would hide a lost minus.
    return x == y && std::signbit(x) == std::signbit(y);
}

bool same_value(std::string a, std::string b) {
    // A repeat count must agree exactly; the value after it by its kind.
    const size_t sa_ = a.find('*'), sb = b.find('*');
    // A star inside a string is text, not a repeat count. If only b has a count, the code falls
    // through and same_number fails, as strtod stops at the star: 1 does not match 1*1.
    if (a[0] != '\'' && a[0] != '"' && sa_ != std::string::npos) {
        if (sb == std::string::npos || a.substr(0, sa_) != b.substr(0, sb)) return false;
        a = a.substr(sa_ + 1);
        b = b.substr(sb + 1);
    }
    if (a == b) return true;
    // Complex values are compared part by part, so (1.0,-2.0) matches (1.000000,-2.000000). Both
    // sides must have exactly two parts.
    if (a.size() > 2 && a.front() == '(' && b.size() > 2 && b.front() == '(') {
        const std::vector<std::string> pa = values(a.substr(1, a.size() - 2)), pb = values(b.substr(1, b.size() - 2));
        return pa.size() == 2 && pb.size() == 2 && same_number(pa[0], pb[0]) && same_number(pa[1], pb[1]);
    }
    return same_number(a, b);
}

TEST(NamelistWriteGfortran, SameObjectsAndValues) {
    std::ifstream in(KESTRIN_SOURCE_DIR "/tests/fixtures/nml_write/gfortran_nml_write.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::stringstream ss;
    ss << in.rdbuf();
    for (int i = 0; i < 2; ++i) {
        o[i].m.w = i + 0.5;
        o[i].k = 100 + i;
        // The digits tell the place of each value: o[1].m.u[0].v[1] becomes 2000 + 10 + 2 = 2012,
        // so a swapped or skipped element shows in the output.
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) o[i].m.u[j].v[k] = 1000 * (i + 1) + 10 * (j + 1) + k + 1;
    }
    const std::vector<Statement> stmts = statements();
    kst::test::TempDir dir;
    kst::test::ChildOptions opts;
    // Names the file that unit 10 is connected to; the child writes to that unit without an OPEN.
    opts.env["FORT10"] = dir.file("out.txt");
    auto r = kst::test::run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            for (const Statement &st : stmts) {
                NmlGroup g;
                st.build(g);
                StmtBlock blk;
                int rc;
                // The keyword list is passed only with spec_list() in the control word; without a
                // DELIM both are left out.
                if (st.delim) {
                    KeywordList k;
                    k.delim(st.delim);
                    rc = for_write_seq_nml(blk, 10, CtlWord().standard().spec_list(), g.desc(), g.args(), k.desc(), k.args());
                } else {
                    rc = for_write_seq_nml(blk, 10, CtlWord().standard(), g.desc(), g.args());
                }
                // A failed statement does not stop the others or change the exit status. The text
                // on stderr is what fails the test, through the check that r.err is empty.
                if (rc) std::fprintf(stderr, "rc %d ", rc);
            }
            for_rtl_finish_();
        },
        opts);
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
    EXPECT_EQ("", r.err);
    std::vector<bool> all;
    for (const Statement &st : stmts) all.push_back(st.delim && std::string(st.delim) == "NONE");
    const auto want = split_statements(ss.str(), all), got = split_statements(dir.read("out.txt"), all);
    // These size checks come first because the loops below index want, got and their records in
    // step.
    ASSERT_EQ(stmts.size(), want.size());
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i].size(), got[i].size()) << want[i][0];
        for (size_t k = 0; k < want[i].size(); ++k) {
            const std::string &w = want[i][k], &g = got[i][k];
            const size_t ew = w.find('='), eg = g.find('=');
            // A record without an equals sign, such as the group line or the end marker, has to
            // match as text.
            if (ew == std::string::npos) {
                EXPECT_EQ(w, g);
                continue;
            }
            ASSERT_NE(std::string::npos, eg) << g;
            EXPECT_EQ(w.substr(0, ew), g.substr(0, eg));
            const auto vw = values(w.substr(ew + 1)), vg = values(g.substr(eg + 1));
            ASSERT_EQ(vw.size(), vg.size()) << w << " | " << g;
            // Strings that are not equal as text fail, since same_number rejects them; only
            // numbers may differ in their digits.
            for (size_t n = 0; n < vw.size(); ++n) EXPECT_TRUE(same_value(vw[n], vg[n])) << w << " | " << g;
        }
    }
}

}  // namespace
