// Exhaustive over all 2^32 single-precision patterns: exact round trips
// through VAX F and IBM short wherever the target can hold the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cvt.h"

namespace {

struct Failures {
    std::atomic<uint64_t> count{0};
    std::mutex m;
    std::vector<std::string> first;
    void add(uint32_t bits, const char *what) {
        if (count.fetch_add(1) < 8) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "%08X: %s", bits, what);
            std::lock_guard<std::mutex> g(m);
            first.emplace_back(buf);
        }
    }
};

// Runs check over every 32-bit pattern, split over threads.
template <class Check>
void for_all_patterns(const Check &check) {
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    const uint64_t total = uint64_t{1} << 32, chunk = total / n;
    for (unsigned t = 0; t < n; ++t) {
        uint64_t lo = t * chunk, hi = t + 1 == n ? total : lo + chunk;
        threads.emplace_back([lo, hi, &check] {
            for (uint64_t b = lo; b < hi; ++b) check(static_cast<uint32_t>(b));
        });
    }
    for (auto &th : threads) th.join();
}

// Exponent of the leading bit of a finite nonzero single.
int leading(uint32_t b) {
    unsigned e = (b >> 23) & 0xFF;
    if (e) return static_cast<int>(e) - 127;
    return (31 - __builtin_clz(b & 0x7FFFFF)) - 149;
}

void report(const Failures &f) {
    EXPECT_EQ(f.count.load(), 0u);
    for (const auto &s : f.first) ADD_FAILURE() << s;
}

TEST(ForeignExhaustive, SingleThroughVaxF) {
    Failures f;
    for_all_patterns([&f](uint32_t b) {
        uint32_t v = 0xEEEEEEEE, back = 0;
        int st = cvt_ieee_single_to_vax_f(&b, 0, &v);
        unsigned e = (b >> 23) & 0xFF;
        uint32_t frac = b & 0x7FFFFF;
        if (e == 0xFF) {
            int want = frac ? 13 : (b >> 31) ? 16 : 15;
            if (st != want || v != 0x8000) f.add(b, "NaN or infinity");
            return;
        }
        if ((b << 1) == 0) {
            if (st != 0 || v != 0) f.add(b, "zero");
            return;
        }
        int l = leading(b);
        if (l > 126) {
            if (st != 8 || v != 0x8000) f.add(b, "overflow");
        } else if (l < -128) {
            if (st != 0 || v != 0) f.add(b, "underflow");
        } else {
            if (st != 0) f.add(b, "status in range");
            if (cvt_vax_f_to_ieee_single(&v, 0, &back) != 0 || back != b) f.add(b, "round trip");
        }
    });
    report(f);
}

TEST(ForeignExhaustive, SingleThroughIbmShort) {
    Failures f;
    for_all_patterns([&f](uint32_t b) {
        uint32_t v = 0, back = 0;
        int st = cvt_ieee_single_to_ibm_short(&b, 0, &v);
        unsigned e = (b >> 23) & 0xFF;
        uint32_t frac = b & 0x7FFFFF;
        if (e == 0xFF) {
            uint32_t want = frac ? 0xFF000000u : (b >> 31) ? 0xFFFFFFFFu : 0x7FFFFFFFu;
            if (st != (frac ? 13 : 0) || __builtin_bswap32(v) != want) f.add(b, "NaN or infinity");
            return;
        }
        if ((b << 1) == 0) {
            if (st != 0 || __builtin_bswap32(v) != (b & 0x80000000u)) f.add(b, "zero");
            return;
        }
        if (st != 0) f.add(b, "status");
        int l = leading(b);
        uint32_t sig = e ? (frac | 0x800000) : frac;
        int low = __builtin_ctz(sig) + (e ? static_cast<int>(e) - 150 : -149);  // lowest set bit
        int hex_exp = (l + 1 + 3 + 256) / 4 - 64;                                // ceil((l + 1) / 4)
        int ulp = 4 * hex_exp - 24;
        if (cvt_ibm_short_to_ieee_single(&v, 0, &back) != 0) f.add(b, "back status");
        if (low >= ulp) {
            if (back != b) f.add(b, "round trip of a value that fits");
        } else {
            float x, y;
            std::memcpy(&x, &b, 4);
            std::memcpy(&y, &back, 4);
            double err = std::fabs(double(x) - double(y));
            if (back == b || err > std::ldexp(0.5, ulp)) f.add(b, "rounding of a value that does not fit");
        }
    });
    report(f);
}

}  // namespace
