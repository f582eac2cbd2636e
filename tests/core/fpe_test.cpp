// The floating-point control word against the registers, each case in a
// child so that enabled traps stay out of the test runner.
#include <gtest/gtest.h>

#include <cfenv>

#include "fpe_regs.h"
#include "for_core.h"
#include "support/child.h"

using namespace kst::test;

namespace {

// Fails the child with a status that names the check.
#define CHECK(cond, code) \
    do {                  \
        if (!(cond)) _exit(code); \
    } while (0)

void expect_child_ok(const std::function<void()> &body) {
    auto r = run_in_child(body);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST(FpeWord, DefaultStateReadsAsZero) {
    expect_child_ok([] {
        CHECK(for_get_fpe_() == 0, 10);
        CHECK(for__l_fpe_mask == 0, 11);
    });
}

TEST(FpeWord, InvalidTrapOnlyAndFlagsCleared) {
    expect_child_ok([] {
        volatile double z = 0.0;
        volatile double q = z / z;  // raises the SSE invalid flag
        (void)q;
        uint32_t w = 0x8;
        uint32_t before = for_set_fpe_(&w);
        CHECK(before == 0x800000, 10);
        CHECK((x87_control() & 0x3F) == 0x3E, 11);
        CHECK((mxcsr() & 0x1F80) == 0x1F00, 12);
        CHECK((mxcsr() & 0x3F) == 0, 13);
        CHECK(for__l_fpe_mask == 0x80008, 14);
        CHECK(for_get_fpe_() == 0x8, 15);
    });
}

TEST(FpeWord, DerivedBitsGoToTheMaskOnly) {
    expect_child_ok([] {
        uint32_t w = 0x2 | 0x4 | 0x1F00;
        for_set_fpe_(&w);
        CHECK(for__l_fpe_mask == (0x2u | 0x4 | 0x1F00 | 0x20000 | 0x40000), 10);
        // A read has no report or derived bits: setting it back drops them.
        uint32_t r = for_get_fpe_();
        CHECK(r == 0x6, 11);
        for_set_fpe_(&r);
        CHECK(for__l_fpe_mask == (0x6u | 0x20000 | 0x40000), 12);
        CHECK((x87_control() & 0x3F) == (0x3F & ~0x8 & ~0x4), 13);
        CHECK((mxcsr() & 0x1F80) == (0x1F80u & ~0x400u & ~0x200u), 14);
    });
}

TEST(FpeWord, AbruptUnderflowWithUnderflowTrap) {
    expect_child_ok([] {
        uint32_t w = 0x10001;
        for_set_fpe_(&w);
        uint32_t m = mxcsr();
        CHECK((x87_control() & 0x10) == 0, 10);  // x87 underflow trap on (current kernel)
        CHECK((m & 0x800) != 0, 11);              // SSE underflow stays masked
        CHECK((m & 0x8000) != 0, 12);             // flush to zero
        CHECK(((m & 0x40) != 0) == daz_supported(), 13);
        uint32_t expect = 0x10001 | (daz_supported() ? 0x100000 : 0);
        CHECK(for_get_fpe_() == expect, 14);
        w = 0;
        for_set_fpe_(&w);
        CHECK((mxcsr() & 0x8040) == 0, 15);
    });
}

TEST(FpeWord, PrecisionAndRoundingFieldsAreKept) {
    expect_child_ok([] {
        set_x87_control(0x0C7F & ~0x300);  // truncate, single precision
        set_mxcsr(0x1F80 | 0x6000);         // round toward zero
        uint32_t w = 0x1F;
        for_set_fpe_(&w);
        CHECK((x87_control() & ~0x3F) == (0x0C7F & ~0x300 & ~0x3F), 10);
        CHECK((x87_control() & 0x3F) == 0x02, 11);  // only the denormal mask left
        CHECK((mxcsr() & 0x6000) == 0x6000, 12);
        CHECK((mxcsr() & 0x1F80) == 0x100, 13);
    });
}

TEST(FpeWord, SetWithoutClearKeepsRaisedFlagsAndAddsTheWordsFlags) {
    expect_child_ok([] {
        volatile double z = 0.0;
        volatile double q = z / z;  // invalid
        (void)q;
        uint32_t w = 0x200000;       // carries divide-by-zero
        for_fpe_service(1, 0, &w);
        CHECK((mxcsr() & 0x3F) == (0x1 | 0x4), 10);
        CHECK(for_get_fpe_() == (0x800000u | 0x200000u), 11);
        for_fpe_service(1, 1, &w);
        CHECK((mxcsr() & 0x3F) == 0x4, 12);
        CHECK(for_get_fpe_() == 0x200000, 13);
    });
}

TEST(FpeWord, ReadAndClearOnlyLeaveTheControlsAlone) {
    expect_child_ok([] {
        uint16_t c = x87_control();
        uint32_t m0 = mxcsr();
        uint32_t w = 0x1F | 0x10000;
        for_fpe_service(0, 0, &w);  // a pure read
        CHECK(x87_control() == c && mxcsr() == m0, 10);
        CHECK(for__l_fpe_mask == 0, 11);

        x87_divide_by_zero();
        CHECK((x87_status() & 0x4) != 0, 12);
        volatile double z = 0.0;
        volatile double q = 1.0 / z;
        (void)q;
        uint32_t m1 = mxcsr();
        for_fpe_service(0, 1, &w);  // clears the x87 flags only
        CHECK((x87_status() & 0x3F) == 0, 13);
        CHECK(mxcsr() == m1 && x87_control() == c, 14);
    });
}

TEST(FpeWord, SetAndRestoreBringsBackTheState) {
    expect_child_ok([] {
        uint32_t start = 0x8 | 0x4;
        for_set_fpe_(&start);
        volatile double z = 0.0;
        volatile double q = 1e308;
        q = q * 10.0;  // overflow flag (not trapped)
        (void)z;
        uint16_t c0 = x87_control();
        uint32_t m0 = mxcsr();
        uint32_t abrupt = 0x10000;
        uint32_t saved = for_set_fpe_(&abrupt);
        CHECK(saved == (0xCu | 0x1000000u | 0x400000u), 10);
        CHECK(for_get_fpe_() == (0x10000u | (daz_supported() ? 0x100000u : 0)), 11);
        for_set_fpe_(&saved);
        CHECK(x87_control() == c0, 12);
        CHECK(mxcsr() == m0, 13);
    });
}

TEST(FpeWord, EnabledTrapReallyTraps) {
    auto r = run_in_child([] {
        uint32_t w = 0x4;
        for_set_fpe_(&w);
        volatile double z = 0.0;
        volatile double q = 1.0 / z;
        (void)q;
    });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGFPE);
}

}  // namespace
