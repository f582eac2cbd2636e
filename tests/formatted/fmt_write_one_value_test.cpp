// A formatted or list-directed WRITE of one value takes its own short way on
// a unit in its plain state.  Every sequence of statements below runs three
// times: as it stands, with each one-value WRITE given an empty specifier
// list, and with its value passed in a second call (both of which take the
// item loop).  The file, the statuses, what is read back and the unit's
// state after every statement (its buffer and list-directed state too) must
// be the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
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

using kst::test::Fmt;

enum Kind { kOne, kTwo, kNoAdvance, kBackspace, kRewind, kEndfile, kRead };
enum Mode { kAsIs, kSpecList, kTwoCalls };

// One statement.  kOne: WRITE (u, fmt) of one value, n times over (the first
// of a format text compiles it, the later ones find it compiled), or
// WRITE (u, *) with list set; kTwo: the same value twice; kNoAdvance: kOne
// with ADVANCE='NO'; kRead: READ (u,'(A)').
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
    bool list = false;       // list-directed
};

Step one(const char *fmt, int64_t i, uint8_t type = IO_TYPE_INT4) { return {kOne, fmt, type, 0, i}; }
Step real(const char *fmt, double x, uint8_t type = IO_TYPE_REAL8) { return {kOne, fmt, type, x}; }
Step text(const char *fmt, const char *c) { return {kOne, fmt, IO_TYPE_CHARACTER, 0, 0, c}; }
Step step(Kind k) { return {k, "(A)", IO_TYPE_INT4, 0, 0, nullptr, 0, 1}; }
// List-directed, under the standard's rules unless ctl says otherwise.
Step lis(int64_t i, uint8_t type = IO_TYPE_INT4, uint64_t ctl = IO_CTL_STANDARD, Kind k = kOne) {
    return {k, "", type, 0, i, nullptr, ctl, 2, false, true};
}
Step lis_real(double x, uint8_t type = IO_TYPE_REAL8, uint64_t ctl = IO_CTL_STANDARD, int n = 2) {
    return {kOne, "", type, x, 0, nullptr, ctl, n, false, true};
}
Step lis_text(const char *c, uint64_t ctl = IO_CTL_STANDARD) {
    return {kOne, "", IO_TYPE_CHARACTER, 0, 0, c, ctl, 2, false, true};
}
// A text of n letters, for the lengths around a line's width.
const char *letters(size_t n) {
    static std::string pool[128];
    if (pool[n].empty())
        for (size_t i = 0; i < n; ++i) pool[n] += static_cast<char>('a' + i % 26);
    return pool[n].c_str();
}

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

// Where the unit's next record starts in its buffer, the record length
// (0 and 0 before it has a buffer), and whether a non-advancing record is
// open there.
struct NextRecord {
    int64_t at = 0, recl = 0;
    bool open = false;
};
NextRecord next_record(int unit) {
    lub *b = nullptr;
    if (for__acquire_lun(unit, &b, nullptr, FOR_STMT_INQUIRE) != 0 || !b) return {};
    NextRecord r;
    const file_info_entry *f = b->lub_a_file_info;
    if (b->lub_a_buffer)
        r = {b->lub_a_pending_end ? b->lub_a_pending_end - b->lub_a_buffer : 0, b->lub_q_recl, f && f->lf_b_pending};
    for__release_lun(unit);
    return r;
}

// What a later statement can see of the unit, as text; with its first
// `written` bytes, what the statements wrote into its buffer (past those
// it holds what the process had there before; a formatted one-value WRITE
// leaves what lies past its record as it finds it, the item loop may not:
// 0 after one); with view, the list-directed view of the state block
// (formatted statements keep their own state there).
std::string unit_state(int unit, int64_t written, bool view) {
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
    uint64_t h = 14695981039346656037ull;
    for (int64_t i = 0; b->lub_a_buffer && i < written && i < b->lub_q_buffer_size; ++i)
        h = (h ^ static_cast<uint8_t>(b->lub_a_buffer[i])) * 1099511628211ull;
    std::snprintf(line, sizeof line, "buffer %llx %lld recl %lld width %lld prev %lld\n",
                  static_cast<unsigned long long>(h), static_cast<long long>(b->lub_q_buffer_size),
                  static_cast<long long>(b->lub_q_recl), static_cast<long long>(b->lub_q_lis_width),
                  static_cast<long long>(b->lub_q_lis_prev_type));
    out += line;
    const auto *s = static_cast<const list_directed_state_block *>(b->lub_a_ldir_isb);
    if (view && s) {
        std::snprintf(line, sizeof line, "list %d %lld %d %x %x %x %x\n", s->lisb_a_lub == b,
                      static_cast<long long>(s->lisb_q_error), s->lisb_a_field != nullptr,
                      s->lisb_b_field, s->lisb_b_scan, s->lisb_b_sep, s->lisb_b_mode);
        out += line;
    }
    for__release_lun(unit);
    return out;
}

