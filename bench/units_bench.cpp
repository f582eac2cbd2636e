// The fixed cost of holding a unit for one statement: for__acquire_lun +
// for__release_lun of unit 21 (a direct slot) once it is connected, and of a
// chained unit (above 99), each connected by default and by OPEN (units 22
// and 322), against an uncontended pthread mutex lock/unlock
// (and trylock/unlock) pair and a bare compare-and-swap with an atomic
// decrement, the least any hold that other threads can wait on costs.  The
// rows ending in _threads run once the process has had a second thread (as
// the C library's own mutex, a hold takes no atomic step before that).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/open_file.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "kestrin.h"

namespace {

struct Text {
    int64_t len;
    const char *text;
};

std::string tmp_path(const char *name) {
    return std::string("/tmp/kst_units_bench_") + std::to_string(getpid()) + "_" + name;
}

// Connects the unit by default with one formatted WRITE.
void connect(int unit) {
    const std::string var = "FORT" + std::to_string(unit);
    setenv(var.c_str(), tmp_path(var.c_str()).c_str(), 1);
    static const Text fmt{4, "(I4)"};
    const int32_t v = 1;
    const uint8_t desc[] = {IO_TYPE_INT4, IO_FORM_ADDR, IO_TYPE_END, 0};
    const uint64_t args[] = {reinterpret_cast<uint64_t>(&v)};
    io_stmt_block blk{};
    for_write_seq_fmt(&blk, unit, IO_CTL_FMT_TEXT, desc, args, &fmt);
}

// Connects the unit by OPEN.
void open_file(int unit) { kst::bench::open_replace(unit, tmp_path(("open" + std::to_string(unit)).c_str())); }

void start_library() {
    static bool done = [] {
        setenv("FORT_BUFFERED", "true", 1);
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        connect(21);
        connect(321);
        open_file(22);
        open_file(322);
        std::atexit([] {
            std::remove(tmp_path("FORT21").c_str());
            std::remove(tmp_path("FORT321").c_str());
            std::remove(tmp_path("open22").c_str());
            std::remove(tmp_path("open322").c_str());
        });
        return true;
    }();
    (void)done;
}

// A sequential formatted WRITE's hold (code 5) of a connected unit.
void hold_and_release(benchmark::State &state, int unit) {
    start_library();
    for (auto _ : state) {
        io_stmt_block blk{};
        lub *b = nullptr;
        if (for__acquire_lun(unit, &b, &blk, FOR_STMT_WRITE_SEQ_FMT) != 0) {
            state.SkipWithError("acquire");
            break;
        }
        benchmark::DoNotOptimize(b);
        for__release_lun(unit);
    }
}

void BM_acquire_release_unit21(benchmark::State &state) { hold_and_release(state, 21); }
void BM_acquire_release_unit321(benchmark::State &state) { hold_and_release(state, 321); }
void BM_acquire_release_opened22(benchmark::State &state) { hold_and_release(state, 22); }
void BM_acquire_release_opened322(benchmark::State &state) { hold_and_release(state, 322); }

void BM_pthread_mutex_pair(benchmark::State &state) {
    static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        pthread_mutex_lock(&m);
        benchmark::ClobberMemory();
        pthread_mutex_unlock(&m);
    }
}

// The pair that a statement on an unheld direct unit uses.
void BM_pthread_mutex_trylock_pair(benchmark::State &state) {
    static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        if (pthread_mutex_trylock(&m) != 0) break;
        benchmark::ClobberMemory();
        pthread_mutex_unlock(&m);
    }
}

// One atomic step in and one out, as an idle unit is held.
void BM_atomic_cas_decrement_pair(benchmark::State &state) {
    static int32_t word = 0;
    for (auto _ : state) {
        int32_t idle = 0;
        if (!__atomic_compare_exchange_n(&word, &idle, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) break;
        benchmark::ClobberMemory();
        __atomic_fetch_sub(&word, 1, __ATOMIC_ACQ_REL);
    }
}

// From here on the process has had a second thread: the rows that follow
// are registered last, since it never goes back to one.
void start_second_thread() {
    static bool done = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)done;
}

void BM_acquire_release_unit21_threads(benchmark::State &state) {
    start_second_thread();
    hold_and_release(state, 21);
}
void BM_acquire_release_opened22_threads(benchmark::State &state) {
    start_second_thread();
    hold_and_release(state, 22);
}
void BM_pthread_mutex_trylock_pair_threads(benchmark::State &state) {
    start_second_thread();
    BM_pthread_mutex_trylock_pair(state);
}

}  // namespace

BENCHMARK(BM_acquire_release_unit21);
BENCHMARK(BM_acquire_release_unit321);
BENCHMARK(BM_acquire_release_opened22);
BENCHMARK(BM_acquire_release_opened322);
BENCHMARK(BM_pthread_mutex_pair);
BENCHMARK(BM_pthread_mutex_trylock_pair);
BENCHMARK(BM_atomic_cas_decrement_pair);
BENCHMARK(BM_acquire_release_unit21_threads);
BENCHMARK(BM_acquire_release_opened22_threads);
BENCHMARK(BM_pthread_mutex_trylock_pair_threads);
