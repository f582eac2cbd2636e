// Threaded mode: locks exclude, once-blocks run once under contention, and
// each thread's record is made from the process-wide record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "for_core.h"

namespace {

TEST(ThreadedLocks, ResourceLockExcludes) {
    global_resource res{};
    pthread_mutex_init(&res.mutex, nullptr);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(for__resource_acquire(&res), 0);
                // A plain long on purpose of the check: without exclusion, increments would be
                // lost and the total would fall short of 4 * 2000 = 8000.
                ++counter;  // guarded by the record
                ASSERT_EQ(for__resource_release(&res), 0);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(res.users, 0);
}

TEST(ThreadedLocks, SemaphoreExcludes) {
    int32_t word = 0;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(for__acquire_semaphore_threaded(&word), 0);
                ++counter;
                // Storing 0 frees the word. Release order makes the increment visible to the
                // thread that takes the word next.
                __atomic_store_n(&word, 0, __ATOMIC_RELEASE);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, 8000);
}

std::atomic<int> once_calls{0};
long once_value = 0;
for_once_block contended_block;
void slow_init() {
    once_calls.fetch_add(1);
    // The value is written after the pause, so callers that arrive meanwhile have to wait for the
    // function to finish. One that returned early would read 0 and be counted in wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    once_value = 42;
}

TEST(ThreadedOnce, ConcurrentCallersRunTheFunctionOnceAndSeeItsWork) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for__once_private(contended_block, slow_init);
            if (once_value != 42) wrong.fetch_add(1);
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(once_calls.load(), 1);
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ThreadedThreadstor, NewThreadCopiesTheProcessRecordAsItIsNow) {
    // Planted before the thread starts, since its record is made from the process-wide one at its
    // first access.
    for__static_threadstor_private.seed1 = 11;
    for__static_threadstor_private.seed2 = 22;
    for__static_threadstor_private.last_error[0] = 41;
    for__static_threadstor_private.last_error[3] = 6;
    std::strcpy(for__static_threadstor_private.last_error_text, "RECL=");
    threadstor copy{};
    std::thread([&] {
        threadstor *t = nullptr;
        ASSERT_EQ(for__access_threadstor_threads(&t), 0);
        // Copied out while the thread is alive, as its record need not outlast it; the join makes
        // the copy complete before it is read below.
        copy = *t;
        threadstor *again = nullptr;
        for__access_threadstor_threads(&again);
        EXPECT_EQ(again, t);
        t->seed1 = 99;  // private to this thread
    }).join();
    EXPECT_EQ(copy.seed1, 11u);
    EXPECT_EQ(copy.seed2, 22u);
    EXPECT_EQ(copy.last_error[0], 41);
    EXPECT_EQ(copy.last_error[3], 6);
    EXPECT_STREQ(copy.last_error_text, "RECL=");
    EXPECT_EQ(for__static_threadstor_private.seed1, 11u);

    threadstor *mine = nullptr;
    ASSERT_EQ(for__access_threadstor_threads(&mine), 0);
    // In threaded mode this thread has a record of its own too, and the 99 written by the other
    // thread reaches neither it nor the process-wide record.
    EXPECT_NE(mine, &for__static_threadstor_private);
    EXPECT_NE(mine->seed1, 99u);
}

}  // namespace
