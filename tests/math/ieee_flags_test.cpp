// Exception flags, halting, the status and modes images, and the save and
// restore around procedures, against the registers themselves.  Cases that
// enable traps run in a child.
#include <gtest/gtest.h>

#include <cfenv>
#include <csignal>
#include <cstring>

#include "core/fpe_regs.h"
#include "kestrin.h"
#include "support/child.h"

using namespace kst::test;

namespace {

// Each code is a single bit, so codes can be added: 2 + 4 = 6 names overflow and divide by zero
// together.
constexpr int32_t kUnderflow = 1, kOverflow = 2, kDivide = 4, kInvalid = 8, kInexact = 16;
constexpr int32_t kCodes[] = {kUnderflow, kOverflow, kDivide, kInvalid, kInexact};
// Runs parallel to kCodes: index i is the same exception in both. The numbers differ between the
// two sets, so a code can't be passed to the <cfenv> functions directly.
constexpr int kFe[] = {FE_UNDERFLOW, FE_OVERFLOW, FE_DIVBYZERO, FE_INVALID, FE_INEXACT};
// True is all bits set, so comparing a getter's result with T demands exactly -1, not just a
// nonzero value.
constexpr int32_t T = -1, F = 0;

// Image layout as the round-trip test reads it: x87 status word at byte 0, x87 control word at 2,
// MXCSR at 4, the for_get_fpe_ word at 8.
struct Status {
    unsigned char bytes[12];
};
// Like Status but without the x87 status word: control word at byte 0, MXCSR at 2, the
// for_get_fpe_ word at 6. The 4-byte fields are not aligned, hence the memcpy reads.
struct Modes {
    unsigned char bytes[10];
};

int32_t flag(int32_t code) {
    // 7 is neither T nor F, so a getter that stored nothing would fail the comparison.
    int32_t v = 7;
    __for_ieee_get_flag_(&code, &v);
    return v;
}
void set_flag(int32_t code, int32_t value) { __for_ieee_set_flag_(&code, &value); }
int32_t halting(int32_t code) {
    int32_t v = 7;
    __for_ieee_get_halting_mode_(&code, &v);
    return v;
}
void set_halting(int32_t code, int32_t value) { __for_ieee_set_halting_mode_(&code, &value); }

class IeeeFlags : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Two resets are needed: fesetenv restores the hardware's flags, masks and rounding, while the
    // library keeps a word of its own that for_set_fpe_ zeroes. Running it before and after each
    // test keeps a raised flag or changed mode from leaking into the next one.
    static void reset() {
        std::fesetenv(FE_DFL_ENV);
        uint32_t w = 0;
        for_set_fpe_(&w);
    }
};

// The body passes by returning. A signal, or a nonzero status from CHECK, fails the test in the
// parent, which prints the signal number or the child's error output.
void expect_child_ok(const std::function<void()> &body, const ChildOptions &opts = {}) {
    auto r = run_in_child(body, opts);
    EXPECT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
}
// A failed gtest expectation inside the child would not be recorded in the parent, so the exit
// status carries the result. Use a different code for each check within a body to tell which one
// failed.
#define CHECK(cond, code)             \
    do {                              \
        if (!(cond)) _exit(code);     \
    } while (0)

TEST_F(IeeeFlags, EachCodeSetsAndClearsItsOwnFlagOnly) {
    for (size_t i = 0; i < 5; ++i) {
        set_flag(kCodes[i], T);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), kFe[i]) << kCodes[i];
        for (size_t j = 0; j < 5; ++j) EXPECT_EQ(flag(kCodes[j]), i == j ? T : F) << kCodes[i] << " " << kCodes[j];
        set_flag(kCodes[i], 0x100);  // only bit 0 counts: false
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    }
}

// Flag procedures take one code at a time, unlike the halting ones: 6 reads false here although
// overflow, one of its two bits, is raised, and setting or clearing it leaves overflow alone.
TEST_F(IeeeFlags, OtherCodesReadFalseAndChangeNothing) {
    std::feraiseexcept(FE_OVERFLOW);
    for (int32_t code : {0, 3, 6, 32, 31, -1}) {
        EXPECT_EQ(flag(code), F) << code;
        set_flag(code, T);
        set_flag(code, F);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW) << code;
    }
}

