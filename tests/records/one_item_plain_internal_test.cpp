// The one-item statements take their fast case only on a plain unit: each
// state below makes a unit not plain, the next one-item statement goes the
// general way, and once the state is over the fast case runs again.  The
// thread's count of fast cases taken tells which way each statement went.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "for_desc.h"
#include "for_ldir.h"
#include "kestrin.h"
#include "lub.h"
#include "records/for_stmt.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "support/tempdir.h"

// g++'s null-pointer check misreads the unit take's initial-exec thread
// word where the unformatted one-item statements inline it in a program
// linked with the static archive (it is not null: the plain build runs the
// same statements).  The unformatted differential fuzz target runs those
// paths under clang's sanitizers.
#if defined(__SANITIZE_ADDRESS__) && !defined(__clang__)
constexpr bool kUnformattedChecked = false;
#else
constexpr bool kUnformattedChecked = true;
#endif

using namespace kst::test;

namespace {

constexpr int kUnit = 63;
// ERR= and END=, which every fast case takes.
constexpr uint64_t kCtl = CtlWord().standard().err().end();

uint64_t taken() { return kst::io::fast_cases_taken; }

enum class Form { formatted, list, unformatted };

int32_t value = 0;
double real_value = 0;

// One WRITE or READ of one scalar, the form's fast case if the unit allows.
int one_item(Form f, bool write) {
    ItemStream s;
    StmtBlock blk;
    if (f == Form::unformatted) {
        s.addr(IO_TYPE_REAL8, &real_value).end();
        return write ? for_write_seq(blk, kUnit, kCtl, s.desc(), s.args())
                     : for_read_seq(blk, kUnit, kCtl, s.desc(), s.args());
    }
    s.addr(IO_TYPE_INT4, &value).end();
    if (f == Form::list) return for_write_seq_lis(blk, kUnit, kCtl, s.desc(), s.args());
    Fmt fmt("(I12)");
    const uint64_t ctl = CtlWord(kCtl).fmt_text();
    return write ? for_write_seq_fmt(blk, kUnit, ctl, s.desc(), s.args(), &fmt)
                 : for_read_seq_fmt(blk, kUnit, ctl, s.desc(), s.args(), &fmt);
}

// Whether the one-item statement took its fast case.
bool fast(Form f, bool write) {
    const uint64_t before = taken();
    EXPECT_EQ(one_item(f, write), 0);
    return taken() == before + 1;
}

// Formatted WRITE (u, '(I12)', ADVANCE=a) value.
int advancing_write(bool advance) {
    ItemStream s;
    const char *a = advance ? "YES" : "NO";
    s.chars(a, static_cast<int64_t>(std::char_traits<char>::length(a))).addr(IO_TYPE_INT4, &value).end();
    StmtBlock blk;
    Fmt fmt("(I12)");
    return for_write_seq_fmt(blk, kUnit, CtlWord(kCtl).fmt_text().advance(), s.desc(), s.args(), &fmt);
}

// Formatted READ (u, '(I4)', ADVANCE='NO') value: the rest of the record stays.
int read_part() {
    ItemStream s;
    s.chars("NO", 2).addr(IO_TYPE_INT4, &value).end();
    StmtBlock blk;
    Fmt fmt("(I4)");
    return for_read_seq_fmt(blk, kUnit, CtlWord(kCtl).fmt_text().advance(), s.desc(), s.args(), &fmt);
}

// A derived-type item whose procedure runs `child` as its child statement.
std::function<void()> child;
extern "C" void child_text(void *, int32_t *, const char *, dope_vector *, int32_t *iostat, char *, int64_t,
                           int64_t) {
    child();
    *iostat = 0;
}
extern "C" void child_uf(void *, int32_t *, int32_t *iostat, char *, int64_t) {
    child();
    *iostat = 0;
}

int parent_with_child(Form f, bool write) {
    int32_t obj = 0;
    ItemStream s;
    StmtBlock blk;
    if (f == Form::unformatted) {
        s.proc_addr(IO_TYPE_UDIO, reinterpret_cast<const void *>(&child_uf), &obj).end();
        return write ? for_write_seq(blk, kUnit, kCtl, s.desc(), s.args())
                     : for_read_seq(blk, kUnit, kCtl, s.desc(), s.args());
    }
    s.proc_addr(IO_TYPE_UDIO, reinterpret_cast<const void *>(&child_text), &obj);
    if (f == Form::list) return for_write_seq_lis(blk, kUnit, kCtl, s.end().desc(), s.args());
    s.raw(IO_TYPE_DT_END, IO_FORM_CONTIG, {0, 0}).end();
    Fmt fmt("(DT)");
    const uint64_t ctl = CtlWord(kCtl).fmt_text();
    return write ? for_write_seq_fmt(blk, kUnit, ctl, s.desc(), s.args(), &fmt)
                 : for_read_seq_fmt(blk, kUnit, ctl, s.desc(), s.args(), &fmt);
}

class OnePlain : public TempDirTest {
protected:
    std::string path_;
    int files_ = 0;

