// Unformatted statements against the system calls that move the same bytes
// and against gfortran doing the same statements in the same run
// (bench/uf_cost.f90, built beside this bench when gfortran is there; its
// start-up is timed apart and taken off).
//
// Rows: one REAL(8) per record, sequential WRITE and READ (KST_BENCH_RECORDS
// records, default 10^7); KST_BENCH_MB megabytes (default 800) of REAL(8) in
// 8 MB records, sequential and stream, native and big-endian, WRITE and
// READ, beside write(2)/read(2) of the same bytes; 10^6 direct READs of
// random 64-byte records beside pread(2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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

constexpr int kUnit = 31;
// 2^20 values of 8 bytes make 8,388,608 bytes, so one big record counts as 8 MB in the arithmetic
// below.
constexpr int64_t kPer = int64_t{1} << 20;  // REAL(8) values a big record

// The default applies only when the variable is absent. One that is set but empty or not numeric
// goes through atoll and gives 0.
int64_t env(const char *name, int64_t dflt) {
    const char *e = std::getenv(name);
    return e ? std::atoll(e) : dflt;
}
int64_t records() { return env("KST_BENCH_RECORDS", 10000000); }
// Whole records only: 800 gives 100 records, 20 gives 2, and anything below 8 gives 0, so that no
// record is moved.
int64_t big_records() { return env("KST_BENCH_MB", 800) / 8; }

// The process id keeps concurrent runs apart, while a given name maps to the same path throughout
// one run. That is how a READ row finds the file its WRITE row left.
std::string scratch(const std::string &name) { return "/tmp/kst_uf_bench_" + std::to_string(getpid()) + "_" + name; }

void start() {
    // The static initialiser makes this run once, however many rows call it. The variable is set
    // before the start-up call so that it is already in the environment when the library
    // initialises.
    static const bool done = [] {
        setenv("FORT_BUFFERED", "true", 1);
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        // Any new name passed to scratch() has to be added to this list, or its file outlives the
        // run. Names whose rows did not run do no harm, as remove just fails on them.
        std::atexit([] {
            for (const char *f : {"seq1", "big", "bigbe", "stream", "sys", "direct", "gfortran"})
                std::remove(scratch(f).c_str());
        });
        return true;
    }();
    (void)done;
}

// OPEN (kUnit, FILE=, FORM='UNFORMATTED', ACCESS=, CONVERT=, RECL=).
void open_unit(const std::string &path, const char *access, const char *convert, int64_t recl = 0) {
    // The two lists are built in step: d says what each specifier is, a holds the words it takes,
    // in the same order.
    std::vector<io_spec_entry> d;
    std::vector<uint64_t> a;
    // A character specifier takes one descriptor entry but two argument words, the length and then
    // the address. Only the pointer is stored, so the string has to stay alive until for_open
    // returns.
    auto text = [&](uint8_t kw, const char *v) {
        d.push_back({IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, kw, 0});
        a.push_back(std::strlen(v));
        a.push_back(reinterpret_cast<uint64_t>(v));
    };
    text(FOR_KW_FILE, path.c_str());
    text(FOR_KW_ACCESS, access);
    text(FOR_KW_FORM, "UNFORMATTED");
    // A record length of 0 means the specifier is left out; otherwise it travels by value in a
    // single argument word.
    if (recl) {
        d.push_back({IO_TYPE_INT4, IO_FORM_VALUE, FOR_KW_RECL, 0});
        a.push_back(static_cast<uint64_t>(recl));
    }
    if (convert) text(FOR_KW_CONVERT, convert);
    d.push_back({IO_TYPE_END, 0, 0, 0});
    io_stmt_block blk{};
    if (for_open(&blk, kUnit, IO_CTL_ERR, reinterpret_cast<const uint8_t *>(d.data()), a.data()) != 0) std::abort();
}

void close_unit() {
    // The list holds nothing but its end entry, so no argument words are needed and the pointer
    // can be null. The file has to survive the close, because later rows open it again.
    const io_spec_entry end{IO_TYPE_END, 0, 0, 0};
    io_stmt_block blk{};
    for_close(&blk, kUnit, 0, reinterpret_cast<const uint8_t *>(&end), nullptr);
}

void write_value(const double *v) {
    static const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
    const uint64_t args[] = {reinterpret_cast<uint64_t>(v)};
    // Each statement starts from a zeroed block; none is carried over from the previous value.
    io_stmt_block blk{};
    for_write_seq(&blk, kUnit, 0, desc, args);
}
void read_value(double *v) {
    static const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_ADDR, IO_TYPE_END, 0};
    const uint64_t args[] = {reinterpret_cast<uint64_t>(v)};
    io_stmt_block blk{};
    for_read_seq(&blk, kUnit, 0, desc, args);
}

