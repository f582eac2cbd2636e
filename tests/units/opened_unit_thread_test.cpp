// Threads on a unit connected by OPEN: a statement waits for the holder's,
// the holder's own second statement is refused, waiters are served in the
// order they came, a CLOSE queued among waiting statements leaves every one
// of them whole, the preconnected units keep their static blocks, a waiter
// never keeps the bucket lock that its holder needs, a unit held before a
// second thread starts is handed to it, and the end of the program is not
// held up by a thread that ended fatally inside a statement.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "for_aio.h"
#include "for_connect.h"
#include "for_core.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "kestrin.h"
#include "lub.h"
#include "support/child.h"
#include "support/sanitizers.h"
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

int write_record(int unit, int32_t n) { return kst::test::write_value(unit, n); }

int open_new(int unit, const std::string &path) { return kst::test::open_with_status(unit, path, "new"); }

using kst::test::close_unit;

int count_lines(const std::string &text) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) ++n;
    return n;
}

// What WRITE (u, *) n writes.
std::string record(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%12d\n", n);
    return text;
}

// WRITE (unit, *) first, second, left open after its first item.
class OpenStatement {
public:
    OpenStatement(int unit, int32_t first, int32_t second) : unit_(unit) {
        items_.value(IO_TYPE_INT4, first).end_call().value(IO_TYPE_INT4, second).end();
    }
    int start() { return for_write_seq_lis(blk_, unit_, kCtl, items_.desc(0), items_.args(0)); }
    int finish() { return for_write_seq_lis_xmit(blk_, items_.desc(1), items_.args(1)); }

private:
    int unit_;
    ItemStream items_;
    StmtBlock blk_;
};

// The unit's block, as a statement sees it.
lub *block_of(int unit) {
    lub *b = nullptr;
    if (for__acquire_lun(unit, &b, nullptr, FOR_STMT_WRITE) != 0) return nullptr;
    for__release_lun(unit);
    return b;
}

int waiters(aio_block *a) {
    pthread_mutex_lock(&a->aio_lock);
    int n = 0;
    for (aio_waiter *w = a->aio_a_wait_list; w; w = w->aio_a_next) ++n;
    pthread_mutex_unlock(&a->aio_lock);
    return n;
}

// Queueing raises no event a test can wait on; a hang ends the child.
void wait_for_waiters(aio_block *a, int n) {
    if (!kst::test::eventually([&] { return waiters(a) >= n; })) std::_Exit(9);
}

class OpenedUnitThreads : public TempDirTest {};

// A direct-slot unit and a chained one.
constexpr int kUnits[] = {40, 600};

