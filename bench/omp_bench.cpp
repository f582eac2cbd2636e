// Array reductions: combining a private copy into the shared array and the
// identity fill, against the plain loops a compiler vectorises and memset.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "include/for_desc.h"
#include "kestrin.h"

namespace {

// Pairs each library reduction call with a plain loop or memset doing the same work on as many
// elements. The add pair runs over two filled arrays, which the library reaches through
// descriptors built by whole(); the fill pairs write one array with a reduction's identity value.
// Allocation and release stay outside the timed loops.
constexpr int64_t kElements = 1000000;

struct Desc1 {
    // Storage for a descriptor of rank 1, so only dim[0] may be filled in.
    alignas(8) unsigned char bytes[48 + 24];
    dope_vector *get() { return reinterpret_cast<dope_vector *>(bytes); }
};

Desc1 whole(void *base, int64_t e, int64_t n) {
    // Fields not set below stay zero. The descriptor merely points at base, so the caller still
    // frees the array.
    Desc1 d{};
    d.get()->base = base;
    d.get()->elem_len = static_cast<uint64_t>(e);
    d.get()->flags = DV_DEFINED;
    d.get()->rank = 1;
    d.get()->dim[0] = dv_dim{n, e, 1};
    return d;
}

double *doubles() {
    // aligned_alloc wants a size that is a multiple of the alignment: 8,000,000 / 64 = 125,000
    // here.
    auto *p = static_cast<double *>(std::aligned_alloc(64, kElements * sizeof(double)));
    for (int64_t i = 0; i < kElements; ++i) p[i] = static_cast<double>(i & 1023);
    return p;
}

void BM_reduction_final_add_real8(benchmark::State &state) {
    double *s = doubles(), *p = doubles();
    Desc1 ds = whole(s, 8, kElements), dp = whole(p, 8, kElements);
    for (auto _ : state) {
        _f90_reduction_final(ds.get(), dp.get(), OMP_RED_ADD, OMP_RED_REAL8);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * 16);
    std::free(s);
    std::free(p);
}

// __restrict promises that s and p do not overlap, so the loop can be vectorised without a
// run-time overlap check.
__attribute__((noinline)) void plain_add(double *__restrict s, const double *__restrict p, int64_t n) {
    for (int64_t i = 0; i < n; ++i) s[i] += p[i];
}

void BM_plain_loop_add_real8(benchmark::State &state) {
    double *s = doubles(), *p = doubles();
    for (auto _ : state) {
        // s is not reset between passes: element 5 starts at 5 and goes to 10, then 15.
        plain_add(s, p, kElements);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * 16);
    std::free(s);
    std::free(p);
}

void BM_reduction_init_real8(benchmark::State &state) {
    double *s = doubles();
    for (auto _ : state) {
        _f90_reduction_init_array(s, kElements, OMP_RED_MUL, OMP_RED_REAL8);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * 8);
    std::free(s);
}

__attribute__((noinline)) void plain_fill(double *__restrict s, double v, int64_t n) {
    for (int64_t i = 0; i < n; ++i) s[i] = v;
}

void BM_plain_loop_fill_real8(benchmark::State &state) {
    double *s = doubles();
    for (auto _ : state) {
        plain_fill(s, 1.0, kElements);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements * 8);
    std::free(s);
}

void BM_reduction_init_int1(benchmark::State &state) {
    auto *s = static_cast<unsigned char *>(std::aligned_alloc(64, kElements));
    for (auto _ : state) {
        _f90_reduction_init_array(s, kElements, OMP_RED_IAND, OMP_RED_INT1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements);
    std::free(s);
}

void BM_memset_int1(benchmark::State &state) {
    auto *s = static_cast<unsigned char *>(std::aligned_alloc(64, kElements));
    for (auto _ : state) {
        // The identity of a bitwise AND is all ones, 0xFF in a one-byte element, so memset can do
        // this fill.
        std::memset(s, 0xFF, kElements);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kElements);
    std::free(s);
}

BENCHMARK(BM_reduction_final_add_real8);
BENCHMARK(BM_plain_loop_add_real8);
BENCHMARK(BM_reduction_init_real8);
BENCHMARK(BM_plain_loop_fill_real8);
BENCHMARK(BM_reduction_init_int1);
BENCHMARK(BM_memset_int1);

}  // namespace
