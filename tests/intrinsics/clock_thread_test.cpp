// SYSTEM_CLOCK never runs backwards from one thread to the next.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "kestrin.h"

TEST(SystemClockThreads, MonotonicAcrossThreads) {
    std::mutex m;
    int64_t last = 0;
    bool backwards = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<std::mutex> hold(m);
                // Read under the lock: every reading follows the previous one.
                const int64_t c = for_system_clock_count(8);
                if (c < last) backwards = true;
                last = c;
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_FALSE(backwards);
}
