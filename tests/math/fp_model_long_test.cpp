// Every REAL(4) bit pattern through the classification and floating-model
// entries, against the standard's definitions.  Threads share the patterns.
// Under a sanitizer (CI runs every test so) a sample stands in for the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "fp_model_reference.h"
#include "kestrin.h"
#include "math_values.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KST_SAMPLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KST_SAMPLED 1
#endif
#endif

namespace {

using namespace mathtest;

float F(uint32_t u) { return from_bits<float>(u); }

// The exponent for SCALE and SET_EXPONENT, spread over [-300, 300] and the
// extremes, from the pattern.
int32_t exponent_for(uint32_t u) {
    uint32_t h = u * 2654435761u;
    switch (h >> 29) {
    case 0: return (h & 1) ? INT32_MAX : INT32_MIN;
    default: return static_cast<int32_t>((h >> 8) % 601) - 300;
    }
}

float ref_nearest(float x, bool up) {
    if (std::isnan(x)) return x;
    uint32_t u = to_bits<uint32_t>(x);
    if (x == 0) return up ? F(1) : F(0x80000001u);
    if (std::isinf(x) && (x > 0) == up) return x;
    bool away = (x > 0) == up;
    return F(away ? u + 1 : u - 1);
}

// x 2^i rounded once: one multiplication by 2^i, in REAL(4) where 2^i is a
// REAL(4) number, else in REAL(8), where the product is exact.
float pow2f[277];
double pow2d[2046];
void fill_powers() {
    for (int k = -149; k <= 127; ++k) pow2f[k + 149] = ldexpf(1.0f, k);
    for (int k = -1022; k <= 1023; ++k) pow2d[k + 1022] = ldexp(1.0, k);
}
float times_pow2(float x, int32_t i) {
    if (i >= -149 && i <= 127) return x * pow2f[i + 149];
    if (i >= -1022 && i <= 1023) return static_cast<float>(x * pow2d[i + 1022]);
    return ldexpf(x, i);
}

// The first failure of a pattern, or an empty string.  The definitions are
// evaluated once per pattern: X = f x 2^e from frexpf.
std::string check(uint32_t u) {
    const float x = F(u);
    char buf[160];
    auto fail = [&](const char *what, float got, float want) {
        std::snprintf(buf, sizeof buf, "%s(0x%08x): got 0x%08x, want 0x%08x", what, u,
                      to_bits<uint32_t>(got), to_bits<uint32_t>(want));
        return std::string(buf);
    };
    const bool nan = x != x, inf = std::isinf(x), finite = !nan && !inf;
    int e = 0;
    const float f = finite ? frexpf(x, &e) : 0.0f;
    const float special = nan ? x : std::numeric_limits<float>::quiet_NaN();
    const int32_t i = exponent_for(u);
    const bool up = (u * 2246822519u) >> 31;

    int32_t c = for_fp_class_s_(&x);
    if (c != ref_fp_class(x)) return fail("FP_CLASS", float(c), float(ref_fp_class(x)));
    if (for_is_nan_s_(&x) != (nan ? -1 : 0)) return fail("ISNAN", float(for_is_nan_s_(&x)), 0);
    int32_t want_e = finite ? e : INT32_MAX;
    if (for_exponent4_v(x) != want_e) return fail("EXPONENT", float(for_exponent4_v(x)), float(want_e));
    float got, want;
    want = x == 0 ? x : finite ? f : special;
    if (!agree(got = for_fraction4_v(x), want, inf)) return fail("FRACTION", got, want);
    want = x == 0 ? 0x1p-126f : finite ? times_pow2(1.0f, e - 24 > -126 ? e - 24 : -126) : special;
    if (!agree(got = for_spacing4_v(x), want, inf)) return fail("SPACING", got, want);
    want = x == 0 ? 0.0f : finite ? std::fabs(f) * 0x1p24f : special;
    if (!agree(got = for_rrspacing4_v(x), want, inf)) return fail("RRSPACING", got, want);
    // NaN results: any NaN (the C library quiets a signaling one).
    want = ref_nearest(x, up);
    if (!agree(got = for_nearest4_v(x, up ? 1.0f : -0.0f), want, true)) {
        return fail(up ? "NEAREST up" : "NEAREST down", got, want);
    }
    want = times_pow2(x, i);
    if (!agree(got = for_scale4_v(x, i), want, true)) return fail("SCALE", got, want);
    want = x == 0 ? x : finite ? times_pow2(f, i) : special;
    if (!agree(got = for_setexp4_v(x, i), want, inf)) return fail("SET_EXPONENT", got, want);
    return {};
}

TEST(FloatingModelLong, EveryREAL4Pattern) {
#ifdef KST_SAMPLED
    std::printf("sanitizer build: 2^22 sampled patterns instead of all 2^32\n");
    std::vector<uint32_t> sample;
    std::mt19937 g(4);
    for (uint32_t u = 0; u < 4096; ++u) {
        for (uint32_t base : {0u, 0x007FF000u, 0x3F7FF800u, 0x7F7FF000u, 0x7F800000u, 0x7FFFF000u}) {
            sample.push_back(base + u);
            sample.push_back((base + u) | 0x80000000u);
        }
    }
    while (sample.size() < (1u << 22)) sample.push_back(g());
    const uint64_t total = sample.size();
    auto pattern = [&](uint64_t k) { return sample[k]; };
#else
    const uint64_t total = uint64_t(1) << 32;
    auto pattern = [](uint64_t k) { return static_cast<uint32_t>(k); };
#endif
    fill_powers();
    constexpr uint64_t kChunk = 1 << 20;
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> failures{0};
    std::mutex first_lock;
    std::string first;
    auto work = [&] {
        for (;;) {
            uint64_t start = next.fetch_add(kChunk);
            if (start >= total) return;
            uint64_t end = std::min(total, start + kChunk);
            for (uint64_t k = start; k < end; ++k) {
                std::string f = check(pattern(k));
                if (f.empty()) continue;
                if (failures.fetch_add(1) == 0) {
                    std::lock_guard<std::mutex> l(first_lock);
                    first = f;
                }
            }
        }
    };
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) threads.emplace_back(work);
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0u) << "first: " << first;
}

}  // namespace
