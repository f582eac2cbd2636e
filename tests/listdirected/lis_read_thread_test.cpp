// List-directed READs on several threads at once: internal files, and files
// of units of their own, each statement's scan state its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

constexpr uint64_t kCtl = CtlWord().standard().iostat();

TEST(ListReadThreads, InternalAndExternalReadsRunSideBySide) {
    kst::test::TempDir dir;
    constexpr int kThreads = 8, kLines = 2000;
    // The vector has its full size from the start, so the address given to NEWUNIT= stays valid,
    // and the threads later read their own elements without a lock.
    std::vector<int32_t> units(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        std::string text;
        for (int i = 0; i < kLines; ++i) text += std::to_string(t) + ", 2*" + std::to_string(i) + " 'x'\n";
        const std::string name = "t" + std::to_string(t) + ".txt";
        dir.write(name, text);
        KeywordList k;
        k.newunit(&units[size_t(t)]).file(dir.file(name));
        StmtBlock blk;
        ASSERT_EQ(0, for_open(blk, 0, CtlWord().standard().err(), k.desc(), k.args()));
    }
    // The threads count failures here and leave the gtest check to the main thread after the join.
    std::atomic<int> bad{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // Starting values lie outside what a record can hold, so an item left unread
                // counts as bad.
                int32_t a = -1, b = -1, c = -1;
                char ch = '?';
                ItemStream s;
                s.addr(IO_TYPE_INT4, &a).addr(IO_TYPE_INT4, &b).addr(IO_TYPE_INT4, &c).chars(&ch, 1).end();
                StmtBlock blk;
                if (for_read_seq_lis(blk, units[size_t(t)], kCtl, s.desc(), s.args()) != 0 || a != t || b != i ||
                    c != i || ch != 'x')
                    ++bad;
                // An internal READ between two of the unit's.
                std::string var = std::to_string(i * 3 + t) + " /";
                // For t = 3 and i = 5 the text is "18 /": d becomes 18 and the slash ends the READ
                // with e still -7. A value leaking in from the unit's record would change one of
                // them.
                int32_t d = -1, e = -7;
                ItemStream q;
                // The first item is the internal file itself; d and e are the I/O list.
                q.chars(var.data(), static_cast<int64_t>(var.size())).addr(IO_TYPE_INT4, &d).addr(IO_TYPE_INT4, &e).end();
                StmtBlock ib;
                if (for_read_int_lis(ib, kCtl, q.desc(), q.args()) != 0 || d != i * 3 + t || e != -7) ++bad;
            }
        });
    }
    // Joining first makes the final count complete and ensures that no unit is closed while a
    // thread is still reading it.
    for (std::thread &th : pool) th.join();
    EXPECT_EQ(0, bad.load());
    for (int32_t u : units) {
        KeywordList k;
        StmtBlock blk;
        EXPECT_EQ(0, for_close(blk, u, CtlWord().standard().err(), k.desc(), k.args()));
    }
}

}  // namespace
