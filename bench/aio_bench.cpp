// Asynchronous unformatted WRITEs against the synchronous statement moving
// the same bytes, in the same run.
//
// Rows: ten asynchronous WRITEs of KST_BENCH_AIO_MB megabytes (default 80)
// to ten units, each in one record, timed from the first start to the last
// WAIT; one such WRITE alone; the ten as synchronous WRITEs one after the
// other (their sum); and write(2) of the same bytes from ten threads and
// from one.  Then a small record (one INTEGER(4)): an asynchronous
// WRITE and a synchronous one, per statement, on a unit opened with
// ASYNCHRONOUS='YES' (a WAIT ends each batch of the asynchronous row).
// Files are in /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"

namespace {

constexpr int kFirstUnit = 60;
constexpr int kUnits = 10;
constexpr uint32_t kNoSpecifiers = 0;

int64_t env(const char *name, int64_t dflt) {
    const char *e = std::getenv(name);
    return e ? std::atoll(e) : dflt;
}

std::string scratch(int unit) { return "/tmp/kst_aio_bench_" + std::to_string(getpid()) + "_" + std::to_string(unit); }

void start() {
    static const bool done = [] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        std::atexit([] {
            for (int u = kFirstUnit; u <= kFirstUnit + kUnits; ++u) std::remove(scratch(u).c_str());
        });
        return true;
    }();
    (void)done;
}

void open_unit(int unit) {
    std::vector<io_spec_entry> d;
    std::vector<uint64_t> a;
    const std::string path = scratch(unit);
    auto text = [&](uint8_t kw, const char *v) {
        d.push_back({IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, kw, 0});
        a.push_back(std::strlen(v));
        a.push_back(reinterpret_cast<uint64_t>(v));
    };
    text(FOR_KW_FILE, path.c_str());
    text(FOR_KW_FORM, "UNFORMATTED");
    text(FOR_KW_STATUS, "REPLACE");
    text(FOR_KW_ASYNCHRONOUS, "YES");
    d.push_back({IO_TYPE_END, 0, 0, 0});
    io_stmt_block blk{};
    if (for_open(&blk, unit, IO_CTL_ERR, reinterpret_cast<const uint8_t *>(d.data()), a.data()) != 0) std::abort();
}

void close_unit(int unit) {
    const io_spec_entry end{IO_TYPE_END, 0, 0, 0};
    io_stmt_block blk{};
    if (for_close(&blk, unit, IO_CTL_ERR, reinterpret_cast<const uint8_t *>(&end), nullptr) != 0) std::abort();
}

// What the statement routines write: per unit, a buffer and its length.
struct Job {
    const void *data;
    int64_t bytes;
};
Job jobs[kFirstUnit + kUnits + 1];

// WRITE (unit) array, as compiled code lays out the item list.
int write_array(int unit) {
    static const uint8_t desc[] = {IO_TYPE_INT4, IO_FORM_CONTIG, IO_TYPE_END, 0};
    const uint64_t args[2] = {static_cast<uint64_t>(jobs[unit].bytes), reinterpret_cast<uint64_t>(jobs[unit].data)};
    io_stmt_block blk{};
    return for_write_seq(&blk, unit, IO_CTL_ERR, desc, args);
}

int routine(int32_t *unit) { return write_array(*unit); }

void wait_unit(int unit) {
    io_stmt_block blk{};
    if (for_wait(&blk, unit, IO_CTL_ERR) != 0) std::abort();
}

const std::vector<int32_t> &big() {
    static const std::vector<int32_t> v(static_cast<size_t>(env("KST_BENCH_AIO_MB", 80) << 20) / 4, 7);
    return v;
}

enum class Way { async, sync };

void big_writes(benchmark::State &state, int units, Way way) {
    start();
    const auto &v = big();
    for (auto _ : state) {
        for (int u = kFirstUnit; u < kFirstUnit + units; ++u) {
            open_unit(u);
            jobs[u] = {v.data(), static_cast<int64_t>(v.size() * 4)};
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int u = kFirstUnit; u < kFirstUnit + units; ++u) {
            if (way == Way::async) {
                if (for_asynchronous(&routine, u, nullptr, nullptr, kNoSpecifiers) != 0) std::abort();
            } else if (write_array(u) != 0) {
                std::abort();
            }
        }
        for (int u = kFirstUnit; u < kFirstUnit + units; ++u) wait_unit(u);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        for (int u = kFirstUnit; u < kFirstUnit + units; ++u) close_unit(u);
    }
    state.SetBytesProcessed(state.iterations() * units * static_cast<int64_t>(v.size() * 4));
}

void BM_TenUnitsAsync(benchmark::State &state) { big_writes(state, kUnits, Way::async); }
void BM_OneUnitAsync(benchmark::State &state) { big_writes(state, 1, Way::async); }
void BM_TenUnitsSync(benchmark::State &state) { big_writes(state, kUnits, Way::sync); }
// The same bytes through write(2) from ten threads at once, and from one:
// what the machine gives concurrent writers.
void system_writes(benchmark::State &state, int threads) {
    start();
    const auto &v = big();
    for (auto _ : state) {
        std::vector<int> fds;
        for (int u = kFirstUnit; u < kFirstUnit + threads; ++u)
            fds.push_back(::open(scratch(u).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> ts;
        for (int fd : fds)
            ts.emplace_back([fd, &v] {
                if (::write(fd, v.data(), v.size() * 4) != static_cast<ssize_t>(v.size() * 4)) std::abort();
            });
        for (auto &t : ts) t.join();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        for (int fd : fds) ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * threads * static_cast<int64_t>(v.size() * 4));
}
void BM_TenThreadsWrite2(benchmark::State &state) { system_writes(state, kUnits); }
void BM_OneThreadWrite2(benchmark::State &state) { system_writes(state, 1); }
BENCHMARK(BM_TenThreadsWrite2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OneThreadWrite2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK(BM_TenUnitsAsync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OneUnitAsync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TenUnitsSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One INTEGER(4) a record, per statement.
constexpr int kSmallUnit = kFirstUnit + kUnits;
constexpr int kBatch = 1000;

void small_records(benchmark::State &state, Way way) {
    start();
    open_unit(kSmallUnit);
    static const int32_t one = 1;
    jobs[kSmallUnit] = {&one, 4};
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            if (way == Way::async) {
                if (for_asynchronous(&routine, kSmallUnit, nullptr, nullptr, kNoSpecifiers) != 0) std::abort();
            } else if (write_array(kSmallUnit) != 0) {
                std::abort();
            }
        }
        wait_unit(kSmallUnit);
    }
    close_unit(kSmallUnit);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SmallRecordAsync(benchmark::State &state) { small_records(state, Way::async); }
void BM_SmallRecordSync(benchmark::State &state) { small_records(state, Way::sync); }
BENCHMARK(BM_SmallRecordAsync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallRecordSync)->Unit(benchmark::kMicrosecond);

}  // namespace