// conn: compile options every statement carries (the connection takes
// them).
int run_step(int unit, const Step &st, Mode mode, uint64_t conn, std::string &log) {
    const CtlWord base = CtlWord(st.ctl | conn).err().end();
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
    const CtlWord ctl = compiled || st.list ? base : CtlWord(base).fmt_text();
    auto start = [&](io_stmt_block *w, uint64_t c, const ItemStream &s, KeywordList *spec) {
        if (st.list)
            return spec ? for_write_seq_lis(w, unit, c, s.desc(), s.args(), spec->desc(), spec->args())
                        : for_write_seq_lis(w, unit, c, s.desc(), s.args());
        return spec ? for_write_seq_fmt(w, unit, c, s.desc(), s.args(), format, spec->desc(), spec->args())
                    : for_write_seq_fmt(w, unit, c, s.desc(), s.args(), format);
    };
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
            rc = start(w, CtlWord(c).spec_list(), s, &none);
        } else {
            rc = start(w, c, s, nullptr);
            if (rc == 0 && st.kind == kOne && mode == kTwoCalls)
                rc = st.list ? for_write_seq_lis_xmit(w, s.desc(1), s.args(1))
                             : for_write_seq_fmt_xmit(w, s.desc(1), s.args(1));
        }
    }
    if (compiled) for__free_vm(compiled);
    return rc;
}

// What OPEN gives the unit beside the file (a connection by default takes
// only conn).
struct Connection {
    int64_t recl = 0;
    const char *delim = nullptr;
    const char *buffered = nullptr;
    const char *carriage = nullptr;
    uint64_t conn = 0;
    const char *sign = nullptr;
};

