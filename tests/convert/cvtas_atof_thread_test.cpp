// Real input from several threads at once, through every path (fast,
// approximate, exact fallback, names): results equal the single-thread ones.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cvt_ieee.h"

TEST(TextToIeeeThreads, ConcurrentCallsAgree) {
    const std::vector<std::string> texts = {
        "0.1", "1e23", "9007199254740993", "2.4703282292062327208828439643411068618252990130716238221e-324",
        "123456789012345678901234567890", "-Infinity", "NaN(x)", "0x1.8p-1074", "1.17549435e-38",
        "6.4751751194380251109244389582276465525e-4966", "3.4028236e38", "1,5"};
    // Whole-field checking, names, hexadecimal, bit 31 and both range reports are on together, so
    // one option word suits the whole list. The comma bit is absent, so "1,5" covers the error
    // path.
    const uint32_t opt = 0x8000 | 0x80 | 0x100 | 0x80000000u | 0x2000 | 0x4000;
    struct R {
        double t;
        float s;
        cvtas_quad x;
        int st;
    };
    auto run = [&](const std::string &s) {
        R r;
        int a, b, c;
        r.t = cvtas_a_to_t(s.data(), int32_t(s.size()), opt, 0, 0, nullptr, &a);
        r.s = cvtas_a_to_s(s.data(), int32_t(s.size()), opt, 0, 0, nullptr, &b);
        r.x = cvtas_a_to_x(s.data(), int32_t(s.size()), opt, 0, 0, nullptr, &c);
        // Packs three statuses into one number. "3.4028236e38" overflows only binary32, giving 0 *
        // 256 + 8 * 16 + 0 = 128.
        r.st = a * 256 + b * 16 + c;
        return r;
    };
    std::vector<R> want;
    // The reference results are complete before a thread starts; afterwards the threads only read
    // them, so no lock is needed.
    for (auto &s : texts) want.push_back(run(s));
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it. Each thread writes only its own
        // element of mismatches.
        pool.emplace_back([&, t] {
            for (int iter = 0; iter < 300; ++iter)
                for (size_t i = 0; i < texts.size(); ++i)
                {
                    R got = run(texts[i]);
                    const R &w = want[i];
                    // Bytes are compared because the list contains a NaN, which never equals
                    // itself.
                    if (memcmp(&got.t, &w.t, 8) || memcmp(&got.s, &w.s, 4) || got.x.lo != w.x.lo ||
                        got.x.hi != w.x.hi || got.st != w.st)
                        ++mismatches[t];
                }
        });
    }
    // Joining first makes the counters final before they are read.
    for (auto &th : pool) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}