    void open(Form f, bool async = false) {
        // A new file each time: writing over an old one owes a truncation.
        path_ = dir.file("plain" + std::to_string(files_++));
        KeywordList k;
        k.file(path_).form(f == Form::unformatted ? "unformatted" : "formatted").buffered("yes");
        if (async) k.asynchronous("yes");
        ASSERT_EQ(open_unit(kUnit, k), 0);
        // The first statement with a format meets it: the general way.
        if (f == Form::formatted) {
            value = 0;
            ASSERT_EQ(one_item(f, true), 0);
        }
    }
    void rewind() {
        StmtBlock blk;
        ASSERT_EQ(for_rewind(blk, kUnit, CtlWord().standard().err()), 0);
    }
    void TearDown() override {
        close_unit(kUnit);
        child = nullptr;
    }
    // Writes n records of the form and goes back to the first.
    void records(Form f, int n) {
        for (int i = 0; i < n; ++i) {
            value = i;
            real_value = i;
            ASSERT_EQ(one_item(f, true), 0);
        }
        rewind();
    }
};

TEST_F(OnePlain, AFreshConnectionIsPlainForEachWrite) {
    for (Form f : {Form::formatted, Form::list, Form::unformatted}) {
        if (f == Form::unformatted && !kUnformattedChecked) continue;
        SCOPED_TRACE(static_cast<int>(f));
        open(f);
        EXPECT_TRUE(fast(f, true));
        EXPECT_TRUE(fast(f, true));
        close_unit(kUnit);
    }
}

TEST_F(OnePlain, ANonAdvancingWriteHoldsTheWritesBackUntilItsRecordEnds) {
    for (Form f : {Form::formatted, Form::list}) {
        SCOPED_TRACE(static_cast<int>(f));
        open(Form::formatted);
        EXPECT_TRUE(fast(f, true));
        ASSERT_EQ(advancing_write(false), 0);
        // The statement that ends the open record is the general one.
        EXPECT_FALSE(fast(f, true));
        EXPECT_TRUE(fast(f, true));
        close_unit(kUnit);
    }
}

TEST_F(OnePlain, ANonAdvancingReadHoldsTheReadsBackUntilItsRecordEnds) {
    open(Form::formatted);
    records(Form::formatted, 6);
    // The first READ fills the buffer: the general way.
    EXPECT_FALSE(fast(Form::formatted, false));
    EXPECT_TRUE(fast(Form::formatted, false));
    ASSERT_EQ(read_part(), 0);
    EXPECT_FALSE(fast(Form::formatted, false));
    EXPECT_TRUE(fast(Form::formatted, false));
    EXPECT_EQ(value, 2);
}

TEST_F(OnePlain, UnformattedReadsAfterTheFirstAreFastAgainAfterRewind) {
    if (!kUnformattedChecked) GTEST_SKIP() << "g++ -fsanitize=null misreads the unit take's thread word here";
    open(Form::unformatted);
    records(Form::unformatted, 5);
    EXPECT_FALSE(fast(Form::unformatted, false));
    EXPECT_TRUE(fast(Form::unformatted, false));
    EXPECT_EQ(real_value, 1.0);
    rewind();
    EXPECT_FALSE(fast(Form::unformatted, false));
    EXPECT_TRUE(fast(Form::unformatted, false));
}

TEST_F(OnePlain, AChildStatementIsNeverTheFastCase) {
    struct Case {
        Form parent, inner;
        bool write;
    };
    const Case cases[] = {
        {Form::formatted, Form::formatted, true},     {Form::list, Form::list, true},
        {Form::list, Form::formatted, true},          {Form::unformatted, Form::unformatted, true},
        {Form::unformatted, Form::unformatted, false}, {Form::formatted, Form::formatted, false},
    };
    for (const Case &c : cases) {
        if (c.parent == Form::unformatted && !kUnformattedChecked) continue;
        SCOPED_TRACE(static_cast<int>(c.parent) * 10 + static_cast<int>(c.inner) + (c.write ? 100 : 0));
        open(c.parent);
        if (!c.write) {
            records(c.parent, 4);
            // Reads take the fast case once their records are read ahead.
            ASSERT_EQ(one_item(c.parent, false), 0);
        }
        EXPECT_TRUE(fast(c.parent, c.write));
        bool inner_fast = true;
        child = [&] {
            const uint64_t before = taken();
            one_item(c.inner, c.write);
            inner_fast = taken() != before;
        };
        EXPECT_EQ(parent_with_child(c.parent, c.write), 0);
        EXPECT_FALSE(inner_fast);
        EXPECT_TRUE(fast(c.parent, c.write));
        close_unit(kUnit);
    }
}

TEST_F(OnePlain, AnAsynchronousConnectionIsNotPlain) {
    for (Form f : {Form::formatted, Form::unformatted}) {
        if (f == Form::unformatted && !kUnformattedChecked) continue;
        SCOPED_TRACE(static_cast<int>(f));
        open(f, true);
        EXPECT_FALSE(fast(f, true));
        EXPECT_FALSE(fast(f, true));
        close_unit(kUnit);
        // The next connection of the unit is plain again.
        open(f);
        EXPECT_TRUE(fast(f, true));
        close_unit(kUnit);
    }
}

}  // namespace

