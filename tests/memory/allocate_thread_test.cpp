// ALLOCATE, DEALLOCATE and dynamic COMMON from many threads at once, the
// first use included (this binary runs nothing before).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "kestrin.h"

namespace {

constexpr int kThreads = 8;

TEST(AllocateThreads, FirstUseAndManyPairsAtOnce) {
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 2000; ++i) {
                void *w = nullptr;
                const uint32_t flags = 0x1 | (static_cast<uint32_t>(i % 13) << 16);
                if (for_allocate(8 * (i % 50), &w, flags) != 0 || !w) ++failures[t];
                static_cast<char *>(w)[0] = static_cast<char>(t);
                if (for_deallocate(w, flags) != 0) ++failures[t];
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

// Blocks a thread keeps for reuse go back to the heap when it ends: many
// threads that each give back blocks of every small size leave the heap as
// they found it.
TEST(AllocateThreads, BlocksKeptByAThreadAreFreedWhenItEnds) {
    auto in_use = [] { return mallinfo2().uordblks; };
    auto churn = [] {
        void *w[4][40];
        for (int64_t n = 0; n < 40; ++n)
            for (auto &row : w) for_allocate(8 + 26 * n, &row[n], 0x1);
        for (auto &row : w)
            for (void *p : row) for_deallocate(p, 0x1);
    };
    churn();   // this thread's own blocks, and any first-use storage, before the count
    const size_t before = in_use();
    for (int round = 0; round < 4; ++round) {
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                churn();
            });
        }
        for (auto &th : threads) th.join();
    }
    // Each thread kept some tens of KB; 32 of them not freed would show.
    EXPECT_LT(in_use(), before + 64 * 1024);
}

TEST(AllocateThreads, DynamicCommonBlockIsSharedByAllThreads) {
    struct Request {
        int64_t count;
        const char *procedure;
        uint64_t options;
        const char *name;
        void **word;
        int64_t size;
    };
    std::latch start(kThreads);
    std::vector<void *> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Request r{1, "WORKER", 0, "SHARED_BLOCK", &seen[t], 64};
            start.arrive_and_wait();
            f90_dyncom(&r);
        });
    }
    for (auto &th : threads) th.join();
    ASSERT_NE(seen[0], nullptr);
    for (void *p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
