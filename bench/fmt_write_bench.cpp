// Formatted WRITE of REAL(8) values with (ES24.16), one per record, to a
// file: as one array item and as one statement per value, against
// std::to_chars + fwrite of the same text and against the same program
// compiled with gfortran (timed in the same run when gfortran is there).
// Also an internal WRITE of one INTEGER(4) with (I12) into CHARACTER(12).
//
// Output of the library is buffered (FORT_BUFFERED), as gfortran's is.
// KST_BENCH_VALUES sets the number of values (default 1000000).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"

namespace {

struct Text {
    int64_t len;
    const char *text;
};

int64_t values_wanted() {
    const char *e = std::getenv("KST_BENCH_VALUES");
    return e ? std::atoll(e) : 1000000;
}

const std::vector<double> &values() {
    static std::vector<double> v = [] {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> m(1.0, 10.0);
        std::uniform_int_distribution<int> e(-60, 60);
        std::vector<double> out(static_cast<size_t>(values_wanted()));
        for (double &x : out) x = m(rng) * std::pow(10.0, e(rng)) * ((rng() & 1) ? 1 : -1);
        return out;
    }();
    return v;
}

std::string tmp_path(const char *name) { return std::string("/tmp/kst_fmt_bench_") + std::to_string(getpid()) + "_" + name; }

void start_library() {
    static bool done = [] {
        setenv("FORT21", tmp_path("kestrin.txt").c_str(), 1);
        // Buffered output, as gfortran does by default.
        setenv("FORT_BUFFERED", "true", 1);
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        return true;
    }();
    (void)done;
}

void rewind21() {
    io_stmt_block blk{};
    for_rewind(&blk, 21, 0);
}

const Text kEs{9, "(ES24.16)"};

void BM_kestrin_array_item(benchmark::State &state) {
    start_library();
    const std::vector<double> &x = values();
    const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_CONTIG, IO_TYPE_END, 0};
    const uint64_t args[] = {x.size() * 8, reinterpret_cast<uint64_t>(x.data())};
    for (auto _ : state) {
        io_stmt_block blk{};
        if (for_write_seq_fmt(&blk, 21, IO_CTL_FMT_TEXT, desc, args, &kEs) != 0) state.SkipWithError("write");
        state.PauseTiming();
        rewind21();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

void BM_kestrin_statement_per_value(benchmark::State &state) {
    start_library();
    const std::vector<double> &x = values();
    const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
    for (auto _ : state) {
        for (const double &v : x) {
            const uint64_t args[] = {reinterpret_cast<uint64_t>(&v)};
            io_stmt_block blk{};
            for_write_seq_fmt(&blk, 21, IO_CTL_FMT_TEXT, desc, args, &kEs);
        }
        state.PauseTiming();
        rewind21();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

// The same text through std::to_chars and stdio.
void BM_to_chars_fwrite(benchmark::State &state) {
    const std::vector<double> &x = values();
    const std::string path = tmp_path("to_chars.txt");
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "w");
        char line[32];
        for (double v : x) {
            char num[32];
            auto r = std::to_chars(num, num + sizeof num, v, std::chars_format::scientific, 16);
            const int64_t n = r.ptr - num;
            for (char *p = num; p < r.ptr; ++p)
                if (*p == 'e') *p = 'E';
            std::memset(line, ' ', 24);
            std::memcpy(line + 24 - n, num, static_cast<size_t>(n));
            line[24] = '\n';
            std::fwrite(line, 1, 25, f);
        }
        std::fclose(f);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

// The gfortran program: mode 1 writes the array in one statement, mode 2
// one statement per value.  Values are generated in the program (their
// generation is timed apart and subtracted by the mode-0 run).
const char *kFortran = R"(program bench
  implicit none
  integer(8) :: n, i
  integer :: mode
  character(len=32) :: arg
  real(8), allocatable :: x(:)
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  allocate (x(n))
  do i = 1, n
    x(i) = (1.0d0 + mod(i * 7919_8, 9000_8) / 1000.0d0) * 10.0d0 ** (mod(i, 121_8) - 60)
  end do
  open (21, file=trim('OUT'), form='formatted')
  if (mode == 1) write (21, '(ES24.16)') x
  if (mode == 2) then
    do i = 1, n
      write (21, '(ES24.16)') x(i)
    end do
  end if
  close (21)
end program bench
)";

std::string gfortran_exe() {
    static std::string exe = [] {
        if (std::system("gfortran --version >/dev/null 2>&1") != 0) return std::string();
        const std::string src = tmp_path("bench.f90");
        const std::string bin = tmp_path("bench.exe");
        std::string text = kFortran;
        const std::string out = tmp_path("gfortran.txt");
        text.replace(text.find("OUT"), 3, out);
        FILE *f = std::fopen(src.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        const std::string cmd = "gfortran -O2 -o " + bin + " " + src + " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return std::string();
        std::remove(src.c_str());
        return bin;
    }();
    return exe;
}

double run_seconds(const std::string &exe, int mode) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = exe + " " + std::to_string(values_wanted()) + " " + std::to_string(mode);
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_gfortran(benchmark::State &state) {
    const std::string exe = gfortran_exe();
    if (exe.empty()) {
        state.SkipWithError("gfortran not found");
        return;
    }
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The program's start-up and value generation are timed in mode 0
        // and taken off.
        const double base = run_seconds(exe, 0);
        const double t = run_seconds(exe, mode);
        state.SetIterationTime(t - base > 0 ? t - base : t);
    }
    state.SetItemsProcessed(state.iterations() * values_wanted());
}

void BM_internal_i12(benchmark::State &state) {
    start_library();
    char buf[12];
    int32_t value = 123456;
    const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
    const uint64_t args[] = {12, reinterpret_cast<uint64_t>(buf), reinterpret_cast<uint64_t>(&value)};
    const Text f{5, "(I12)"};
    for (auto _ : state) {
        io_stmt_block blk{};
        for_write_int_fmt(&blk, IO_CTL_FMT_TEXT, desc, args, &f);
        benchmark::DoNotOptimize(buf);
        ++value;
    }
}

}  // namespace

BENCHMARK(BM_kestrin_array_item)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_kestrin_statement_per_value)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_to_chars_fwrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_gfortran)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_internal_i12);
