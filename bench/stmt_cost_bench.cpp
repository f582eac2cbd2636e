// The fixed cost of a formatted statement: one WRITE per value on a buffered
// unit, against the same statements in gfortran timed in the same run
// (bench/stmt_cost.f90, built beside this bench when gfortran is there; its
// start-up and value generation are timed apart and taken off).
//
// Rows: (I12), (F20.6), list-directed and (ES24.16) one statement per value;
// (ES24.16) for the whole array in one statement; internal (I20); the
// format compiled by the compiler (as compiled code passes a constant
// format) beside the same text; the text at 16 addresses (16 statements in
// turn) beside one; 8 threads on 8 units beside 1 thread on 1 unit, each
// thread writing a value count / 8; (I12) and (ES24.16) on a unit connected
// by OPEN beside the default-connected one.
//
// KST_BENCH_VALUES sets the number of values (default 10000000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/open_file.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "kestrin.h"

namespace {

struct Text {
    int64_t len;
    const char *text;
};

constexpr int kUnit = 21;
constexpr int kOpenedUnit = 22;
constexpr int kThreadUnit = 40;   // 40 to 47
constexpr int kThreads = 8;

int64_t count() {
    const char *e = std::getenv("KST_BENCH_VALUES");
    const int64_t n = e ? std::atoll(e) : 10000000;
    return n < 16 ? 16 : n / 16 * 16;
}

std::string scratch(const std::string &name) { return "/tmp/kst_stmt_bench_" + std::to_string(getpid()) + "_" + name; }

// The values the Fortran program makes for itself.
struct Values {
    std::vector<double> x;    // 1e-60 .. 1e60, both signs
    std::vector<double> y;    // 1 .. 1000
    std::vector<int32_t> k;   // both signs, up to 10 digits
};

const Values &values() {
    static const Values v = [] {
        Values out;
        const int64_t n = count();
        out.x.resize(static_cast<size_t>(n));
        out.y.resize(static_cast<size_t>(n));
        out.k.resize(static_cast<size_t>(n));
        for (int64_t i = 1; i <= n; ++i) {
            const size_t at = static_cast<size_t>(i - 1);
            double x = (1.0 + static_cast<double>((i * 7919) % 9000) / 1000.0) *
                       std::pow(10.0, static_cast<double>(i % 121 - 60));
            out.x[at] = i % 2 == 0 ? -x : x;
            out.y[at] = 1.0 + static_cast<double>((i * 7919) % 999000) / 1000.0;
            out.k[at] = static_cast<int32_t>((i * 104729) % 2000000000 - 1000000000);
        }
        return out;
    }();
    return v;
}

void start() {
    static const bool done = [] {
        // A FORTnn already set wins: FORT40..FORT47=/dev/null times the
        // threads without the page cache.
        setenv("FORT21", scratch("kestrin.txt").c_str(), 0);
        for (int t = 0; t < kThreads; ++t)
            setenv(("FORT" + std::to_string(kThreadUnit + t)).c_str(), scratch("kestrin." + std::to_string(t)).c_str(),
                   0);
        setenv("FORT_BUFFERED", "true", 1);
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        kst::bench::open_replace(kOpenedUnit, scratch("kestrin_opened.txt"));
        std::atexit([] {
            std::remove(scratch("kestrin_opened.txt").c_str());
            std::remove(scratch("kestrin.txt").c_str());
            for (int t = 0; t < kThreads; ++t) std::remove(scratch("kestrin." + std::to_string(t)).c_str());
        });
        return true;
    }();
    (void)done;
}

void rewind_unit(int unit) {
    io_stmt_block blk{};
    for_rewind(&blk, unit, 0);
}

const Text kI12{5, "(I12)"};
const Text kF20{7, "(F20.6)"};
const Text kEs{9, "(ES24.16)"};
const Text kI20{5, "(I20)"};

// One statement per value; Write(i) does statement i.
template <class Write>
void per_value(benchmark::State &state, Write write, int unit = kUnit) {
    start();
    const int64_t n = count();
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) write(i);
        state.PauseTiming();
        rewind_unit(unit);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void write_real(int unit, uint64_t ctl, const void *format, const double *v) {
    static const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
    const uint64_t args[] = {reinterpret_cast<uint64_t>(v)};
    io_stmt_block blk{};
    for_write_seq_fmt(&blk, unit, ctl, desc, args, format);
}

void I12_on(benchmark::State &state, int unit) {
    const Values &v = values();
    per_value(
        state,
        [&](int64_t i) {
            static const uint8_t desc[] = {IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
            const uint64_t args[] = {reinterpret_cast<uint64_t>(&v.k[static_cast<size_t>(i)])};
            io_stmt_block blk{};
            for_write_seq_fmt(&blk, unit, IO_CTL_FMT_TEXT, desc, args, &kI12);
        },
        unit);
}

void BM_kestrin_I12(benchmark::State &state) { I12_on(state, kUnit); }
void BM_kestrin_I12_opened(benchmark::State &state) { I12_on(state, kOpenedUnit); }

void BM_kestrin_F20_6(benchmark::State &state) {
    const Values &v = values();
    per_value(state, [&](int64_t i) { write_real(kUnit, IO_CTL_FMT_TEXT, &kF20, &v.y[static_cast<size_t>(i)]); });
}

void BM_kestrin_list_directed(benchmark::State &state) {
    const Values &v = values();
    per_value(state, [&](int64_t i) {
        static const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
        const uint64_t args[] = {reinterpret_cast<uint64_t>(&v.x[static_cast<size_t>(i)])};
        io_stmt_block blk{};
        for_write_seq_lis(&blk, kUnit, IO_CTL_STANDARD, desc, args);
    });
}

void BM_kestrin_ES24_16(benchmark::State &state) {
    const Values &v = values();
    per_value(state, [&](int64_t i) { write_real(kUnit, IO_CTL_FMT_TEXT, &kEs, &v.x[static_cast<size_t>(i)]); });
}

void BM_kestrin_ES24_16_opened(benchmark::State &state) {
    const Values &v = values();
    per_value(
        state, [&](int64_t i) { write_real(kOpenedUnit, IO_CTL_FMT_TEXT, &kEs, &v.x[static_cast<size_t>(i)]); },
        kOpenedUnit);
}

// The format as the compiler compiles a constant one: control-word bit 3
// clear, the compiled form passed in place of the text.
void BM_kestrin_ES24_16_compiled(benchmark::State &state) {
    const Values &v = values();
    uint8_t *compiled = nullptr;
    if (for__format_compiler(reinterpret_cast<const fmt_text_desc *>(&kEs), &compiled, 0) != 0) {
        state.SkipWithError("format compiler");
        return;
    }
    per_value(state, [&](int64_t i) { write_real(kUnit, 0, compiled, &v.x[static_cast<size_t>(i)]); });
    for__free_vm(compiled);
}

// The same text at 16 addresses, as 16 statements of a loop pass it.
void BM_kestrin_ES24_16_16_addresses(benchmark::State &state) {
    const Values &v = values();
    static char texts[16][16];
    static Text formats[16];
    for (int j = 0; j < 16; ++j) {
        std::memcpy(texts[j], kEs.text, 9);
        formats[j] = {9, texts[j]};
    }
    per_value(state, [&](int64_t i) { write_real(kUnit, IO_CTL_FMT_TEXT, &formats[i & 15], &v.x[static_cast<size_t>(i)]); });
}

void BM_kestrin_ES24_16_array(benchmark::State &state) {
    start();
    const Values &v = values();
    const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_CONTIG, IO_TYPE_END, 0};
    const uint64_t args[] = {v.x.size() * 8, reinterpret_cast<uint64_t>(v.x.data())};
    for (auto _ : state) {
        io_stmt_block blk{};
        if (for_write_seq_fmt(&blk, kUnit, IO_CTL_FMT_TEXT, desc, args, &kEs) != 0) state.SkipWithError("write");
        state.PauseTiming();
        rewind_unit(kUnit);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count());
}

void BM_kestrin_internal_I20(benchmark::State &state) {
    start();
    const Values &v = values();
    const int64_t n = count();
    char line[20];
    const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
    int64_t acc = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            const uint64_t args[] = {sizeof line, reinterpret_cast<uint64_t>(line),
                                     reinterpret_cast<uint64_t>(&v.k[static_cast<size_t>(i)])};
            io_stmt_block blk{};
            for_write_int_fmt(&blk, IO_CTL_FMT_TEXT, desc, args, &kI20);
            acc += line[19];
        }
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations() * n);
}

