// WRITE a record, BACKSPACE, READ it back: the loop old programs run, per
// record, formatted (I12) and unformatted (one REAL(8)), with the unit
// unbuffered (the default) and buffered, against gfortran doing the same
// statements in the same run (bench/positioning.f90, built beside this
// bench when gfortran is there; its start-up is timed apart and taken off).
// KST_BENCH_RECORDS records a run (default 10^6).
#include <benchmark/benchmark.h>
#include <unistd.h>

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

// Times write, backspace and read-back of one record at a time on a single unit. Each library
// benchmark starts the runtime once, then in every iteration connects the unit to a replaced
// scratch file, runs all the records and closes it. The values read back are summed and checked
// against the closed form, so a run that moved the wrong data is reported as an error. The
// gfortran rows run an external program twice and report the difference.
constexpr int kUnit = 31;

int64_t records() {
    const char *e = std::getenv("KST_BENCH_RECORDS");
    return e ? std::atoll(e) : 1000000;
}

// The name depends only on the process id, so every call gives the same path, including the one
// made at exit to remove the file.
std::string scratch() { return "/tmp/kst_positioning_bench_" + std::to_string(getpid()); }

void start() {
    static const bool done = [] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        std::atexit([] { std::remove(scratch().c_str()); });
        return true;
    }();
    (void)done;
}

void open_unit(const char *form, bool buffered) {
    // The variable is set or cleared before for_open, so that it is in place when the unit is
    // connected. Clearing it keeps a value inherited from the shell out of the unbuffered row.
    if (buffered) setenv("FORT_BUFFERED", "true", 1);
    else unsetenv("FORT_BUFFERED");
    const std::string path = scratch();
    std::vector<io_spec_entry> d;
    std::vector<uint64_t> a;
    // Each keyword adds one descriptor entry and two arguments, length then address, so the two
    // lists must grow in step: three keywords give four entries with the end mark, and six
    // arguments. Only addresses are stored, so path has to live until for_open returns.
    auto text = [&](uint8_t kw, const char *v) {
        d.push_back({IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, kw, 0});
        a.push_back(std::strlen(v));
        a.push_back(reinterpret_cast<uint64_t>(v));
    };
    text(FOR_KW_FILE, path.c_str());
    text(FOR_KW_FORM, form);
    text(FOR_KW_STATUS, "REPLACE");
    d.push_back({IO_TYPE_END, 0, 0, 0});
    io_stmt_block blk{};
    if (for_open(&blk, kUnit, IO_CTL_ERR, reinterpret_cast<const uint8_t *>(d.data()), a.data()) != 0) std::abort();
}

void close_unit() {
    const io_spec_entry end{IO_TYPE_END, 0, 0, 0};
    io_stmt_block blk{};
    for_close(&blk, kUnit, 0, reinterpret_cast<const uint8_t *>(&end), nullptr);
}

void backspace() {
    io_stmt_block blk{};
    if (for_backspace(&blk, kUnit, 0) != 0) std::abort();
}

struct FormatText {
    // Counts the characters without the terminating null: 5 for "(I12)".
    int64_t length;
    const char *text;
};
const FormatText kI12{5, "(I12)"};

// Argument: 0 unbuffered, 1 buffered.
void BM_kestrin_formatted(benchmark::State &state) {
    start();
    const int64_t n = records();
    int64_t acc = 0;
    for (auto _ : state) {
        open_unit("FORMATTED", state.range(0) != 0);
        for (int64_t i = 1; i <= n; ++i) {
            // The record number travels as a 32-bit integer, so n has to stay below 2^31.
            const int32_t v = static_cast<int32_t>(i);
            int32_t got = 0;
            const uint8_t wdesc[] = {IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
            const uint64_t wargs[] = {reinterpret_cast<uint64_t>(&v)};
            io_stmt_block w{};
            for_write_seq_fmt(&w, kUnit, IO_CTL_FMT_TEXT, wdesc, wargs, &kI12);
            // Steps back over the record just written, so the read gets that one; the read leaves
            // the unit after it, ready for the next write.
            backspace();
            const uint64_t rargs[] = {reinterpret_cast<uint64_t>(&got)};
            io_stmt_block r{};
            // The item list of the write serves here too, since type and form are the same; only
            // the address differs.
            for_read_seq_fmt(&r, kUnit, IO_CTL_FMT_TEXT, wdesc, rargs, &kI12);
            acc += got;
        }
        close_unit();
    }
    // One iteration sums 1 to n. With n = 1,000,000 and two iterations the total must be
    // 1,000,001,000,000.
    if (acc != static_cast<int64_t>(state.iterations()) * n * (n + 1) / 2) state.SkipWithError("wrong records read");
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_kestrin_unformatted(benchmark::State &state) {
    start();
    const int64_t n = records();
    double acc = 0;
    for (auto _ : state) {
        open_unit("UNFORMATTED", state.range(0) != 0);
        for (int64_t i = 1; i <= n; ++i) {
            const double y = static_cast<double>(i);
            double z = 0;
            static const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
            const uint64_t wargs[] = {reinterpret_cast<uint64_t>(&y)};
            io_stmt_block w{};
            for_write_seq(&w, kUnit, 0, desc, wargs);
            backspace();
            const uint64_t rargs[] = {reinterpret_cast<uint64_t>(&z)};
            io_stmt_block r{};
            for_read_seq(&r, kUnit, 0, desc, rargs);
            acc += z;
        }
        close_unit();
    }
    // The exact comparison works because all partial sums are whole numbers, held exactly in a
    // double up to 2^53, far above the 10^12 or so of a default run.
    if (acc != static_cast<double>(state.iterations()) * static_cast<double>(n) * static_cast<double>(n + 1) / 2)
        state.SkipWithError("wrong records read");
    state.SetItemsProcessed(state.iterations() * n);
}

// Ends without a semicolon so that a row can chain its own arguments.
#define ROW(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(2)
ROW(BM_kestrin_formatted)->Arg(0)->Arg(1);
ROW(BM_kestrin_unformatted)->Arg(0)->Arg(1);

#ifdef KST_GFORTRAN_POSITIONING
double seconds(int mode, int64_t n) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = std::string(KST_GFORTRAN_POSITIONING) + " " + std::to_string(n) + " " +
                            std::to_string(mode) + " " + scratch();
    // The time covers the shell and the program's start-up too; a non-zero exit status gives -1.
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Argument: the program's mode (see positioning.f90).
void BM_gfortran(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    const int64_t n = records();
    for (auto _ : state) {
        const double base = seconds(0, n);
        const double t = seconds(mode, n);
        if (t < 0 || base < 0) {
            state.SkipWithError("gfortran program failed");
            return;
        }
        // Takes the start-up off: 1.5 s against a base of 0.25 s reports 1.25 s. If the base is
        // not the smaller one, the full time stands.
        state.SetIterationTime(t > base ? t - base : t);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
ROW(BM_gfortran)->DenseRange(1, 2)->UseManualTime();
#endif

}  // namespace