TEST_F(OpenedUnitThreads, StatementWaitsForTheHolderAndTheHolderCannotReenter) {
    for (int unit : kUnits) {
        const std::string path = dir.file("held" + std::to_string(unit) + ".txt");
        auto r = run_in_child([&] {
            if (open_new(unit, path) != 0) std::_Exit(2);
            lub *u = block_of(unit);
            aio_block *a = u ? u->lub_a_aio : nullptr;
            if (a == nullptr) std::_Exit(2);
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
                // The other statement waits for the unit before this one ends.
                wait_for_waiters(a, 1);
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

// A unit held while the process still has one thread, then wanted by a
// thread started inside the statement: the statement's end hands it over
// (by default connection and by OPEN).
TEST_F(OpenedUnitThreads, AUnitHeldBeforeTheSecondThreadStartsIsHandedToIt) {
    for (bool opened : {false, true}) {
        const int unit = opened ? 40 : 41;
        const std::string name = "lone" + std::to_string(unit) + ".txt";
        const std::string path = dir.file(name);
        auto r = run_in_child([&] {
            if (opened) {
                if (open_new(unit, path) != 0) std::_Exit(2);
            } else {
                setenv(("FORT" + std::to_string(unit)).c_str(), path.c_str(), 1);
                if (write_record(unit, 0) != 0) std::_Exit(2);
            }
            OpenStatement held(unit, 7, 8);
            if (held.start() != 0) std::_Exit(3);
            std::atomic<bool> written{false};
            std::thread other([&] {
                if (write_record(unit, 1) != 0) std::_Exit(4);
                written = true;
            });
            // The other statement waits for the unit: on its ownership
            // block, or on the block's own lock (its holder and waiters).
            const auto waiting = [&] {
                lub *u = __atomic_load_n(&for__lub_table[unit + 6].head, __ATOMIC_ACQUIRE);
                if (u == nullptr) return false;
                if (aio_block *a = u->lub_a_aio) return waiters(a) >= 1;
                return __atomic_load_n(&u->lub_lock.users, __ATOMIC_ACQUIRE) >= 2;
            };
            if (!kst::test::eventually(waiting)) std::_Exit(9);
            const bool early = written;
            if (held.finish() != 0) std::_Exit(5);
            other.join();
            if (early) std::_Exit(6);
            if (close_unit(unit) != 0) std::_Exit(7);
            std::_Exit(for_rtl_finish_() == 0 ? 0 : 8);
        });
        ASSERT_TRUE(r.exited) << unit << r.err;
        EXPECT_EQ(r.exit_status, 0) << unit << r.err;
        EXPECT_EQ(dir.read(name), (opened ? "" : record(0)) + "           7           8\n" + record(1)) << unit;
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

TEST_F(OpenedUnitThreads, WaitersAreServedInTheOrderTheyCame) {
    constexpr int kWaiters = 6;
    for (int unit : kUnits) {
        const std::string name = "fcfs" + std::to_string(unit) + ".txt";
        auto r = run_in_child([&] {
            if (open_new(unit, dir.file(name)) != 0) std::_Exit(2);
            lub *b = block_of(unit);
            if (b == nullptr || b->lub_a_aio == nullptr) std::_Exit(3);
            aio_block *a = b->lub_a_aio;
            OpenStatement holder(unit, 100, 101);
            if (holder.start() != 0) std::_Exit(4);
            std::vector<std::thread> queued;
            for (int k = 0; k < kWaiters; ++k) {
                queued.emplace_back([unit, k] {
                    if (write_record(unit, k) != 0) std::_Exit(5);
                });
                wait_for_waiters(a, k + 1);
            }
            if (holder.finish() != 0) std::_Exit(6);
            for (auto &t : queued) t.join();
            if (close_unit(unit) != 0) std::_Exit(7);
            std::_Exit(for_rtl_finish_() == 0 ? 0 : 8);
        });
        ASSERT_TRUE(r.exited) << unit << r.err;
        ASSERT_EQ(r.exit_status, 0) << unit << r.err;
        std::string expected = "         100         101\n";
        for (int k = 0; k < kWaiters; ++k) expected += record(k);
        EXPECT_EQ(dir.read(name), expected) << unit;
    }
}

// The transfer completes, the CLOSE closes, and the WRITE behind it looks
// the unit up again and finds it unconnected: its record goes to the file
// of the default connection.
TEST_F(OpenedUnitThreads, CloseQueuedBehindATransferAndAWriteBehindTheClose) {
    for (int unit : kUnits) {
        const std::string name = std::to_string(unit);
        const std::string later = dir.file("later" + name + ".txt");
        ChildOptions opts;
        opts.env["FORT" + name] = later;
        auto r = run_in_child(
            [&] {
                if (open_new(unit, dir.file("opened" + name + ".txt")) != 0) std::_Exit(2);
                aio_block *a = block_of(unit)->lub_a_aio;
                if (a == nullptr) std::_Exit(3);
                OpenStatement holder(unit, 100, 101);
                if (holder.start() != 0) std::_Exit(4);
                std::thread closer([unit] {
                    if (close_unit(unit) != 0) std::_Exit(5);
                });
                wait_for_waiters(a, 1);
                std::thread writer([unit] {
                    if (write_record(unit, 5) != 0) std::_Exit(6);
                });
                wait_for_waiters(a, 2);
                if (holder.finish() != 0) std::_Exit(7);
                closer.join();
                writer.join();
                std::_Exit(for_rtl_finish_() == 0 ? 0 : 8);
            },
            opts);
        ASSERT_TRUE(r.exited) << unit << r.err;
        ASSERT_EQ(r.exit_status, 0) << unit << r.err;
        EXPECT_EQ(dir.read("opened" + name + ".txt"), "         100         101\n") << unit;
        EXPECT_EQ(kst::test::read_file(later), record(5)) << unit;
    }
}

// Unit 134 shares its bucket of the table of OPENed units with unit 6.  An
// OPEN of unit 6 gives its static block an ownership block, and its CLOSE
// returns the static block, with its number, to the unconnected state.
TEST_F(OpenedUnitThreads, PreconnectedUnitAndItsBucketNeighbour) {
    auto r = run_in_child([&] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        lub *six = block_of(6);
        if (six == nullptr || kst::lub_preconn_kind(six) == 0 || six->lub_a_aio != nullptr) std::_Exit(2);
        if (open_new(6, dir.file("six.txt")) != 0 || open_new(134, dir.file("far.txt")) != 0) std::_Exit(3);
        if (block_of(6) != six || six->lub_a_aio == nullptr) std::_Exit(4);
        if (for__aio_check_unit(134) != 0 || for__aio_check_unit(6) != 0) std::_Exit(5);
        if (write_record(6, 6) != 0 || close_unit(6) != 0) std::_Exit(6);
        lub *after = block_of(6);
        if (after != six || six->lub_a_aio != nullptr || six->lub_q_unit != 6 || kst::lub_test(six, kst::lub_v_opened))
            std::_Exit(7);
        if (write_record(134, 134) != 0 || close_unit(134) != 0) std::_Exit(8);
        if (for__aio_check_unit(134) != 1 || for__aio_check_unit(6) != 0) std::_Exit(9);
        std::_Exit(0);
    });
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(dir.read("six.txt"), record(6));
    EXPECT_EQ(dir.read("far.txt"), record(134));
}

// Units 600 and 1121 share a bucket of the unit table.  A thread waiting
// for 600 (a WRITE, or a CLOSE) must not keep that bucket's lock: the holder
// of 600 writes to 1121 before it ends its statement.
TEST_F(OpenedUnitThreads, AWaiterDoesNotKeepTheBucketItsHolderNeeds) {
    struct Case {
        bool opened;
        bool close;
    };
    for (Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        const std::string tag = std::to_string(c.opened) + std::to_string(c.close);
        const std::string near = "u600_" + tag + ".txt", far = "u1121_" + tag + ".txt";
        ChildOptions opts;
        opts.env["FORT600"] = dir.file(near);
        opts.env["FORT1121"] = dir.file(far);
        opts.timeout_seconds = 20;
        auto r = run_in_child(
            [&] {
                if (c.opened && open_new(600, dir.file(near)) != 0) std::_Exit(2);
                if (write_record(1121, 0) != 0) std::_Exit(2);
                OpenStatement holder(600, 100, 101);
                if (holder.start() != 0) std::_Exit(3);
                std::thread waiter([&] {
                    if ((c.close ? close_unit(600) : write_record(600, 1)) != 0) std::_Exit(4);
                });
                // Long enough for the waiter to be waiting.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (write_record(1121, 2) != 0) std::_Exit(5);
                if (holder.finish() != 0) std::_Exit(6);
                waiter.join();
                std::_Exit(for_rtl_finish_() == 0 ? 0 : 7);
            },
            opts);
        ASSERT_FALSE(r.timed_out) << c.opened << c.close;
        ASSERT_TRUE(r.exited) << c.opened << c.close << r.err;
        EXPECT_EQ(r.exit_status, 0) << c.opened << c.close << r.err;
        EXPECT_EQ(dir.read(far), record(0) + record(2));
        EXPECT_EQ(dir.read(near), "         100         101\n" + (c.close ? "" : record(1)));
    }
}

// The teardown after a fatal asynchronous error wakes the threads that wait
// for the unit; none is cancelled, and none goes on with a statement: they
// wait for the end of the process, which the tearing-down thread brings.
TEST_F(OpenedUnitThreads, TeardownWakesTheWaitersAndCancelsNobody) {
    for (int unit : kUnits) {
        auto r = run_in_child([&] {
            if (open_new(unit, dir.file("torn" + std::to_string(unit) + ".txt")) != 0) std::_Exit(2);
            aio_block *a = block_of(unit)->lub_a_aio;
            if (a == nullptr) std::_Exit(3);
            OpenStatement holder(unit, 100, 101);
            if (holder.start() != 0) std::_Exit(4);
            std::atomic<bool> returned{false};
            std::thread waiter([&] {
                write_record(unit, 1);
                returned = true;
            });
            waiter.detach();
            wait_for_waiters(a, 1);
            if (for__aio_release_lun(unit, 2) != 0) std::_Exit(5);
            if (waiters(a) != 0) std::_Exit(6);
            // The tearing-down thread still ends its statement and closes
            // the unit on its way out.
            if (holder.finish() != 0 || close_unit(unit) != 0) std::_Exit(7);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::_Exit(returned ? 8 : 0);
        });
        ASSERT_TRUE(r.exited) << unit << r.err;
        EXPECT_EQ(r.exit_status, 0) << unit << r.err;
    }
}

// STOP on one thread while another holds a unit in the middle of a
// statement, and that other thread then meets a severe error (it waits for
// the end) or ends: the exit walk, which waits for the unit, must not wait
// for ever.
int the_unit;
std::atomic<bool> held, stopping;

// Starts the statement, left open, and waits for the STOP.
void hold_until_stopping(OpenStatement &statement) {
    if (statement.start() != 0) std::_Exit(3);
    held = true;
    while (!stopping) std::this_thread::yield();
}

TEST_F(OpenedUnitThreads, TheEndIsNotHeldUpByAThreadThatFailedOrEndedHoldingAUnit) {
    struct Case {
        const char *name;
        void *(*body)(void *);
    };
    const Case cases[] = {
        {"failing",
         [](void *) -> void * {
             OpenStatement statement(the_unit, 100, 101);
             hold_until_stopping(statement);
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
             for__issue_diagnostic(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, 0);
             return nullptr;
         }},
        {"ending",
         [](void *) -> void * {
             OpenStatement statement(the_unit, 100, 101);
             hold_until_stopping(statement);
             pthread_exit(nullptr);
         }},
    };
    for (const Case &c : cases) {
        for (int unit : kUnits) {
            ChildOptions opts;
            opts.timeout_seconds = 20;
            auto r = run_in_child(
                [&] {
                    if (open_new(unit, dir.file(c.name + std::to_string(unit) + ".txt")) != 0) std::_Exit(2);
                    the_unit = unit;
                    pthread_t thread;
                    if (pthread_create(&thread, nullptr, c.body, nullptr) != 0) std::_Exit(4);
                    pthread_detach(thread);
                    while (!held) std::this_thread::yield();
                    stopping = true;
                    for_stop(nullptr, 0);
                },
                opts);
            ASSERT_FALSE(r.timed_out) << c.name << unit << r.err;
            EXPECT_TRUE(r.exited) << c.name << unit << r.err;
        }
    }
}

// A thread that ends inside a statement leaves its statement block behind
// (on its stack, reused at once by the thread's own teardown or by the
// next thread): removing the unit afterwards, by CLOSE or by the exit
// walk, must not write into it.
TEST_F(OpenedUnitThreads, ARemovedUnitLeavesTheBlockOfAThreadThatEndedInAStatementAlone) {
    static io_stmt_block *left;
    for (bool by_walk : {false, true}) {
        for (int unit : kUnits) {
            auto r = run_in_child([&] {
                if (open_new(unit, dir.file("left" + std::to_string(unit) + (by_walk ? "w" : "c"))) != 0) std::_Exit(2);
                the_unit = unit;
                left = static_cast<io_stmt_block *>(std::calloc(1, sizeof(io_stmt_block)));
                pthread_t thread;
                auto body = [](void *) -> void * {
                    ItemStream items;
                    items.value(IO_TYPE_INT4, 1).end_call().value(IO_TYPE_INT4, 2).end();
                    if (for_write_seq_lis(left, the_unit, kCtl, items.desc(0), items.args(0)) != 0) std::_Exit(3);
                    pthread_exit(nullptr);
                };
                if (pthread_create(&thread, nullptr, body, nullptr) != 0) std::_Exit(4);
                pthread_join(thread, nullptr);
                std::memset(left, 0xA5, sizeof *left);
                if (by_walk) for_rtl_finish_();
                else if (close_unit(unit) != 0) std::_Exit(5);
                const auto *bytes = reinterpret_cast<const unsigned char *>(left);
                for (size_t i = 0; i < sizeof *left; ++i)
                    if (bytes[i] != 0xA5) std::_Exit(6);
                std::_Exit(0);
            });
            ASSERT_TRUE(r.exited) << unit << by_walk << r.err;
            EXPECT_EQ(r.exit_status, 0) << unit << by_walk << r.err;
        }
    }
}

// The race itself, many times over: a detached thread ends inside a
// statement while the main thread runs STOP, whose exit walk removes the
// unit as the thread tears itself down.  Several children run at once, as
// the race needs a loaded machine to show; a child that hangs is ended by
// its alarm.
constexpr int kRaceRuns = kst::test::turns(2000, 40);

std::atomic<bool> in_race_child{false};

}  // namespace

// A child of the race ends through exit() with the parent's heap: the leak
// check has nothing to say there.
extern "C" int __lsan_is_turned_off() { return in_race_child.load() ? 1 : 0; }

namespace {

TEST_F(OpenedUnitThreads, StopRacingAThreadThatEndsInAStatementNeverCrashes) {
    constexpr int kAtOnce = 8;
    constexpr unsigned kAlarmSeconds = 20;
    int crashed = 0, failed = 0;
    std::string first;
    for (int run = 0; run < kRaceRuns;) {
        std::vector<pid_t> children;
        for (int i = 0; i < kAtOnce && run < kRaceRuns; ++i, ++run) {
            const int unit = kUnits[run % 2];
            const std::string path = dir.file("race" + std::to_string(run));
            const pid_t pid = fork();
            if (pid == 0) {
                in_race_child = true;
                alarm(kAlarmSeconds);
                const int devnull = ::open("/dev/null", O_WRONLY);
                if (devnull >= 0) dup2(devnull, STDERR_FILENO);
                if (open_new(unit, path) != 0) _exit(2);
                the_unit = unit;
                pthread_t thread;
                auto body = [](void *) -> void * {
                    OpenStatement statement(the_unit, 100, 101);
                    hold_until_stopping(statement);
                    pthread_exit(nullptr);
                };
                if (pthread_create(&thread, nullptr, body, nullptr) != 0) _exit(4);
                pthread_detach(thread);
                while (!held) std::this_thread::yield();
                stopping = true;
                for_stop(nullptr, 0);
                _exit(5);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
            if (WIFSIGNALED(status)) ++crashed;
            else ++failed;
            if (first.empty())
                first = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                            : "status " + std::to_string(WEXITSTATUS(status));
        }
    }
    EXPECT_EQ(crashed, 0) << first;
    EXPECT_EQ(failed, 0) << first;
}

}  // namespace
