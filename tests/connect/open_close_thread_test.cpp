// Sixteen threads on one OPENed unit: every record whole and none lost, and
// OPEN/CLOSE of units of their own running beside them.
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "for_connect.h"
#include "for_core.h"
#include "for_ldir.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::run_in_child;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

constexpr uint64_t kCtl = kst::test::kReturnErrors;
constexpr int kThreads = 16, kRecords = 400;

int write_record(int unit, int32_t thread, int32_t n) {
    ItemStream s;
    s.value(IO_TYPE_INT4, thread).value(IO_TYPE_INT4, n).end();
    StmtBlock blk;
    return for_write_seq_lis(blk, unit, kCtl, s.desc(), s.args());
}

class OpenCloseThreads : public TempDirTest {};

TEST_F(OpenCloseThreads, SixteenWritersOnOneUnit) {
    const std::string shared = dir.file("shared.txt");
    auto r = run_in_child([&] {
        KeywordList k;
        k.file(shared).status("new");
        StmtBlock blk;
        if (for_open(blk, 70, kCtl, k.desc(), k.args()) != 0) std::_Exit(2);
        std::vector<std::thread> threads;
        std::vector<int> bad(kThreads, 0);
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int n = 1; n <= kRecords; ++n) {
                    if (write_record(70, t, n) != 0) ++bad[t];
                    // Every fourth thread also connects and ends a unit of its own.
                    if (t % 4 == 0 && n % 50 == 0) {
                        int32_t u = 0;
                        KeywordList own;
                        own.newunit(&u).status("scratch");
                        StmtBlock b;
                        if (for_open(b, 0, kCtl, own.desc(), own.args()) != 0 || write_record(u, t, n) != 0) ++bad[t];
                        KeywordList none;
                        if (for_close(b, u, kCtl, none.desc(), none.args()) != 0) ++bad[t];
                    }
                }
            });
        for (auto &th : threads) th.join();
        KeywordList none;
        if (for_close(blk, 70, kCtl, none.desc(), none.args()) != 0) std::_Exit(3);
        for (int b : bad)
            if (b) std::_Exit(4);
        std::_Exit(for_rtl_finish_() == 0 ? 0 : 5);
    });
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::istringstream in(dir.read("shared.txt"));
    std::map<int, int> last;
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        int t = -1, n = -1;
        ASSERT_TRUE(f >> t >> n) << line;
        ASSERT_EQ(n, last[t] + 1) << "thread " << t;
        last[t] = n;
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kRecords);
}


// Threads with units of their own on one file, each OPENed with
// POSITION='APPEND': every record of every unit arrives whole, buffered or
// not, with no bytes of another between.
TEST_F(OpenCloseThreads, UnitsOfTheirOwnAppendingToOneFile) {
    constexpr int kWriters = 8, kLines = 500;
    for (const char *buffered : {"NO", "YES"}) {
        SCOPED_TRACE(buffered);
        const std::string shared = dir.file(std::string("append") + buffered + ".txt");
        dir.write(std::string("append") + buffered + ".txt", "first\n");
        auto r = run_in_child([&] {
            std::vector<std::thread> threads;
            std::vector<int> bad(kWriters, 0);
            std::latch opened(kWriters);
            for (int t = 0; t < kWriters; ++t)
                threads.emplace_back([&, t] {
                    const int unit = 80 + t;
                    KeywordList k;
                    k.file(shared).position("append").buffered(buffered);
                    StmtBlock b;
                    if (for_open(b, unit, kCtl, k.desc(), k.args()) != 0) ++bad[t];
                    // All are connected before any writes.
                    opened.arrive_and_wait();
                    for (int n = 1; n <= kLines; ++n)
                        if (write_record(unit, t, n) != 0) ++bad[t];
                    KeywordList none;
                    if (for_close(b, unit, kCtl, none.desc(), none.args()) != 0) ++bad[t];
                });
            for (auto &th : threads) th.join();
            for (int b : bad)
                if (b) std::_Exit(4);
            std::_Exit(for_rtl_finish_() == 0 ? 0 : 5);
        });
        ASSERT_TRUE(r.exited) << r.err;
        ASSERT_EQ(r.exit_status, 0) << r.err;
        // The child ends by _Exit: a race report would not change its status.
        EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
        std::istringstream in(kst::test::read_file(shared));
        std::map<int, int> last;
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, "first");
        int lines = 0;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            int t = -1, n = -1;
            std::string rest;
            ASSERT_TRUE(f >> t >> n) << line;
            ASSERT_FALSE(f >> rest) << line;
            ASSERT_EQ(n, last[t] + 1) << "thread " << t;
            last[t] = n;
            ++lines;
        }
        EXPECT_EQ(lines, kWriters * kLines);
    }
}

}  // namespace

// Threads that each make, write and close files of their own at once: the
// blocks closed units give back (buffers, names, file entries) go from one
// connection to the next, across threads, without two units ever sharing one.
TEST_F(OpenCloseThreads, ConnectionsOfTheirOwnOnEveryThread) {
    constexpr int kWorkers = 8, kFiles = 150;
    auto r = run_in_child([&] {
        std::vector<std::thread> threads;
        std::vector<int> bad(kWorkers, 0);
        for (int t = 0; t < kWorkers; ++t)
            threads.emplace_back([&, t] {
                for (int n = 0; n < kFiles; ++n) {
                    // Names of several lengths, so that blocks of several sizes circulate.
                    const std::string name = dir.file("t" + std::to_string(t) + std::string(n % 5 * 20, 'x') + "_" +
                                                      std::to_string(n));
                    int32_t u = 0;
                    KeywordList k;
                    k.newunit(&u).file(name).status("new");
                    StmtBlock b;
                    if (for_open(b, 0, kCtl, k.desc(), k.args()) != 0 || write_record(u, t, n) != 0) ++bad[t];
                    KeywordList none;
                    if (for_close(b, u, kCtl, none.desc(), none.args()) != 0) ++bad[t];
                }
            });
        for (auto &th : threads) th.join();
        for (int b : bad)
            if (b) std::_Exit(4);
        std::_Exit(for_rtl_finish_() == 0 ? 0 : 5);
    });
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (int t = 0; t < kWorkers; ++t) {
        for (int n = 0; n < kFiles; ++n) {
            const std::string rel = "t" + std::to_string(t) + std::string(n % 5 * 20, 'x') + "_" + std::to_string(n);
            std::istringstream in(dir.read(rel));
            int32_t a = -1, b = -1;
            in >> a >> b;
            EXPECT_EQ(a, t) << rel;
            EXPECT_EQ(b, n) << rel;
        }
    }
}
