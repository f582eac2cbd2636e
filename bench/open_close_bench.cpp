// OPEN (NEWUNIT=, FILE=new name, STATUS='NEW') + one list-directed WRITE +
// CLOSE, 10,000 times in a loop, against the same loop compiled with
// gfortran (timed in the same run when gfortran is there); and
// INQUIRE (FILE=missing, EXIST=) against a bare stat(2) of the same name.
//
// KST_BENCH_FILES sets the number of files per loop (default 10000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "for_connect.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"

namespace {

int64_t files_wanted() {
    const char *e = std::getenv("KST_BENCH_FILES");
    return e ? std::atoll(e) : 10000;
}

// A new directory grows its blocks with the first files made in it: the
// names of all three loops are made and removed once before any loop is
// timed, so that the loop that happens to run first does not pay for that.
std::string tmp_dir() {
    static std::string d = [] {
        std::string t = "/tmp/kst_open_bench_" + std::to_string(getpid());
        mkdir(t.c_str(), 0700);
        const int64_t n = files_wanted();
        for (const char *prefix : {"/k", "/s", "/g"}) {
            for (int64_t i = 0; i < n; ++i) {
                const int fd = ::open((t + prefix + std::to_string(i)).c_str(), O_RDWR | O_CREAT, 0666);
                if (fd >= 0) ::close(fd);
            }
        }
        for (const char *prefix : {"/k", "/s", "/g"})
            for (int64_t i = 0; i < n; ++i) std::remove((t + prefix + std::to_string(i)).c_str());
        return t;
    }();
    return d;
}

void start_library() {
    static bool done = [] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        return true;
    }();
    (void)done;
}

// Keyword lists as compiled code lays them out: {type, form, keyword, 0}.
struct OpenList {
    uint8_t desc[16] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, FOR_KW_FILE,    0,
                        IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, FOR_KW_STATUS,  0,
                        IO_TYPE_INT4,      IO_FORM_ADDR,     FOR_KW_NEWUNIT, 0,
                        IO_TYPE_END,       0,                0,              0};
    uint64_t args[5];
};

// One loop of the library: n files made, written, closed, then removed
// (the removal is outside the timing).
void BM_kestrin_open_write_close(benchmark::State &state) {
    start_library();
    const int64_t n = files_wanted();
    const std::string dir = tmp_dir();
    static const char status[] = "NEW";
    static const char text[] = "one record";
    const uint8_t items[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, IO_TYPE_END, 0};
    const uint64_t item_args[] = {sizeof text - 1, reinterpret_cast<uint64_t>(text)};
    std::string name;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            name = dir + "/k" + std::to_string(i);
            int32_t u = 0;
            OpenList k;
            const uint64_t a[5] = {name.size(), reinterpret_cast<uint64_t>(name.data()), sizeof status - 1,
                                   reinterpret_cast<uint64_t>(status), reinterpret_cast<uint64_t>(&u)};
            std::copy(a, a + 5, k.args);
            io_stmt_block blk{};
            if (for_open(&blk, 0, IO_CTL_STANDARD, k.desc, k.args) != 0) state.SkipWithError("OPEN failed");
            if (for_write_seq_lis(&blk, u, IO_CTL_STANDARD, items, item_args) != 0) state.SkipWithError("WRITE failed");
            const uint8_t none[] = {IO_TYPE_END, 0, 0, 0};
            if (for_close(&blk, u, IO_CTL_STANDARD, none, nullptr) != 0) state.SkipWithError("CLOSE failed");
        }
        state.PauseTiming();
        for (int64_t i = 0; i < n; ++i) std::remove((dir + "/k" + std::to_string(i)).c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The floor: the four system calls each OPEN/WRITE/CLOSE makes, by hand.
void BM_syscalls_open_write_close(benchmark::State &state) {
    const int64_t n = files_wanted();
    const std::string dir = tmp_dir();
    static const char text[] = " one record\n";
    std::string name;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            name = dir + "/s" + std::to_string(i);
            const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            struct stat st;
            fstat(fd, &st);
            if (::write(fd, text, sizeof text - 1) < 0) state.SkipWithError("write failed");
            ::close(fd);
        }
        state.PauseTiming();
        for (int64_t i = 0; i < n; ++i) std::remove((dir + "/s" + std::to_string(i)).c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same loop in Fortran; mode 0 only starts and ends (taken off).
const char *kFortran = R"(program bench
  implicit none
  integer :: n, i, u, mode
  character(len=32) :: arg
  character(len=300) :: dir
  call get_command_argument(1, arg)
  read (arg, *) n
  call get_command_argument(2, arg)
  read (arg, *) mode
  call get_command_argument(3, dir)
  if (mode == 1) then
    do i = 0, n - 1
      write (arg, '(I0)') i
      open (newunit=u, file=trim(dir) // '/g' // trim(arg), status='new')
      write (u, *) 'one record'
      close (u)
    end do
  end if
end program bench
)";

std::string gfortran_exe() {
    static std::string exe = [] {
        if (std::system("gfortran --version >/dev/null 2>&1") != 0) return std::string();
        const std::string src = tmp_dir() + "/bench.f90", bin = tmp_dir() + "/bench.exe";
        FILE *f = std::fopen(src.c_str(), "w");
        std::fputs(kFortran, f);
        std::fclose(f);
        if (std::system(("gfortran -O2 -o " + bin + " " + src + " 2>/dev/null").c_str()) != 0) return std::string();
        return bin;
    }();
    return exe;
}

double run_seconds(const std::string &exe, int mode) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = exe + " " + std::to_string(files_wanted()) + " " + std::to_string(mode) + " " + tmp_dir();
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_gfortran_open_write_close(benchmark::State &state) {
    const std::string exe = gfortran_exe();
    if (exe.empty()) {
        state.SkipWithError("gfortran not found");
        return;
    }
    const int64_t n = files_wanted();
    for (auto _ : state) {
        const double base = run_seconds(exe, 0);
        const double t = run_seconds(exe, 1);
        state.SetIterationTime(t - base > 0 ? t - base : t);
        for (int64_t i = 0; i < n; ++i) std::remove((tmp_dir() + "/g" + std::to_string(i)).c_str());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_kestrin_inquire_exist_missing(benchmark::State &state) {
    start_library();
    static const char name[] = "/tmp/kst_open_bench_no_such_file";
    int32_t exist = 1;
    const uint8_t desc[] = {IO_TYPE_CHARACTER, IO_FORM_LEN_ADDR, FOR_KW_FILE,  0,
                            IO_TYPE_LOGICAL4,  IO_FORM_ADDR,     FOR_KW_EXIST, 0,
                            IO_TYPE_END,       0,                0,            0};
    const uint64_t args[] = {sizeof name - 1, reinterpret_cast<uint64_t>(name), reinterpret_cast<uint64_t>(&exist)};
    for (auto _ : state) {
        io_stmt_block blk{};
        for_inquire(&blk, 0, IO_CTL_STANDARD, desc, args);
        benchmark::DoNotOptimize(exist);
    }
}

void BM_stat_missing(benchmark::State &state) {
    struct stat st;
    for (auto _ : state) benchmark::DoNotOptimize(stat("/tmp/kst_open_bench_no_such_file", &st));
}

}  // namespace

BENCHMARK(BM_kestrin_open_write_close)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_syscalls_open_write_close)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_gfortran_open_write_close)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_kestrin_inquire_exist_missing);
BENCHMARK(BM_stat_missing);
