// The short ways of internal READ and WRITE run on the thread's cached
// internal-file block, which the general internal statement uses too: each
// must find it as a fresh block, whatever ran on it before, and a statement
// nested in an internal one must leave the outer one's block alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "for_desc.h"
#include "kestrin.h"
#include "records/for_stmt.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"

using namespace kst::test;

namespace {

uint64_t taken() { return kst::io::fast_cases_taken; }

constexpr uint64_t kCtl = CtlWord().fmt_text().err();

// WRITE (c, format [, spec]) x into a variable of len bytes; its bytes.
std::string write_real(const char *format, double x, int64_t len, KeywordList *spec = nullptr) {
    std::string buf(static_cast<size_t>(len), '?');
    ItemStream s;
    s.chars(buf.data(), len).addr(IO_TYPE_REAL8, &x).end();
    StmtBlock blk;
    const Fmt f(format);
    const int rc = spec ? for_write_int_fmt(blk, CtlWord(kCtl).spec_list(), s.desc(), s.args(), &f, spec->desc(),
                                            spec->args())
                        : for_write_int_fmt(blk, kCtl, s.desc(), s.args(), &f);
    EXPECT_EQ(rc, 0) << format;
    return buf;
}

// READ (text, format [, spec]) n.
int32_t read_int(const std::string &text, const char *format, KeywordList *spec = nullptr) {
    int32_t n = -1;
    ItemStream s;
    s.chars(text.data(), static_cast<int64_t>(text.size())).addr(IO_TYPE_INT4, &n).end();
    StmtBlock blk;
    const Fmt f(format);
    const int rc = spec ? for_read_int_fmt(blk, CtlWord(kCtl).spec_list(), s.desc(), s.args(), &f, spec->desc(),
                                           spec->args())
                        : for_read_int_fmt(blk, kCtl, s.desc(), s.args(), &f);
    EXPECT_EQ(rc, 0) << format;
    return n;
}

// Whether fn ran the short way.
template <class F>
bool fast(F fn) {
    const uint64_t before = taken();
    fn();
    return taken() == before + 1;
}

// Settings a general statement leaves on the block (DECIMAL='COMMA',
// BLANK='ZERO') must not reach the short way of either kind after it, and
// the short way still runs after each.
TEST(InternalBlock, ShortWaysFindAFreshBlockAfterTheGeneralStatement) {
    write_real("(F6.2)", 1.5, 6);   // the format compiled
    read_int("1 2 ", "(I4)");
    for (int round = 0; round < 2; ++round) {
        std::string out;
        EXPECT_TRUE(fast([&] { out = write_real("(F6.2)", 1.5, 6); }));
        EXPECT_EQ(out, "  1.50");
        KeywordList comma;
        comma.decimal("COMMA");
        EXPECT_EQ(write_real("(F6.2)", 1.5, 6, &comma), "  1,50");
        EXPECT_TRUE(fast([&] { out = write_real("(F6.2)", 1.5, 6); }));
        EXPECT_EQ(out, "  1.50");

        int32_t n = 0;
        EXPECT_TRUE(fast([&] { n = read_int("1 2 ", "(I4)"); }));
        EXPECT_EQ(n, 12);
        KeywordList zero;
        zero.blank("ZERO");
        EXPECT_EQ(read_int("1 2 ", "(I4)", &zero), 1020);
        EXPECT_TRUE(fast([&] { n = read_int("1 2 ", "(I4)"); }));
        EXPECT_EQ(n, 12);
        // One kind's short way right after the other's.
        EXPECT_TRUE(fast([&] { out = write_real("(F6.2)", -2.25, 6); }));
        EXPECT_EQ(out, " -2.25");
    }
}

// A derived-type item whose procedure runs an internal WRITE and READ of
// its own while the outer internal WRITE holds the cached block.
std::string inner_out;
int32_t inner_in = 0;
extern "C" void nested_child(void *, int32_t *, const char *, dope_vector *, int32_t *iostat, char *, int64_t,
                             int64_t) {
    inner_out = write_real("(F6.2)", 3.75, 6);
    inner_in = read_int("  42", "(I4)");
    *iostat = 0;
}

TEST(InternalBlock, AStatementNestedInAnInternalOneLeavesItsBlockAlone) {
    for (int round = 0; round < 2; ++round) {
        inner_out.clear();
        inner_in = 0;
        std::string buf(12, '?');
        int32_t obj = 0;
        double x = 9.5;
        ItemStream s;
        s.chars(buf.data(), 12);
        s.proc_addr(IO_TYPE_UDIO, reinterpret_cast<const void *>(&nested_child), &obj);
        s.raw(IO_TYPE_DT_END, IO_FORM_CONTIG, {0, 0});
        s.addr(IO_TYPE_REAL8, &x).end();
        StmtBlock blk;
        const Fmt f("(DT,F6.1)");
        ASSERT_EQ(for_write_int_fmt(blk, kCtl, s.desc(), s.args(), &f), 0);
        EXPECT_EQ(buf, "   9.5      ");
        EXPECT_EQ(inner_out, "  3.75");
        EXPECT_EQ(inner_in, 42);
        // The block is free again: the short way runs.
        std::string out;
        EXPECT_TRUE(fast([&] { out = write_real("(F6.2)", 1.5, 6); }));
        EXPECT_EQ(out, "  1.50");
    }
}

}  // namespace
