// A unit connected by OPEN stays reserved to the thread that gave it back
// last.  Other threads take it away while that thread is outside a
// statement or inside one, as fast as they can, and every record still
// arrives once, in its thread's order; the holder's own second statement
// is still refused; a CLOSE by another thread, a thread that ends with the
// reservation and a unit connected again in the same block change none of
// that, nor a fork inside a statement held by reservation.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "for_aio.h"
#include "for_msg.h"
#include "for_units.h"
#include "kestrin.h"
#include "lub.h"
#include "support/child.h"
#include "support/items.h"
#include "support/keywords.h"
#include "support/statements.h"
#include "support/stmt.h"
#include "support/tempdir.h"

using kst::test::ItemStream;
using kst::test::KeywordList;
using kst::test::StmtBlock;
using kst::test::TempDirTest;

namespace {

constexpr uint64_t kCtl = kst::test::kReturnErrors;

int write_record(int unit, int32_t n) { return kst::test::write_value(unit, n); }

int open_file(int unit, const std::string &path) { return kst::test::open_with_status(unit, path, "replace"); }

using kst::test::close_unit;

std::vector<int> values_of(const std::string &text) {
    std::istringstream in(text);
    std::vector<int> v;
    for (int n; in >> n;) v.push_back(n);
    return v;
}

aio_block *ownership_of(int unit) {
    lub *b = nullptr;
    if (for__acquire_lun(unit, &b, nullptr, FOR_STMT_WRITE) != 0) return nullptr;
    for__release_lun(unit);
    return b ? b->lub_a_aio : nullptr;
}

uint8_t state_of(const aio_block *a) { return __atomic_load_n(&a->aio_b_state, __ATOMIC_ACQUIRE); }

// Every thread's values (thread * kSpan + its count) once each, in order.
constexpr int kSpan = 1000000;
void expect_each_thread_in_order(const std::vector<int> &got, int threads, int each) {
    std::vector<int> next(threads, 0);
    for (int v : got) {
        const int t = v / kSpan;
        ASSERT_TRUE(t >= 0 && t < threads) << v;
        ASSERT_EQ(v % kSpan, next[t]) << "thread " << t;
        ++next[t];
    }
    for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], each) << "thread " << t;
}

