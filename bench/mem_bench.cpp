// ALLOCATE/DEALLOCATE, deep copy and copy-in/out against their peers in the
// same run: posix_memalign + free, a hand-written C loop making the same
// copies, memcpy of the same bytes, and gfortran running the same statements.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "for_desc.h"
#include "kestrin.h"
#include "tests/support/dope.h"

using kst::test::Components;
using kst::test::DopeVector;

namespace {

void BM_kestrin_allocate_deallocate_100_real8(benchmark::State &state) {
    for (auto _ : state) {
        void *w = nullptr;
        for_alloc_allocatable(800, &w, 0);
        benchmark::DoNotOptimize(w);
        for_dealloc_allocatable(w, 0);
    }
}

void BM_posix_memalign_free_800(benchmark::State &state) {
    const size_t align = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = nullptr;
        if (posix_memalign(&p, align, 800) != 0) std::abort();
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// What gfortran's ALLOCATE and DEALLOCATE of the array come down to.
void BM_malloc_free_800(benchmark::State &state) {
    for (auto _ : state) {
        void *p = std::malloc(800);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// type t: real(8), allocatable :: x(:) (4 values); integer, allocatable :: k(:) (2)
constexpr int64_t kElements = 100000;
constexpr size_t kX = 0, kK = DopeVector<1>::bytes(), kElem = 2 * DopeVector<1>::bytes();

struct DeepSource {
    Components list{Components::entry(0, kX), Components::entry(0, kK)};
    dyn_type_info info{"t", nullptr, 0};
    std::vector<unsigned char> data = std::vector<unsigned char>(kElements * kElem);
    std::vector<double> xs = std::vector<double>(kElements * 4, 1.5);
    std::vector<int32_t> ks = std::vector<int32_t>(kElements * 2, 1);
    DopeVector<1> src = DopeVector<1>::whole(data.data(), kElem, {kElements});
    DeepSource() {
        src.flags(DV_DEFINED | DV_CONTIGUOUS | DV_ALLOCATABLE).type(&info).alloc_components(list);
        for (int64_t i = 0; i < kElements; ++i) {
            auto x = DopeVector<1>::whole(&xs[4 * i], 8, {4});
            x.flags(DV_DEFINED | DV_CONTIGUOUS | DV_ALLOCATABLE);
            x.store(&data[i * kElem + kX]);
            auto k = DopeVector<1>::whole(&ks[2 * i], 4, {2});
            k.flags(DV_DEFINED | DV_CONTIGUOUS | DV_ALLOCATABLE);
            k.store(&data[i * kElem + kK]);
        }
    }
    DopeVector<1> empty_destination() {
        DopeVector<1> d(nullptr, kElem, DV_ALLOCATABLE);
        d.type(&info).alloc_components(list).dim(0, kElements, kElem);
        return d;
    }
};

// b = a for an unallocated b, then DEALLOCATE (b).
void BM_kestrin_deep_copy_1e5(benchmark::State &state) {
    DeepSource s;
    for (auto _ : state) {
        auto d = s.empty_destination();
        if (for_alloc_assign(s.src, s.src.get()->base, d, nullptr, 1) != 0) std::abort();
        benchmark::DoNotOptimize(d.get()->base);
        for_deallocate_all(d, d.get()->base, 0);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The same copies written by hand on the same data: the array of elements,
// then each element's two arrays, their descriptors pointed at the copies;
// the release frees the same blocks.
void BM_c_loop_deep_copy_1e5(benchmark::State &state) {
    DeepSource s;
    for (auto _ : state) {
        auto *dst = static_cast<unsigned char *>(std::malloc(kElements * kElem));
        std::memcpy(dst, s.data.data(), kElements * kElem);
        for (int64_t i = 0; i < kElements; ++i) {
            for (size_t off : {kX, kK}) {
                auto *d = reinterpret_cast<dope_vector *>(dst + i * kElem + off);
                const size_t bytes = d->elem_len * static_cast<size_t>(d->dim[0].extent);
                void *p = std::malloc(bytes);
                std::memcpy(p, d->base, bytes);
                d->base = p;
            }
        }
        benchmark::DoNotOptimize(dst);
        for (int64_t i = 0; i < kElements; ++i) {
            for (size_t off : {kX, kK}) std::free(reinterpret_cast<dope_vector *>(dst + i * kElem + off)->base);
        }
        std::free(dst);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// The same with the smallest elements a C program would use.
void BM_c_loop_deep_copy_compact_1e5(benchmark::State &state) {
    struct Elem {
        double *x;
        int64_t nx;
        int32_t *k;
        int64_t nk;
    };
    std::vector<double> xs(kElements * 4, 1.5);
    std::vector<int32_t> ks(kElements * 2, 1);
    std::vector<Elem> src(kElements);
    for (int64_t i = 0; i < kElements; ++i) src[i] = Elem{&xs[4 * i], 4, &ks[2 * i], 2};
    for (auto _ : state) {
        auto *dst = static_cast<Elem *>(std::malloc(kElements * sizeof(Elem)));
        std::memcpy(dst, src.data(), kElements * sizeof(Elem));
        for (int64_t i = 0; i < kElements; ++i) {
            dst[i].x = static_cast<double *>(std::malloc(src[i].nx * sizeof(double)));
            std::memcpy(dst[i].x, src[i].x, src[i].nx * sizeof(double));
            dst[i].k = static_cast<int32_t *>(std::malloc(src[i].nk * sizeof(int32_t)));
            std::memcpy(dst[i].k, src[i].k, src[i].nk * sizeof(int32_t));
        }
        benchmark::DoNotOptimize(dst);
        for (int64_t i = 0; i < kElements; ++i) {
            std::free(dst[i].x);
            std::free(dst[i].k);
        }
        std::free(dst);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

// Sections of REAL(8) arrays of about 10^6 elements passed to an
// explicit-shape dummy: the strided A(1:2000:2, :) of A(2000, 1000), and two
// whose columns are contiguous runs: A(:, 1:2000:2) of A(1000, 2000) and
// A(2:999, :) of A(1000, 1000).
enum Shape : int64_t { kStrided, kEveryOtherColumn, kInnerRows };

struct Section {
    std::vector<double> a;
    DopeVector<2> sec;
    int64_t bytes;
    explicit Section(int64_t shape) {
        using kst::test::Triplet;
        const int64_t rows = shape == kStrided ? 2000 : 1000, cols = shape == kEveryOtherColumn ? 2000 : 1000;
        a.assign(static_cast<size_t>(rows * cols), 2.0);
        auto whole = DopeVector<2>::whole(a.data(), 8, {rows, cols});
        const std::array<Triplet, 2> t = shape == kStrided           ? std::array<Triplet, 2>{{{1, 2000, 2}, {1, 1000, 1}}}
                                         : shape == kEveryOtherColumn ? std::array<Triplet, 2>{{{1, 1000, 1}, {1, 2000, 2}}}
                                                                      : std::array<Triplet, 2>{{{2, 999, 1}, {1, 1000, 1}}};
        sec = whole.section(t);
        bytes = (shape == kInnerRows ? 998 : 1000) * 1000 * 8;
    }
};

void BM_kestrin_copy_in_out(benchmark::State &state) {
    Section s(state.range(0));
    for (auto _ : state) {
        void *t = for_array_copy_in(s.sec);
        benchmark::DoNotOptimize(t);
        for_array_copy_out(t, s.sec);
    }
    state.SetBytesProcessed(state.iterations() * 2 * s.bytes);
}

// Each half alone: the temporary is the C heap's (the copy-out frees it).
void BM_kestrin_copy_in(benchmark::State &state) {
    Section s(state.range(0));
    for (auto _ : state) {
        void *t = for_array_copy_in(s.sec);
        benchmark::DoNotOptimize(t);
        std::free(t);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

void BM_kestrin_copy_out(benchmark::State &state) {
    Section s(state.range(0));
    for (auto _ : state) {
        void *t = std::malloc(static_cast<size_t>(s.bytes));
        for_array_copy_out(t, s.sec);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}

// The strided section gathered and scattered by a hand-written loop.
void BM_c_loop_strided_in_out(benchmark::State &state) {
    std::vector<double> a(2000 * 1000, 2.0);
    for (auto _ : state) {
        auto *t = static_cast<double *>(std::malloc(8000000));
        for (int64_t j = 0; j < 1000; ++j)
            for (int64_t i = 0; i < 1000; ++i) t[j * 1000 + i] = a[j * 2000 + 2 * i];
        benchmark::DoNotOptimize(t);
        for (int64_t j = 0; j < 1000; ++j)
            for (int64_t i = 0; i < 1000; ++i) a[j * 2000 + 2 * i] = t[j * 1000 + i];
        benchmark::ClobberMemory();
        std::free(t);
    }
    state.SetBytesProcessed(state.iterations() * 2 * 8000000);
}

// The best a hand-written C loop does for the strided section on this
// machine: the gather with 32-byte loads and shuffles, four values a store
// (range 1: stores that bypass the cache), the scatter with one 8-byte
// store a value from 32-byte loads of the temporary (a wider store would
// rewrite the values between, which another thread may own).
__attribute__((target("avx2"))) void best_gather(const double *a, double *t, bool stream) {
    for (int64_t j = 0; j < 1000; ++j) {
        const double *col = a + j * 2000;
        double *to = t + j * 1000;
        for (int64_t i = 0; i < 1000; i += 4) {
            const __m256d x = _mm256_loadu_pd(col + 2 * i), y = _mm256_loadu_pd(col + 2 * i + 4);
            const __m256d even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(x, y), 0xD8);
            if (stream) _mm256_stream_pd(to + i, even);
            else _mm256_store_pd(to + i, even);
        }
    }
    if (stream) _mm_sfence();
}

__attribute__((target("avx2"))) void best_scatter(double *a, const double *t) {
    for (int64_t j = 0; j < 1000; ++j) {
        double *col = a + j * 2000;
        const double *from = t + j * 1000;
        for (int64_t i = 0; i < 1000; i += 4) {
            const __m256d v = _mm256_load_pd(from + i);
            const __m128d lo = _mm256_castpd256_pd128(v), hi = _mm256_extractf128_pd(v, 1);
            _mm_storel_pd(col + 2 * i, lo);
            _mm_storeh_pd(col + 2 * i + 2, lo);
            _mm_storel_pd(col + 2 * i + 4, hi);
            _mm_storeh_pd(col + 2 * i + 6, hi);
        }
    }
}

double *temporary_8MB() { return static_cast<double *>(std::aligned_alloc(32, 8000000)); }

void BM_c_best_strided_in_out(benchmark::State &state) {
    std::vector<double> a(2000 * 1000, 2.0);
    for (auto _ : state) {
        double *t = temporary_8MB();
        best_gather(a.data(), t, state.range(0) != 0);
        benchmark::DoNotOptimize(t);
        best_scatter(a.data(), t);
        benchmark::ClobberMemory();
        std::free(t);
    }
    state.SetBytesProcessed(state.iterations() * 2 * 8000000);
}

void BM_c_best_strided_in(benchmark::State &state) {
    std::vector<double> a(2000 * 1000, 2.0);
    for (auto _ : state) {
        double *t = temporary_8MB();
        best_gather(a.data(), t, state.range(0) != 0);
        benchmark::DoNotOptimize(t);
        std::free(t);
    }
    state.SetBytesProcessed(state.iterations() * 8000000);
}

void BM_c_best_strided_out(benchmark::State &state) {
    std::vector<double> a(2000 * 1000, 2.0);
    for (auto _ : state) {
        double *t = temporary_8MB();
        best_scatter(a.data(), t);
        benchmark::ClobberMemory();
        std::free(t);
    }
    state.SetBytesProcessed(state.iterations() * 8000000);
}

// memcpy of the same bytes in and out (range: bytes).
void BM_memcpy_in_out(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<double> a(bytes / 8, 2.0);
    for (auto _ : state) {
        void *t = std::malloc(bytes);
        std::memcpy(t, a.data(), bytes);
        benchmark::DoNotOptimize(t);
        std::memcpy(a.data(), t, bytes);
        benchmark::ClobberMemory();
        std::free(t);
    }
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(bytes));
}

void BM_memcpy_in(benchmark::State &state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<double> a(bytes / 8, 2.0);
    for (auto _ : state) {
        void *t = std::malloc(bytes);
        std::memcpy(t, a.data(), bytes);
        benchmark::DoNotOptimize(t);
        std::free(t);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// The floors of the strided forms, whose 8 MB of values lie in 16 MB of
// cache lines: the gather must read every line of the span, the scatter
// must read and write back every line (bytes counted are the 8 MB).
void BM_read_span_16MB(benchmark::State &state) {
    std::vector<double> a(2000 * 1000, 2.0);
    for (auto _ : state) {
        double s0 = 0, s1 = 0;
        for (size_t i = 0; i < a.size(); i += 16) {
            s0 += a[i];
            s1 += a[i + 8];
        }
        benchmark::DoNotOptimize(s0 + s1);
    }
    state.SetBytesProcessed(state.iterations() * 8000000);
}

void BM_touch_span_16MB(benchmark::State &state) {
    std::vector<double> a(2000 * 1000, 2.0);
    for (auto _ : state) {
        for (size_t i = 0; i < a.size(); i += 8) a[i] = 3.0;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 8000000);
}

#ifdef KST_GFORTRAN_MEM_COST
double seconds(int mode, int64_t n) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = std::string(KST_GFORTRAN_MEM_COST) + " " + std::to_string(n) + " " + std::to_string(mode);
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Per statement pair (mode 1) or per deep copy (mode 2), start-up taken off.
void BM_gfortran(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    const int64_t n = mode == 1 ? 20000000 : 20;
    for (auto _ : state) {
        const double base = seconds(mode == 1 ? 1 : 0, mode == 1 ? 0 : n);
        const double t = seconds(mode, n);
        if (t < 0 || base < 0) {
            state.SkipWithError("gfortran program failed");
            return;
        }
        state.SetIterationTime((t > base ? t - base : t) / static_cast<double>(n));
    }
    if (mode == 2) state.SetItemsProcessed(state.iterations() * kElements);
}
#endif

}  // namespace

BENCHMARK(BM_kestrin_allocate_deallocate_100_real8);
BENCHMARK(BM_posix_memalign_free_800)->Arg(16)->Arg(32);
BENCHMARK(BM_malloc_free_800);
BENCHMARK(BM_kestrin_deep_copy_1e5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_loop_deep_copy_1e5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_loop_deep_copy_compact_1e5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kestrin_copy_in_out)->Arg(kStrided)->Arg(kEveryOtherColumn)->Arg(kInnerRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kestrin_copy_in)->Arg(kStrided)->Arg(kEveryOtherColumn)->Arg(kInnerRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kestrin_copy_out)->Arg(kStrided)->Arg(kEveryOtherColumn)->Arg(kInnerRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_loop_strided_in_out)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_best_strided_in_out)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_best_strided_in)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_best_strided_out)->Unit(benchmark::kMillisecond);
// 8 MB, the 16 MB span of the strided section, and the 7.984 MB of A(2:999, :).
BENCHMARK(BM_memcpy_in_out)->Arg(8000000)->Arg(16000000)->Arg(7984000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_in)->Arg(8000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_span_16MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_touch_span_16MB)->Unit(benchmark::kMillisecond);
#ifdef KST_GFORTRAN_MEM_COST
BENCHMARK(BM_gfortran)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_gfortran)->Arg(2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#endif
