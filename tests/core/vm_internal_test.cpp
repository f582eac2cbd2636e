// The pools of spare blocks that connections reuse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/for_vm.h"
#include "for_core.h"

namespace {

// Exercises a pool that hands out spare blocks again, covering reuse by exact size, page alignment
// and use from several threads at once. A block goes from get to put and back to get, and what a
// single-threaded test holds at its end is released with for__free_vm. The pool built with true is
// expected to deliver page-aligned blocks; the one built with false is checked only for exclusive
// use.
[[maybe_unused]] bool page_aligned(const void *p) {
    return (reinterpret_cast<uintptr_t>(p) & static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1)) == 0;
}

#ifndef __SANITIZE_ADDRESS__
TEST(SparePool, ReusesABlockOfTheSameSizeOnly) {
    kst::vm::SparePool pool(true);
    void *a = nullptr;
    ASSERT_EQ(pool.get(8208, &a), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(page_aligned(a));
    std::memset(a, 'x', 8208);
    pool.put(a, 8208);
    void *b = nullptr;
    ASSERT_EQ(pool.get(8208, &b), 0);
    // The one spare is 8208 bytes long, so the second request of that size must return the same
    // address.
    EXPECT_EQ(b, a);
    pool.put(b, 8208);
    // Another size gets a block of its own, page-aligned all the same.
    void *c = nullptr;
    ASSERT_EQ(pool.get(20000, &c), 0);
    EXPECT_NE(c, a);
    EXPECT_TRUE(page_aligned(c));
    std::memset(c, 'y', 20000);
    pool.put(c, 20000);
    // Each spare is taken out by its own size and freed directly.
    for (int64_t size : {int64_t{8208}, int64_t{20000}}) {
        void *p = nullptr;
        ASSERT_EQ(pool.get(size, &p), 0);
        std::memset(p, 0, static_cast<size_t>(size));
        for__free_vm(p);
    }
}

TEST(SparePool, BlocksOffAPageBoundaryAreNotKeptAsAligned) {
    kst::vm::SparePool pool(true);
    void *plain = nullptr;
    ASSERT_EQ(for__get_vm(8208, 0, &plain), 0);
    // A plain allocation can happen to start on a page boundary, and then getting it back is
    // correct. The addresses must differ only when it was misaligned.
    const bool was_aligned = page_aligned(plain);
    pool.put(plain, 8208);
    void *p = nullptr;
    ASSERT_EQ(pool.get(8208, &p), 0);
    EXPECT_TRUE(page_aligned(p));
    if (!was_aligned) {
        EXPECT_NE(p, plain);
    }
    for__free_vm(p);
}
#endif

// Threads taking and giving back blocks never share one.
TEST(SparePool, ThreadsNeverGetTheSameBlock) {
    kst::vm::SparePool pool(false);
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                void *p = nullptr;
                if (pool.get(64, &p) != 0 || p == nullptr) {
                    ++failures[t];
                    continue;
                }
                auto *words = static_cast<int64_t *>(p);
                // The value is unique to thread and round: thread 2 in round 5 writes 40005 into
                // all eight words. A second holder of the block would overwrite some of them
                // before the check.
                for (int k = 0; k < 8; ++k) words[k] = t * kRounds + i;
                for (int k = 0; k < 8; ++k)
                    if (words[k] != t * kRounds + i) ++failures[t];
                pool.put(p, 64);
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
