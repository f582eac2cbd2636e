// The entries inside a real parallel region: every thread makes its private
// copies, fills them, works on them and combines them, as compiled code does
// for FIRSTPRIVATE, LASTPRIVATE and REDUCTION arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "kestrin.h"
#include "support/dope.h"

namespace {

using kst::test::DopeVector;

// Each thread allocates private copies of four arrays, computes in them without locking, then
// merges them into the shared arrays one thread at a time. The result does not depend on
// scheduling, so the checks after the region can demand exact values.
TEST(ParallelRegion, EightThreadsCombineTheirPrivateCopiesIntoTheReferenceResult) {
#ifndef _OPENMP
    GTEST_SKIP() << "built without OpenMP";
#else
    constexpr int kThreads = 8, kRows = 6, kCols = 50;
    for (int run = 0; run < 100; ++run) {
        // The shared arrays are every other row of 12 x 50 matrices.
        std::vector<int64_t> sum(2 * kRows * kCols), input(2 * kRows * kCols), last(2 * kRows * kCols, -1);
        std::vector<double> largest(kRows * kCols, 0.5);
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int64_t>(i);
        for (size_t i = 0; i < sum.size(); ++i) sum[i] = 1000;
        // Takes rows 1, 3, 5, 7, 9 and 11 of the 12-row matrix and all 50 columns, so the shared
        // data has gaps while the element count stays 300.
        auto section = [&](auto &v, int64_t e) {
            auto whole = DopeVector<2>::whole(v.data(), e, {2 * kRows, kCols});
            return whole.section({{{1, 2 * kRows - 1, 2}, {1, kCols, 1}}});
        };
        auto sum_d = section(sum, 8), input_d = section(input, 8), last_d = section(last, 8);
        auto largest_d = DopeVector<2>::whole(largest.data(), 8, {kRows, kCols});
        std::mutex combining;
        int threads_seen = 0;
#pragma omp parallel num_threads(kThreads)
        {
            const int t = omp_get_thread_num();
            DopeVector<2> first, red, mx, lastp;
            // The chain stops at the first failed allocation, so a thread works only when all four
            // copies exist.
            const bool allocated = _f90_alloc_private(first, input_d) != nullptr &&
                                   _f90_alloc_private(red, sum_d) != nullptr &&
                                   _f90_alloc_private(mx, largest_d) != nullptr &&
                                   _f90_alloc_private(lastp, last_d) != nullptr;
            if (allocated) {
            _f90_firstprivate_copy(first, input_d);
            _f90_reduction_init(red, OMP_RED_ADD, OMP_RED_INT8);
            _f90_reduction_init(mx, OMP_RED_MAX, OMP_RED_REAL8);
            // A private copy is walked as 300 adjacent elements in array-element order, although
            // the section it stands for is strided.
            const auto *in = static_cast<const int64_t *>(first.get()->base);
            auto *r = static_cast<int64_t *>(red.get()->base);
            auto *m = static_cast<double *>(mx.get()->base);
            auto *l = static_cast<int64_t *>(lastp.get()->base);
            for (int k = 0; k < kRows * kCols; ++k) {
                // Accumulating into r relies on _f90_reduction_init having stored the identity of
                // addition first.
                r[k] += in[k] * (t + 1);
                m[k] = m[k] > t + k ? m[k] : t + k;
                l[k] = in[k] + 7;
            }
            {
                std::lock_guard<std::mutex> hold(combining);
                _f90_reduction_final(sum_d, red, OMP_RED_ADD, OMP_RED_INT8);
                _f90_reduction_final(largest_d, mx, OMP_RED_MAX, OMP_RED_REAL8);
                // The counter is guarded by the same lock. All threads compute identical values in
                // l, so it does not matter which one comes last.
                if (++threads_seen == kThreads) _f90_lastprivate_copy(lastp, last_d);
            }
            }
            for (auto *d : {&first, &red, &mx, &lastp}) _f90_free_private(*d);
        }
        // A thread that could not allocate never counts itself, so a failed allocation surfaces
        // here.
        ASSERT_EQ(threads_seen, kThreads);
        // The factors t + 1 add up to 1 + 2 + ... + 8 = 36, so the element at 2 ends as 1000 + 2 *
        // 36 = 1072.
        const int64_t weight = kThreads * (kThreads + 1) / 2;
        for (int j = 0; j < kCols; ++j)
            for (int i = 0; i < 2 * kRows; ++i) {
                const size_t at = static_cast<size_t>(j * 2 * kRows + i);
                // Zero-based even rows are the odd Fortran rows of the section. The others must
                // keep their starting values, which catches a write into the gaps.
                const bool in_section = i % 2 == 0;
                ASSERT_EQ(sum[at], in_section ? 1000 + input[at] * weight : 1000) << "run " << run << " at " << at;
                ASSERT_EQ(last[at], in_section ? input[at] + 7 : -1) << "run " << run;
            }
        // Thread 7 supplies the largest value, 7 + k, which also beats the initial 0.5.
        for (int k = 0; k < kRows * kCols; ++k) ASSERT_EQ(largest[k], kThreads - 1 + k) << "run " << run;
    }
#endif
}

}  // namespace
