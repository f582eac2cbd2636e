// A unit whose .TRUE. is 1 (control bit 30) stores 1 for a true value read
// by every kind of READ, as its output and INQUIRE take it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/namelist.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::NmlGroup;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

using kst::test::Fmt;

// Reads a true value through formatted, list-directed and namelist READs, once with the plain
// control word and once with the option that makes .TRUE. equal to 1. The table pairs an input and
// a LOGICAL kind with a reader; the readers share one signature, so a single loop drives them all.
// External rows are opened on unit 31 before the read and closed after it, in both passes, while
// internal rows read from a string. The stored value must be -1 without the option and 1 with it.
class LogicalInput : public TempDirTest {
protected:
    // Unit 31 connected to a formatted file holding `bytes`; an external
    // unit takes the option when it is connected.
    void open(const std::string &bytes, uint64_t ctl) {
        dir.write("f", bytes);
        KeywordList k;
        k.file(dir.file("f")).form("formatted").status("old");
        StmtBlock blk;
        ASSERT_EQ(for_open(blk, 31, ctl, k.desc(), k.args()), 0);
    }
    static void close() {
        KeywordList k;
        StmtBlock blk;
        EXPECT_EQ(for_close(blk, 31, CtlWord().standard().err(), k.desc(), k.args()), 0);
    }
};

TEST_F(LogicalInput, TrueIsOneUnderTheOption) {
    struct Row {
        const char *name;
        const char *file;   // nullptr: an internal READ of `text`
        std::string text;
        uint8_t type;
        // The common signature of the readers. Internal ones take their record from `text`,
        // external ones ignore it and read unit 31; v must have room for the widest kind, 8 bytes.
        std::function<int(uint64_t ctl, std::string &text, uint8_t type, void *v)> read;
    };
    const auto internal_fmt = [](const char *format) {
        // Captures the pointer, not a copy of the format, so the format must outlive the reader;
        // the rows pass string literals.
        return [format](uint64_t ctl, std::string &text, uint8_t type, void *v) {
            ItemStream s;
            // The internal record and its length come before the item that receives the value.
            s.chars(text.data(), static_cast<int64_t>(text.size())).addr(type, v).end();
            Fmt f(format);
            StmtBlock blk;
            return for_read_int_fmt(blk, CtlWord(ctl).fmt_text(), s.desc(), s.args(), &f);
        };
    };
    const auto external_fmt = [](const char *format) {
        return [format](uint64_t ctl, std::string &, uint8_t type, void *v) {
            ItemStream s;
            s.addr(type, v).end();
            Fmt f(format);
            StmtBlock blk;
            // The unit number must stay the same as in open() and close().
            return for_read_seq_fmt(blk, 31, CtlWord(ctl).fmt_text(), s.desc(), s.args(), &f);
        };
    };
    const auto internal_lis = [](uint64_t ctl, std::string &text, uint8_t type, void *v) {
        ItemStream s;
        s.chars(text.data(), static_cast<int64_t>(text.size())).addr(type, v).end();
        StmtBlock blk;
        return for_read_int_lis(blk, ctl, s.desc(), s.args());
    };
    const auto external_lis = [](uint64_t ctl, std::string &, uint8_t type, void *v) {
        ItemStream s;
        s.addr(type, v).end();
        StmtBlock blk;
        return for_read_seq_lis(blk, 31, ctl, s.desc(), s.args());
    };
    const auto internal_nml = [](uint64_t ctl, std::string &text, uint8_t type, void *v) {
        NmlGroup g;
        // A namelist READ takes the internal file from the group description, not from an item
        // stream. The names "g" and "l" have to match the text "&g l=T /".
        g.internal_file(text.data(), static_cast<int64_t>(text.size())).name("g").scalar("l", type, v);
        StmtBlock blk;
        return for_read_int_nml(blk, ctl, g.desc(), g.args());
    };
    const Row rows[] = {
        {"internal L, LOGICAL(4)", nullptr, "T", IO_TYPE_LOGICAL4, internal_fmt("(L1)")},
        {"internal L, LOGICAL(8)", nullptr, " .true.", IO_TYPE_LOGICAL8, internal_fmt("(L7)")},
        {"internal L, LOGICAL(2)", nullptr, "t", IO_TYPE_LOGICAL2, internal_fmt("(L1)")},
        {"external L, LOGICAL(4)", "T\n", "", IO_TYPE_LOGICAL4, external_fmt("(L1)")},
        {"external L, LOGICAL(1)", ".T\n", "", IO_TYPE_LOGICAL1, external_fmt("(L2)")},
        {"internal list-directed", nullptr, " T ", IO_TYPE_LOGICAL4, internal_lis},
        {"external list-directed", ".TRUE.\n", "", IO_TYPE_LOGICAL8, external_lis},
        {"internal namelist", nullptr, "&g l=T /", IO_TYPE_LOGICAL4, internal_nml},
    };
    const uint64_t kCtl = CtlWord().standard().iostat();
    for (const Row &r : rows) {
        // Connecting again for the second pass also puts the file back at its first record.
        for (const bool one : {false, true}) {
            const uint64_t ctl = one ? CtlWord(kCtl).logical_one().value() : kCtl;
            if (r.file) open(r.file, ctl);
            // Cleared for each pass: a narrow kind writes only the low bytes, and the rest must
            // not hold an earlier result.
            int64_t v = 0;
            // A fresh copy, because the rows are const and the readers want a string they may
            // change.
            std::string text = r.text;
            EXPECT_EQ(r.read(ctl, text, r.type, &v), 0) << r.name;
            const int64_t want = one ? 1 : -1;
            int64_t got = v;
            // Narrow values are sign-extended before the compare. A LOGICAL(2) true of -1 fills
            // two bytes and leaves v at 65535; the cast to int16_t turns that back into -1.
            // LOGICAL(8) fills v and needs no cast.
            if (r.type == IO_TYPE_LOGICAL1) got = static_cast<int8_t>(v);
            if (r.type == IO_TYPE_LOGICAL2) got = static_cast<int16_t>(v);
            if (r.type == IO_TYPE_LOGICAL4) got = static_cast<int32_t>(v);
            EXPECT_EQ(got, want) << r.name << (one ? ", true is 1" : "");
            if (r.file) close();
        }
    }
}

}  // namespace
