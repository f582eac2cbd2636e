// WRITE (u) x and READ (u) x of one item take a short path on a plain unit.
// Every sequence here runs twice, once as it is and once with each one-item
// statement sent the general way by an empty specifier list, and both runs
// must give the same statuses, values and file bytes: mixed with lists of
// two items, REWIND, BACKSPACE, ENDFILE, REWRITE, END= at the end of the
// file, a record shorter than the list, records past the buffer, on a unit
// connected by OPEN (native and big-endian) and on a default-connected one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/env.h"
#include "uf_unit.h"

using namespace kst::test;
using namespace kst::test::uf;

namespace {

enum class Op {
    w1,        // WRITE (u) n, n an INTEGER(4) by address
    w1_value,  // WRITE (u) n, n passed by value
    w1_real,   // WRITE (u) x, x a REAL(8)
    w1_chars,  // WRITE (u) c, c a CHARACTER(5)
    w1_array,  // WRITE (u) a, a an INTEGER(4) array of 3
    w2,        // WRITE (u) n, n
    w1_many,   // 700 of w1: the buffer goes out several times
    r1,        // READ (u) n
    r1_real,   // READ (u) x
    r1_chars,  // READ (u) c
    r1_array,  // READ (u) a
    r2,        // READ (u) n, m
    r1_many,   // 700 of r1
    rewind,
    backspace,
    endfile,
    rewrite,   // REWRITE (u) n
};

constexpr int kMany = 700;

struct Outcome {
    std::vector<int64_t> seen;  // status, then what was read
    std::string file;
};

class OneItem : public TempDirTest {
protected:
    static constexpr int kUnit = 33;
    const uint64_t ctl = CtlWord(kCtl).end();
    bool general = false;
    int32_t next = 100;

    // The statement as it is, or sent the general way.
    int write(const ItemStream &s) {
        StmtBlock blk;
        if (!general) return for_write_seq(blk, kUnit, ctl, s.desc(), s.args());
        KeywordList none;
        return for_write_seq(blk, kUnit, CtlWord(ctl).spec_list(), s.desc(), s.args(), none.desc(), none.args());
    }
    int read(const ItemStream &s) {
        StmtBlock blk;
        if (!general) return for_read_seq(blk, kUnit, ctl, s.desc(), s.args());
        KeywordList none;
        return for_read_seq(blk, kUnit, CtlWord(ctl).spec_list(), s.desc(), s.args(), none.desc(), none.args());
    }

