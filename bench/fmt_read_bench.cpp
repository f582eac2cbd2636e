// Formatted READ: (ES24.16) of REAL(8) values written one per record, one
// statement per value and the whole array in one statement; (I12) of
// INTEGER(4) one statement per value; internal (I12) from a CHARACTER(12).
// Against, in the same run and on the same files: the same statements in
// gfortran (bench/fmt_read.f90, built beside this bench when gfortran is
// there; its start-up is timed apart and taken off), and read(2) with line
// splitting and std::from_chars.
//
// KST_BENCH_VALUES sets the number of values (default 10000000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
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

// A format passed by address: the length comes first and the text is counted without its
// terminating null, so kEs has 9 for "(ES24.16)" and kI12 has 5 for "(I12)".
struct Text {
    int64_t len;
    const char *text;
};

// Unit numbers of the two input files. They must agree with the FORT22 and FORT23 variables set in
// start(), which tie each unit to its file.
constexpr int kReals = 22;
constexpr int kInts = 23;

// At least 16 values are used, so text that atoll turns into 0 gives 16. Files, result arrays and
// item counts all take their size from here, so the variable must not change during a run.
int64_t count() {
    const char *e = std::getenv("KST_BENCH_VALUES");
    const int64_t n = e ? std::atoll(e) : 10000000;
    return n < 16 ? 16 : n;
}

// The process id keeps simultaneous runs apart and lets the exit handler build the same names
// again.
std::string scratch(const std::string &name) { return "/tmp/kst_read_bench_" + std::to_string(getpid()) + "_" + name; }

// Writes the two files once: ES24.16 and I12 records.
void make_files() {
    const int64_t n = count();
    FILE *r = std::fopen(scratch("reals.txt").c_str(), "w");
    FILE *k = std::fopen(scratch("ints.txt").c_str(), "w");
    if (!r || !k) std::abort();
    for (int64_t i = 1; i <= n; ++i) {
        // Mantissas run from 1.000 to 9.999 and exponents from -60 to 60: i = 1 gives 8.919 *
        // 10^-59, and i = 2 gives -7.838 * 10^-58. Two-digit exponents keep each field within its
        // 24 columns.
        double x = (1.0 + static_cast<double>((i * 7919) % 9000) / 1000.0) * std::pow(10.0, static_cast<double>(i % 121 - 60));
        if (i % 2 == 0) x = -x;
        std::fprintf(r, "%24.16E\n", x);
        // Values lie between -1000000000 and 999999999, so even the longest takes 11 of the 12
        // columns; i = 1 gives -999895271. The product is formed in 64 bits, as it soon outgrows
        // an int.
        std::fprintf(k, "%12d\n", static_cast<int32_t>((i * 104729) % 2000000000 - 1000000000));
    }
    std::fclose(r);
    std::fclose(k);
}

void start() {
    // The static initializer does this work once, however many benchmarks call start(). The files
    // and the variables naming them are in place before the library is initialized.
    static const bool done = [] {
        make_files();
        setenv("FORT22", scratch("reals.txt").c_str(), 1);
        setenv("FORT23", scratch("ints.txt").c_str(), 1);
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        std::atexit([] {
            std::remove(scratch("reals.txt").c_str());
            std::remove(scratch("ints.txt").c_str());
        });
        return true;
    }();
    (void)done;
}

void rewind_unit(int unit) {
    io_stmt_block blk{};
    for_rewind(&blk, unit, 0);
}

const Text kEs{9, "(ES24.16)"};
const Text kI12{5, "(I12)"};

// Calls read(i) once for each record, so one benchmark iteration is a pass over the whole file.
// Any caller's read must consume exactly one record of the given unit.
template <class Read>
void per_value(benchmark::State &state, int unit, Read read) {
    start();
    const int64_t n = count();
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) read(i);
        // The rewind is kept out of the measured time, but it has to happen: the next iteration
        // reads from the first record again.
        state.PauseTiming();
        rewind_unit(unit);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_kestrin_ES24_16(benchmark::State &state) {
    std::vector<double> x(static_cast<size_t>(count()));
    per_value(state, kReals, [&](int64_t i) {
        static const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
        // Element i is the target of statement i, so the argument list is rebuilt for each value
        // while the descriptor stays fixed.
        const uint64_t args[] = {reinterpret_cast<uint64_t>(&x[static_cast<size_t>(i)])};
        io_stmt_block blk{};
        if (for_read_seq_fmt(&blk, kReals, IO_CTL_FMT_TEXT, desc, args, &kEs) != 0) std::abort();
    });
    benchmark::DoNotOptimize(x.data());
}

void BM_kestrin_ES24_16_array(benchmark::State &state) {
    start();
    std::vector<double> x(static_cast<size_t>(count()));
    const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_CONTIG, IO_TYPE_END, 0};
    // The contiguous form takes a size in bytes and then the address: 16 values give 128. The
    // format has one edit descriptor, so format reversion moves to a new record for each further
    // element.
    const uint64_t args[] = {x.size() * 8, reinterpret_cast<uint64_t>(x.data())};
    for (auto _ : state) {
        io_stmt_block blk{};
        if (for_read_seq_fmt(&blk, kReals, IO_CTL_FMT_TEXT, desc, args, &kEs) != 0) state.SkipWithError("read");
        state.PauseTiming();
        rewind_unit(kReals);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(x.data());
    state.SetItemsProcessed(state.iterations() * count());
}

