// Namelist WRITE of a group of 20 objects (ten REAL(8) scalars and ten
// REAL(8) arrays of 1,000 values) to a file, and namelist READ of the same
// group written once and read back after a REWIND each time, against the
// same statements in gfortran timed in the same run (bench/nml_write.f90,
// built beside this bench when gfortran is there; its start-up and value
// generation are timed apart and taken off).
//
// KST_BENCH_NML_WRITES sets the number of statements (default 10000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"

namespace {

// Describes a namelist group in memory as a list of type and form bytes plus a list of 64-bit
// arguments, then times WRITE and READ statements that walk those lists on one unit. Both kestrin
// rows go through start, which prepares the environment and the library once, and use the same
// file, so each manages its own position with rewind_unit. The gfortran rows instead run an
// external program and report its wall time less that of a baseline run.
constexpr int kUnit = 21;

// Text that is not a number parses as 0, and anything below 1 becomes 1, so the loops run at least
// one statement. Unset means 10000.
int64_t count() {
    const char *e = std::getenv("KST_BENCH_NML_WRITES");
    const int64_t n = e ? std::atoll(e) : 10000;
    return n < 1 ? 1 : n;
}

// The process id keeps concurrent runs apart, and the exit handler can rebuild the same names from
// it.
std::string scratch(const std::string &name) { return "/tmp/kst_nml_bench_" + std::to_string(getpid()) + "_" + name; }

// The group as compiled code passes it.
struct Group {
    // args holds raw addresses into s, a and names, so a Group must stay where it was built; a
    // copy would still point at the original. The benchmarks keep theirs static.
    double s[10];
    double a[10][1000];
    std::vector<uint8_t> desc;
    std::vector<uint64_t> args;
    std::string names[21];

    void name(const std::string &n, int i) {
        // The string is stored first because the address recorded below must be that of the
        // member; n is often a temporary that dies after the call.
        names[i] = n;
        desc.insert(desc.end(), {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR});
        args.insert(args.end(), {n.size(), reinterpret_cast<uint64_t>(names[i].data())});
    }

