// A formatted WRITE of one value takes its own short way on a unit in its
// plain state.  Every sequence of statements below runs three times: as it
// stands, with each one-value WRITE given an empty specifier list, and with
// its value passed in a second call (both of which take the item loop).  The
// file, the statuses, what is read back and the unit's state after every
// statement must be the same; the format state block too, against the run
// whose statements start the same way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "kestrin.h"
#include "lub.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::ChildOptions;
using kst::test::ChildResult;
using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::run_in_child;
using kst::test::StmtBlock;
using kst::test::TempDir;

namespace {

struct Fmt {
    int64_t length;
    const char *text;
    explicit Fmt(const char *t) : length(static_cast<int64_t>(std::strlen(t))), text(t) {}
};

enum Kind { kOne, kTwo, kNoAdvance, kBackspace, kRewind, kEndfile, kRead };
enum Mode { kAsIs, kSpecList, kTwoCalls };

// One statement.  kOne: WRITE (u, fmt) of one value, n times over (the first
// of a format text compiles it, the later ones find it compiled); kTwo: the
// same value twice; kNoAdvance: kOne with ADVANCE='NO'; kRead: READ (u,'(A)').
struct Step {
    Kind kind;
    const char *fmt = "(A)";
    uint8_t type = IO_TYPE_INT4;
    double x = 0;            // a real value
    int64_t i = 0;           // an integer or logical value
    const char *c = nullptr; // a character value
    uint64_t ctl = 0;        // bits beyond ERR= and END=
    int n = 2;
    bool compiled = false;   // the format as the compiler compiles it
};

Step one(const char *fmt, int64_t i, uint8_t type = IO_TYPE_INT4) { return {kOne, fmt, type, 0, i}; }
Step real(const char *fmt, double x, uint8_t type = IO_TYPE_REAL8) { return {kOne, fmt, type, x}; }
Step text(const char *fmt, const char *c) { return {kOne, fmt, IO_TYPE_CHARACTER, 0, 0, c}; }
Step step(Kind k) { return {k, "(A)", IO_TYPE_INT4, 0, 0, nullptr, 0, 1}; }

void put_value(ItemStream &s, const Step &st) {
    switch (st.type) {
    case IO_TYPE_CHARACTER: s.chars(st.c, static_cast<int64_t>(std::strlen(st.c))); break;
    case IO_TYPE_REAL8: s.value(IO_TYPE_REAL8, st.x); break;
    case IO_TYPE_REAL4: {
        static float f;
        f = static_cast<float>(st.x);
        s.addr(IO_TYPE_REAL4, &f, IO_FORM_ADDR2);
        break;
    }
    case IO_TYPE_INT8: s.value(IO_TYPE_INT8, st.i); break;
    case IO_TYPE_INT2: {
        static int16_t h;
        h = static_cast<int16_t>(st.i);
        s.addr(IO_TYPE_INT2, &h);
        break;
    }
    default: {
        static int32_t v;
        v = static_cast<int32_t>(st.i);
        s.addr(st.type, &v);
        break;
    }
    }
}

// What a later statement can see of the unit, as text.
std::string unit_state(int unit) {
    lub *b = nullptr;
    if (for__acquire_lun(unit, &b, nullptr, FOR_STMT_INQUIRE) != 0 || !b) return "no unit\n";
    auto off = [b](const char *p) { return p ? static_cast<long long>(p - b->lub_a_buffer) : -1LL; };
    char line[512];
    const file_info_entry *f = b->lub_a_file_info;
    std::snprintf(line, sizeof line,
                  "rec %lld %lld %lld %lld %lld %lld %lld num %lld pos %lld %lld %lld read %lld %lld %lld "
                  "words %lld %lld %lld %lld flags %x %x %x %x %x %x %x %x file %d %d %d\n",
                  off(b->lub_a_rec_start), off(b->lub_a_pending_end), off(b->lub_a_data_end), off(b->lub_a_rec_base),
                  off(b->lub_a_fmt_fill), off(b->lub_a_cur), off(b->lub_a_high_water),
                  static_cast<long long>(b->lub_q_recnum), static_cast<long long>(b->lub_q_file_pos),
                  static_cast<long long>(b->lub_q_buf_file_pos), static_cast<long long>(b->lub_q_pos),
                  static_cast<long long>(b->lub_q_buf_read), static_cast<long long>(b->lub_q_rec_read),
                  static_cast<long long>(b->lub_q_cache_end), static_cast<long long>(b->lub_q_wr_state),
                  static_cast<long long>(b->lub_q_fmt_word1), static_cast<long long>(b->lub_q_fmt_word2),
                  static_cast<long long>(b->lub_q_past_end), b->lub_b_flags_return, b->lub_b_flags_convert,
                  b->lub_b_flags_rec, b->lub_b_flags_pad, b->lub_b_flags_iostat, b->lub_b_flags_subrec,
                  b->lub_b_overrides, kst::lub_state_load(b), f ? f->lf_b_pending : -1, f ? f->lf_b_lf_owed : -1,
                  f ? f->lf_b_prompt : -1);
    std::string out = line;
    for__release_lun(unit);
    return out;
}

int run_step(int unit, const Step &st, Mode mode, std::string &log) {
    const CtlWord base = CtlWord(st.ctl).err().end();
    StmtBlock blk;
    switch (st.kind) {
    case kBackspace: return for_backspace(blk, unit, base);
    case kRewind: return for_rewind(blk, unit, base);
    case kEndfile: return for_endfile(blk, unit, base);
    case kRead: {
        char line[40];
        std::memset(line, '.', sizeof line);
        ItemStream s;
        s.chars(line, sizeof line).end();
        Fmt f("(A)");
        const int rc = for_read_seq_fmt(blk, unit, CtlWord(base).fmt_text(), s.desc(), s.args(), &f);
        log += "read [" + std::string(line, sizeof line) + "]\n";
        return rc;
    }
    default: break;
    }
    Fmt text(st.fmt);
    uint8_t *compiled = nullptr;
    if (st.compiled && for__format_compiler(reinterpret_cast<const fmt_text_desc *>(&text), &compiled, 0) != 0)
        return -1;
    const void *format = compiled ? static_cast<const void *>(compiled) : &text;
    const CtlWord ctl = compiled ? base : CtlWord(base).fmt_text();
    int rc = 0;
    for (int k = 0; k < st.n; ++k) {
        if (k > 0) log += "rc " + std::to_string(rc) + "\n";
        ItemStream s;
        if (st.kind == kNoAdvance) s.chars("no", 2);
        if (st.kind == kOne && mode == kTwoCalls) s.end_call();
        put_value(s, st);
        if (st.kind == kTwo) put_value(s, st);
        s.end();
        StmtBlock w;
        const CtlWord c = st.kind == kNoAdvance ? CtlWord(ctl).advance() : ctl;
        if (st.kind == kOne && mode == kSpecList) {
            KeywordList none;
            rc = for_write_seq_fmt(w, unit, CtlWord(c).spec_list(), s.desc(), s.args(), format, none.desc(),
                                   none.args());
        } else {
            rc = for_write_seq_fmt(w, unit, c, s.desc(), s.args(), format);
            if (rc == 0 && st.kind == kOne && mode == kTwoCalls) rc = for_write_seq_fmt_xmit(w, s.desc(1), s.args(1));
        }
    }
    if (compiled) for__free_vm(compiled);
    return rc;
}

struct Sequence {
    const char *name;
    std::vector<Step> steps;
};

// Runs the sequence on unit 30, connected by OPEN or by default; returns the
// log and leaves the file in path.
std::string run_sequence(const Sequence &q, Mode mode, bool opened, const std::string &path) {
    ChildOptions opts;
    if (!opened) opts.env["FORT30"] = path;
    opts.env["FORT_BUFFERED"] = "true";
    ChildResult r = run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            if (opened) {
                KeywordList k;
                k.file(path).status("replace").form("formatted");
                StmtBlock blk;
                if (for_open(blk, 30, CtlWord().err(), k.desc(), k.args()) != 0) _exit(3);
            }
            std::string log;
            for (const Step &st : q.steps) {
                const int rc = run_step(30, st, mode, log);
                log += "rc " + std::to_string(rc) + "\n" + unit_state(30);
            }
            std::fwrite(log.data(), 1, log.size(), stdout);
            std::fflush(stdout);
            _exit(for_rtl_finish_());
        },
        opts);
    EXPECT_EQ(r.exit_status, 0) << q.name << ": " << r.err;
    return r.out;
}

