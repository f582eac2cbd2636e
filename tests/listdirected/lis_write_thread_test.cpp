// List-directed WRITE from several threads at once: internal files of each
// thread, and one external unit per thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "support/child.h"
#include "support/items.h"
#include "support/stmt.h"
#include "support/tempdir.h"

namespace {

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::StmtBlock;

// Internal WRITE of (i, i+0.5, 'x'): the text the layout gives.
std::string internal_write(int32_t i) {
    char var[48];
    ItemStream s;
    // The character variable that receives the record goes into the stream first; the three listed
    // values follow it.
    s.chars(var, sizeof var).value(IO_TYPE_INT4, i).value(IO_TYPE_REAL8, i + 0.5).chars("x", 1).end();
    StmtBlock blk;
    if (for_write_int_lis(blk, CtlWord().standard().iostat(), s.desc(), s.args()) != 0) return "failed";
    // The length is explicit because a Fortran internal unit is padded with blanks, not ended by a
    // NUL, so the padding takes part in every comparison.
    return std::string(var, sizeof var);
}

TEST(ListWriteThreads, InternalAndExternalWritesInParallel) {
    kst::test::TempDir dir;
    kst::test::ChildOptions opts;
    // Units 20 to 23 reach the files t0 to t3 through FORT20 to FORT23, so these numbers must stay
    // in step with the unit 20 + t written below.
    for (int t = 0; t < 4; ++t) opts.env["FORT" + std::to_string(20 + t)] = dir.file("t" + std::to_string(t));
    auto r = kst::test::run_in_child(
        [] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            const std::string want = internal_write(7);
            std::vector<std::thread> threads;
            // One slot per thread, so counting needs no lock; the slots are read only after the
            // joins.
            std::vector<int> bad(4, 0);
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([t, &want, &bad] {
                    for (int n = 0; n < 2000; ++n) {
                        if (internal_write(7) != want) ++bad[t];
                        ItemStream s;
                        s.value(IO_TYPE_INT4, int32_t{n}).chars("z", 1).end();
                        StmtBlock blk;
                        if (for_write_seq_lis(blk, 20 + t, CtlWord().standard(), s.desc(), s.args()) != 0) ++bad[t];
                    }
                });
            for (auto &th : threads) th.join();
            // Comes after the joins, so that no thread is still writing when the runtime is shut
            // down.
            for_rtl_finish_();
            for (int b : bad)
                if (b) std::_Exit(2);
        },
        opts);
    ASSERT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    for (int t = 0; t < 4; ++t) {
        const std::string text = dir.read("t" + std::to_string(t));
        std::string want;
        for (int n = 0; n < 2000; ++n) {
            std::string num = std::to_string(n);
            // The integer is right-justified in 12 columns: 7 becomes 11 blanks and a digit, 1999
            // becomes 8 blanks and four digits.
            want += std::string(12 - num.size(), ' ') + num + " z\n";
        }
        EXPECT_EQ(want, text) << t;
    }
}

}  // namespace