void BM_kestrin_I12(benchmark::State &state) {
    std::vector<int32_t> k(static_cast<size_t>(count()));
    per_value(state, kInts, [&](int64_t i) {
        static const uint8_t desc[] = {IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
        const uint64_t args[] = {reinterpret_cast<uint64_t>(&k[static_cast<size_t>(i)])};
        io_stmt_block blk{};
        if (for_read_seq_fmt(&blk, kInts, IO_CTL_FMT_TEXT, desc, args, &kI12) != 0) std::abort();
    });
    benchmark::DoNotOptimize(k.data());
}

void BM_kestrin_internal_I12(benchmark::State &state) {
    start();
    char line[13] = "  -123456789";
    int32_t k = 0;
    int64_t acc = 0, i = 0;
    const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
    // The internal record is 12 characters long; the terminating null in line[12] is not part of
    // it.
    const uint64_t args[] = {12, reinterpret_cast<uint64_t>(line), reinterpret_cast<uint64_t>(&k)};
    for (auto _ : state) {
        // The last digit changes on every pass, so the input is not constant: k is -123456780
        // first, then -123456781, and after ten passes it repeats. Summing k into acc uses each
        // result.
        line[11] = static_cast<char>('0' + i++ % 10);
        io_stmt_block blk{};
        for_read_int_fmt(&blk, IO_CTL_FMT_TEXT, desc, args, &kI12);
        acc += k;
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations());
}

// read(2) into a page-aligned buffer, lines found with memchr, each
// converted with std::from_chars.
template <class T>
void from_chars_file(benchmark::State &state, const std::string &path, std::vector<T> &out) {
    constexpr size_t kBuf = 1 << 20;
    void *mem = nullptr;
    if (posix_memalign(&mem, 4096, kBuf + 64) != 0) std::abort();
    char *buf = static_cast<char *>(mem);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        size_t have = 0, k = 0;
        for (;;) {
            // New bytes go behind the unfinished line kept from the previous read, and the request
            // shrinks by that amount to stay within kBuf.
            const ssize_t got = ::read(fd, buf + have, kBuf - have);
            if (got <= 0) break;
            have += static_cast<size_t>(got);
            const char *p = buf, *end = buf + have;
            while (const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
                // std::from_chars does not skip leading blanks, and the fields are
                // right-justified, so the padding is stepped over first.
                const char *q = p;
                while (q < nl && *q == ' ') ++q;
                if (k < out.size()) std::from_chars(q, nl, out[k++]);
                p = nl + 1;
            }
            // A line cut off by the end of the buffer moves to the front, to be completed by the
            // next read. With 25-byte real records, a full first read of 1048576 bytes holds 41943
            // lines and leaves 1 byte.
            have = static_cast<size_t>(end - p);
            std::memmove(buf, p, have);
        }
        ::close(fd);
    }
    std::free(mem);
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(state.iterations() * count());
}

void BM_from_chars_ES24_16(benchmark::State &state) {
    start();
    std::vector<double> x(static_cast<size_t>(count()));
    from_chars_file(state, scratch("reals.txt"), x);
}

void BM_from_chars_I12(benchmark::State &state) {
    start();
    std::vector<int32_t> k(static_cast<size_t>(count()));
    from_chars_file(state, scratch("ints.txt"), k);
}

#ifdef KST_GFORTRAN_FMT_READ
// Wall time of one complete run of the program, including shell and process start-up; -1 marks a
// run that did not exit with 0.
double seconds(int mode) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = std::string(KST_GFORTRAN_FMT_READ) + " " + std::to_string(count()) + " " +
                            std::to_string(mode) + " " + scratch("reals.txt") + " " + scratch("ints.txt");
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Argument: the program's mode (see fmt_read.f90).
void BM_gfortran(benchmark::State &state) {
    start();
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double base = seconds(0);
        const double t = seconds(mode);
        if (t < 0 || base < 0) {
            state.SkipWithError("gfortran program failed");
            return;
        }
        // With 1.5 s for the mode and 0.2 s for mode 0, 1.3 s is reported. If noise makes the base
        // as large as the run, the whole time is used, so the result is never zero or negative.
        state.SetIterationTime(t > base ? t - base : t);
    }
    state.SetItemsProcessed(state.iterations() * count());
}
#endif

}  // namespace

// Two iterations are fixed because each one covers a whole file. The macro yields the registration
// pointer, so further settings can be chained to it.
#define ROW(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(2)
ROW(BM_kestrin_ES24_16);
ROW(BM_kestrin_ES24_16_array);
ROW(BM_kestrin_I12);
ROW(BM_from_chars_ES24_16);
ROW(BM_from_chars_I12);
// An iteration here is a single statement, so the iteration count is left to the benchmark
// library.
BENCHMARK(BM_kestrin_internal_I12);
#ifdef KST_GFORTRAN_FMT_READ
// Modes: 1 ES24.16, 2 its array, 3 I12, 4 internal I12.
ROW(BM_gfortran)->DenseRange(1, 4)->UseManualTime();
#endif