// Argument: threads, each writing count / 8 values of (ES24.16) to its own
// unit.  Items per second over the threads: the ratio of the two rows is the
// speed-up.
void BM_kestrin_ES24_16_threads(benchmark::State &state) {
    start();
    const Values &v = values();
    const int threads = static_cast<int>(state.range(0));
    const int64_t part = count() / kThreads;
    auto run = [&](int t) {
        const double *x = v.x.data() + t * part;
        for (int64_t i = 0; i < part; ++i) write_real(kThreadUnit + t, IO_CTL_FMT_TEXT, &kEs, x + i);
    };
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(run, t);
        for (std::thread &th : pool) th.join();
        state.PauseTiming();
        for (int t = 0; t < threads; ++t) rewind_unit(kThreadUnit + t);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * part * threads);
}

#ifdef KST_GFORTRAN_STMT_COST
double seconds(int mode) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = std::string(KST_GFORTRAN_STMT_COST) + " " + std::to_string(count()) + " " +
                            std::to_string(mode) + " " + scratch("gfortran.txt");
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Argument: the program's mode (see stmt_cost.f90).
void BM_gfortran(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double base = seconds(0);
        const double t = seconds(mode);
        if (t < 0 || base < 0) {
            state.SkipWithError("gfortran program failed");
            return;
        }
        state.SetIterationTime(t > base ? t - base : t);
    }
    const int64_t n = count();
    state.SetItemsProcessed(state.iterations() * (mode == 8 ? n / 8 : n));
}
#endif

}  // namespace

#define ROW(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(2)
ROW(BM_kestrin_I12);
ROW(BM_kestrin_F20_6);
ROW(BM_kestrin_list_directed);
ROW(BM_kestrin_ES24_16);
ROW(BM_kestrin_ES24_16_array);
ROW(BM_kestrin_internal_I20);
ROW(BM_kestrin_ES24_16_compiled);
ROW(BM_kestrin_ES24_16_16_addresses);
ROW(BM_kestrin_ES24_16_threads)->Arg(1)->Arg(8)->UseRealTime();
ROW(BM_kestrin_I12_opened);
ROW(BM_kestrin_ES24_16_opened);
#ifdef KST_GFORTRAN_STMT_COST
// Modes: 1 I12, 2 F20.6, 3 list-directed, 4 ES24.16, 5 its array, 6 internal
// I20, 7 ES24.16 at 16 statements, 8/9 1 and 8 threads.
ROW(BM_gfortran)->DenseRange(1, 9)->UseManualTime();
#endif