// A baton passed round the threads: each waits for its turn.
class Baton {
public:
    void wait_for(int who) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return turn_ == who; });
    }
    void pass_to(int who) {
        {
            std::lock_guard<std::mutex> l(m_);
            turn_ = who;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int turn_ = 0;
};

class ReservedUnits : public TempDirTest {};

// The unit is reserved after a thread's second statement in a row, and
// the reservation ends when another thread takes the unit.
TEST_F(ReservedUnits, ATurnOfThreeRecordsReservesTheUnitForTheNextThreadToTakeAway) {
    constexpr int kUnit = 46, kThreads = 4, kTurns = 150, kRun = 3;
    const std::string path = dir.file("baton.txt");
    ASSERT_EQ(open_file(kUnit, path), 0);
    aio_block *a = ownership_of(kUnit);
    ASSERT_NE(a, nullptr);
    Baton baton;
    std::atomic<int> failures{0}, reserved_seen{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            int count = 0;
            for (int turn = 0; turn < kTurns; ++turn) {
                baton.wait_for(t);
                for (int i = 0; i < kRun; ++i)
                    if (write_record(kUnit, t * kSpan + count++) != 0) failures.fetch_add(1);
                if (state_of(a) & AIO_STATE_RESERVED) reserved_seen.fetch_add(1);
                baton.pass_to((t + 1) % kThreads);
            }
        });
    for (std::thread &th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Reservations are off only where the process barrier is missing.
    EXPECT_GT(reserved_seen.load(), 0);
    ASSERT_EQ(close_unit(kUnit), 0);
    expect_each_thread_in_order(values_of(dir.read("baton.txt")), kThreads, kTurns * kRun);
}

// Threads write bursts to one unit with nothing between them: the unit is
// taken from a holder that is outside a statement, inside one, or just
// taking it, and nothing is lost, doubled or reordered.
TEST_F(ReservedUnits, BurstsFromManyThreadsOnOneUnitKeepEveryRecord) {
    constexpr int kUnit = 47, kThreads = 6, kEach = 1500;
    ASSERT_EQ(open_file(kUnit, dir.file("bursts.txt")), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            unsigned seed = 12345u + static_cast<unsigned>(t);
            for (int i = 0; i < kEach;) {
                seed = seed * 1103515245u + 12345u;
                // Runs of 1 to 8 records: long enough to be reserved.
                for (int run = 1 + static_cast<int>((seed >> 16) % 8); run > 0 && i < kEach; --run, ++i)
                    if (write_record(kUnit, t * kSpan + i) != 0) failures.fetch_add(1);
            }
        });
    for (std::thread &th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(close_unit(kUnit), 0);
    expect_each_thread_in_order(values_of(dir.read("bursts.txt")), kThreads, kEach);
}

int write_values(int unit, int32_t first, int count) {
    ItemStream s;
    for (int i = 0; i < count; ++i) s.value(IO_TYPE_INT4, first + i);
    s.end();
    StmtBlock blk;
    return for_write_seq_lis(blk, unit, kCtl, s.desc(), s.args());
}

// One thread writes long statements without pause on the unit it keeps
// reserved; the others each wait for it to be reserved again, then take
// it: mostly from inside a statement, sometimes between two.  Every
// statement's values stay together.
TEST_F(ReservedUnits, AHolderWithoutPauseLosesTheUnitInsideAndBetweenItsStatements) {
    constexpr int kUnit = 45, kOthers = 3, kStatements = 600, kWide = 16;
    ASSERT_EQ(open_file(kUnit, dir.file("holder.txt")), 0);
    aio_block *a = ownership_of(kUnit);
    ASSERT_NE(a, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<int> written(kOthers + 1, 0);
    std::vector<std::thread> pool;
    pool.emplace_back([&] {
        for (int i = 0; i < kStatements; ++i)
            if (write_values(kUnit, i * kWide, kWide) != 0) failures.fetch_add(1);
        done = true;
    });
    for (int t = 1; t <= kOthers; ++t)
        pool.emplace_back([&, t] {
            while (!done.load()) {
                // The holder's reservation, not a hand-over between waiters.
                if ((state_of(a) & AIO_STATE_RESERVED) == 0) {
                    std::this_thread::yield();
                    continue;
                }
                if (write_record(kUnit, t * kSpan + written[t]++) != 0) failures.fetch_add(1);
            }
        });
    for (std::thread &th : pool) th.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(close_unit(kUnit), 0);
    const std::vector<int> got = values_of(dir.read("holder.txt"));
    std::vector<int> next(kOthers + 1, 0);
    for (size_t i = 0; i < got.size(); ++i) {
        const int v = got[i], t = v / kSpan;
        ASSERT_TRUE(t >= 0 && t <= kOthers) << v;
        ASSERT_EQ(v % kSpan, next[t]) << "thread " << t << " at " << i;
        ++next[t];
        if (t == 0 && v % kWide != kWide - 1) {
            ASSERT_TRUE(i + 1 < got.size() && got[i + 1] == v + 1) << "at " << i;
        }
    }
    EXPECT_EQ(next[0], kStatements * kWide);
    for (int t = 1; t <= kOthers; ++t) EXPECT_EQ(next[t], written[t]) << "thread " << t;
}

// The holder of a reserved unit is still refused a second statement on it;
// a thread that wants the unit meanwhile waits for the holder's statement
// to end, then writes after it.
TEST_F(ReservedUnits, TheHolderIsRefusedReentryAndAnotherThreadWaitsForIt) {
    constexpr int kUnit = 48;
    ASSERT_EQ(open_file(kUnit, dir.file("reentry.txt")), 0);
    aio_block *a = ownership_of(kUnit);
    ASSERT_NE(a, nullptr);
    std::atomic<int> reentry{-1}, waiter_rc{-1};
    std::atomic<bool> inside{false}, waiter_started{false};
    std::thread holder([&] {
        for (int i = 0; i < 3; ++i) ASSERT_EQ(write_record(kUnit, i), 0);
        ItemStream outer;
        outer.value(IO_TYPE_INT4, 7).end_call().value(IO_TYPE_INT4, 8).end();
        StmtBlock blk;
        ASSERT_EQ(for_write_seq_lis(blk, kUnit, kCtl, outer.desc(0), outer.args(0)), 0);
        reentry = write_record(kUnit, 99);
        inside = true;
        inside.notify_all();
        waiter_started.wait(false);
        // The waiter is queued behind this statement (it raises no event).
        if (!kst::test::eventually([&] { return (state_of(a) & AIO_STATE_WAITERS) != 0; })) reentry = -2;
        ASSERT_EQ(for_write_seq_lis_xmit(blk, outer.desc(1), outer.args(1)), 0);
    });
    inside.wait(false);
    std::thread waiter([&] {
        waiter_started = true;
        waiter_started.notify_all();
        waiter_rc = write_record(kUnit, 5);
    });
    holder.join();
    waiter.join();
    EXPECT_EQ(reentry.load(), FOR_MSG_RECURSIVE_I_O_OPERATION);
    EXPECT_EQ(waiter_rc.load(), 0);
    ASSERT_EQ(close_unit(kUnit), 0);
    EXPECT_EQ(values_of(dir.read("reentry.txt")), (std::vector<int>{0, 1, 2, 7, 8, 5}));
}

// A unit reserved to a thread is closed by another and connected again;
// the thread writes on to the new file, then ends with the unit reserved
// to it, and a new thread writes after it.
TEST_F(ReservedUnits, CloseByAnotherThreadAndAThreadEndingWithTheReservation) {
    constexpr int kUnit = 49;
    ASSERT_EQ(open_file(kUnit, dir.file("first.txt")), 0);
    std::atomic<int> step{0};
    std::atomic<int> failures{0};
    std::thread writer([&] {
        for (int i = 0; i < 3; ++i)
            if (write_record(kUnit, i) != 0) failures.fetch_add(1);
        step = 1;
        step.notify_all();
        step.wait(1);
        for (int i = 10; i < 13; ++i)
            if (write_record(kUnit, i) != 0) failures.fetch_add(1);
    });
    step.wait(0);
    ASSERT_EQ(close_unit(kUnit), 0);
    ASSERT_EQ(open_file(kUnit, dir.file("second.txt")), 0);
    step = 2;
    step.notify_all();
    writer.join();
    std::thread next([&] {
        for (int i = 20; i < 23; ++i)
            if (write_record(kUnit, i) != 0) failures.fetch_add(1);
    });
    next.join();
    ASSERT_EQ(write_record(kUnit, 30), 0);
    EXPECT_EQ(failures.load(), 0);
    ASSERT_EQ(close_unit(kUnit), 0);
    EXPECT_EQ(values_of(dir.read("first.txt")), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(values_of(dir.read("second.txt")), (std::vector<int>{10, 11, 12, 20, 21, 22, 30}));
}

// A fork from inside a statement on a unit held by reservation: the
// child finishes the statement and goes on writing, from a thread of its
// own too, and its unit is never left taken.
TEST_F(ReservedUnits, AForkInsideAStatementHeldByReservation) {
    constexpr int kUnit = 44;
    const std::string path = dir.file("fork.txt");
    auto r = kst::test::run_in_child([&] {
        CHILD_CHECK(open_file(kUnit, path) == 0);
        int child_status = -1;
        std::thread holder([&] {
            for (int i = 0; i < 3; ++i) CHILD_CHECK(write_record(kUnit, i) == 0);
            ItemStream outer;
            outer.value(IO_TYPE_INT4, 7).end_call().value(IO_TYPE_INT4, 8).end();
            StmtBlock blk;
            CHILD_CHECK(for_write_seq_lis(blk, kUnit, kCtl, outer.desc(0), outer.args(0)) == 0);
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(20);  // a unit left taken would hang the rest
                if (for_write_seq_lis_xmit(blk, outer.desc(1), outer.args(1)) != 0) _exit(2);
                for (int i = 10; i < 13; ++i)
                    if (write_record(kUnit, i) != 0) _exit(3);
                int rc = 0;
#if !defined(__SANITIZE_THREAD__)  // its run-time starts no thread after a fork of several
                std::thread other([&] { rc = write_record(kUnit, 20); });
                other.join();
#endif
                if (rc != 0 || write_record(kUnit, 21) != 0 || close_unit(kUnit) != 0) _exit(4);
                _exit(0);
            }
            CHILD_CHECK(pid > 0);
            CHILD_CHECK(for_write_seq_lis_xmit(blk, outer.desc(1), outer.args(1)) == 0);
            CHILD_CHECK(waitpid(pid, &child_status, 0) == pid);
        });
        holder.join();
        CHILD_CHECK(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);
        CHILD_CHECK(write_record(kUnit, 30) == 0);
        CHILD_CHECK(close_unit(kUnit) == 0);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

}  // namespace
