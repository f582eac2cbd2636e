// Signals and floating-point traps as a program meets them: each in a child
// process, with the message, the traceback and the way the process ends.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "for_core.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/statements.h"
#include "support/tempdir.h"

using kst::test::ChildOptions;
using kst::test::ChildResult;
using kst::test::run_in_child;

// The faulting functions a traceback must name.  Out of the optimiser's
// sight across calls: a store it can prove is through a null pointer would
// make the call unreachable, and an optimised build would then skip it.
#if defined(__clang__)
#define KST_SIGTEST_OPAQUE noinline
#else
#define KST_SIGTEST_OPAQUE noipa
#endif
extern "C" {
__attribute__((noinline, no_sanitize("undefined"), visibility("default"))) int kst_sigtest_divide(int a, int b) {
    volatile int x = a, y = b;
    return x / y;
}
__attribute__((KST_SIGTEST_OPAQUE, no_sanitize("undefined"), visibility("default"))) void kst_sigtest_store_null(int *p) {
    int *volatile q = p;
    *q = 1;
}
__attribute__((noinline, visibility("default"))) double kst_sigtest_fdiv(double a, double b) {
    volatile double x = a, y = b;
    return x / y;
}
__attribute__((noinline, visibility("default"))) double kst_sigtest_fmul(double a, double b) {
    volatile double x = a, y = b;
    return x * y;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline, visibility("default"))) int kst_sigtest_recurse(int n) {
    volatile char frame[256];
    frame[0] = static_cast<char>(n);
    return kst_sigtest_recurse(n + 1) + frame[0];
}
#pragma GCC diagnostic pop
// addsd %xmm1,%xmm0 (F2 0F 58 C1) with the uninitialised-double pattern in XMM1.
__attribute__((noinline, visibility("default"))) void kst_sigtest_uninit(uint64_t high) {
    const uint64_t pattern = 0x7FF7BADDADBADDADull, one = 0x3FF0000000000000ull;
    asm volatile("movq %0, %%xmm1\n\t"
                 "pinsrq $1, %2, %%xmm1\n\t"
                 "movq %1, %%xmm0\n\t"
                 "addsd %%xmm1, %%xmm0"
                 :
                 : "r"(pattern), "r"(one), "r"(high)
                 : "xmm0", "xmm1");
}
}