TEST_F(IeeeFlags, FlagsOfRealArithmeticAreSeenInBothUnits) {
    volatile double z = 0.0;
    // The volatile operands force the division to happen at run time, in SSE, so this flag lands
    // in MXCSR. The second half raises the same exception in the x87 status word instead.
    volatile double q = 1.0 / z;
    (void)q;
    EXPECT_EQ(flag(kDivide), T);
    std::feclearexcept(FE_ALL_EXCEPT);
    x87_divide_by_zero();
    EXPECT_EQ(flag(kDivide), T);
    set_flag(kDivide, F);
    // 0x3F covers the six exception bits at the bottom of either register. Clearing through the
    // library must reach both, or the flag would still read as raised.
    EXPECT_EQ(x87_status() & 0x3F, 0);
    EXPECT_EQ(mxcsr() & 0x3F, 0u);
}

TEST_F(IeeeFlags, OtherLogicalKindsStoreAllBitsAtTheirWidth) {
    int32_t code = kOverflow;
    // 5 is neither of the expected results, 0 and all ones, so each variable shows that its getter
    // wrote it.
    int8_t b = 5;
    int16_t h = 5;
    int64_t q = 5;
    ieee_exceptions_mp_for_ieee_get_flag_k1_(&code, &b);
    ieee_exceptions_mp_for_ieee_get_flag_k2_(&code, &h);
    ieee_exceptions_mp_for_ieee_get_flag_k8_(&code, &q);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(q, 0);
    const int8_t t1 = -1;
    ieee_exceptions_mp_for_ieee_set_flag_k1_(&code, &t1);
    ieee_exceptions_mp_for_ieee_get_flag_k1_(&code, &b);
    ieee_exceptions_mp_for_ieee_get_flag_k2_(&code, &h);
    ieee_exceptions_mp_for_ieee_get_flag_k8_(&code, &q);
    EXPECT_EQ(static_cast<uint8_t>(b), 0xFF);
    EXPECT_EQ(static_cast<uint16_t>(h), 0xFFFF);
    EXPECT_EQ(q, -1);
    const int16_t f2 = 0;
    ieee_exceptions_mp_for_ieee_set_flag_k2_(&code, &f2);
    EXPECT_EQ(flag(kOverflow), F);
    // 1 instead of -1 still means true, because bit 0 is set.
    const int64_t t8 = 1;
    ieee_exceptions_mp_for_ieee_set_flag_k8_(&code, &t8);
    EXPECT_EQ(flag(kOverflow), T);

    code = kDivide;
    ieee_exceptions_mp_for_ieee_get_halting_mode_k8_(&code, &q);
    EXPECT_EQ(q, 0);
    int32_t any = 0;
    EXPECT_EQ(ieee_exceptions_mp_for_ieee_support_flag_(&code, &any), T);
    EXPECT_EQ(ieee_exceptions_mp_for_ieee_support_flag_all_(&code), T);
    EXPECT_EQ(ieee_exceptions_mp_for_ieee_support_halting_(&code), T);
}

TEST(IeeeExceptionsData, ModuleConstants) {
    EXPECT_EQ(ieee_exceptions_mp_ieee_underflow_, 1);
    EXPECT_EQ(ieee_exceptions_mp_ieee_overflow_, 2);
    EXPECT_EQ(ieee_exceptions_mp_ieee_divide_by_zero_, 4);
    EXPECT_EQ(ieee_exceptions_mp_ieee_invalid_, 8);
    EXPECT_EQ(ieee_exceptions_mp_ieee_inexact_, 16);
    EXPECT_EQ(std::vector<int32_t>(ieee_exceptions_mp_ieee_usual_, ieee_exceptions_mp_ieee_usual_ + 3),
              (std::vector<int32_t>{2, 4, 8}));
    // The full list starts with the three usual codes, then adds underflow (1) and inexact (16);
    // the order is part of the check.
    EXPECT_EQ(std::vector<int32_t>(ieee_exceptions_mp_ieee_all_, ieee_exceptions_mp_ieee_all_ + 5),
              (std::vector<int32_t>{2, 4, 8, 1, 16}));
}

