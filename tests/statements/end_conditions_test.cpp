// End of file and end of record taken by IOSTAT= alone (no END=, no EOR=):
// every kind of READ gives the standard's -1 and -2.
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

// Runs READ statements over small inputs and checks that the last status is -1 at end of file or
// -2 at end of record. Each table row pairs the bytes and the way to connect them with a callable
// that issues the statements. The loop writes the file, opens a unit, runs the callable, compares
// its result and closes the unit. A row with a null access skips the file steps and reads from
// memory. The control word below asks for IOSTAT= and is the base for the reads in all rows.
constexpr uint64_t kIostat = CtlWord().standard().iostat();

using kst::test::Fmt;

class EndConditions : public TempDirTest {
protected:
    // Connects `unit` to a file holding `bytes`.
    void open(int unit, const std::string &bytes, const char *access, const char *form) {
        // The file has to exist before for_open, because the unit is connected with STATUS='OLD'.
        dir.write("f", bytes);
        KeywordList k;
        k.access(access).file(dir.file("f")).form(form).status("old");
        StmtBlock blk;
        // ASSERT_EQ can stand only in a function returning void, so open() hands no status back.
        ASSERT_EQ(for_open(blk, unit, CtlWord().standard().err(), k.desc(), k.args()), 0);
    }
    static void close(int unit) {
        KeywordList k;
        StmtBlock blk;
        EXPECT_EQ(for_close(blk, unit, CtlWord().standard().err(), k.desc(), k.args()), 0);
    }
    // The statements leave their last error for ERRSNS; it clears it.
    void TearDown() override {
        // The five values are thrown away; the call is made so that no error is left over for a
        // later test in the same process.
        int32_t w[5];
        for_errsns(&w[0], &w[1], &w[2], &w[3], &w[4]);
    }
};

// READ (unit, format) of `items` INTEGER items into v; ADVANCE='NO' when
// the control word says so.
int read_fmt(int unit, const char *format, uint64_t ctl, int32_t *v, int items = 1) {
    ItemStream s;
    // The ADVANCE= text goes into the stream ahead of the data items, and its length of 2 leaves
    // out the NUL.
    if (CtlWord(ctl).value() & CtlWord().advance().value()) s.chars("NO", 2);
    // v must have room for `items` integers, as item i is stored at v + i.
    for (int i = 0; i < items; ++i) s.addr(IO_TYPE_INT4, v + i);
    s.end();
    Fmt f(format);
    StmtBlock blk;
    // The text-format bit is added here, so callers pass a control word without it.
    return for_read_seq_fmt(blk, unit, CtlWord(ctl).fmt_text(), s.desc(), s.args(), &f);
}

TEST_F(EndConditions, IostatAloneTakesTheStandardValues) {
    struct Row {
        const char *name;
        const char *access, *form;   // nullptr: an internal file
        // A std::string with an explicit length, since the unformatted rows contain NUL bytes that
        // would cut a C string short.
        std::string bytes;
        std::function<int(int unit)> statements;   // the status of the last one
        int want;
    } rows[] = {
        {"formatted sequential past the last record", "sequential", "formatted", "1\n",
         [](int u) {
             int32_t v = 0;
             // 99 can't be mistaken for -1 or -2, so a failed first read shows up as a mismatch.
             if (read_fmt(u, "(I1)", kIostat, &v) != 0 || v != 1) return 99;
             return read_fmt(u, "(I1)", kIostat, &v);
         },
         -1},
        {"formatted sequential of an empty file", "sequential", "formatted", "",
         [](int u) {
             int32_t v = 0;
             return read_fmt(u, "(I1)", kIostat, &v);
         },
         -1},
        {"non-advancing past the end of the record", "sequential", "formatted", "12\n",
         [](int u) {
             int32_t v[2] = {};
             // The first I2 takes "12" and the second starts where the record has ended. That is
             // end of record, -2, not end of file.
             return read_fmt(u, "(I2,I2)", CtlWord(kIostat).advance(), v, 2);
         },
         -2},
        {"formatted internal past the last record", nullptr, nullptr, "7",
         [](int) {
             // The format has one I1 for two items. After a takes "7" the format starts over and
             // needs a second record, which a one-record internal file lacks, hence -1.
             std::string rec = "7";
             int32_t a = 0, b = 0;
             ItemStream s;
             s.chars(rec.data(), 1).addr(IO_TYPE_INT4, &a).addr(IO_TYPE_INT4, &b).end();
             Fmt f("(I1)");
             StmtBlock blk;
             return for_read_int_fmt(blk, CtlWord(kIostat).fmt_text(), s.desc(), s.args(), &f);
         },
         -1},
        {"unformatted sequential past the last record", "sequential", "unformatted",
         std::string("\4\0\0\0\1\0\0\0\4\0\0\0", 12),
         [](int u) {
             // The 12 bytes are one record: a length of 4, the integer 1, and the length 4 again,
             // low byte first. The second read finds no further length.
             int32_t v = 0;
             ItemStream s;
             s.addr(IO_TYPE_INT4, &v).end();
             StmtBlock blk;
             if (for_read_seq(blk, u, kIostat, s.desc(), s.args()) != 0 || v != 1) return 99;
             return for_read_seq(blk, u, kIostat, s.desc(), s.args());
         },
         -1},
        {"unformatted stream past the end", "stream", "unformatted", std::string("\1\0", 2),
         [](int u) {
             // Only two of the four bytes the integer needs are there, so the end comes in the
             // middle of the item.
             int32_t v = 0;
             ItemStream s;
             s.addr(IO_TYPE_INT4, &v).end();
             StmtBlock blk;
             return for_read_seq(blk, u, kIostat, s.desc(), s.args());
         },
         -1},
        {"namelist without its group", "sequential", "formatted", " no group here\n",
         [](int u) {
             // The text has no &g, so the search for the group runs on to the end of the file.
             int32_t n = 0;
             NmlGroup g("g");
             g.scalar("n", IO_TYPE_INT4, &n);
             StmtBlock blk;
             return for_read_seq_nml(blk, u, kIostat, g.desc(), g.args());
         },
         -1},
        {"list-directed past the last record", "sequential", "formatted", "",
         [](int u) {
             int32_t v = 0;
             ItemStream s;
             s.addr(IO_TYPE_INT4, &v).end();
             StmtBlock blk;
             return for_read_seq_lis(blk, u, kIostat, s.desc(), s.args());
         },
         -1},
    };
    int unit = 40;
    for (const Row &r : rows) {
        // Every row gets its own number, 41 to 48, so no unit state carries over; the internal row
        // uses up 44 without opening it.
        ++unit;
        if (r.access) open(unit, r.bytes, r.access, r.form);
        EXPECT_EQ(r.statements(unit), r.want) << r.name;
        if (r.access) close(unit);
    }
}

}  // namespace
