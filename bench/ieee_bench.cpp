// The IEEE flag and status entries against the bare C library calls they
// stand for, and RANDOM_NUMBER: one value per call, and a REAL(8) array of
// 10^7 values filled as vectorised compiled code fills it (the 4-lane
// vector form) beside gfortran's RANDOM_NUMBER of the same array, timed in
// the same run (bench/random_number.f90, when gfortran is there).
#include <benchmark/benchmark.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrin.h"

namespace {

// Pairs run-time entries with a bare or competing way to do the same job, so a row is read against
// its neighbours from the same run. The flag rows act on the thread's one floating-point
// environment, so what one leaves there the next would find. The array rows share kArray, which
// has to stay a multiple of 4 for the vector fill, and they report values per second. The gfortran
// row takes its time from a child process instead of the bench's clock.
constexpr int64_t kArray = 10000000;

void BM_fetestexcept(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::fetestexcept(FE_OVERFLOW));
}
BENCHMARK(BM_fetestexcept);

void BM_ieee_get_flag(benchmark::State &state) {
    const int32_t code = 2;
    int32_t v;
    for (auto _ : state) {
        __for_ieee_get_flag_(&code, &v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ieee_get_flag);

void BM_feclearexcept(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::feclearexcept(FE_OVERFLOW));
}
BENCHMARK(BM_feclearexcept);

void BM_ieee_set_flag_false(benchmark::State &state) {
    const int32_t code = 2, v = 0;
    for (auto _ : state) {
        __for_ieee_set_flag_(&code, &v);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ieee_set_flag_false);

void BM_ieee_set_flag_true(benchmark::State &state) {
    const int32_t code = 2, v = -1;
    for (auto _ : state) {
        __for_ieee_set_flag_(&code, &v);
        benchmark::ClobberMemory();
    }
    // Floating-point flags are sticky, so anything the loop raised would stay set for the
    // benchmarks that run later in this thread.
    std::feclearexcept(FE_ALL_EXCEPT);
}
BENCHMARK(BM_ieee_set_flag_true);

void BM_fegetenv(benchmark::State &state) {
    fenv_t e;
    for (auto _ : state) {
        std::fegetenv(&e);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_fegetenv);

void BM_ieee_get_status(benchmark::State &state) {
    unsigned char image[12];
    for (auto _ : state) {
        __for_ieee_get_status_(image);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_ieee_get_status);

void BM_random_number_one_value(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(for_random_number());
}
BENCHMARK(BM_random_number_one_value);

void BM_random_number_single_one_value(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(for_random_number_single());
}
BENCHMARK(BM_random_number_single_one_value);

__attribute__((target("avx"))) void fill_avx(double *a, int64_t n) {
    // Stores four values a step, 2,500,000 calls for 10^7; an n of 10 would write 12 doubles and
    // run past the array. The unaligned store is needed because a vector's buffer need not lie on
    // a 32-byte boundary.
    for (int64_t i = 0; i < n; i += 4) _mm256_storeu_pd(a + i, for_simd_random_number_avx());
}

void BM_random_number_array_avx(benchmark::State &state) {
    // fill_avx is compiled for AVX whatever the rest of the build targets, so this test must come
    // before its first call.
    if (!__builtin_cpu_supports("avx")) {
        state.SkipWithError("no AVX");
        return;
    }
    std::vector<double> a(kArray);
    // An untimed pass, which keeps one-time costs of the first calls out of the loop.
    fill_avx(a.data(), kArray);
    for (auto _ : state) {
        fill_avx(a.data(), kArray);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kArray);
}
BENCHMARK(BM_random_number_array_avx)->Unit(benchmark::kMillisecond);

void BM_random_number_array_scalar(benchmark::State &state) {
    std::vector<double> a(kArray);
    for (auto _ : state) {
        for (double &x : a) x = for_random_number();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kArray);
}
BENCHMARK(BM_random_number_array_scalar)->Unit(benchmark::kMillisecond);

#ifdef KST_GFORTRAN_RANDOM_NUMBER
void BM_gfortran_random_number_array(benchmark::State &state) {
    const std::string cmd = std::string(KST_GFORTRAN_RANDOM_NUMBER) + " " + std::to_string(kArray);
    for (auto _ : state) {
        FILE *p = popen(cmd.c_str(), "r");
        long long ns = -1;
        // The program prints its own nanoseconds; -1 covers both a failed popen and output without
        // a number.
        if (!p || std::fscanf(p, "%lld", &ns) != 1) ns = -1;
        if (p) pclose(p);
        if (ns < 0) {
            state.SkipWithError("gfortran program failed");
            return;
        }
        // Manual time leaves out process start-up: a printed 50000000 counts as 0.05 s.
        state.SetIterationTime(static_cast<double>(ns) * 1e-9);
    }
    state.SetItemsProcessed(state.iterations() * kArray);
}
BENCHMARK(BM_gfortran_random_number_array)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