TEST(SequentialWrite, OneValueStatementsLeaveWhatTheItemLoopLeaves) {
    constexpr uint64_t kCoerce = IO_CTL_COERCE_TYPES;
    const Sequence sequences[] = {
        {"kinds of value", {one("(I12)", -123456789), real("(F20.6)", 3.25), real("(ES24.16)", -1e-300),
                            real("(E12.3E3)", 2.5e100), real("(EN14.4)", 12345.0), real("(D15.6)", 0.1),
                            real("(G14.5)", 1e-3), real("(F8.3)", 1.5, IO_TYPE_REAL4), one("(I20)", -1, IO_TYPE_INT8),
                            one("(I6.4)", 7, IO_TYPE_INT2), one("(L3)", 1, IO_TYPE_LOGICAL4), one("(G6)", 42),
                            text("(A)", "abc"), text("(A5)", "abcdefgh"), text("(A9)", "xy"), text("(G4)", "pq"),
                            one("(3I5)", 12), one("(1I5)", 13), one("(Z8)", 255), one("(O4)", 8), one("(B6)", 5),
                            one("(I)", 9), real("(F)", 0.5), real("(ES12.3)", -0.0)}},
        {"repeated, buffer full", {{kOne, "(I12)", IO_TYPE_INT4, 0, 77, nullptr, 0, 20000}, step(kRewind),
                                   step(kRead), step(kRead), {kOne, "(ES24.16)", IO_TYPE_REAL8, 1.0 / 3, 0, nullptr,
                                                              0, 6000}}},
        {"compiled formats", {{kOne, "(I7)", IO_TYPE_INT4, 0, 5, nullptr, 0, 3, true},
                              {kOne, "(F9.2)", IO_TYPE_REAL8, 2.5, 0, nullptr, 0, 2, true},
                              {kOne, "(I7,I3)", IO_TYPE_INT4, 0, 6, nullptr, 0, 1, true}}},
        {"other statements between",
         {one("(I4)", 1), {kTwo, "(2I4)", IO_TYPE_INT4, 0, 2}, {kNoAdvance, "(A,I3)", IO_TYPE_INT4, 0, 3},
          one("(I4)", 4), one("(I4)", 5), {kNoAdvance, "(A,I3)", IO_TYPE_INT4, 0, 6},
          {kNoAdvance, "(A,I3)", IO_TYPE_INT4, 0, 7}, one("(I4)", 8), one("(T5,I3)", 9), one("(1X,I3)", 10),
          one("(I3,/)", 11), one("(I0)", 12), one("(I4)", 13)}},
        {"positioning", {one("(I4)", 1), one("(I4)", 2), step(kBackspace), one("(I4)", 3), step(kRewind),
                         step(kRead), one("(I4)", 4), step(kEndfile), one("(I4)", 5), step(kBackspace),
                         step(kBackspace), step(kRead), step(kRead), step(kRead), one("(I4)", 6), step(kRewind),
                         step(kRead), step(kRead), step(kRead), one("(I4)", 7)}},
        // Conversion errors (reported at the end, or not with the control
        // word's bit), a type mismatch, a format error, coercion, an item the
        // decoder refuses, and end of file.
        {"errors",
         {one("(I3)", 12345), one("(I4)", 1), real("(F3.1)", 123.0), text("(I5)", "abc"),
          real("(F8.2)", 0, IO_TYPE_INT4), one("(I4", 2), one("(I4)", 3),
          {kOne, "(I2)", IO_TYPE_INT4, 0, 999, nullptr, IO_CTL_RETURN_CVT_ERR}, one("(I2)", 998),
          {kOne, "(F10.3)", IO_TYPE_INT4, 0, 0x40400000, nullptr, kCoerce}, text("(A)", ""),
          one("(L2)", 0, IO_TYPE_LOGICAL4), step(kRead), step(kRead)}},
    };
    for (const Sequence &q : sequences) {
        for (bool opened : {true, false}) {
            SCOPED_TRACE(std::string(q.name) + (opened ? ", opened" : ", default"));
            TempDir dir;
            const std::string as_is = run_sequence(q, kAsIs, opened, dir.file("a.txt"));
            const std::string with_list = run_sequence(q, kSpecList, opened, dir.file("b.txt"));
            const std::string calls = run_sequence(q, kTwoCalls, opened, dir.file("c.txt"));
            EXPECT_FALSE(as_is.empty());
            EXPECT_EQ(as_is, with_list);
            EXPECT_EQ(as_is, calls);
            EXPECT_EQ(dir.read("a.txt"), dir.read("b.txt"));
            EXPECT_EQ(dir.read("a.txt"), dir.read("c.txt"));
        }
    }
}

}  // namespace