    Group() {
        // Gives three-decimal values from 1 to below 1000: j = 0 yields 8.919 and j = 999 yields
        // 927.
        for (int j = 0; j < 1000; ++j) a[0][j] = 1.0 + static_cast<double>((int64_t{j + 1} * 7919) % 999000) / 1000.0;
        const double f[10] = {1, 3, 5, 7, 11, -1, 1.0 / 3, 1.0 / 7, 1e10, 1e-10};
        // Row 0 must be filled already, since the others derive from it. Rows 6 and 7 divide
        // because a division rounds once, while multiplying by a rounded 1/3 or 1/7 rounds twice.
        for (int k = 1; k < 10; ++k)
            for (int j = 0; j < 1000; ++j) a[k][j] = k == 6 ? a[0][j] / 3 : k == 7 ? a[0][j] / 7 : a[0][j] * f[k];
        const double sv[10] = {0.5, 1.25, -3, 1e100, 1e-100, 7, 1.0 / 3, 2.0 / 3, 12345.678, -0.001};
        for (int k = 0; k < 10; ++k) s[k] = sv[k];
        names[20] = "grid";
        desc.insert(desc.end(), {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR});
        // The 4 is the length of "grid" and must change with it.
        args.insert(args.end(), {4, reinterpret_cast<uint64_t>(names[20].data())});
        for (int k = 0; k < 10; ++k) {
            // Scalars take the even name slots and arrays the odd ones, 0 to 19, leaving slot 20
            // to the group name.
            name("s" + std::to_string(k), 2 * k);
            desc.insert(desc.end(), {IO_TYPE_REAL8, IO_FORM_ADDR});
            args.push_back(reinterpret_cast<uint64_t>(&s[k]));
            name("a" + std::to_string(k), 2 * k + 1);
            desc.insert(desc.end(), {IO_TYPE_REAL8, IO_FORM_SECTION});
            args.insert(args.end(), {1, reinterpret_cast<uint64_t>(a[k]), reinterpret_cast<uint64_t>(a[k]), 1, 1000, 8});
        }
        desc.insert(desc.end(), {IO_TYPE_END, 0});
    }
};

void start() {
    static const bool done = [] {
        // The final 0 keeps a FORT21 already set by the user, while FORT_BUFFERED is overwritten.
        // Both are set before the library is initialised.
        setenv(("FORT" + std::to_string(kUnit)).c_str(), scratch("kestrin.txt").c_str(), 0);
        setenv("FORT_BUFFERED", "true", 1);
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        std::atexit([] {
            std::remove(scratch("kestrin.txt").c_str());
            std::remove(scratch("gfortran.txt").c_str());
        });
        return true;
    }();
    (void)done;
}

void rewind_unit() {
    io_stmt_block blk{};
    for_rewind(&blk, kUnit, 0);
}

void BM_kestrin_nml_write(benchmark::State &state) {
    static Group g;
    start();
    const int64_t n = count();
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            io_stmt_block blk{};
            if (for_write_seq_nml(&blk, kUnit, IO_CTL_STANDARD, g.desc.data(), g.args.data()) != 0) {
                state.SkipWithError("namelist WRITE failed");
                return;
            }
        }
        // Rewinding untimed makes a further pass overwrite the file instead of extending it.
        state.PauseTiming();
        rewind_unit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_kestrin_nml_read(benchmark::State &state) {
    static Group g;
    start();
    rewind_unit();
    io_stmt_block wblk{};
    if (for_write_seq_nml(&wblk, kUnit, IO_CTL_STANDARD, g.desc.data(), g.args.data()) != 0) {
        state.SkipWithError("namelist WRITE failed");
        return;
    }
    // The last array element is saved and zeroed so that a READ that reports success without
    // storing values is caught below. The comparison is exact, so the written text must convert
    // back to the same double.
    const double first = g.a[9][999];
    g.a[9][999] = 0;
    const int64_t n = count();
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            // Each READ leaves the file positioned past the group, so the rewind is needed every
            // time and is part of the measured cost.
            rewind_unit();
            io_stmt_block blk{};
            if (for_read_seq_nml(&blk, kUnit, IO_CTL_STANDARD, g.desc.data(), g.args.data()) != 0) {
                state.SkipWithError("namelist READ failed");
                return;
            }
        }
    }
    if (g.a[9][999] != first) state.SkipWithError("namelist READ read other values");
    state.SetItemsProcessed(state.iterations() * n);
}

#ifdef KST_GFORTRAN_NML_WRITE
// Wall time of one whole run of the program, start-up included, or -1 if it did not exit with 0.
double seconds(int mode) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = std::string(KST_GFORTRAN_NML_WRITE) + " " + std::to_string(count()) + " " +
                            std::to_string(mode) + " " + scratch("gfortran.txt");
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_gfortran_nml_write(benchmark::State &state) {
    for (auto _ : state) {
        const double base = seconds(0);
        const double t = seconds(1);
        if (t < 0 || base < 0) {
            state.SkipWithError("gfortran program failed");
            return;
        }
        // A run of 1.30 s over a base of 0.05 s reports 1.25 s. If noise makes the base as long as
        // the run, the full time is reported, so the result is not zero or negative.
        state.SetIterationTime(t > base ? t - base : t);
    }
    state.SetItemsProcessed(state.iterations() * count());
}

void BM_gfortran_nml_read(benchmark::State &state) {
    for (auto _ : state) {
        const double base = seconds(0);
        const double t = seconds(2);
        if (t < 0 || base < 0) {
            state.SkipWithError("gfortran program failed");
            return;
        }
        state.SetIterationTime(t > base ? t - base : t);
    }
    state.SetItemsProcessed(state.iterations() * count());
}
#endif

}  // namespace

// One iteration is enough because it already runs count() statements.
BENCHMARK(BM_kestrin_nml_write)->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef KST_GFORTRAN_NML_WRITE
BENCHMARK(BM_gfortran_nml_write)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
#endif
BENCHMARK(BM_kestrin_nml_read)->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef KST_GFORTRAN_NML_WRITE
BENCHMARK(BM_gfortran_nml_read)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
#endif
