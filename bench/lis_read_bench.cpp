// List-directed READ of REAL(8) from a file: READ (u,*) a, b, c once per
// line of three values, and one READ (u,*) x of a whole array.  In the same
// run: std::from_chars over the same bytes read with read(2) and split at
// blanks, commas and line ends (the floor), and the same statements in
// gfortran (bench/lis_read.f90, built beside this bench when gfortran is
// there; its start-up and allocation are timed apart and taken off).
//
// KST_BENCH_LINES sets the lines of three values (default 5000000) and
// KST_BENCH_VALUES the array's values (default 10000000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"

namespace {

constexpr int kLinesUnit = 21;
constexpr int kArrayUnit = 22;

int64_t env_count(const char *name, int64_t dflt) {
    const char *e = std::getenv(name);
    const int64_t n = e ? std::atoll(e) : dflt;
    return n < 1 ? 1 : n;
}
int64_t lines() { return env_count("KST_BENCH_LINES", 5000000); }
int64_t values() { return env_count("KST_BENCH_VALUES", 10000000); }

std::string scratch(const std::string &name) { return "/tmp/kst_lis_read_bench_" + std::to_string(getpid()) + "_" + name; }

double value(int64_t i) {
    const double m = 1.0 + static_cast<double>((i * 7919) % 900001) / 100000.0;
    const double v = m * __builtin_powi(10.0, static_cast<int>(i % 41) - 20);
    return i % 3 == 0 ? -v : v;
}

// Values written as a program would have written them: 17 digits.
void make_file(const std::string &path, int64_t n, int per_line) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) std::abort();
    for (int64_t i = 0; i < n; ++i) std::fprintf(f, (i + 1) % per_line == 0 ? " %.17g\n" : " %.17g", value(i));
    if (n % per_line) std::fputc('\n', f);
    std::fclose(f);
}

void start() {
    static const bool done = [] {
        make_file(scratch("lines.txt"), 3 * lines(), 3);
        make_file(scratch("array.txt"), values(), 5);
        setenv("FORT21", scratch("lines.txt").c_str(), 1);
        setenv("FORT22", scratch("array.txt").c_str(), 1);
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        std::atexit([] {
            std::remove(scratch("lines.txt").c_str());
            std::remove(scratch("array.txt").c_str());
        });
        return true;
    }();
    (void)done;
}

void rewind_unit(int unit) {
    io_stmt_block blk{};
    for_rewind(&blk, unit, 0);
}

void BM_kestrin_read_three_reals(benchmark::State &state) {
    start();
    const int64_t n = lines();
    double a, b, c, sum = 0;
    static const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_REAL8, IO_FORM_ADDR,
                                   IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END,   0};
    const uint64_t args[] = {reinterpret_cast<uint64_t>(&a), reinterpret_cast<uint64_t>(&b),
                             reinterpret_cast<uint64_t>(&c)};
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            io_stmt_block blk{};
            if (for_read_seq_lis(&blk, kLinesUnit, IO_CTL_STANDARD, desc, args) != 0) {
                state.SkipWithError("read");
                return;
            }
            sum += a + b + c;
        }
        state.PauseTiming();
        rewind_unit(kLinesUnit);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n * 3);
}

void BM_kestrin_read_array(benchmark::State &state) {
    start();
    std::vector<double> x(static_cast<size_t>(values()));
    const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_CONTIG, IO_TYPE_END, 0};
    const uint64_t args[] = {x.size() * 8, reinterpret_cast<uint64_t>(x.data())};
    for (auto _ : state) {
        io_stmt_block blk{};
        if (for_read_seq_lis(&blk, kArrayUnit, IO_CTL_STANDARD, desc, args) != 0) {
            state.SkipWithError("read");
            return;
        }
        state.PauseTiming();
        rewind_unit(kArrayUnit);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(x.data());
    state.SetItemsProcessed(state.iterations() * values());
}

// The floor: read(2) in 1 MiB pieces, tokens split at blanks, commas and
// line ends, each converted by std::from_chars.
double from_chars_file(const std::string &path, int64_t *count) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    constexpr size_t kPiece = 1 << 20;
    std::vector<char> buf(kPiece + 64);
    size_t kept = 0;
    double sum = 0;
    int64_t n = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buf.data() + kept, kPiece);
        const bool last = got <= 0;
        const char *p = buf.data(), *e = buf.data() + kept + (got > 0 ? got : 0);
        for (;;) {
            while (p < e && (*p == ' ' || *p == ',' || *p == '\n')) ++p;
            const char *q = p;
            while (q < e && *q != ' ' && *q != ',' && *q != '\n') ++q;
            if (q == e && !last) break;  // a token cut by the piece's end
            if (p == q) break;
            double v;
            std::from_chars(p, q, v);
            sum += v;
            ++n;
            p = q;
        }
        kept = static_cast<size_t>(e - p);
        std::memmove(buf.data(), p, kept);
        if (last) break;
    }
    ::close(fd);
    *count = n;
    return sum;
}

void floor_row(benchmark::State &state, const char *name, int64_t expect) {
    start();
    for (auto _ : state) {
        int64_t n = 0;
        benchmark::DoNotOptimize(from_chars_file(scratch(name), &n));
        if (n != expect) state.SkipWithError("count");
    }
    state.SetItemsProcessed(state.iterations() * expect);
}

void BM_from_chars_three_reals(benchmark::State &state) { floor_row(state, "lines.txt", 3 * lines()); }
void BM_from_chars_array(benchmark::State &state) { floor_row(state, "array.txt", values()); }

#ifdef KST_GFORTRAN_LIS_READ
double seconds(int mode, int64_t n, const char *name) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = std::string(KST_GFORTRAN_LIS_READ) + " " + std::to_string(n) + " " + std::to_string(mode) +
                            " " + scratch(name) + " > /dev/null";
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Argument: the program's mode (see lis_read.f90): 1 lines of three, 2 the array.
void BM_gfortran(benchmark::State &state) {
    start();
    const int mode = static_cast<int>(state.range(0));
    const int64_t n = mode == 1 ? lines() : values();
    const char *name = mode == 1 ? "lines.txt" : "array.txt";
    for (auto _ : state) {
        const double base = seconds(0, n, name);
        const double t = seconds(mode, n, name);
        if (t < 0 || base < 0) {
            state.SkipWithError("gfortran program failed");
            return;
        }
        state.SetIterationTime(t > base ? t - base : t);
    }
    state.SetItemsProcessed(state.iterations() * (mode == 1 ? 3 * n : n));
}
#endif

}  // namespace

#define ROW(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(2)
ROW(BM_kestrin_read_three_reals);
ROW(BM_from_chars_three_reals);
ROW(BM_kestrin_read_array);
ROW(BM_from_chars_array);
#ifdef KST_GFORTRAN_LIS_READ
ROW(BM_gfortran)->DenseRange(1, 2)->UseManualTime();
#endif
