// Threads on a unit connected by OPEN: a statement waits for the holder's,
// the holder's own second statement is refused, and a CLOSE queued among
// waiting statements leaves every one of them whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "for_connect.h"
#include "for_core.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::ChildOptions;
using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::run_in_child;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

constexpr uint64_t kCtl = kst::test::kReturnErrors;

int write_record(int unit, int32_t n) {
    ItemStream s;
    s.value(IO_TYPE_INT4, n).end();
    StmtBlock blk;
    return for_write_seq_lis(blk, unit, kCtl, s.desc(), s.args());
}

int open_new(int unit, const std::string &path) {
    KeywordList k;
    k.file(path).status("new");
    StmtBlock blk;
    return for_open(blk, unit, kCtl, k.desc(), k.args());
}

int close_unit(int unit) {
    KeywordList none;
    StmtBlock blk;
    return for_close(blk, unit, kCtl, none.desc(), none.args());
}

int count_lines(const std::string &text) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) ++n;
    return n;
}

class OpenedUnitThreads : public TempDirTest {};

// A direct-slot unit and a chained one.
constexpr int kUnits[] = {40, 600};

TEST_F(OpenedUnitThreads, StatementWaitsForTheHolderAndTheHolderCannotReenter) {
    for (int unit : kUnits) {
        const std::string path = dir.file("held" + std::to_string(unit) + ".txt");
        auto r = run_in_child([&] {
            if (open_new(unit, path) != 0) std::_Exit(2);
            std::atomic<bool> held{false}, releasing{false};
            std::atomic<int> reentry{-1};
            std::thread holder([&] {
                // A statement left open after its first item.
                ItemStream outer;
                outer.value(IO_TYPE_INT4, 7).end_call().value(IO_TYPE_INT4, 8).end();
                StmtBlock blk;
                if (for_write_seq_lis(blk, unit, kCtl, outer.desc(0), outer.args(0)) != 0) std::_Exit(3);
                held = true;
                reentry = write_record(unit, 99);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                releasing = true;
                if (for_write_seq_lis_xmit(blk, outer.desc(1), outer.args(1)) != 0) std::_Exit(3);
            });
            while (!held) std::this_thread::yield();
            if (write_record(unit, 1) != 0) std::_Exit(4);
            const bool after = releasing;
            holder.join();
            if (!after) std::_Exit(5);
            if (reentry != FOR_MSG_RECURSIVE_I_O_OPERATION) std::_Exit(6);
            if (close_unit(unit) != 0) std::_Exit(7);
            std::_Exit(for_rtl_finish_() == 0 ? 0 : 8);
        });
        ASSERT_TRUE(r.exited) << unit << r.err;
        EXPECT_EQ(r.exit_status, 0) << unit << r.err;
        EXPECT_EQ(dir.read("held" + std::to_string(unit) + ".txt"), "           7           8\n           1\n") << unit;
    }
}

// While one thread holds the unit, writers and a CLOSE queue on it.  Each
// writer's record lands whole, in the OPENed file (after the holder's) when
// it ran before the CLOSE, else in the file the unit is connected to by
// default afterwards.
TEST_F(OpenedUnitThreads, CloseWhileOthersWait) {
    constexpr int kWriters = 6;
    for (int unit : kUnits) {
        const std::string name = std::to_string(unit);
        const std::string opened = dir.file("opened" + name + ".txt");
        const std::string later = dir.file("later" + name + ".txt");
        ChildOptions opts;
        opts.env["FORT" + name] = later;
        auto r = run_in_child(
            [&] {
                if (open_new(unit, opened) != 0) std::_Exit(2);
                std::atomic<bool> held{false};
                std::atomic<int> failed{0};
                std::thread holder([&] {
                    ItemStream outer;
                    outer.value(IO_TYPE_INT4, 7).end_call().value(IO_TYPE_INT4, 8).end();
                    StmtBlock blk;
                    if (for_write_seq_lis(blk, unit, kCtl, outer.desc(0), outer.args(0)) != 0) std::_Exit(3);
                    held = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (for_write_seq_lis_xmit(blk, outer.desc(1), outer.args(1)) != 0) std::_Exit(3);
                });
                while (!held) std::this_thread::yield();
                std::vector<std::thread> others;
                for (int t = 0; t < kWriters; ++t) {
                    others.emplace_back([&, t] {
                        if (write_record(unit, t) != 0) ++failed;
                    });
                    if (t == kWriters / 2)
                        others.emplace_back([&] {
                            if (close_unit(unit) != 0) ++failed;
                        });
                }
                holder.join();
                for (auto &th : others) th.join();
                if (failed != 0) std::_Exit(4);
                std::_Exit(for_rtl_finish_() == 0 ? 0 : 5);
            },
            opts);
        ASSERT_TRUE(r.exited) << unit << r.err;
        ASSERT_EQ(r.exit_status, 0) << unit << r.err;
        const int before = count_lines(dir.read("opened" + name + ".txt"));
        const int after = count_lines(kst::test::read_file(later));
        EXPECT_EQ(before + after, kWriters + 1) << unit;
    }
}

}  // namespace
