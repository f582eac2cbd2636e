// A READ of one value under a format of one descriptor takes a short way
// when the unit allows it.  Every table row below is a sequence of
// statements on one file, run twice: as it stands, and with each one-value
// READ given an empty specifier list (which sends it the general way and
// changes nothing else).  Both runs must give the same statuses, the same
// values and leave the same file, on a unit opened by OPEN (with the
// default modes and with BLANK='ZERO', PAD='NO') and on one connected by
// default.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"
#include "support/env.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

extern "C" int for__format_compiler(const fmt_text_desc *, uint8_t **, int32_t);

namespace {

// Format text as compiled code passes it.
using Fmt = fmt_text_desc;

// The lines every sequence reads from: values of each kind, a carriage
// return, a bad field, an empty line, blanks inside and after digits, a
// value too large, a real without a point, a line longer than the field,
// logical fields (one with a separator in it) and a short one.
const char kLines[] =
    "          42\n"
    " 1.2345678901234567E+05\n"
    "         -17\r\n"
    "         abc\n"
    "\n"
    "       3.500\n"
    "  12  34\n"
    "      1 2   \n"
    "  2147483648\n"
    "         1e5\n"
    "   -7.25E-03 and more text after the field\n"
    "  1.5\n"
    "     .TRUE. \n"
    "  ,t        \n"
    "  x         \n"
    "        .f\n";

// Steps: i INTEGER(4) under the text format, c under the compiled one,
// r REAL(8) (ES24.16), f REAL(4) (F12.3), g REAL(8) under G12.4, l
// LOGICAL(4) under L12, a CHARACTER(8) and A CHARACTER(16) under A12 -- each
// of these one value -- and then the general ones: 2 two INTEGER(4) (2I4),
// n a non-advancing A2, t (T3,I4), x (2X,I6), w WRITE of an I12 value,
// b BACKSPACE, R REWIND, e ENDFILE, m the text format changed in place to
// (I11) and back, M the compiled one changed in place likewise.
struct Sequence {
    const char *steps;
};
const Sequence kSequences[] = {
    {"iiririiiiiiiiiii"},       // the lines in turn, then end of file
    {"ifgfiirrfiiif"},          // reals of each kind
    {"iinibiRiin2iii"},         // non-advancing rest, BACKSPACE, REWIND
    {"ibibiibiibbi"},           // BACKSPACE counts the records read
    {"i2itixibbiRccic"},        // T and X edits, the compiled format
    {"mimiRMcMcRmcMi"},         // formats changed in place
    {"iRMciRmicMRiMc"},
    {"iiiwRiiiiebiiii"},        // WRITE, ENDFILE, reading past the end
    {"nininin2nii"},            // non-advancing and one-value in turn
    {"RiiiRiiiRiii"},
    {"aAlalAlalallllllllll"},   // characters and logicals
    {"llllllllllllllllll"},
    {"AAAAAAAAAAAAAAAAAAAAA"},
};

enum class Unit { opened, blank_zero_pad_no, by_default };

class FormattedReadQuick : public TempDirTest {
protected:
    static constexpr int kUnit = 47;
    static constexpr uint64_t kCtl = CtlWord().standard().iostat().end();

    char text_[8] = "(I12)";
    Fmt text_fmt_{5, text_};
    std::vector<uint8_t> compiled_, compiled_other_;

    void SetUp() override {
        compiled_ = compile("(I12)");
        compiled_other_ = compile("(I11)");
        ASSERT_FALSE(compiled_.empty());
        ASSERT_EQ(compiled_.size(), compiled_other_.size());
    }

    static std::vector<uint8_t> compile(const char *t) {
        const Fmt f{static_cast<int64_t>(std::strlen(t)), t};
        uint8_t *c = nullptr;
        if (for__format_compiler(reinterpret_cast<const fmt_text_desc *>(&f), &c, 0) != 0 || !c) return {};
        // Through the end item: 64 bytes are more than any of these has.
        std::vector<uint8_t> v(c, c + 64);
        for__free_vm(c);
        return v;
    }