void BM_kestrin_write_one_real(benchmark::State &state) {
    start();
    const int64_t n = records();
    for (auto _ : state) {
        // A new file each time, as gfortran's STATUS='REPLACE' makes one: a
        // file cut to nothing and written again is written out by the file
        // system at its close, and only this row would wait for that.
        std::remove(scratch("seq1").c_str());
        open_unit(scratch("seq1"), "SEQUENTIAL", nullptr);
        for (int64_t i = 0; i < n; ++i) {
            const double y = static_cast<double>(i + 1);
            write_value(&y);
        }
        // The close is inside the timed loop, so output still buffered after the last WRITE is
        // paid for in this row.
        close_unit();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Reads the file written by the row above, so that row must have run first in the same process and
// with the same record count.
void BM_kestrin_read_one_real(benchmark::State &state) {
    start();
    const int64_t n = records();
    double acc = 0;
    for (auto _ : state) {
        open_unit(scratch("seq1"), "SEQUENTIAL", nullptr);
        for (int64_t i = 0; i < n; ++i) {
            double y;
            read_value(&y);
            acc += y;
        }
        close_unit();
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations() * n);
}

const std::vector<double> &big_values() {
    static const std::vector<double> v = [] {
        std::vector<double> x(static_cast<size_t>(kPer));
        // Element i holds (i + 1) * 0.5, so element 1 is exactly 1.0, the value the READ row tests
        // for.
        for (int64_t i = 0; i < kPer; ++i) x[static_cast<size_t>(i)] = static_cast<double>(i + 1) * 0.5;
        return x;
    }();
    return v;
}

// Argument: 0 sequential, 1 stream, 2 sequential big-endian.
const char *big_file(int64_t kind) { return kind == 2 ? "bigbe" : kind == 1 ? "stream" : "big"; }

void BM_kestrin_write_8MB(benchmark::State &state) {
    start();
    const int64_t kind = state.range(0);
    std::vector<double> x = big_values();
    const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_CONTIG, IO_TYPE_END, 0};
    // A contiguous item takes its size in bytes, not in elements, followed by the address:
    // 8,388,608 here.
    const uint64_t args[] = {static_cast<uint64_t>(kPer * 8), reinterpret_cast<uint64_t>(x.data())};
    for (auto _ : state) {
        open_unit(scratch(big_file(kind)), kind == 1 ? "STREAM" : "SEQUENTIAL", kind == 2 ? "BIG_ENDIAN" : nullptr);
        for (int64_t r = 0; r < big_records(); ++r) {
            io_stmt_block blk{};
            for_write_seq(&blk, kUnit, 0, desc, args);
        }
        close_unit();
    }
    // Counts the data alone, without the record framing of the sequential kinds, so the rate
    // compares directly with the write(2) row.
    state.SetBytesProcessed(state.iterations() * big_records() * kPer * 8);
}

void BM_kestrin_read_8MB(benchmark::State &state) {
    start();
    const int64_t kind = state.range(0);
    // Zero-filled, so if the first pass delivers nothing, x[1] is still 0.0 and the test after the
    // close reports it.
    std::vector<double> x(static_cast<size_t>(kPer));
    const uint8_t desc[] = {IO_TYPE_REAL8, IO_FORM_CONTIG, IO_TYPE_END, 0};
    const uint64_t args[] = {static_cast<uint64_t>(kPer * 8), reinterpret_cast<uint64_t>(x.data())};
    for (auto _ : state) {
        open_unit(scratch(big_file(kind)), kind == 1 ? "STREAM" : "SEQUENTIAL", kind == 2 ? "BIG_ENDIAN" : nullptr);
        for (int64_t r = 0; r < big_records(); ++r) {
            io_stmt_block blk{};
            for_read_seq(&blk, kUnit, 0, desc, args);
        }
        close_unit();
        if (x[1] != 1.0) state.SkipWithError("wrong data");
    }
    state.SetBytesProcessed(state.iterations() * big_records() * kPer * 8);
}

// write(2) and read(2) of the same bytes, in the same 8 MB pieces.
void BM_write2_8MB(benchmark::State &state) {
    std::vector<double> x = big_values();
    for (auto _ : state) {
        const int fd = ::open(scratch("sys").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int64_t r = 0; r < big_records(); ++r)
            if (::write(fd, x.data(), static_cast<size_t>(kPer * 8)) != kPer * 8) std::abort();
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * big_records() * kPer * 8);
}

// Needs the file left by the write(2) row. A short or failed read aborts the whole bench.
void BM_read2_8MB(benchmark::State &state) {
    std::vector<double> x(static_cast<size_t>(kPer));
    for (auto _ : state) {
        const int fd = ::open(scratch("sys").c_str(), O_RDONLY);
        for (int64_t r = 0; r < big_records(); ++r)
            if (::read(fd, x.data(), static_cast<size_t>(kPer * 8)) != kPer * 8) std::abort();
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * big_records() * kPer * 8);
}

// Serves both as the number of records in the direct file and as the number of READs in one pass.
constexpr int64_t kDirectRecords = 1000000;

const std::vector<int64_t> &random_records() {
    static const std::vector<int64_t> v = [] {
        // The fixed seed gives the same sequence in every run, and the library row and the pread
        // row share the one list.
        std::mt19937_64 g(12345);
        std::vector<int64_t> r(static_cast<size_t>(kDirectRecords));
        // The remainder is 0 to 999,999, so adding 1 gives the valid direct record numbers 1 to
        // 1,000,000. Repeats can occur.
        for (auto &x : r) x = static_cast<int64_t>(g() % kDirectRecords) + 1;
        return r;
    }();
    return v;
}

void make_direct_file() {
    static const bool done = [] {
        // Direct records are laid end to end with no framing, so the 64,000,000-byte file can be
        // made by one plain write. Record r starts at byte (r - 1) * 64.
        std::vector<char> all(static_cast<size_t>(kDirectRecords * 64));
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char>(i * 31);
        const int fd = ::open(scratch("direct").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) std::abort();
        ::close(fd);
        return true;
    }();
    (void)done;
}

void BM_kestrin_direct_read_64(benchmark::State &state) {
    start();
    make_direct_file();
    const auto &recs = random_records();
    char rec[64];
    const uint8_t desc[] = {IO_TYPE_INT1, IO_FORM_CONTIG, IO_TYPE_END, 0};
    const uint64_t args[] = {64, reinterpret_cast<uint64_t>(rec)};
    // RECL counts four-byte units here: 16 * 4 = 64 bytes, which must match the buffer and the
    // layout of the file. Unlike the sequential rows, the OPEN and CLOSE stay outside the timed
    // loop.
    open_unit(scratch("direct"), "DIRECT", nullptr, 16);
    for (auto _ : state)
        for (int64_t r : recs) {
            io_stmt_block blk{};
            for_read_dir(&blk, kUnit, 0, desc, args, r);
        }
    close_unit();
    state.SetItemsProcessed(state.iterations() * kDirectRecords);
}

void BM_pread_64(benchmark::State &state) {
    make_direct_file();
    const auto &recs = random_records();
    char rec[64];
    const int fd = ::open(scratch("direct").c_str(), O_RDONLY);
    // Record numbers start at 1 and file offsets at 0, so record 3 is read from byte 128.
    for (auto _ : state)
        for (int64_t r : recs)
            if (::pread(fd, rec, 64, (r - 1) * 64) != 64) std::abort();
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * kDirectRecords);
}