namespace {

void start() {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // A program that has not taken SIGSEGV over itself (a sanitizer run-time has).
    signal(SIGSEGV, SIG_DFL);
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
}

void set_fpe(uint32_t w) { for_set_fpe_(&w); }

struct SignalCase {
    const char *name;
    void (*body)();
    int status;  // exit status, or -signal for an end by that signal
    const char *message;
    const char *frame;  // routine the traceback names, or null
};

const SignalCase kCases[] = {
    {"integer_divide", [] { kst_sigtest_divide(1, 0); }, 71, "kavrun: severe (71): integer divide by zero\n",
     "kst_sigtest_divide+0x"},
    {"null_store", [] { kst_sigtest_store_null(nullptr); }, 174,
     "kavrun: severe (174): SIGSEGV, segmentation fault occurred\n", "kst_sigtest_store_null+0x"},
    {"segv_text_of_the_program",
     [] {
         static char text[] = "my own words";
         for__segv_default_msg = text;
         kst_sigtest_store_null(nullptr);
     },
     174, "kavrun: severe (174): SIGSEGV, my own words\n", nullptr},
    {"sigterm", [] { raise(SIGTERM); }, 1, "kavrun: error (78): process killed (SIGTERM)\n", nullptr},
    {"sigint", [] { raise(SIGINT); }, 1, "kavrun: error (69): process interrupted (SIGINT)\n", nullptr},
    {"sigquit", [] { raise(SIGQUIT); }, -SIGABRT, "kavrun: error (79): process quit (SIGQUIT)\n", nullptr},
    {"sigabrt", [] { abort(); }, -SIGABRT, "kavrun: error (76): Abort trap signal\n", nullptr},
    {"sigill", [] { __builtin_trap(); }, 168, "kavrun: severe (168): Program Exception - illegal instruction\n",
     nullptr},
    // Not one of the signals the library takes over.
    {"sigbus_default", [] { raise(SIGBUS); }, -SIGBUS, "", nullptr},
    {"other_signal_given_to_the_handler",
     [] {
         struct sigaction sa;
         std::memset(&sa, 0, sizeof sa);
         sa.sa_sigaction = for__signal_handler;
         sa.sa_flags = SA_SIGINFO;
         sigaction(SIGBUS, &sa, nullptr);
         raise(SIGBUS);
     },
     8, "kavrun: severe (8): internal consistency check failure, file for_init.cpp, line 6789\n", nullptr},
    {"float_divide_trap",
     [] {
         set_fpe(0x4);
         kst_sigtest_fdiv(1.0, 0.0);
     },
     -SIGABRT, "kavrun: error (73): floating divide by zero\n", "kst_sigtest_fdiv+0x"},
    {"float_overflow_trap",
     [] {
         set_fpe(0x2);
         kst_sigtest_fmul(1e308, 10.0);
     },
     -SIGABRT, "kavrun: error (72): floating overflow\n", "kst_sigtest_fmul+0x"},
    {"float_invalid_trap",
     [] {
         set_fpe(0x8);
         kst_sigtest_fdiv(0.0, 0.0);
     },
     -SIGABRT, "kavrun: error (65): floating invalid\n", "kst_sigtest_fdiv+0x"},
    {"float_invalid_uninitialised",
     [] {
         set_fpe(0x8);
         kst_sigtest_uninit(0);
     },
     -SIGABRT, "kavrun: error (182): floating invalid - possible uninitialized real/complex variable.\n",
     "kst_sigtest_uninit+0x"},
    {"float_invalid_pattern_with_high_half",
     [] {
         set_fpe(0x8);
         kst_sigtest_uninit(1);
     },
     -SIGABRT, "kavrun: error (65): floating invalid\n", nullptr},
    // Raised by a process: no fault code, so the saved trap number decides.
    {"sigfpe_sent_by_kill", [] { kill(getpid(), SIGFPE); }, -1, "", nullptr},
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, MessageTracebackAndEnd) {
    const SignalCase &c = GetParam();
    ChildResult r = run_in_child([&c] {
        start();
        c.body();
    });
    ASSERT_FALSE(r.timed_out);
    if (c.status == -1) {
        // Whatever the message, it is a reported end, never a loop or a silent death.
        EXPECT_NE(r.err.find("kavrun: "), std::string::npos) << r.err;
        return;
    }
    if (c.status >= 0) {
        ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
        EXPECT_EQ(r.exit_status, c.status) << r.err;
    } else {
        ASSERT_FALSE(r.exited) << r.exit_status << "\n" << r.err;
        EXPECT_EQ(r.signal, -c.status) << r.err;
    }
    EXPECT_EQ(r.err.substr(0, std::strlen(c.message)), c.message) << r.err;
    if (*c.message) {
        EXPECT_NE(r.err.find("Stack trace:\n"), std::string::npos) << r.err;
    }
    if (c.frame) {
        EXPECT_NE(r.err.find(c.frame), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Program, Signals, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

class SignalUnits : public kst::test::TempDirTest {};

TEST_F(SignalUnits, SigtermWritesEveryUnitOut) {
    const std::string path = dir.file("out.txt");
    ChildResult r = run_in_child([&path] {
        start();
        kst::test::KeywordList k;
        k.file(path);
        if (kst::test::open_unit(10, k) != 0) _exit(90);
        if (kst::test::write_line(10, "kept") != 0) _exit(91);
        raise(SIGTERM);
    });
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("kavrun: error (78): process killed (SIGTERM)\n", 0), 0u) << r.err;
    EXPECT_EQ(kst::test::read_file(path), " kept\n");
}

// A signal that comes while the program is inside a statement: the statement's
// unit is given up and written out with the others; nothing waits forever.
TEST_F(SignalUnits, SigtermInsideStatementsNeverHangsTheExitWalk) {
    const std::string path = dir.file("busy.txt");
    // Statements completed, counted where the parent can see them.
    auto *done = static_cast<std::atomic<long> *>(
        mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(done, MAP_FAILED);
    new (done) std::atomic<long>(0);
    ChildOptions o;
    o.timeout_seconds = 20;
    ChildResult r = run_in_child([&path, done] {
        start();
        kst::test::KeywordList k;
        k.file(path);
        if (kst::test::open_unit(11, k) != 0) _exit(90);
        static std::atomic<long> *count;
        static pthread_t writer;
        count = done;
        writer = pthread_self();
        pthread_t t;
        // To the writing thread itself, most likely inside a statement.
        pthread_create(&t, nullptr, [](void *) -> void * {
            while (count->load() < 2000) sched_yield();
            pthread_kill(writer, SIGTERM);
            return nullptr;
        }, nullptr);
        // The statement's lists are built once, as compiled code has them:
        // only the library runs when the signal comes (an allocation of
        // the test's own would leave the heap as no handler may find it).
        static const char text[] = "0123456789";
        kst::test::ItemStream items;
        items.chars(text, 10).end();
        for (;;) {
            kst::test::StmtBlock blk;
            for_write_seq_lis(blk, 11, kst::test::kReturnErrors, items.desc(), items.args());
            count->fetch_add(1);
        }
    }, o);
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 1) << r.err << r.out;
    // Every completed statement's record is in the file; at most the one the
    // signal interrupted is partly there too.
    const size_t size = kst::test::read_file(path).size();
    const size_t complete = static_cast<size_t>(done->load()) * 12u;
    EXPECT_GE(size, complete);
    EXPECT_LE(size, complete + 12u);
    munmap(done, sizeof(std::atomic<long>));
}

TEST(StackOverflow, DeepRecursionIsReportedFromTheSignalStack) {
    ChildResult r = run_in_child([] {
        start();
        kst_sigtest_recurse(0);
    });
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 174);
    EXPECT_EQ(r.err.rfind("kavrun: severe (174): SIGSEGV, segmentation fault occurred\n", 0), 0u) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find("kst_sigtest_recurse+0x"), std::string::npos) << r.err.substr(0, 2000);
}

// A fault between the program break and the frame pointer, not threaded: the
// soft stack limit grows once (never the hard one), then the same fault is
// reported.
// The store runs with the frame pointer on the stack, whatever the compiler
// keeps in it (past the red zone, and put back after).
__attribute__((noinline)) void fault_below_frame(volatile char *p) {
    asm volatile("sub $128, %%rsp\n\t"
                 "push %%rbp\n\t"
                 "mov %%rsp, %%rbp\n\t"
                 "movb $1, (%0)\n\t"
                 "pop %%rbp\n\t"
                 "add $128, %%rsp"
                 :
                 : "r"(p)
                 : "memory");
}

TEST(StackOverflow, GrowsTheSoftLimitOnceThenReports) {
    rlimit now;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &now), 0);
    if (now.rlim_cur == RLIM_INFINITY) GTEST_SKIP() << "unlimited stack";
    ChildResult r = run_in_child([] {
        start();
        int none = FOR_REENTRANCY_NONE;
        for_set_reentrancy(&none);
        static rlimit before;
        getrlimit(RLIMIT_STACK, &before);
        if (before.rlim_max != RLIM_INFINITY && before.rlim_max <= before.rlim_cur) _exit(77);
        std::atexit([] {
            rlimit after;
            getrlimit(RLIMIT_STACK, &after);
            std::printf("%d %d", after.rlim_cur > before.rlim_cur, after.rlim_max == before.rlim_max);
            std::fflush(stdout);
        });
        void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        fault_below_frame(static_cast<volatile char *>(page));
    });
    ASSERT_TRUE(r.exited) << r.signal;
    if (r.exit_status == 77) GTEST_SKIP() << "hard stack limit reached";
    EXPECT_EQ(r.exit_status, 174) << r.err;
    EXPECT_EQ(r.out, "1 1");
    EXPECT_EQ(r.err.rfind("kavrun: severe (174): SIGSEGV, segmentation fault occurred\n", 0), 0u) << r.err;
}

