// ALLOCATE, DEALLOCATE and dynamic COMMON from many threads at once, the
// first use included (this binary runs nothing before).
#include <gtest/gtest.h>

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