#ifdef KST_GFORTRAN_UF_COST
// Wall-clock time of the whole child process, including the shell that system() starts. A failed
// run gives -1, which no real elapsed time can be.
double seconds(int mode, int64_t n) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = std::string(KST_GFORTRAN_UF_COST) + " " + std::to_string(n) + " " + std::to_string(mode) +
                            " " + scratch("gfortran");
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Argument: the program's mode (see uf_cost.f90).
void BM_gfortran(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    // Modes 1 and 2 take a number of one-value records, the others a total number of values: by
    // default 100 * 1,048,576 = 104,857,600.
    const int64_t n = mode <= 2 ? records() : big_records() * kPer;
    for (auto _ : state) {
        // A READ mode reads the file of the WRITE mode before it.
        if (mode % 2 == 0 && seconds(mode - 1, n) < 0) state.SkipWithError("gfortran program failed");
        // Mode 0 is the start-up run whose time is taken off below. It is repeated in each
        // iteration, next to the run it corrects.
        const double base = seconds(0, n);
        const double t = seconds(mode, n);
        if (t < 0 || base < 0) {
            state.SkipWithError("gfortran program failed");
            return;
        }
        // With t = 1.25 and base = 0.05 the row reports 1.20 seconds. If noise makes the base as
        // long as the run, the full time is reported, so the result never drops to zero or below.
        state.SetIterationTime(t > base ? t - base : t);
    }
    if (mode <= 2) state.SetItemsProcessed(state.iterations() * n);
    else state.SetBytesProcessed(state.iterations() * n * 8);
}
#endif

}  // namespace

// The iteration count is fixed at two, so the library does not search for one by repeating these
// long rows. The macro ends in a pointer, which lets a row chain further settings.
#define ROW(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(2)
// Rows run in the order they are registered, so each WRITE row has to stay ahead of the READ row
// that uses its file.
ROW(BM_kestrin_write_one_real);
ROW(BM_kestrin_read_one_real);
ROW(BM_write2_8MB);
ROW(BM_read2_8MB);
ROW(BM_kestrin_write_8MB)->Arg(0)->Arg(1)->Arg(2);
ROW(BM_kestrin_read_8MB)->Arg(0)->Arg(1)->Arg(2);
ROW(BM_pread_64);
ROW(BM_kestrin_direct_read_64);
#ifdef KST_GFORTRAN_UF_COST
// The range includes both ends, modes 1 to 6. Manual time makes the row use the value given to
// SetIterationTime, which leaves out the preparatory and start-up runs.
ROW(BM_gfortran)->DenseRange(1, 6)->UseManualTime();
#endif
