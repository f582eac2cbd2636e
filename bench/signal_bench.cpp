// What the signal machinery costs: installing the handlers at start-up (the
// start-up of a fresh process with and without them), a traceback of 50
// frames with source lines (against gfortran's own backtrace of the same
// stack), and a trapped x87 underflow repaired and resumed (against the same
// multiply untrapped, and against a bare signal round trip).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "for_core.h"
#include "kestrin.h"

#ifdef KST_WITH_GFORTRAN
extern "C" void _gfortran_backtrace(void);
#endif

namespace {

double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Start-up in a fresh child process; only the start-up call itself is timed.
void startup_in_child(benchmark::State &state, bool handlers) {
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (!handlers) setenv("FOR_IGNORE_EXCEPTIONS", "1", 1);
            // The system calls' own code is paged in by any program before
            // this point; after a fork it is not, in either variant.
            struct sigaction probe;
            sigaction(SIGUSR2, nullptr, &probe);
            stack_t none;
            sigaltstack(nullptr, &none);
            int argc = 0;
            double t0 = now_seconds();
            for_rtl_init_(&argc, nullptr);
            double t = now_seconds() - t0;
            (void)!write(fds[1], &t, sizeof t);
            _exit(0);
        }
        close(fds[1]);
        double t = 0;
        (void)!read(fds[0], &t, sizeof t);
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        state.SetIterationTime(t);
    }
}

void BM_startup_with_handlers(benchmark::State &state) { startup_in_child(state, true); }
void BM_startup_without_handlers(benchmark::State &state) { startup_in_child(state, false); }
BENCHMARK(BM_startup_with_handlers)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_startup_without_handlers)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

// ---- a traceback of 50 frames -----------------------------------------------------

using Leaf = void (*)();

extern "C" __attribute__((noinline)) void kst_bench_frames(int depth, Leaf leaf) {
    if (depth > 1)
        kst_bench_frames(depth - 1, leaf);
    else
        leaf();
    asm volatile("" ::: "memory");  // a frame each, no tail call
}

std::vector<char> trace_buffer(16384);
int quiet_fd = -1;

void our_traceback() {
    trace_buffer[0] = 0;
    tbk_stack_trace(nullptr, trace_buffer.data(), 0);
    (void)!write(quiet_fd, trace_buffer.data(), std::strlen(trace_buffer.data()));
}

void with_stderr_quiet(benchmark::State &state, Leaf leaf) {
    quiet_fd = open("/dev/null", O_WRONLY);
    int saved = dup(STDERR_FILENO);
    dup2(quiet_fd, STDERR_FILENO);
    for (auto _ : state) kst_bench_frames(46, leaf);  // 50 frames with the bench's own
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(quiet_fd);
}


// The first traceback of a process: nothing read yet, on either side.
void first_in_child(benchmark::State &state, Leaf leaf) {
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            quiet_fd = open("/dev/null", O_WRONLY);
            dup2(quiet_fd, STDERR_FILENO);
            static Leaf timed;
            static double t;
            timed = leaf;
            kst_bench_frames(46, [] {
                double t0 = now_seconds();
                timed();
                t = now_seconds() - t0;
            });
            (void)!write(fds[1], &t, sizeof t);
            _exit(0);
        }
        close(fds[1]);
        double t = 0;
        (void)!read(fds[0], &t, sizeof t);
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        state.SetIterationTime(t);
    }
}

void BM_first_traceback_50_frames(benchmark::State &state) { first_in_child(state, our_traceback); }
BENCHMARK(BM_first_traceback_50_frames)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
#ifdef KST_WITH_GFORTRAN
void BM_gfortran_first_backtrace_50_frames(benchmark::State &state) { first_in_child(state, _gfortran_backtrace); }
BENCHMARK(BM_gfortran_first_backtrace_50_frames)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
#endif

// Again and again in one process (registered after the first ones: a child
// would inherit what these have read).
void BM_traceback_50_frames(benchmark::State &state) { with_stderr_quiet(state, our_traceback); }
BENCHMARK(BM_traceback_50_frames)->Unit(benchmark::kMillisecond);
#ifdef KST_WITH_GFORTRAN
void BM_gfortran_backtrace_50_frames(benchmark::State &state) { with_stderr_quiet(state, _gfortran_backtrace); }
BENCHMARK(BM_gfortran_backtrace_50_frames)->Unit(benchmark::kMillisecond);
#endif

// ---- a repaired x87 underflow ---------------------------------------------------------

__attribute__((noinline)) long double x87_square(long double v) {
    long double r;
    asm volatile("fldt %1\n\tfldt %1\n\tfmulp\n\tfstpt %0\n\tfwait" : "=m"(r) : "m"(v));
    return r;
}

void started() {
    static bool done = false;
    if (done) return;
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
    done = true;
}

void BM_x87_underflow_repaired(benchmark::State &state) {
    started();
    uint32_t w = 0x10001;  // underflow trap, abrupt underflow, not reported
    uint32_t old = for_set_fpe_(&w);
    long double r = 1;
    for (auto _ : state) r = x87_square(1e-2500L);
    for_set_fpe_(&old);
    if (r != 0) state.SkipWithError("not repaired");
}
BENCHMARK(BM_x87_underflow_repaired);

void BM_x87_underflow_untrapped(benchmark::State &state) {
    long double r = 1;
    for (auto _ : state) benchmark::DoNotOptimize(r = x87_square(1e-2500L));
}
BENCHMARK(BM_x87_underflow_untrapped);

void empty_handler(int) {}

void BM_signal_round_trip(benchmark::State &state) {
    struct sigaction sa{}, old{};
    sa.sa_handler = empty_handler;
    sigaction(SIGUSR1, &sa, &old);
    for (auto _ : state) raise(SIGUSR1);
    sigaction(SIGUSR1, &old, nullptr);
}
BENCHMARK(BM_signal_round_trip);

}  // namespace
