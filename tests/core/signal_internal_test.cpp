// The handler's pieces on made-up signal information and machine states:
// the floating-point classification, the x87 repair table, the bounded
// formatting of the dumps.
#include <gtest/gtest.h>
#include <signal.h>
#include <ucontext.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/for_signal.h"
#include "for_msg.h"

namespace {

// A made-up trap: signal information plus a user context whose floating-point state is the fp
// member. The context points into the object itself, so a copied Machine would still refer to the
// fp of its source.
struct Machine {
    siginfo_t info{};
    ucontext_t ctx{};
    _libc_fpstate fp{};
    Machine() {
        ctx.uc_mcontext.fpregs = &fp;
        info.si_signo = SIGFPE;
        // Both control words start with all exceptions masked and no flag raised; a test opens up
        // just the bits it needs.
        fp.cwd = 0x37F;
        fp.mxcsr = 0x1F80;
    }
    // The trap number is what the processor reported: 0 is a divide error, 4 an overflow, 16 an
    // x87 and 19 an SSE exception.
    void trap(greg_t number) { ctx.uc_mcontext.gregs[REG_TRAPNO] = number; }
};

TEST(FpeClassification, ByCodeAndByTrapNumber) {
    struct Case {
        const char *name;
        int code;
        greg_t trap;
        uint16_t swd, cwd;
        uint32_t mxcsr;
        int message;
    } cases[] = {
        {"intdiv", FPE_INTDIV, 0, 0, 0x37F, 0x1F80, FOR_MSG_INTEGER_DIVIDE_BY_ZERO},
        {"intovf", FPE_INTOVF, 0, 0, 0x37F, 0x1F80, FOR_MSG_INTEGER_OVERFLOW},
        {"fltdiv", FPE_FLTDIV, 0, 0, 0x37F, 0x1F80, FOR_MSG_FLOATING_DIVIDE_BY_ZERO},
        {"fltovf", FPE_FLTOVF, 0, 0, 0x37F, 0x1F80, FOR_MSG_FLOATING_OVERFLOW},
        {"fltres", FPE_FLTRES, 0, 0, 0x37F, 0x1F80, FOR_MSG_FLOATING_INEXACT},
        {"fltsub", FPE_FLTSUB, 0, 0, 0x37F, 0x1F80, FOR_MSG_ARRAY_INDEX_OUT_OF_BOUNDS_SIGTRAP},
        // Sent by a process: the trap number decides, negative codes like 0.
        {"sent_divide_error", 0, 0, 0, 0x37F, 0x1F80, FOR_MSG_INTEGER_DIVIDE_BY_ZERO},
        {"queued_divide_error", SI_QUEUE, 0, 0, 0x37F, 0x1F80, FOR_MSG_INTEGER_DIVIDE_BY_ZERO},
        {"tkill_overflow_trap", SI_TKILL, 4, 0, 0x37F, 0x1F80, FOR_MSG_INTEGER_OVERFLOW},
        {"x87_divide_unmasked", 0, 16, 0x4 | 0x1, 0x37B, 0x1F80, FOR_MSG_FLOATING_DIVIDE_BY_ZERO},
        {"x87_overflow_before_inexact", SI_USER, 16, 0x28, 0x357, 0x1F80, FOR_MSG_FLOATING_OVERFLOW},
        // Nothing unmasked: every raised flag counts, in the fixed order.
        {"x87_all_masked", 0, 16, 0x20, 0x37F, 0x1F80, FOR_MSG_FLOATING_INEXACT},
        {"x87_nothing_raised", 0, 16, 0, 0x37F, 0x1F80, FOR_MSG_FLOATING_POINT_EXCEPTION},
        {"simd_divide", 0, 19, 0, 0x37F, (0x1F80 & ~0x200u) | 0x4, FOR_MSG_FLOATING_DIVIDE_BY_ZERO},
        {"simd_masked_only", 0, 19, 0, 0x37F, 0x1F80 | 0x4, FOR_MSG_FLOATING_POINT_EXCEPTION},
        {"other_trap", 0, 14, 0, 0x37F, 0x1F80, FOR_MSG_FLOATING_POINT_EXCEPTION},
        {"unknown_code_by_trap", 9, 0, 0, 0x37F, 0x1F80, FOR_MSG_INTEGER_DIVIDE_BY_ZERO},
        {"unknown_code_simd", 9, 19, 0, 0x37F, (0x1F80 & ~0x200u) | 0x4, FOR_MSG_FLOATING_POINT_EXCEPTION},
    };
    // For trap 16 the unmasked raised flags decide: status 0x5 with control 0x37B leaves only
    // zero-divide unmasked, and 0x28 with 0x357 has overflow and inexact open, where overflow goes
    // first. MXCSR keeps its mask bits seven places above the flags, so clearing 0x200 opens flag
    // 0x4. For trap 19 a masked flag does not count. An unknown positive code still gives the
    // divide message for trap 0, but the general one for trap 19.
    for (const Case &c : cases) {
        Machine m;
        m.info.si_code = c.code;
        m.trap(c.trap);
        m.fp.swd = c.swd;
        m.fp.cwd = c.cwd;
        m.fp.mxcsr = c.mxcsr;
        EXPECT_EQ(kst::sig::classify_fpe(&m.info, &m.ctx), c.message) << c.name;
    }
    // Neither pointer is required: without signal information or without a context the general
    // message is the result.
    EXPECT_EQ(kst::sig::classify_fpe(nullptr, nullptr), FOR_MSG_FLOATING_POINT_EXCEPTION);
    Machine m;
    m.info.si_code = 0;
    EXPECT_EQ(kst::sig::classify_fpe(&m.info, nullptr), FOR_MSG_FLOATING_POINT_EXCEPTION);
}

TEST(FpeClassification, InvalidLooksForTheUninitialisedPatterns) {
    for_excpt_info record{};
    for_excpt_info *saved = for__l_excpt_info;
    // classify_fpe writes to the record behind this global, so a local one is put in place and the
    // old pointer restored at the end.
    for__l_excpt_info = &record;
    static const uint8_t scalar_double[] = {0xF2, 0x0F, 0x58, 0xC1};
    static const uint8_t scalar_single[] = {0xF3, 0x0F, 0x58, 0xC1};
    static const uint8_t rex_first[] = {0x41, 0xF2};
    static const uint8_t wait_then_x87[] = {0x9B};
    static const uint8_t x87_double[] = {0xDD, 0x00};
    // The patterns that mark a variable as uninitialised. The register has to hold the pattern and
    // nothing else: a 1 in the upper half, or bit 40 set above the single pattern, gives the plain
    // invalid message 65 instead of 182.
    const uint64_t bad_double = 0x7FF7BADDADBADDADull;
    const uint32_t bad_single = 0x7FBADDADu;
    struct Case {
        const char *name;
        const uint8_t *code;
        int xmm;
        uint64_t low, high;
        const void *operand;
        const uint8_t *x87_ip;
        int message;
    } cases[] = {
        {"double_in_xmm1", scalar_double, 1, bad_double, 0, nullptr, nullptr, 182},
        {"double_in_xmm0", scalar_double, 0, bad_double, 0, nullptr, nullptr, 182},
        {"double_high_half_set", scalar_double, 1, bad_double, 1, nullptr, nullptr, 65},
        {"double_in_xmm2_not_looked_at", scalar_double, 2, bad_double, 0, nullptr, nullptr, 65},
        {"single_in_xmm0", scalar_single, 0, bad_single, 0, nullptr, nullptr, 182},
        {"single_with_more_bits", scalar_single, 0, bad_single | (uint64_t{1} << 40), 0, nullptr, nullptr, 65},
        {"prefix_first", rex_first, 1, bad_double, 0, nullptr, nullptr, 65},
        {"x87_operand_after_wait", wait_then_x87, 0, 0, 0, &bad_double, x87_double, 182},
        {"no_instruction", nullptr, 1, bad_double, 0, nullptr, nullptr, 65},
    };
    for (const Case &c : cases) {
        Machine m;
        m.info.si_code = FPE_FLTINV;
        m.info.si_addr = const_cast<uint8_t *>(c.code);
        // A register image is four 32-bit elements, lowest first, so the two 64-bit halves are
        // split over elements 0 to 3.
        uint32_t *e = m.fp._xmm[c.xmm].element;
        e[0] = static_cast<uint32_t>(c.low);
        e[1] = static_cast<uint32_t>(c.low >> 32);
        e[2] = static_cast<uint32_t>(c.high);
        e[3] = static_cast<uint32_t>(c.high >> 32);
        // The x87 part keeps its own operand and instruction addresses, separate from si_addr; the
        // case with the wait instruction is recognised through them.
        m.fp.rdp = reinterpret_cast<uint64_t>(c.operand);
        m.fp.rip = reinterpret_cast<uint64_t>(c.x87_ip);
        // Reset for every case, so that the check below shows the mark being set by this call,
        // whichever message came out.
        record.fpe_in_progress = 0;
        EXPECT_EQ(kst::sig::classify_fpe(&m.info, &m.ctx), c.message) << c.name;
        EXPECT_EQ(record.fpe_in_progress, 1u) << c.name;
    }
    // An instruction address that is not mapped is read as no instruction.
    Machine m;
    m.info.si_code = FPE_FLTINV;
    // The address must be probed before it is read; reading it directly would crash the test.
    m.info.si_addr = reinterpret_cast<void *>(0x10);
    EXPECT_EQ(kst::sig::classify_fpe(&m.info, &m.ctx), FOR_MSG_FLOATING_INVALID);
    // Without a record there is nowhere to set the mark, and the message must still be the same.
    for__l_excpt_info = nullptr;
    EXPECT_EQ(kst::sig::classify_fpe(&m.info, &m.ctx), FOR_MSG_FLOATING_INVALID);
    for__l_excpt_info = saved;
}

TEST(SignalClassification, EndsByTable) {
    Machine m;
    struct Case {
        int signal, message;
        bool abort_ending;
    } cases[] = {{SIGINT, 69, false},  {SIGQUIT, 79, true}, {SIGILL, 168, true}, {SIGABRT, 76, true},
                 {SIGTERM, 78, false}, {SIGUSR1, 8, false}, {SIGSEGV, 174, true}};
    for (const Case &c : cases) {
        m.info.si_signo = c.signal;
        m.info.si_code = SI_USER;
        // The outcome pairs the message with the way the program ends: interrupt and termination
        // end without an abort, quit, illegal instruction, abort and segmentation fault with one.
        kst::sig::Outcome o = kst::sig::classify(c.signal, &m.info, &m.ctx);
        EXPECT_EQ(o.message, c.message) << c.signal;
        EXPECT_EQ(o.abort_ending, c.abort_ending) << c.signal;
    }
    // The byte 0x62 at the faulting instruction does not make it a bound error.
    static const uint8_t evex[] = {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x00};
    m.ctx.uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(evex);
    // Now a fault raised by the kernel, no longer SI_USER, with the instruction pointer at
    // readable bytes.
    m.info.si_code = SEGV_MAPERR;
    m.info.si_addr = nullptr;
    EXPECT_EQ(kst::sig::classify(SIGSEGV, &m.info, &m.ctx).message, FOR_MSG_SIGSEGV);
}

// ---- x87 underflow repair ------------------------------------------------------

struct Repair {
    const char *name;
    std::vector<uint8_t> code;
    // 0 when the instruction was repaired and can be passed over, otherwise the number of the
    // underflow message, 74.
    int result;
    int zeroed;  // register image made +0 (-1: none)
    int memory;  // bytes of memory made 0
    // Whether the repair itself has to pop the register stack.
    bool pops;
};

class UnderflowTable : public ::testing::TestWithParam<Repair> {};

TEST_P(UnderflowTable, RepairsWhatTheInstructionWrote) {
    const Repair &c = GetParam();
    uint32_t saved_mask = for__l_fpe_mask, saved_count = for__l_undcnt;
    for__l_fpe_mask = 0x10000;  // abrupt underflow, no reporting
    Machine m;
    // Bit 4 is the underflow mask, so the control word becomes 0x36F.
    m.fp.cwd = 0x37F & ~0x10;       // underflow trap enabled
    m.fp.swd = 0x10 | 0x20 | 0x80 | (3 << 11);  // UE PE ES, TOP 3
    // One bit per physical register; 0xFF marks all eight as in use.
    m.fp.ftw = 0xFF;
    for (int i = 0; i < 8; ++i) {
        // Every image gets its own exponent and significand, so that a moved register can still be
        // told apart after the pop.
        m.fp._st[i].exponent = static_cast<uint16_t>(0x100 + i);
        m.fp._st[i].significand[0] = static_cast<uint16_t>(i);
    }
    unsigned char memory[16];
    std::memset(memory, 0xAA, sizeof memory);
    m.fp.rdp = reinterpret_cast<uint64_t>(memory);
    m.fp.rip = reinterpret_cast<uint64_t>(c.code.data());
    EXPECT_EQ(handle_flt_und(&m.ctx), c.result);
    for (int i = 0; i < 8; ++i) {
        // After a pop image k holds what image k+1 held; image 7 the old ST(0).
        int was = c.pops ? (i + 1) % 8 : i;
        bool zero = c.zeroed >= 0 && was == c.zeroed;
        if (zero) {
            EXPECT_EQ(m.fp._st[i].exponent, 0) << c.name << " image " << i;
            EXPECT_EQ(m.fp._st[i].significand[0], 0) << c.name << " image " << i;
        } else {
            EXPECT_EQ(m.fp._st[i].exponent, 0x100 + was) << c.name << " image " << i;
        }
    }
    // The bytes past the operand must keep 0xAA, which catches a store that is too wide: a 10-byte
    // operand leaves bytes 10 to 15 alone.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(memory[i], i < c.memory ? 0 : 0xAA) << c.name << " byte " << i;
    if (c.result == 0) {
        // A repair clears the underflow and precision flags. A pop moves TOP from 3 to 4 and
        // empties physical register 3, so the tag byte loses bit 3: 0xFF becomes 0xF7.
        EXPECT_EQ(m.fp.swd & 0x30, 0) << c.name;
        EXPECT_EQ((m.fp.swd >> 11) & 7, c.pops ? 4 : 3) << c.name;
        EXPECT_EQ(m.fp.ftw, c.pops ? 0xF7 : 0xFF) << c.name;
        EXPECT_EQ(for__l_undcnt, saved_count) << c.name;  // not reported, not counted
    } else {
        EXPECT_EQ(for__l_undcnt, saved_count + 1) << c.name;
    }
    // Both globals are shared with the other tests of this process, so they are put back.
    for__l_fpe_mask = saved_mask;
    for__l_undcnt = saved_count;
}

// Rows with 74 leave registers and memory as they were. Stores that pop have pops set, because the
// trap came before the store and the pop is still to be done. Popping arithmetic has already
// popped when it traps, so pops is false and ST(i) is now image i - 1: fdivp_st4 zeroes 3,
// fmulp_st1 zeroes 0, and for faddp_st0 the destination is gone, so nothing is zeroed.
const Repair kRepairs[] = {
    {"fmul_m32", {0xD8, 0x0E}, 0, 0, 0, false},
    {"fcom_m32_not_repaired", {0xD8, 0x16}, 74, -1, 0, false},
    {"fst_m32", {0xD9, 0x16}, 0, -1, 4, false},
    {"fstp_m32", {0xD9, 0x1E}, 0, -1, 4, true},
    {"fscale", {0xD9, 0xFD}, 0, 0, 0, false},
    {"fptan_st1", {0xD9, 0xF2}, 0, 1, 0, false},
    {"fxch_not_repaired", {0xD9, 0xC9}, 74, -1, 0, false},
    {"fimul_m32", {0xDA, 0x0E}, 0, 0, 0, false},
    {"fstp_m80", {0xDB, 0x3E}, 0, -1, 10, true},
    {"fmul_m64", {0xDC, 0x0E}, 0, 0, 0, false},
    {"fmul_to_st3", {0xDC, 0xCB}, 0, 3, 0, false},
    {"fst_st2", {0xDD, 0xD2}, 0, 2, 0, false},
    {"fstp_st2", {0xDD, 0xDA}, 0, 2, 0, true},
    {"fst_m64", {0xDD, 0x16}, 0, -1, 8, false},
    {"fstp_m64", {0xDD, 0x1E}, 0, -1, 8, true},
    {"fstp_m64_through_r8", {0x41, 0xDD, 0x18}, 0, -1, 8, true},
    {"prefixes_then_fstp_m64", {0x66, 0x67, 0xDD, 0x1E}, 0, -1, 8, true},
    {"frstor_not_repaired", {0xDD, 0x26}, 74, -1, 0, false},
    {"fmulp_st1", {0xDE, 0xC9}, 0, 0, 0, false},
    {"faddp_st0_nothing", {0xDE, 0xC0}, 0, -1, 0, false},
    {"fdivp_st4", {0xDE, 0xFC}, 0, 3, 0, false},
    {"fimul_m16", {0xDE, 0x0E}, 0, 0, 0, false},
    {"ficom_m16_not_repaired", {0xDE, 0x16}, 74, -1, 0, false},
    {"df_not_repaired", {0xDF, 0x3E}, 74, -1, 0, false},
    {"wait_not_repaired", {0x9B, 0xDD}, 74, -1, 0, false},
};

// Found by the test framework through the argument's type; failures then show the row's name
// instead of raw bytes.
void PrintTo(const Repair &c, std::ostream *os) { *os << c.name; }

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(X87, UnderflowTable, ::testing::ValuesIn(kRepairs),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UnderflowConditions, NeedsAnX87UnderflowPendingAndTheAbruptMode) {
    uint32_t saved_mask = for__l_fpe_mask, saved_count = for__l_undcnt;
    static const uint8_t fstp_m64[] = {0xDD, 0x1E};
    double target = 1.0;
    Machine m;
    m.fp.rip = reinterpret_cast<uint64_t>(fstp_m64);
    m.fp.rdp = reinterpret_cast<uint64_t>(&target);
    m.fp.cwd = 0x36F;
    m.fp.swd = 0x10;
    // Underflow is pending and its trap enabled, but without the abrupt mode the instruction is
    // not repaired and the message number comes back.
    for__l_fpe_mask = 0;
    EXPECT_EQ(handle_flt_und(&m.ctx), FOR_MSG_FLOATING_UNDERFLOW);
    // An SSE trap leaves an older x87 address behind: not ours to repair.
    for__l_fpe_mask = 0x10000;
    m.fp.swd = 0;
    EXPECT_EQ(handle_flt_und(&m.ctx), FOR_MSG_FLOATING_UNDERFLOW);
    // The stale address still points at a store to target, so a repair made here by mistake would
    // have turned it into 0.
    EXPECT_EQ(target, 1.0);
    // No x87 address at all.
    m.fp.rip = 0;
    EXPECT_EQ(handle_flt_und(&m.ctx), FOR_MSG_FLOATING_UNDERFLOW);
    // Two of the three calls so far have been counted.
    EXPECT_EQ(for__l_undcnt, saved_count + 2);
    EXPECT_EQ(handle_flt_und(nullptr), FOR_MSG_FLOATING_UNDERFLOW);
    for__l_fpe_mask = saved_mask;
    for__l_undcnt = saved_count;
}

// ---- formatting --------------------------------------------------------------

TEST(SafeFormat, ConversionsAndBounds) {
    char b[64];
    // format returns the offset of the new end, which serves here as the string length. A
    // precision pads a hexadecimal number with zeros, while a string is padded with blanks to its
    // width: SIGNIFICAND has 11 characters and gets 5 in front under %16.16s.
    EXPECT_EQ(std::string(b, kst::sig::format(b, 0, sizeof b, "%-9.9s|%16.16lX|%8.8x|%4.4X", "SS_FLAGS:", 0xABCul,
                                              0x1fu, 0x37Fu)),
              "SS_FLAGS:|0000000000000ABC|0000001f|037F");
    EXPECT_EQ(std::string(b, kst::sig::format(b, 0, sizeof b, " %-8d|%d|%lu|%-12.12s|%16.16s|", 7, -42, 81920ul,
                                              "MXCSR MASK:", "SIGNIFICAND")),
              " 7       |-42|81920|MXCSR MASK: |     SIGNIFICAND|");
    char small[8];
    size_t n = kst::sig::format(small, 0, sizeof small, "%s", "far too long for it");
    // Eight bytes hold seven characters and the terminator. An append that starts at 7 finds no
    // room, adds nothing and returns 7 again, so calls can be chained without checking for a full
    // buffer.
    EXPECT_EQ(n, 7u);
    EXPECT_STREQ(small, "far too");
    EXPECT_EQ(kst::sig::format(small, 7, sizeof small, "more"), 7u);
}

TEST(ContextDumpBounds, EveryAppendStaysWithinTheRoom) {
    Machine m;
    for (size_t room : {size_t{1}, size_t{40}, size_t{700}, size_t{3000}, size_t{8000}}) {
        // The 16 bytes past the room are a guard area that has to keep its '#' marks. Room 1 is
        // the extreme case: only the terminator fits, so the length must be 0.
        std::vector<char> buf(room + 16, '#');
        buf[0] = 0;
        size_t n = kst::sig::dump_context(&m.ctx, buf.data(), 0, room);
        EXPECT_LT(n, room);
        EXPECT_EQ(buf[n], 0);
        for (size_t i = room; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << room;
    }
    // Whole, it is some five thousand bytes, ending with the user context.
    std::vector<char> whole(16384, 0);
    size_t n = kst::sig::dump_context(&m.ctx, whole.data(), 0, whole.size());
    EXPECT_LT(n, 6000u);
    EXPECT_NE(std::string(whole.data(), n).find("\nAdditional User Context:\nUC_FLAGS:  "), std::string::npos);
    // Without a saved floating-point state only the in-memory copy is shown.
    m.ctx.uc_mcontext.fpregs = nullptr;
    std::string text(whole.data(), kst::sig::dump_context(&m.ctx, whole.data(), 0, whole.size()));
    EXPECT_EQ(text.find("From Machine Context:\nCWD"), std::string::npos);
    EXPECT_NE(text.find("In-Memory Floating Point Control Registers:\nCWD:     "), std::string::npos);
}

}  // namespace
