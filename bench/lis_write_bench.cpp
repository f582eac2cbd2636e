// List-directed WRITE (u,*) of REAL(8) values to a file, as one array item
// and as one statement per value, against the same program compiled with
// gfortran in the same run (its start-up and value generation are timed
// apart and taken off), and std::to_chars + fwrite of shortest digits; an
// internal WRITE of one value per statement beside them.
// Argument 0: values from 1e-60 to 1e60 (written in the exponent form);
// argument 1: values from 1 to 1000 (the fixed form).
//
// Both run-times buffer their output (FORT_BUFFERED for the library).
// KST_BENCH_VALUES sets the number of values (default 10000000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "kestrin.h"

namespace {

int64_t count() {
    const char *e = std::getenv("KST_BENCH_VALUES");
    return e ? std::atoll(e) : 10000000;
}

// The values the Fortran program computes for itself.
double value_at(int64_t i, int kind) {
    if (kind == 1) return 1.0 + static_cast<double>((i * 7919) % 999000) / 1000.0;
    return (1.0 + static_cast<double>((i * 7919) % 9000) / 1000.0) * std::pow(10.0, static_cast<double>(i % 121 - 60));
}

const std::vector<double> &values(int kind) {
    static std::vector<double> v[2];
    if (v[kind].empty()) {
        const int64_t n = count();
        v[kind].resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) v[kind][static_cast<size_t>(i)] = value_at(i + 1, kind);
    }
    return v[kind];
}

std::string scratch(const char *name) {
    return "/tmp/kst_lis_bench_" + std::to_string(getpid()) + "_" + name;
}

constexpr int kUnit = 31;
constexpr uint64_t kCtl = IO_CTL_STANDARD;

void start() {
    static const bool done = [] {
        setenv("FORT31", scratch("kestrin.txt").c_str(), 1);
        setenv("FORT_BUFFERED", "true", 1);
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        std::atexit([] {
            for (const char *n : {"kestrin.txt", "gfortran.txt", "bench.exe"}) std::remove(scratch(n).c_str());
        });
        return true;
    }();
    (void)done;
}

void rewind_unit() {
    io_stmt_block blk{};
    for_rewind(&blk, kUnit, 0);
}

void BM_kestrin_array(benchmark::State &state) {
    start();
    const std::vector<double> &x = values(static_cast<int>(state.range(0)));
    const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_CONTIG, IO_TYPE_END, 0};
    const uint64_t args[] = {x.size() * 8, reinterpret_cast<uint64_t>(x.data())};
    for (auto _ : state) {
        io_stmt_block blk{};
        if (for_write_seq_lis(&blk, kUnit, kCtl, desc, args) != 0) state.SkipWithError("write failed");
        state.PauseTiming();
        rewind_unit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

void BM_kestrin_statement_per_value(benchmark::State &state) {
    start();
    const std::vector<double> &x = values(static_cast<int>(state.range(0)));
    const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
    for (auto _ : state) {
        for (const double &v : x) {
            const uint64_t args[] = {reinterpret_cast<uint64_t>(&v)};
            io_stmt_block blk{};
            for_write_seq_lis(&blk, kUnit, kCtl, desc, args);
        }
        state.PauseTiming();
        rewind_unit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

// Internal WRITE (line, *) x of one REAL(8) per statement: the statement
// without a unit number to look up and without a file.
void BM_kestrin_internal_per_value(benchmark::State &state) {
    start();
    const std::vector<double> &x = values(static_cast<int>(state.range(0)));
    const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
    char line[40];
    for (auto _ : state) {
        for (const double &v : x) {
            const uint64_t args[] = {sizeof line, reinterpret_cast<uint64_t>(line), reinterpret_cast<uint64_t>(&v)};
            io_stmt_block blk{};
            for_write_int_lis(&blk, kCtl, desc, args);
        }
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

void BM_to_chars_fwrite(benchmark::State &state) {
    const std::vector<double> &x = values(static_cast<int>(state.range(0)));
    const std::string path = scratch("to_chars.txt");
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "w");
        char line[40];
        for (double v : x) {
            line[0] = ' ';
            auto r = std::to_chars(line + 1, line + sizeof line - 1, v);
            *r.ptr = '\n';
            std::fwrite(line, 1, static_cast<size_t>(r.ptr + 1 - line), f);
        }
        std::fclose(f);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

// Mode 0 only computes the values; 1 writes the array in one statement,
// 2 one statement per value.  The third argument is the kind of values.
const char *kProgram = R"(program lis_bench
  implicit none
  integer(8) :: n, i
  integer :: mode, kind
  character(len=32) :: arg
  real(8), allocatable :: x(:)
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  call get_command_argument(3, arg)
  read (arg, *) kind
  allocate (x(n))
  do i = 1, n
    if (kind == 1) then
      x(i) = 1.0d0 + mod(i * 7919_8, 999000_8) / 1000.0d0
    else
      x(i) = (1.0d0 + mod(i * 7919_8, 9000_8) / 1000.0d0) * 10.0d0 ** (mod(i, 121_8) - 60)
    end if
  end do
  open (31, file='@OUT@', form='formatted')
  if (mode == 1) write (31, *) x
  if (mode == 2) then
    do i = 1, n
      write (31, *) x(i)
    end do
  end if
  close (31)
end program lis_bench
)";

std::string gfortran_program() {
    static const std::string exe = []() -> std::string {
        if (std::system("gfortran --version >/dev/null 2>&1") != 0) return {};
        std::string text = kProgram;
        text.replace(text.find("@OUT@"), 5, scratch("gfortran.txt"));
        const std::string src = scratch("bench.f90"), bin = scratch("bench.exe");
        FILE *f = std::fopen(src.c_str(), "w");
        if (!f) return {};
        std::fputs(text.c_str(), f);
        std::fclose(f);
        const int rc = std::system(("gfortran -O2 -o " + bin + " " + src + " 2>/dev/null").c_str());
        std::remove(src.c_str());
        return rc == 0 ? bin : std::string();
    }();
    return exe;
}

double seconds(const std::string &exe, int mode, int kind) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd =
        exe + " " + std::to_string(count()) + " " + std::to_string(mode) + " " + std::to_string(kind);
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_gfortran(benchmark::State &state) {
    const std::string exe = gfortran_program();
    if (exe.empty()) {
        state.SkipWithError("gfortran not found");
        return;
    }
    for (auto _ : state) {
        const int kind = static_cast<int>(state.range(1));
        const double base = seconds(exe, 0, kind);
        const double t = seconds(exe, static_cast<int>(state.range(0)), kind);
        state.SetIterationTime(t > base ? t - base : t);
    }
    state.SetItemsProcessed(state.iterations() * count());
}

}  // namespace

BENCHMARK(BM_kestrin_array)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_kestrin_statement_per_value)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_kestrin_internal_per_value)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_to_chars_fwrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
// {mode, kind}: mode 1 the array, 2 a statement per value.
BENCHMARK(BM_gfortran)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