struct Sequence {
    const char *name;
    std::vector<Step> steps;
    Connection c = {};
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
                if (q.c.recl) k.recl(q.c.recl);
                if (q.c.delim) k.delim(q.c.delim);
                if (q.c.buffered) k.buffered(q.c.buffered);
                if (q.c.carriage) k.carriagecontrol(q.c.carriage);
                if (q.c.sign) k.sign(q.c.sign);
                StmtBlock blk;
                if (for_open(blk, 30, CtlWord(q.c.conn).err(), k.desc(), k.args()) != 0) _exit(3);
            }
            std::string log;
            bool formatted_one = false;
            int64_t written = 0;
            for (const Step &st : q.steps) {
                const NextRecord before = next_record(30);
                const int rc = run_step(30, st, mode, q.c.conn, log);
                // A list-directed record is laid out on blanks over its
                // length.
                const bool blanked = st.list && !before.open;
                written = std::max({written, blanked ? before.at + before.recl : 0, next_record(30).at});
                formatted_one |= st.kind == kOne && !st.list;
                log += "rc " + std::to_string(rc) + "\n" + unit_state(30, formatted_one ? 0 : written, st.list);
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
        // I fields of every digit count, with and without a minimum, the
        // sign, zero, the extremes and overflow; then with SIGN='PLUS'.
        {"integer fields",
         {one("(I12)", 0), one("(I12)", 7), one("(I12)", -7), one("(I12)", 2147483647), one("(I12)", -2147483647 - 1),
          one("(I11)", -2147483647 - 1), one("(I10)", -2147483647 - 1), one("(I10)", 1000000000), one("(I1)", 9),
          one("(I1)", 10), one("(I1)", -1), one("(I2)", -9), one("(I3)", -99), one("(I4.0)", 0), one("(I4.0)", 5),
          one("(I6.4)", -12), one("(I6.6)", 12), one("(I12.10)", -123), one("(I12.11)", 5), one("(I16)", 31415),
          one("(I17)", -271828), one("(I30)", 123456789), one("(I7)", 1234567), one("(I8)", -1234567),
          one("(I9.9)", 99999999), one("(I12)", 1073741824, IO_TYPE_INT8), one("(I3)", -100)}},
        {"integer fields, SIGN='PLUS'",
         {one("(I12)", 0), one("(I12)", 42), one("(I12)", -42), one("(I4.0)", 0), one("(I3.1)", 0), one("(I2)", 9),
          one("(I2)", 10), one("(I11)", 2147483647), one("(I10)", 2147483647), one("(I6.6)", 1), one("(I20)", 5)},
         {0, nullptr, nullptr, nullptr, 0, "plus"}},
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
        // List-directed: every kind of value, under the standard's rules
        // and not, with the options of the control word, and two values.
        {"list-directed values",
         {lis_real(3.25), lis_real(-1e-300), lis_real(1e300), lis_real(-0.0), lis_real(1.5, IO_TYPE_REAL4),
          lis_real(-2.5e-20, IO_TYPE_REAL4), lis(-123456789), lis(-1, IO_TYPE_INT8), lis(7, IO_TYPE_INT2),
          lis(1, IO_TYPE_LOGICAL4), lis(0, IO_TYPE_LOGICAL4), lis_text("abc"), lis_text("it's"), lis(5, IO_TYPE_INT4, 0),
          lis_text("x", 0), lis_real(0.1, IO_TYPE_REAL8, 0), lis(9, IO_TYPE_INT4, IO_CTL_STANDARD, kTwo),
          lis_text("after two"), lis_real(6.5, IO_TYPE_REAL8, IO_CTL_STANDARD | IO_CTL_HIGH_VALID | IO_CTL_LDIO_OPT44),
          lis(8, IO_TYPE_INT4, IO_CTL_STANDARD | IO_CTL_HIGH_VALID | IO_CTL_IOSTAT | IO_CTL_ERR),
          lis(10, IO_TYPE_INT4, IO_CTL_STANDARD | IO_CTL_HIGH_VALID | IO_CTL_STRICT_TYPING)}},
        {"list-directed among other statements",
         {lis(1), {kNoAdvance, "(A,I3)", IO_TYPE_INT4, 0, 2}, lis(3), lis(4), one("(I4)", 5), lis_text("six"),
          {kNoAdvance, "(A,I3)", IO_TYPE_INT4, 0, 7}, lis_text("eight"), lis_real(9.0), one("(I4", 10), lis(11),
          step(kBackspace), lis(12), step(kRewind), step(kRead), lis(13), step(kEndfile), lis(14),
          step(kBackspace), step(kBackspace), step(kRead), step(kRead), step(kRead), lis_text("fifteen"),
          step(kRewind), step(kRead), step(kRead), lis_real(16.0)}},
        // Lines as wide as the line width and wider: 80 by default, RECL=
        // given; a number wider than RECL.
        {"list-directed line width",
         {lis_text(letters(28)), lis_text(letters(29)), lis_text(letters(30)), lis_text(letters(31)),
          lis_text(letters(45)), lis_real(2.5), lis(12345), lis_text(letters(79)), lis_text(letters(80)),
          lis_text(letters(81)), lis_text(letters(100)), lis_real(3.5)},
         {30}},
        {"list-directed wider than RECL", {lis_real(2.5), lis(1), lis_real(3.5, IO_TYPE_REAL4), lis_text(letters(19))},
         {20}},
        // Delimited text goes the general way; the connection's options;
        // a unit without buffering or with FORTRAN carriage control.
        {"list-directed delimited", {lis_text("abc"), lis_text("a\"b"), lis_text("abc", 0), lis(1)},
         {0, "quote"}},
        {"list-directed one blank",
         {lis_real(3.25), lis_real(-0.5, IO_TYPE_REAL4), lis(-7), lis(1, IO_TYPE_LOGICAL4), lis_text("ab"),
          lis(1234567890), lis_real(1e-100)},
         {0, nullptr, nullptr, nullptr, IO_CTL_HIGH_VALID | IO_CTL_ONE_BLANK}},
        {"list-directed other widths",
         {lis_real(1.5, IO_TYPE_REAL4), lis_real(2.5), lis(3, IO_TYPE_INT2), lis(4, IO_TYPE_LOGICAL4)},
         {0, nullptr, nullptr, nullptr, IO_CTL_MSF_WIDTHS}},
        {"list-directed unbuffered", {lis_real(2.5), lis_text("x"), lis(3)}, {0, nullptr, "no"}},
        {"list-directed FORTRAN carriage control", {lis_real(2.5), lis_text("x"), lis(3)},
         {0, nullptr, nullptr, "fortran"}},
        {"list-directed, buffer full", {lis_real(1.0 / 3, IO_TYPE_REAL8, IO_CTL_STANDARD, 5000), step(kRewind),
                                        step(kRead), lis_real(-1.0 / 3, IO_TYPE_REAL8, IO_CTL_STANDARD, 3000)}},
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

TEST(SequentialWrite, EmptyListsAreTheirEndEntryAlone) {
    // The list as compiled code passes an empty one: two bytes and no more,
    // on the heap so that a look past them is caught.
    TempDir dir;
    const std::string path = dir.file("empty.txt");
    ChildOptions opts;
    opts.env["FORT31"] = path;
    opts.env["FORT_BUFFERED"] = "true";
    ChildResult r = run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            const std::unique_ptr<uint8_t[]> none(new uint8_t[2]{IO_TYPE_END, 0});
            const uint64_t no_args[1] = {0};
            Fmt f("(I5)");
            StmtBlock a, b;
            if (for_write_seq_fmt(a, 31, CtlWord().fmt_text(), none.get(), no_args, &f) != 0) _exit(3);
            if (for_write_seq_lis(b, 31, CtlWord(), none.get(), no_args) != 0) _exit(4);
            _exit(for_rtl_finish_());
        },
        opts);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string text = dir.read("empty.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

}  // namespace