TEST(IeeeHalting, AnEnabledExceptionTrapsAndASumOfCodesAddressesEach) {
    auto r = run_in_child([] {
        set_halting(kOverflow | kDivide, T);
        CHECK(halting(kOverflow) == T && halting(kDivide) == T && halting(6) == T, 10);
        CHECK(halting(kInvalid) == F && halting(kUnderflow) == F, 11);
        // In MXCSR, bits 9 and 10 (0x600) mask divide by zero and overflow; in the x87 control
        // word bits 2 and 3 (0xC) do. A clear mask bit lets the exception trap.
        CHECK((mxcsr() & 0x600) == 0 && (x87_control() & 0xC) == 0, 12);  // unmasked in both units
        set_flag(kDivide, T);  // setting a flag is not the exception: no trap
        volatile double z = 0.0;
        volatile double q = 1.0 / z;
        (void)q;
        // Reached when the division did not trap. The parent excludes status 20 from the outcomes
        // it accepts as a trap.
        _exit(20);
    });
    // SIGFPE, or the sanitizer's report of it in a sanitized build
    const bool trapped = (!r.exited && r.signal == SIGFPE) ||
                         (r.exited && r.exit_status != 0 && r.exit_status != 20 &&
                          r.err.find("FPE") != std::string::npos);
    EXPECT_TRUE(trapped) << r.exited << " " << r.exit_status << " " << r.signal << " " << r.err;
}

TEST(IeeeHalting, AClearedHaltingModeDoesNotTrap) {
    expect_child_ok([] {
        set_halting(kOverflow | kDivide, T);
        set_halting(kDivide, F);
        // A sum reads true while at least one of its codes is enabled: overflow alone keeps
        // halting(6) true after divide is switched off.
        CHECK(halting(kDivide) == F && halting(kOverflow) == T && halting(6) == T, 10);
        volatile double z = 0.0;
        volatile double q = 1.0 / z;
        (void)q;
        CHECK(flag(kDivide) == T, 11);
        // Overflow must stop halting before the multiplication below, which would otherwise end
        // the child.
        set_halting(6, F);
        CHECK(halting(6) == F, 12);
        volatile double big = 1e308;
        volatile double o = big * big;
        (void)o;
        CHECK(flag(kOverflow) == T, 13);
    });
}

TEST_F(IeeeFlags, StatusRoundTripsFlagsRoundingAndUnderflowMode) {
    std::fesetround(FE_DOWNWARD);
    std::feraiseexcept(FE_OVERFLOW | FE_INEXACT);
    int32_t abrupt = 0;
    ieee_arithmetic_mp_for_ieee_set_underflow_mode_k4_(&abrupt);
    Status s, again;
    __for_ieee_get_status_(&s);
    const uint32_t m = mxcsr();
    uint16_t sw, cw;
    std::memcpy(&sw, s.bytes, 2);
    std::memcpy(&cw, s.bytes + 2, 2);
    uint32_t im, word;
    std::memcpy(&im, s.bytes + 4, 4);
    std::memcpy(&word, s.bytes + 8, 4);
    EXPECT_EQ(im, m);
    EXPECT_EQ(cw, x87_control());
    EXPECT_EQ(sw, x87_status());
    EXPECT_EQ(word, for_get_fpe_());

    // Moves flags, rounding and underflow mode away from the saved state. Invalid is raised as
    // well, to show that setting the status replaces the current flags and does not merge with
    // them.
    std::fesetenv(FE_DFL_ENV);
    int32_t gradual = -1;
    ieee_arithmetic_mp_for_ieee_set_underflow_mode_k4_(&gradual);
    std::feraiseexcept(FE_INVALID);
    __for_ieee_set_status_(&s);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW | FE_INEXACT);
    EXPECT_EQ(mxcsr(), m);
    __for_ieee_get_status_(&again);
    EXPECT_EQ(std::memcmp(&s, &again, sizeof s), 0);
}