    void step(Op op, std::vector<int64_t> &seen) {
        int32_t n = next++, m = -1;
        double x = n + 0.25;
        char c[6] = "abcde";
        c[0] = static_cast<char>('a' + n % 26);
        int32_t a[3] = {n, n + 1, n + 2};
        ItemStream s;
        int rc = 0;
        switch (op) {
        case Op::w1: rc = write(s.addr(IO_TYPE_INT4, &n).end()); break;
        case Op::w1_value: rc = write(s.value(IO_TYPE_INT4, n).end()); break;
        case Op::w1_real: rc = write(s.addr(IO_TYPE_REAL8, &x).end()); break;
        case Op::w1_chars: rc = write(s.chars(c, 5).end()); break;
        case Op::w1_array: rc = write(s.contig(IO_TYPE_INT4, sizeof a, a).end()); break;
        case Op::w2: rc = write(s.addr(IO_TYPE_INT4, &n).addr(IO_TYPE_INT4, &n).end()); break;
        case Op::w1_many:
            for (int k = 0; k < kMany && rc == 0; ++k) rc = write(ItemStream().addr(IO_TYPE_INT4, &n).end());
            break;
        case Op::r1: n = m = -1; rc = read(s.addr(IO_TYPE_INT4, &n).end()); break;
        case Op::r1_real: x = -1; rc = read(s.addr(IO_TYPE_REAL8, &x).end()); n = static_cast<int32_t>(x * 4); break;
        case Op::r1_chars: rc = read(s.chars(c, 5).end()); n = c[0] * 256 + c[4]; break;
        case Op::r1_array: rc = read(s.contig(IO_TYPE_INT4, sizeof a, a).end()); n = a[0] + 7 * a[1] + 49 * a[2]; break;
        case Op::r2: n = m = -1; rc = read(s.addr(IO_TYPE_INT4, &n).addr(IO_TYPE_INT4, &m).end()); break;
        case Op::r1_many: {
            int64_t sum = 0;
            for (int k = 0; k < kMany && rc == 0; ++k) {
                n = -1;
                rc = read(ItemStream().addr(IO_TYPE_INT4, &n).end());
                sum += n;
            }
            n = static_cast<int32_t>(sum);
            break;
        }
        case Op::rewind: rc = rewind_unit(kUnit); break;
        case Op::backspace: {
            StmtBlock blk;
            rc = for_backspace(blk, kUnit, kCtl);
            break;
        }
        case Op::endfile: {
            StmtBlock blk;
            rc = for_endfile(blk, kUnit, kCtl);
            break;
        }
        case Op::rewrite: {
            StmtBlock blk;
            rc = for_rewrite(blk, kUnit, kCtl, s.addr(IO_TYPE_INT4, &n).end().desc(), s.args());
            break;
        }
        }
        seen.push_back(rc);
        seen.push_back(n);
        seen.push_back(m);
    }

    // open: OPEN's keywords, or none for a default-connected unit.
    Outcome run(const Keys *open, const std::vector<Op> &ops) {
        const std::string path = dir.file(general ? "general.bin" : "short.bin");
        ScopedEnv name("FORT" + std::to_string(kUnit), path);
        std::remove(path.c_str());
        Outcome r;
        next = 100;
        if (open) {
            EXPECT_EQ(open_file(kUnit, path, *open), 0);
        }
        for (Op op : ops) step(op, r.seen);
        EXPECT_EQ(close_file(kUnit), 0);
        r.file = read_file(path);
        return r;
    }
};

TEST_F(OneItem, SameAsTheGeneralPath) {
    using enum Op;
    const std::vector<std::vector<Op>> sequences = {
        {w1, w1_value, w1_real, rewind, r1, r1, r1_real, r1, r1},
        {w1, w2, w1, rewind, r1, r1, r2, r2, r1, rewind, r1_real, r1_real},
        {w1_chars, w1_array, w1, rewind, r1_chars, r1_array, r1_array, r1_chars},
        {w1_many, w1, backspace, r1, w1, rewind, r1_many, r1, r1, r1},
        {w1, w1, endfile, rewind, r1, r1, r1, rewind, w1, r1},
        {w1, w1_array, w1, rewind, r1, r1, rewrite, r1, backspace, backspace, r1, r1, rewind, r1, r1_array, r1},
        {r1, w1, rewind, w1_many, rewind, r1_many, w1, r1, rewind, r1_many, r2},
        {w1, backspace, w1_real, backspace, r1, r1_real, rewind, r1_real, w2, rewind, r1, r1},
    };
    const Keys unf{{FOR_KW_FORM, "UNFORMATTED"}};
    const Keys big{{FOR_KW_FORM, "UNFORMATTED"}, {FOR_KW_CONVERT, "BIG_ENDIAN"}};
    const Keys *units[] = {&unf, &big, nullptr};
    for (const Keys *open : units) {
        for (size_t i = 0; i < sequences.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "sequence " << i << (open == &big ? " big-endian" : "")
                                            << (open ? "" : " default-connected"));
            general = false;
            const Outcome quick = run(open, sequences[i]);
            general = true;
            const Outcome slow = run(open, sequences[i]);
            EXPECT_EQ(quick.seen, slow.seen);
            EXPECT_EQ(quick.file, slow.file);
        }
    }
}

}  // namespace