// The item step's own first branch takes what the statement's start leaves
// to it on a plain unit: a character value under A (whose width completing
// gives) and a format met for the first time are edited straight into their
// records too, with the same bytes.
TEST_F(OnePlain, TheItemStepEditsInPlaceWhatTheStartLeavesToIt) {
    path_ = dir.file("step");
    KeywordList k;
    k.file(path_).form("formatted").buffered("yes");
    ASSERT_EQ(open_unit(kUnit, k), 0);
    struct Case {
        const char *fmt;
        const char *text;   // a character value, or the integer 42
    };
    const Case cases[] = {{"(A5)", "hello"}, {"(A)", "xy"}, {"(A4)", "abcdef"}, {"(I7)", nullptr}, {"(1X,I3)", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fmt);
        ItemStream s;
        value = 42;
        if (c.text) s.chars(c.text, static_cast<int64_t>(std::char_traits<char>::length(c.text)));
        else s.addr(IO_TYPE_INT4, &value);
        s.end();
        StmtBlock blk;
        Fmt fmt(c.fmt);
        const uint64_t before = taken();
        EXPECT_EQ(for_write_seq_fmt(blk, kUnit, CtlWord(kCtl).fmt_text(), s.desc(), s.args(), &fmt), 0);
        // A format of more than one descriptor takes the item loop.
        EXPECT_EQ(taken() - before, c.fmt[1] == '1' ? 0u : 1u);
    }
    close_unit(kUnit);
    EXPECT_EQ(dir.read("step"), "hello\nxy\nabcd\n     42\n  42\n");
}
