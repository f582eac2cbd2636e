// A 200 MB file of numbers read with READ (u, *) in a loop up to its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace {

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;

// Odd i gives a small positive number and even i a large negative one: i = 1 gives about 1.1e-7, i
// = 2 about -630000. The writer and the reader both call it, so an expected value is recomputed
// from the record number and nothing is stored.
double value(int64_t i) { return (static_cast<double>(i % 1000003) + 0.1) * (i % 2 ? 1e-7 : -3e5); }

TEST(ListReadLong, TwoHundredMegabytesInALoop) {
    kst::test::TempDir dir;
    const std::string path = dir.file("big.txt");
    std::FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    int64_t lines = 0, bytes = 0, isum = 0;
    double xsum = 0;
    while (bytes < 200 * 1000 * 1000) {
        const int64_t k = lines * 7919 % 2000000011 - 1000000000;
        const double x = value(lines), y = value(lines + 1);
        // 17 significant digits identify a double exactly, which is what lets the reading side
        // compare with != and ==.
        const int n = std::fprintf(f, "%lld, %.17g %.17g\n", static_cast<long long>(k), x, y);
        ASSERT_GT(n, 0);
        bytes += n;
        isum += k;
        xsum += x;
        ++lines;
    }
    std::fclose(f);

    int32_t u = 0;
    KeywordList k;
    k.newunit(&u).file(path);
    StmtBlock ob;
    ASSERT_EQ(0, for_open(ob, 0, CtlWord().standard().err(), k.desc(), k.args()));
    int64_t n = 0, got_isum = 0, bad = 0;
    double got_xsum = 0;
    int64_t i8 = 0;
    double x = 0, y = 0;
    ItemStream s;
    // The stream holds the addresses of i8, x and y, so one stream serves all the READs and each
    // pass overwrites the same three variables.
    s.addr(IO_TYPE_INT8, &i8).addr(IO_TYPE_REAL8, &x).addr(IO_TYPE_REAL8, &y).end();
    for (;;) {
        StmtBlock blk;
        const int rc = for_read_seq_lis(blk, u, CtlWord().standard().end().iostat(), s.desc(), s.args());
        if (rc == -1) break;
        ASSERT_EQ(0, rc) << "line " << n;
        // The second real of record n was written as value(n + 1), so a record skipped or read
        // twice shows up here as well as in the sums.
        if (y != value(n + 1)) ++bad;
        got_isum += i8;
        got_xsum += x;
        ++n;
    }
    EXPECT_EQ(lines, n);
    EXPECT_EQ(isum, got_isum);
    // Exact equality holds because both sums add the same doubles in the same order.
    EXPECT_EQ(xsum, got_xsum);
    EXPECT_EQ(0, bad);
    KeywordList c;
    StmtBlock cb;
    EXPECT_EQ(0, for_close(cb, u, CtlWord().standard().err(), c.desc(), c.args()));
}

}  // namespace
