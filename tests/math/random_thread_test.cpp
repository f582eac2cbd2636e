// Eight threads drawing from the one generator at once: together they get
// exactly the values one thread would have drawn, none twice, none torn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "kestrin.h"

namespace {

constexpr int64_t kM1 = 2147483563, kM2 = 2147483399;

std::vector<int64_t> reference(int64_t s1, int64_t s2, size_t n) {
    std::vector<int64_t> z;
    for (size_t i = 0; i < n; ++i) {
        s1 = s1 * 40014 % kM1;
        s2 = s2 * 40692 % kM2;
        const int64_t v = s1 - s2;
        z.push_back(v < 1 ? v + kM1 - 1 : v);
    }
    return z;
}

int64_t z_of(double v) {
    uint64_t b = 0x3E0000000A9FFFFEull;
    double c;
    std::memcpy(&c, &b, 8);
    return std::llround(v / c);
}

TEST(RandomThreads, EightThreadsShareOneSequence) {
    constexpr int kThreads = 8, kCalls = 20000;
    const int32_t seed[2] = {314159, 271828};
    for_random_seed_put(seed);
    std::vector<std::vector<int64_t>> got(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto &mine = got[t];
            mine.reserve(2 * kCalls);
            start.arrive_and_wait();
            for (int i = 0; i < kCalls; ++i) {
                if (t % 2) {
                    mine.push_back(z_of(for_random_number()));
                } else {  // a vector call takes two consecutive values
                    __m128d v = for_simd_random_number();
                    double d[2];
                    std::memcpy(d, &v, sizeof d);
                    mine.push_back(z_of(d[0]));
                    mine.push_back(z_of(d[1]));
                }
                if (i % 5000 == 0) {  // GET= meanwhile sees a whole state
                    int32_t s[2];
                    for_random_seed_get(s);
                    EXPECT_TRUE(s[0] >= 1 && s[0] < kM1 && s[1] >= 1 && s[1] < kM2);
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    std::vector<int64_t> all;
    for (auto &g : got) all.insert(all.end(), g.begin(), g.end());
    auto want = reference(seed[0], seed[1], all.size());
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    // The same multiset as one thread's draws: a value repeats only where
    // the sequence itself repeats it (z has 2^31 values: a few pairs are chance).
    EXPECT_EQ(all, want);
}

TEST(RandomThreads, PortabilityDrawsAreNeverShared) {
    constexpr int kThreads = 8, kCalls = 20000;
    __FFsetseed(4242);
    std::vector<std::vector<int32_t>> got(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kCalls; ++i) got[t].push_back(__FFirand());
        });
    }
    for (auto &th : threads) th.join();
    std::vector<int32_t> all;
    for (auto &g : got) all.insert(all.end(), g.begin(), g.end());
    std::vector<int32_t> want;
    int64_t s = 4242;
    for (size_t i = 0; i < all.size(); ++i) want.push_back(static_cast<int32_t>(s = s * 48271 % 2147483647));
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);
    __FFsetseed(1);
}

}  // namespace