    int connect(Unit u, const std::string &path) {
        if (u == Unit::by_default) return 0;
        KeywordList k;
        k.file(path).status("old").form("formatted");
        if (u == Unit::blank_zero_pad_no) k.blank("zero").pad("no");
        StmtBlock blk;
        return for_open(blk, kUnit, CtlWord().err(), k.desc(), k.args());
    }

    // One READ of a value of the step's kind; `general` adds the empty
    // specifier list.  The status and the value's bytes go into out.
    int read_one(char step, bool general, std::string &out) {
        union {
            int32_t i;
            float f;
            double d;
            unsigned char bytes[16];
        } v;
        std::memset(&v, 0x5A, sizeof v);
        uint8_t type = IO_TYPE_INT4;
        const void *format = &text_fmt_;
        Fmt other{0, nullptr};
        CtlWord ctl(kCtl);
        switch (step) {
        case 'c': format = compiled_.data(); break;
        case 'r': type = IO_TYPE_REAL8; other = {9, "(ES24.16)"}; format = &other; break;
        case 'f': type = IO_TYPE_REAL4; other = {7, "(F12.3)"}; format = &other; break;
        case 'g': type = IO_TYPE_REAL8; other = {7, "(G12.4)"}; format = &other; break;
        case 'l': type = IO_TYPE_LOGICAL4; other = {5, "(L12)"}; format = &other; break;
        case 'a': case 'A': type = IO_TYPE_CHARACTER; other = {5, "(A12)"}; format = &other; break;
        default: break;
        }
        if (format != compiled_.data()) ctl.fmt_text();
        ItemStream s;
        if (type == IO_TYPE_CHARACTER) s.len_addr(type, step == 'a' ? 8 : 16, &v).end();
        else s.addr(type, &v).end();
        StmtBlock blk;
        int rc;
        if (general) {
            KeywordList none;
            rc = for_read_seq_fmt(blk, kUnit, CtlWord(ctl).spec_list(), s.desc(), s.args(), format, none.desc(),
                                  none.args());
        } else {
            rc = for_read_seq_fmt(blk, kUnit, ctl, s.desc(), s.args(), format);
        }
        out += std::to_string(rc) + ":";
        for (unsigned char c : v.bytes) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
        out += blk.unit() ? " held" : "";
        return rc;
    }

    int read_text(const char *format, ItemStream &s, uint64_t ctl = kCtl) {
        StmtBlock blk;
        const Fmt f{static_cast<int64_t>(std::strlen(format)), format};
        return for_read_seq_fmt(blk, kUnit, CtlWord(ctl).fmt_text(), s.desc(), s.args(), &f);
    }

    void step(char c, bool general, std::string &out) {
        StmtBlock blk;
        switch (c) {
        case 'i': case 'c': case 'r': case 'f': case 'g': case 'l': case 'a': case 'A':
            read_one(c, general, out);
            return;
        case '2': {
            int32_t a = -1, b = -1;
            ItemStream s;
            s.addr(IO_TYPE_INT4, &a).addr(IO_TYPE_INT4, &b).end();
            out += std::to_string(read_text("(2I4)", s)) + ":" + std::to_string(a) + "," + std::to_string(b);
            return;
        }
        case 'n': {
            char two[2] = {'?', '?'};
            ItemStream s;
            s.chars("NO", 2).len_addr(IO_TYPE_CHARACTER, 2, two).end();
            out += std::to_string(read_text("(A2)", s, CtlWord(kCtl).advance().eor())) + ":" + std::string(two, 2);
            return;
        }
        case 't': case 'x': {
            int32_t a = -1;
            ItemStream s;
            s.addr(IO_TYPE_INT4, &a).end();
            out += std::to_string(read_text(c == 't' ? "(T3,I4)" : "(2X,I6)", s)) + ":" + std::to_string(a);
            return;
        }
        case 'w': {
            ItemStream s;
            s.value(IO_TYPE_INT4, int32_t{-123456}).end();
            const Fmt f{5, "(I12)"};
            out += std::to_string(for_write_seq_fmt(blk, kUnit, CtlWord(kCtl).fmt_text(), s.desc(), s.args(), &f));
            return;
        }
        case 'b': out += std::to_string(for_backspace(blk, kUnit, kCtl)); return;
        case 'R': out += std::to_string(for_rewind(blk, kUnit, kCtl)); return;
        case 'e': out += std::to_string(for_endfile(blk, kUnit, kCtl)); return;
        case 'm':
            text_[3] = text_[3] == '2' ? '1' : '2';
            return;
        case 'M':
            // The same address with the other bytes.
            std::swap_ranges(compiled_.begin(), compiled_.end(), compiled_other_.begin());
            return;
        default:
            FAIL() << "step " << c;
        }
    }

