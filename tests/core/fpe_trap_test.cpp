// Trapped underflows repaired in the program's x87 state, the trap counters
// and their report at exit, each in a child process.
#include <gtest/gtest.h>
#include <immintrin.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "for_core.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/traceback.h"

using kst::test::ChildResult;
using kst::test::run_in_child;
using kst::test::without_traceback;

namespace {

constexpr uint32_t kUnderflowTrap = 0x1, kReport = 0x200, kAbrupt = 0x10000;

void start(uint32_t word) {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
    for_set_fpe_(&word);
}

size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

uint16_t x87_top() {
    uint16_t sw;
    asm volatile("fnstsw %0" : "=m"(sw));
    return (sw >> 11) & 7;
}

// ST(1) * ST(0), popped (DE C9), in extended precision: 1e-2500 squared underflows.
__attribute__((noinline)) long double x87_square(long double v) {
    long double r;
    asm volatile("fldt %1\n\tfldt %1\n\tfmulp\n\tfstpt %0\n\tfwait" : "=m"(r) : "m"(v));
    return r;
}

// FMUL m64 (DC /1): ST(0) * a double.
__attribute__((noinline)) long double x87_mul_double(long double v, double d) {
    long double r;
    asm volatile("fldt %1\n\tfmull %2\n\tfstpt %0\n\tfwait" : "=m"(r) : "m"(v), "m"(d));
    return r;
}

// FSTP m64 (DD /3) of a value too small for a double.
__attribute__((noinline)) void x87_store_double(long double v, double *out) {
    asm volatile("fldt %1\n\tfstpl %0\n\tfwait" : "=m"(*out) : "m"(v));
}

// The same store through r8 (41 DD 18): a REX prefix before the opcode.
__attribute__((noinline)) void x87_store_double_r8(long double v, double *out) {
    asm volatile("mov %1, %%r8\n\tfldt %2\n\tfstpl (%%r8)\n\tfwait" : "=m"(*out) : "r"(out), "m"(v) : "r8");
}

TEST(UnderflowRepair, ThreeTrappedMultipliesBecomeZeroTwoAreShownAllAreCounted) {
    ChildResult r = run_in_child([] {
        start(kUnderflowTrap | kReport | kAbrupt);
        const long double tiny = 1e-2500L;
        long double a = x87_square(tiny), b = x87_square(tiny);
        long double c = x87_mul_double(1e-4800L, 1e-300);
        std::printf("%d %d %d %u\n", a == 0.0L && !std::signbit(a), b == 0.0L, c == 0.0L, for__l_undcnt);
        std::fflush(stdout);
        for_rtl_finish_();
    });
    ASSERT_TRUE(r.exited) << r.signal << r.err;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "1 1 1 3\n");
    EXPECT_EQ(count(r.err, "kavrun: error (74): floating underflow\n"), 2u) << r.err;
    EXPECT_NE(r.err.find("kavrun: info (300): 3 floating underflow traps\n"), std::string::npos) << r.err;
}

TEST(UnderflowRepair, StoreToMemoryIsZeroedAndPoppedWithoutCountingWhenNotReported) {
    ChildResult r = run_in_child([] {
        start(kUnderflowTrap | kAbrupt);
        double d = -1.0, e = -1.0;
        const uint16_t top = x87_top();
        x87_store_double(1e-310L, &d);
        x87_store_double_r8(1e-310L, &e);
        // The handler's pair does not outlive the handler.
        const bool cleared = for__l_excpt_info && for__l_excpt_info->pointers == nullptr;
        std::printf("%d %d %d %u %d\n", d == 0.0 && !std::signbit(d), e == 0.0, x87_top() == top, for__l_undcnt,
                    cleared);
        std::fflush(stdout);
        for_rtl_finish_();
    });
    ASSERT_TRUE(r.exited) << r.signal << r.err;
    EXPECT_EQ(r.out, "1 1 1 0 1\n");
    EXPECT_EQ(r.err, "");
}

