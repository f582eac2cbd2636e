// Memory primitives against malloc/free for the same sizes, and the cost of
// start-up plus normal end in a fresh process against a process that does
// nothing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "for_core.h"

extern char **environ;

namespace {

void BM_malloc_free(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = std::malloc(n);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void BM_get_vm_free_vm(benchmark::State &state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        void *p = nullptr;
        for__get_vm(n, 0, &p);
        benchmark::DoNotOptimize(p);
        for__free_vm(p);
    }
}

void BM_realloc(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = std::malloc(n);
        p = std::realloc(p, 2 * n);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void BM_realloc_vm(benchmark::State &state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        void *p = nullptr;
        for__get_vm(n, 0, &p);
        for__realloc_vm(2 * n, &p, n);
        benchmark::DoNotOptimize(p);
        for__free_vm(p);
    }
}

BENCHMARK(BM_malloc_free)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_get_vm_free_vm)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_realloc)->Arg(64)->Arg(4096);
BENCHMARK(BM_realloc_vm)->Arg(64)->Arg(4096);

// Start-up plus normal end in a fresh process: a forked child of this
// process (the library is loaded, start-up has never run here) times the two
// calls itself. Against it, the same child timing nothing.
double child_time_us(bool with_library) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
        timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        if (with_library) {
            int argc = 1;
            char *argv[] = {const_cast<char *>("bench"), nullptr};
            for_rtl_init_(&argc, argv);
            for_rtl_finish_();
        }
        clock_gettime(CLOCK_MONOTONIC, &b);
        double us = (b.tv_sec - a.tv_sec) * 1e6 + (b.tv_nsec - a.tv_nsec) / 1e3;
        (void)!write(fds[1], &us, sizeof us);
        _exit(0);
    }
    double us = 0;
    (void)!read(fds[0], &us, sizeof us);
    close(fds[0]);
    close(fds[1]);
    int status;
    waitpid(pid, &status, 0);
    return us;
}

void BM_fresh_child_nothing(benchmark::State &state) {
    for (auto _ : state) state.SetIterationTime(child_time_us(false) / 1e6);
}

void BM_fresh_child_init_finish(benchmark::State &state) {
    for (auto _ : state) state.SetIterationTime(child_time_us(true) / 1e6);
}

BENCHMARK(BM_fresh_child_nothing)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fresh_child_init_finish)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Whole programs: the example (loading the library and its C++ run-time,
// start-up, one line, normal end) against a program that does nothing.
std::string example_path() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "hello";
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../hello";
}

void spawn_and_wait(const std::string &path) {
    char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_exec_true(benchmark::State &state) {
    for (auto _ : state) spawn_and_wait("/bin/true");
}

void BM_exec_example(benchmark::State &state) {
    std::string path = example_path();
    for (auto _ : state) spawn_and_wait(path);
}

BENCHMARK(BM_exec_true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_exec_example)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Start-up's own steps without the process around them: the steps that run
// on every call (clock, instrumentation check, reentrancy).
void BM_repeated_init(benchmark::State &state) {
    int argc = 1;
    char *argv[] = {const_cast<char *>("bench"), nullptr};
    for (auto _ : state) for_rtl_init_(&argc, argv);
}

BENCHMARK(BM_repeated_init);

}  // namespace