// While one thread reports, a fault in another waits for the end instead of
// ending the process under the report or faulting again and again.
std::atomic<pid_t> faulting_tid{0};

char thread_state(pid_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string s;
    std::getline(f, s);
    size_t close = s.rfind(')');
    return close != std::string::npos && close + 2 < s.size() ? s[close + 2] : '?';
}

int report_handler(int *number, int *, const char *, void **, int) {
    if (*number != 78) return 0;
    pthread_t t;
    pthread_create(&t, nullptr, [](void *) -> void * {
        faulting_tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
        kst_sigtest_store_null(nullptr);
        return nullptr;
    }, nullptr);
    // The other thread has faulted and sleeps in the handler.
    while (faulting_tid.load() == 0 || thread_state(faulting_tid.load()) != 'S') sched_yield();
    return 0;
}

TEST(SignalThreads, AFaultDuringAReportWaitsForTheEnd) {
    ChildOptions o;
    o.timeout_seconds = 20;
    ChildResult r = run_in_child([] {
        start();
        for__establish_user_error_handler(report_handler, nullptr, nullptr, nullptr);
        raise(SIGTERM);
    }, o);
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(r.err.find("(174)"), std::string::npos) << r.err;
}

// A fault inside the report itself ends the process as a segmentation fault.
int faulting_handler(int *number, int *, const char *, void **, int) {
    if (*number == 78) kst_sigtest_store_null(nullptr);
    return 0;
}

TEST(SignalThreads, AFaultInsideTheReportEndsWith174) {
    ChildResult r = run_in_child([] {
        start();
        for__establish_user_error_handler(faulting_handler, nullptr, nullptr, nullptr);
        raise(SIGTERM);
    });
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 174);
    EXPECT_NE(r.err.find("kavrun: severe (174): SIGSEGV, segmentation fault occurred\n"), std::string::npos) << r.err;
}

// The program waits in a READ of the terminal when it is told to end: the
// unit it holds is given up and the end goes through.
TEST(SignalUnitsWaiting, SigtermDuringAReadThatWaits) {
    ChildOptions o;
    o.pty = true;
    o.timeout_seconds = 20;
    ChildResult r = run_in_child([] {
        start();
        timer_t timer;
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGTERM;
        timer_create(CLOCK_MONOTONIC, &ev, &timer);
        itimerspec when{};
        when.it_value.tv_nsec = 100 * 1000 * 1000;
        timer_settime(timer, 0, &when, nullptr);
        int value = 0;
        kst::test::ItemStream items;
        items.addr(IO_TYPE_INT4, &value).end();
        kst::test::StmtBlock blk;
        for_read_seq_lis(blk, 5, kst::test::CtlWord().standard(), items.desc(), items.args());
        _exit(90);
    }, o);
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.rfind("kavrun: error (78): process killed (SIGTERM)\n", 0), 0u) << r.err;
}

}  // namespace
