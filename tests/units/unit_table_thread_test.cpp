// Many threads on the unit table at once, through the library as compiled
// code calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "for_core.h"
#include "for_units.h"
#include "lub.h"

namespace {

using namespace std::chrono_literals;

int code_for(int unit) { return unit < -6 ? FOR_STMT_OPEN_NEWUNIT : FOR_STMT_WRITE; }

// The holder keeps the unit a while; the other thread's statement must start
// only after the holder's has ended.
TEST(UnitThreads, SecondThreadWaitsForTheHolder) {
    for (int unit : {10, 300, -11}) {
        lub *held = nullptr;
        ASSERT_EQ(for__acquire_lun(unit, &held, nullptr, code_for(unit)), 0);
        std::atomic<bool> released{false};
        std::atomic<bool> waited_properly{false};
        std::thread other([&] {
            lub *b = nullptr;
            ASSERT_EQ(for__acquire_lun(unit, &b, nullptr, FOR_STMT_WRITE), 0);
            waited_properly = released.load() && b == held;
            for__release_lun(unit);
        });
        std::this_thread::sleep_for(30ms);
        released = true;
        ASSERT_EQ(for__release_lun(unit), 0);
        other.join();
        EXPECT_TRUE(waited_properly) << unit;
        EXPECT_EQ(for__deallocate_lub(unit), 0);
    }
}

// Removing a unit that another thread is writing waits for that statement.
TEST(UnitThreads, DeallocationWaitsForTheStatementInProgress) {
    for (int unit : {41, 1041}) {
        lub *b = nullptr;
        ASSERT_EQ(for__acquire_lun(unit, &b, nullptr, FOR_STMT_WRITE), 0);
        std::atomic<bool> writing{true};
        std::atomic<bool> freed_too_early{false};
        std::thread closer([&] {
            EXPECT_EQ(for__deallocate_lub(unit), 0);
            freed_too_early = writing.load();
        });
        std::this_thread::sleep_for(30ms);
        b->lub_q_recnum = 7;  // the statement still works on its block
        writing = false;
        ASSERT_EQ(for__release_lun(unit), 0);
        closer.join();
        EXPECT_FALSE(freed_too_early) << unit;
        // The next statement gets a fresh block.
        lub *fresh = nullptr;
        ASSERT_EQ(for__acquire_lun(unit, &fresh, nullptr, FOR_STMT_WRITE), 0);
        EXPECT_EQ(fresh->lub_q_recnum, 0);
        for__release_lun(unit);
        EXPECT_EQ(for__deallocate_lub(unit), 0);
    }
}

// Threads acquire, use and release overlapping units (direct ones, three
// sharing a bucket, a negative one), create and remove units of their own
// outside -6..99, close shared ones (held or not), use internal files, and
// walk the table.
TEST(UnitThreads, OverlappingUnitsStress) {
    const std::vector<int> shared = {10, 11, 12, 300, 821, -11, 100, 621};
    constexpr int kThreads = 8;
    constexpr int kRounds = 5000;
    std::vector<std::atomic<int>> inside(shared.size());
    std::atomic<bool> overlap{false};
    std::atomic<int> failures{0};

    auto worker = [&](int id) {
        std::mt19937 rng(1234 + id);
        for (int round = 0; round < kRounds; ++round) {
            const size_t k = rng() % shared.size();
            const int unit = shared[k];
            lub *b = nullptr;
            if (for__acquire_lun(unit, &b, nullptr, code_for(unit)) != 0 || b == nullptr) {
                ++failures;
                continue;
            }
            if (inside[k].fetch_add(1) != 0) overlap = true;
            ++b->lub_q_recnum;  // plain writes: a second holder would race here
            b->lub_q_file_pos += b->lub_q_recnum;
            inside[k].fetch_sub(1);
            if (round % 97 == 0) {
                if (for__deallocate_lub(unit) != 0) ++failures;  // close it
            } else if (for__release_lun(unit) != 0) {
                ++failures;
            }
            // Closing a unit that other threads may be using: waits for them.
            if (round % 131 == 0 && for__deallocate_lub(shared[rng() % shared.size()]) != 0) ++failures;
            // A unit of this thread's own, created and removed.
            if (round % 5 == 0) {
                const int own = (round % 10 == 0) ? 5000 + id : -20000 - id;
                lub *o = nullptr;
                if (for__acquire_lun(own, &o, nullptr, code_for(own)) != 0 || for__deallocate_lub(own) != 0)
                    ++failures;
            }
            if (round % 7 == 0) {
                lub *in = nullptr;
                if (for__acquire_lun(-5, &in, nullptr, FOR_STMT_WRITE) != 0) ++failures;
                else for__release_lun(-5);
            }
        }
    };
    auto walker = [&] {
        for (int round = 0; round < 200; ++round) {
            lub *b = nullptr;
            int context = -1;
            for (int n = 0; n < 1000; ++n) {
                int rc = for__get_next_lub(&b, &context, FOR_STMT_INQUIRE);
                if (rc != 0) {
                    ++failures;
                    break;
                }
                if (context == -1) break;
                volatile int64_t r = b->lub_q_recnum;
                (void)r;
                for__release_lun(static_cast<int>(b->lub_q_unit));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
    threads.emplace_back(walker);
    for (auto &t : threads) t.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(failures, 0);
    for (int unit : shared) EXPECT_EQ(for__deallocate_lub(unit), 0);
    EXPECT_EQ(free_evaporated_LUBs(), 0);
}

// Statements on one direct unit while another thread keeps closing it (as
// its holder or not) and a third closes its neighbour: each statement gets
// the unit's current block to itself, and a closed unit's next block starts
// afresh.
TEST(UnitThreads, DirectUnitClosedWhileOthersWriteThroughIt) {
    constexpr int kUnit = 14;
    constexpr int kWriters = 4;
    constexpr int kRounds = 4000;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> stale{false};
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    auto writer = [&] {
        for (int round = 0; round < kRounds; ++round) {
            lub *b = nullptr;
            if (for__acquire_lun(kUnit, &b, nullptr, FOR_STMT_WRITE) != 0 || b == nullptr) {
                ++failures;
                continue;
            }
            if (inside.fetch_add(1) != 0) overlap = true;
            if (b->lub_q_unit != kUnit ||
                __atomic_load_n(&for__lub_table[kUnit + 6].head, __ATOMIC_ACQUIRE) != b)
                stale = true;
            if (b->lub_q_recnum < 0) stale = true;  // left over from before a close
            ++b->lub_q_recnum;
            inside.fetch_sub(1);
            if (for__release_lun(kUnit) != 0) ++failures;
        }
    };
    auto closer = [&](int unit, bool as_holder) {
        while (!done) {
            lub *b = nullptr;
            if (as_holder) {
                if (for__acquire_lun(unit, &b, nullptr, FOR_STMT_CLOSE) != 0 || b == nullptr)
                    ++failures;
                else
                    b->lub_q_recnum = -1;
            }
            if (for__deallocate_lub(unit) != 0) ++failures;
            std::this_thread::yield();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) threads.emplace_back(writer);
    std::thread closing(closer, kUnit, false), holding(closer, kUnit, true), neighbour(closer, kUnit + 1, true);
    for (auto &t : threads) t.join();
    done = true;
    closing.join();
    holding.join();
    neighbour.join();
    EXPECT_FALSE(overlap);
    EXPECT_FALSE(stale);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(for__deallocate_lub(kUnit), 0);
}

TEST(UnitThreads, NewunitNumbersAreDistinctAcrossThreads) {
    constexpr int kThreads = 6;
    constexpr int kEach = 15;
    std::vector<std::vector<int32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < kEach; ++n) {
                int32_t u = 0;
                if (for__get_free_newunit(&u, 5) == 0) got[i].push_back(u);
            }
        });
    for (auto &t : threads) t.join();
    std::vector<int32_t> all;
    for (auto &v : got) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    for (int32_t u : all) {
        EXPECT_LE(u, -7);
        EXPECT_GE(u, -128);
        for__release_newunit(u);
    }
}

}  // namespace
