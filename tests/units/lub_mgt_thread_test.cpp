// Threaded mode: a unit held by one thread's statement makes another
// thread's statement on it wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "for_units.h"
#include "lub.h"

namespace {

// Uses plain integers that only the unit's lock protects, so a missing wait shows up as a wrong
// number. One thread acquires the unit, signals this through held and sleeps before it writes; the
// main thread acquires only after the signal and must therefore read 1, not 0. Units 10 and 1000
// cover the directly indexed range and the units beyond it.
TEST(ThreadedUnits, SecondStatementWaitsForTheFirst) {
    for (int unit : {10, 1000}) {
        std::atomic<bool> held{false};
        int written = 0;  // guarded by the unit
        int seen = -1;
        std::thread first([&] {
            lub *b = nullptr;
            ASSERT_EQ(for__acquire_lun(unit, &b, nullptr, 5), 0);
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            written = 1;
            ASSERT_EQ(for__release_lun(unit), 0);
        });
        while (!held) std::this_thread::yield();
        lub *b = nullptr;
        ASSERT_EQ(for__acquire_lun(unit, &b, nullptr, 5), 0);
        seen = written;
        ASSERT_EQ(for__release_lun(unit), 0);
        first.join();
        EXPECT_EQ(seen, 1) << unit;
    }
}

TEST(ThreadedUnits, ManyThreadsOnOneUnitTakeTurns) {
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                lub *b = nullptr;
                ASSERT_EQ(for__acquire_lun(11, &b, nullptr, 5), 0);
                // Not atomic on purpose: if two threads held unit 11 at once, increments could be
                // lost and the total would fall short of 4 times 500.
                ++counter;
                ASSERT_EQ(for__release_lun(11), 0);
            }
        });
    // All threads must be joined before the counter is read, since the main thread does not hold
    // the unit.
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, 2000);
}

}  // namespace