    // The statuses and values of the whole sequence, then the file.
    std::string run(const Sequence &q, Unit u, bool general) {
        const std::string name = "q" + std::to_string(static_cast<int>(u)) + (general ? "g" : "s") + ".txt";
        dir.write(name, kLines);
        kst::test::ScopedEnv env("FORT47", dir.file(name));
        std::memcpy(text_, "(I12)", 6);
        compiled_ = compile("(I12)");
        compiled_other_ = compile("(I11)");
        std::string out;
        if (connect(u, dir.file(name)) != 0) return "no connection";
        for (const char *p = q.steps; *p; ++p) {
            out += *p;
            out += "=";
            step(*p, general, out);
            out += "\n";
        }
        StmtBlock blk;
        KeywordList k;
        out += "close " + std::to_string(for_close(blk, kUnit, CtlWord().err(), k.desc(), k.args())) + "\n";
        return out + dir.read(name);
    }
};

TEST_F(FormattedReadQuick, OneValueReadsLeaveWhatTheGeneralWayLeaves) {
    for (const Sequence &q : kSequences) {
        for (Unit u : {Unit::opened, Unit::blank_zero_pad_no, Unit::by_default}) {
            const std::string quick = run(q, u, false);
            const std::string general = run(q, u, true);
            EXPECT_EQ(quick, general) << q.steps << " on unit kind " << static_cast<int>(u);
        }
    }
}

// The value bytes as read_one shows them: what was stored, then the rest of
// the variable as it was set before the statement.
std::string shown(const void *p, size_t n) {
    unsigned char v[16];
    std::memset(v, 0x5A, sizeof v);
    std::memcpy(v, p, n);
    std::string h;
    for (unsigned char c : v) h += "0123456789abcdef"[c >> 4], h += "0123456789abcdef"[c & 15];
    return h;
}

// The short way is not merely consistent with the general one but right.
TEST_F(FormattedReadQuick, ValuesOfTheCommonFields) {
    const std::string got = run({"irifRRlllA"}, Unit::opened, false);
    const int32_t i42 = 42, m17 = -17, yes = -1, no = 0;
    const double x = 1.2345678901234567E+05;
    const std::string want = "i=0:" + shown(&i42, 4) + "\nr=0:" + shown(&x, 8) + "\ni=0:" + shown(&m17, 4) +
                             "\nf=64:" + shown(&no, 4) + "\nR=0\nR=0\n";
    EXPECT_EQ(got.substr(0, want.size()), want) << got;
    const std::string got2 = run({"iiiiiiiiiiiilllA"}, Unit::opened, false);
    // A comma ends the second logical field before its T; neither it nor the
    // third holds a logical value; the short last line is padded.
    const std::string want2 = "l=0:" + shown(&yes, 4) + "\nl=64:" + shown("", 0) + "\nl=64:" + shown("", 0) +
                              "\nA=0:" + shown("        .f      ", 16) + "\n";
    EXPECT_NE(got2.find(want2), std::string::npos) << got2;
}

}  // namespace