// Entry clears the flags but keeps the modes. Exit merges the saved flags with those raised
// inside, whichever unit holds them, and puts the entry modes back: overflow from before, plus
// inexact and divide by zero from inside.
TEST_F(IeeeFlags, AProcedureSeesQuietFlagsAndLeavesOldAndNewOnes) {
    set_flag(kOverflow, T);
    std::fesetround(FE_UPWARD);
    Status s;
    __for_ieee_store_env_(&s);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);  // modes stay on entry
    set_flag(kInexact, T);
    x87_divide_by_zero();  // only in the x87 status word
    std::fesetround(FE_TOWARDZERO);
    int32_t abrupt = 0;
    ieee_arithmetic_mp_for_ieee_set_underflow_mode_k4_(&abrupt);
    __for_ieee_restore_env_(&s);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW | FE_INEXACT | FE_DIVBYZERO);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    EXPECT_EQ(for_get_fpe_() & 0x10000u, 0u);
    EXPECT_EQ(x87_status() & FE_DIVBYZERO, FE_DIVBYZERO);
}

// Follows from the merge at exit: the saved underflow flag is added back, so clearing it inside
// has no lasting effect.
TEST_F(IeeeFlags, AFlagClearedInsideAProcedureComesBackAtItsExit) {
    set_flag(kUnderflow, T);
    Status s;
    __for_ieee_store_env_(&s);
    set_flag(kUnderflow, F);
    __for_ieee_restore_env_(&s);
    EXPECT_EQ(flag(kUnderflow), T);
}

TEST(IeeeHalting, AHaltingModeChangedInsideAProcedureIsBackAfterIt) {
    expect_child_ok([] {
        Status s;
        __for_ieee_store_env_(&s);
        set_halting(kInvalid, T);
        CHECK(halting(kInvalid) == T, 10);
        __for_ieee_restore_env_(&s);
        CHECK(halting(kInvalid) == F, 11);
        volatile double z = 0.0;
        volatile double q = z / z;  // no trap now
        (void)q;
        CHECK(flag(kInvalid) == T, 12);
    });
}

TEST_F(IeeeFlags, ModesRoundTripWithoutTouchingTheFlags) {
    std::feraiseexcept(FE_UNDERFLOW);
    std::fesetround(FE_DOWNWARD);
    Modes m;
    __for_ieee_get_modes_(&m);
    uint16_t cw;
    uint32_t im, word;
    std::memcpy(&cw, m.bytes, 2);
    std::memcpy(&im, m.bytes + 2, 4);
    std::memcpy(&word, m.bytes + 6, 4);
    EXPECT_EQ(cw, x87_control());
    EXPECT_EQ(im, mxcsr());
    EXPECT_EQ(word, for_get_fpe_());

    std::fesetround(FE_UPWARD);
    int32_t abrupt = 0;
    ieee_arithmetic_mp_for_ieee_set_underflow_mode_k4_(&abrupt);
    // The flags now differ from those at the save: underflow gone, inexact raised. Restoring the
    // modes must neither bring underflow back nor drop inexact.
    std::feclearexcept(FE_UNDERFLOW);
    std::feraiseexcept(FE_INEXACT);
    __for_ieee_set_modes_(&m);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    EXPECT_EQ(for_get_fpe_() & 0x10000u, 0u);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
}

TEST(IeeeDump, EntryAndExitPrintTheSavedImageWhenAsked) {
    ChildOptions opts;
    opts.env["IEEE_DUMP_FP_STATUS"] = "Yes";
    auto r = run_in_child(
        [] {
            // The expected text holds exact register values, so the child starts from the default
            // environment: MXCSR 1f80 and control word 37f have every exception masked and
            // rounding to nearest.
            std::fesetenv(FE_DFL_ENV);
            Status s;
            __for_ieee_store_env_(&s);
            __for_ieee_restore_env_(&s);
        },
        opts);
    ASSERT_TRUE(r.exited);
    const std::string block = "Fortran f-p control word = 0\nMXCSR register           = 1f80\n"
                              "FPU control word         = 37f\nFPU status word          = 0\n";
    EXPECT_EQ(r.out, "---PROLOGUE---\n" + block + "---EPILOGUE---\n" + block);
    opts.env["IEEE_DUMP_FP_STATUS"] = std::nullopt;
    r = run_in_child(
        [] {
            Status s;
            __for_ieee_store_env_(&s);
            __for_ieee_restore_env_(&s);
        },
        opts);
    EXPECT_EQ(r.out, "");
}

}  // namespace