TEST(UnderflowRepair, WithoutAbruptUnderflowTheTrapIsReportedAndCountedAtExit) {
    ChildResult r = run_in_child([] {
        start(kUnderflowTrap | kReport);
        x87_square(1e-2500L);
    });
    ASSERT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    const std::string err = without_traceback(r.err);
    EXPECT_EQ(err.rfind("kavrun: error (74): floating underflow\n", 0), 0u) << r.err;
    EXPECT_NE(err.find("kavrun: info (300): 1 floating underflow traps\n"), std::string::npos) << r.err;
}

// The SSE unit flushes underflows to zero by itself in the abrupt mode: no
// trap, nothing counted, scalar and packed alike.
TEST(UnderflowRepair, SseScalarAndPackedResultsFlushWithoutATrap) {
    ChildResult r = run_in_child([] {
        start(kUnderflowTrap | kReport | kAbrupt);
        volatile double x = 1e-300;
        double s = x * x;
        __m128d p = _mm_mul_pd(_mm_set_pd(x, 1e-200), _mm_set_pd(x, 1e-200));
        __m128 q = _mm_mul_ps(_mm_set1_ps(1e-30f), _mm_set1_ps(1e-30f));
        double lanes[2];
        float flanes[4];
        _mm_storeu_pd(lanes, p);
        _mm_storeu_ps(flanes, q);
        std::printf("%g %g %g %g %u\n", s, lanes[0], lanes[1], static_cast<double>(flanes[3]), for__l_undcnt);
        std::fflush(stdout);
        for_rtl_finish_();
    });
    ASSERT_TRUE(r.exited) << r.signal << r.err;
    EXPECT_EQ(r.out, "0 0 0 0 0\n");
    EXPECT_EQ(r.err, "");
}

// Without the abrupt mode an SSE underflow traps and cannot be repaired.
TEST(UnderflowRepair, SseTrapIsReportedNotRepaired) {
    ChildResult r = run_in_child([] {
        start(kUnderflowTrap);
        volatile double x = 1e-300;
        volatile double s = x * x;
        (void)s;
    });
    ASSERT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(without_traceback(r.err), "kavrun: error (74): floating underflow\n");
}

TEST(TrapCounts, CopiesAtMostFiveCounters) {
    ChildResult r = run_in_child([] {
        for__l_undcnt = 1;
        for__l_ovfcnt = 2;
        for__l_div0cnt = 3;
        for__l_invcnt = 4;
        for__l_inecnt = 5;
        int c[7] = {-1, -1, -1, -1, -1, -1, -1};
        for_get_fpe_counts_(7, c);
        int d[2] = {-1, -1};
        for_get_fpe_counts_(0, d);
        for_get_fpe_counts_(-3, d);
        std::printf("%d %d %d %d %d %d %d / %d %d", c[0], c[1], c[2], c[3], c[4], c[5], c[6], d[0], d[1]);
    });
    EXPECT_EQ(r.out, "1 2 3 4 5 -1 -1 / -1 -1");
}

TEST(TrapCounts, ExitReportsEachSelectedCounterThatIsNotZero) {
    ChildResult r = run_in_child([] {
        int argc = 0;
        for_rtl_init_(&argc, nullptr);
        for__l_fpe_mask = 0;
        for_enable_underflow();
        std::printf("%x\n", for__l_fpe_mask);
        std::fflush(stdout);
        // Overflow selected but 0; invalid and inexact counted; divide not selected.
        for__l_fpe_mask |= 0x100 | 0x800 | 0x1000;
        for__l_undcnt = 4;
        for__l_invcnt = 2;
        for__l_inecnt = 7;
        for__l_div0cnt = 9;
        for_rtl_finish_();
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.out, "10201\n");
    EXPECT_EQ(r.err,
              "kavrun: info (300): 4 floating underflow traps\n"
              "kavrun: info (297): 2 floating invalid traps\n"
              "kavrun: info (296): 7 floating inexact traps\n");
}

}  // namespace
