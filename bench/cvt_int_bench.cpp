// Integer output against std::to_chars, and IEEE double <-> IBM long over a
// 1 MB array against a byte-swap loop of the same data, in the same run.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cvt.h"

namespace {

constexpr std::size_t kValues = 4096;

template <class T>
std::vector<T> random_values(uint64_t seed, T modulus = 0) {
    std::mt19937_64 rng(seed);
    std::vector<T> v(kValues);
    for (auto &x : v) {
        x = static_cast<T>(rng());
        if (modulus) x %= modulus;  // keeps the sign: fits I12
    }
    return v;
}

// ---- I12 and I0 against to_chars ------------------------------------------

template <class T>
void BM_to_chars(benchmark::State &state, T modulus) {
    auto v = random_values<T>(1, modulus);
    char buf[24];
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        auto r = std::to_chars(buf, buf + sizeof buf, v[i++ & (kValues - 1)]);
        bytes += r.ptr - buf;
        benchmark::DoNotOptimize(buf);
    }
    benchmark::DoNotOptimize(bytes);
}

void BM_cvt_I12_32(benchmark::State &state) {
    auto v = random_values<int32_t>(1);
    char buf[12];
    std::size_t i = 0;
    for (auto _ : state) {
        int st = cvt_integer_to_text(v[i++ & (kValues - 1)], 12, 1, 0, buf);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(buf);
    }
}

void BM_cvt_I12_64(benchmark::State &state) {
    auto v = random_values<int64_t>(1, 100000000000LL);
    char buf[12];
    std::size_t i = 0;
    for (auto _ : state) {
        int st = cvt_integer64_to_text(v[i++ & (kValues - 1)], 12, 1, 0, buf);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(buf);
    }
}

// I0: the widest field, then the text starts at the first non-blank.
template <class T, int W>
void BM_cvt_I0(benchmark::State &state) {
    auto v = random_values<T>(1);
    char buf[W];
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        T x = v[i++ & (kValues - 1)];
        int st = sizeof(T) == 4 ? cvt_integer_to_text(static_cast<int32_t>(x), W, 1, 0, buf)
                                : cvt_integer64_to_text(x, W, 1, 0, buf);
        const char *p = buf;
        while (*p == ' ') ++p;
        bytes += buf + W - p + st;
        benchmark::DoNotOptimize(buf);
    }
    benchmark::DoNotOptimize(bytes);
}

BENCHMARK_CAPTURE(BM_to_chars, i32, int32_t{0});
BENCHMARK(BM_cvt_I12_32);
BENCHMARK(BM_cvt_I0<int32_t, 11>);
BENCHMARK_CAPTURE(BM_to_chars, i64_11digits, int64_t{100000000000LL});
BENCHMARK(BM_cvt_I12_64);
BENCHMARK_CAPTURE(BM_to_chars, i64, int64_t{0});
BENCHMARK(BM_cvt_I0<int64_t, 20>);

// ---- 1 MB of doubles to IBM long and back --------------------------------

constexpr std::size_t kDoubles = (1 << 20) / sizeof(double);

std::vector<double> doubles() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> exp(-60, 60);
    std::vector<double> v(kDoubles);
    for (auto &x : v) x = std::ldexp(mant(rng), exp(rng));
    return v;
}

void BM_ibm_long_round_trip(benchmark::State &state) {
    auto in = doubles();
    std::vector<uint64_t> ibm(kDoubles);
    std::vector<double> out(kDoubles);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kDoubles; ++i) cvt_ieee_double_to_ibm_long(&in[i], 0, &ibm[i]);
        for (std::size_t i = 0; i < kDoubles; ++i) cvt_ibm_long_to_ieee_double(&ibm[i], 0, &out[i]);
        benchmark::ClobberMemory();
    }
    if (std::memcmp(in.data(), out.data(), sizeof(double) * kDoubles) != 0)
        state.SkipWithError("round trip changed a value");
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * (1 << 20));
}

// The BIG_ENDIAN conversion of the same data: a plain loop the compiler may
// vectorize.
void BM_byte_swap_round_trip(benchmark::State &state) {
    auto in = doubles();
    std::vector<uint64_t> src(kDoubles), be(kDoubles), out(kDoubles);
    std::memcpy(src.data(), in.data(), sizeof(double) * kDoubles);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kDoubles; ++i) be[i] = __builtin_bswap64(src[i]);
        for (std::size_t i = 0; i < kDoubles; ++i) out[i] = __builtin_bswap64(be[i]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * (1 << 20));
}

// The same swap reached per element through a routine pointer, as the
// record layer reaches a conversion routine through its table.
__attribute__((noinline)) int swap_routine(const void *src, uint32_t, void *dst) {
    uint64_t v;
    std::memcpy(&v, src, 8);
    v = __builtin_bswap64(v);
    std::memcpy(dst, &v, 8);
    return 0;
}

void BM_byte_swap_routine_round_trip(benchmark::State &state) {
    auto in = doubles();
    std::vector<uint64_t> be(kDoubles);
    std::vector<double> out(kDoubles);
    cvt_foreign_routine volatile fwd = swap_routine;
    cvt_foreign_routine f = fwd;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kDoubles; ++i) f(&in[i], 0, &be[i]);
        for (std::size_t i = 0; i < kDoubles; ++i) f(&be[i], 0, &out[i]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * (1 << 20));
}

// The floor of any per-element call into the library: the same number of
// calls to an entry that returns at once (a field of length 0).
void BM_library_call_floor(benchmark::State &state) {
    std::vector<uint64_t> buf(kDoubles);
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < kDoubles; ++i)
                cvt_integer_to_text(1, 0, 0, 0, reinterpret_cast<char *>(&buf[i]));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * (1 << 20));
}

BENCHMARK(BM_ibm_long_round_trip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_library_call_floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_byte_swap_round_trip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_byte_swap_routine_round_trip)->Unit(benchmark::kMicrosecond);

}  // namespace
