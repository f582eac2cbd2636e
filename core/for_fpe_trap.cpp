// Trapped x87 underflows repaired to zero in the saved machine state, the
// floating-point trap counters and their report at exit.
#include <cstring>

#include "core/for_signal.h"
#include "for_msg.h"

extern "C" {

// for_get_fpe_counts_ hands the counters out in this order, and the exit report reads them too.
// The code below raises only the underflow counter.
KST_API uint32_t for__l_undcnt = 0;
KST_API uint32_t for__l_ovfcnt = 0;
KST_API uint32_t for__l_div0cnt = 0;
KST_API uint32_t for__l_invcnt = 0;
KST_API uint32_t for__l_inecnt = 0;

}  // extern "C"

namespace {

// Report-mask bits.
constexpr uint32_t kAbruptUnderflow = 0x10000, kReportUnderflow = 0x200, kReportOverflow = 0x100,
                   kReportDivide = 0x400, kReportInvalid = 0x800, kReportInexact = 0x1000;
// The sum of kAbruptUnderflow, kReportUnderflow and 0x1, the library word's underflow trap bit.
constexpr uint32_t kEnableUnderflow = 0x10201;

// x87 status word.
constexpr uint16_t kUE = 0x10, kPE = 0x20;
constexpr int kTopShift = 11;
constexpr uint16_t kTopMask = 0x7 << kTopShift;
constexpr uint16_t kUM = 0x10;

constexpr int kMaxPrefixes = 15;  // an instruction is at most 15 bytes

bool is_prefix(uint8_t b) {
    switch (b) {
    case 0xF2: case 0xF3: case 0x26: case 0x2E: case 0x36: case 0x3E:
    case 0x64: case 0x65: case 0x66: case 0xF0: case 0x67:
        return true;
    default:
        return false;
    }
}

// The exponent field also holds the sign, so clearing both fields gives +0.
void zero_st(_libc_fpstate *fp, int i) {
    std::memset(fp->_st[i].significand, 0, sizeof fp->_st[i].significand);
    fp->_st[i].exponent = 0;
}

// A flag left in the saved state with its exception unmasked would trap again once that state is
// restored.
void clear_flags(_libc_fpstate *fp) { fp->swd = static_cast<uint16_t>(fp->swd & ~(kUE | kPE)); }

// The saved registers are in stack order, with st(0) first, so a pop shifts them all down. The tag
// bits go by physical register, so the old top picks the bit to clear: with top = 7, bit 7 is
// cleared and top wraps to 0.
void pop(_libc_fpstate *fp) {
    _libc_fpxreg kept = fp->_st[0];
    for (int k = 0; k < 7; ++k) fp->_st[k] = fp->_st[k + 1];
    fp->_st[7] = kept;
    unsigned top = (fp->swd & kTopMask) >> kTopShift;
    fp->ftw = static_cast<uint16_t>(fp->ftw & ~(1u << top));
    fp->swd = static_cast<uint16_t>((fp->swd & ~kTopMask) | (((top + 1) & 7) << kTopShift));
    clear_flags(fp);
}

// rdp is the operand address the processor saved for the last x87 instruction. Callers pop only
// after this succeeds, so a failed write leaves the stack as it was.
bool zero_memory(_libc_fpstate *fp, size_t n) {
    static const uint8_t zeros[10] = {};
    return kst::sig::safe_write(reinterpret_cast<void *>(fp->rdp), zeros, n);
}

// Writes +0 where the trapped instruction at ip put its result; false when
// the instruction is not one that can be repaired.
bool repair(_libc_fpstate *fp, uint64_t ip) {
    uint8_t code[kMaxPrefixes + 3];
    // Fewer bytes than requested may come back, so each index below is checked against have.
    const size_t have = kst::sig::safe_read_some(reinterpret_cast<const void *>(ip), code, sizeof code);
    size_t i = 0;
    while (i < have && i < kMaxPrefixes && is_prefix(code[i])) ++i;
    // A REX prefix (operands through r8 to r15) comes right before the opcode.
    if (i < have && code[i] >= 0x40 && code[i] <= 0x4F) ++i;
    if (i + 2 > have) return false;  // opcode and ModRM byte
    const uint8_t op = code[i];
    const uint8_t m = code[i + 1];
    // For m = 0xC1, reg is 0 and rm is 1. In the D8 and DC groups reg values 2 and 3 are
    // comparisons, which leave no result to zero.
    const int reg = (m >> 3) & 7, rm = m & 7;
    const bool arith_reg = reg != 2 && reg != 3;
    switch (op) {
    case 0xD8:
        if (!arith_reg) return false;
        zero_st(fp, 0);
        break;
    case 0xD9:
        // Memory stores of a 4-byte real, with reg 2 or 3. A store that traps on underflow has
        // neither written nor popped, so both are done here, the pop only for reg 3.
        if ((m & 0x30) == 0x10 && m < 0xC0) {
            if (!zero_memory(fp, 4)) return false;
            if (reg == 3) pop(fp);
        } else if (m == 0xF0 || m == 0xF1 || m == 0xF3 || m == 0xF5 || m == 0xF8 || m == 0xF9 || m == 0xFD ||
                   m == 0xFE) {
            zero_st(fp, 0);
        } else if (m == 0xF2) {
            // This instruction pushes 1.0 on top of its result, which therefore sits in st(1).
            zero_st(fp, 1);
        } else {
            return false;
        }
        break;
    case 0xDA:
        zero_st(fp, 0);
        break;
    case 0xDB:
        if (!zero_memory(fp, 10)) return false;
        pop(fp);
        break;
    case 0xDC:
        if (!arith_reg) return false;
        // The register form writes st(rm), so 0xC3 zeroes st(3); the memory form leaves its result
        // in st(0).
        zero_st(fp, m >= 0xC0 ? rm : 0);
        break;
    case 0xDD:
        if ((m & 0xF0) == 0xD0) {
            zero_st(fp, rm);
            if ((m & 0xF8) == 0xD8) pop(fp);
        } else if ((m & 0x30) == 0x10 && m < 0xC0) {
            if (!zero_memory(fp, 8)) return false;
            if (reg == 3) pop(fp);
        } else {
            return false;
        }
        break;
    case 0xDE:
        if ((m & 0xF0) == 0xC0 || (m & 0xF8) == 0xE0 || (m & 0xF8) == 0xE8 || (m & 0xF8) == 0xF0 ||
            (m & 0xF8) == 0xF8) {
            // With a register destination the instruction has already finished and popped when the
            // trap arrives, so a result written to st(rm) is now st(rm-1): for 0xC1 that is st(0).
            // With rm = 0 the result itself was popped and nothing remains to zero.
            if (rm != 0) zero_st(fp, rm - 1);
        } else if (arith_reg) {
            zero_st(fp, 0);
        } else {
            return false;
        }
        break;
    default:
        return false;
    }
    clear_flags(fp);
    return true;
}

}  // namespace

extern "C" {

// Returns 0 only when the result was replaced by zero; otherwise it returns the underflow message
// number. Without kAbruptUnderflow no repair is tried and the trap is just counted.
int handle_flt_und(ucontext_t *ctx) {
    const uint32_t mask = __atomic_load_n(&for__l_fpe_mask, __ATOMIC_RELAXED);
    _libc_fpstate *fp = ctx ? ctx->uc_mcontext.fpregs : nullptr;
    // A null context or missing floating-point state gives 0, which skips the repair.
    const uint64_t ip = fp ? fp->rip : 0;
    if (!(mask & kAbruptUnderflow)) {
        ++for__l_undcnt;
        return FOR_MSG_FLOATING_UNDERFLOW;
    }
    bool repaired = false;
    if (ip != 0) {
        // Only an x87 underflow waiting in the saved state is repaired: an SSE
        // trap leaves the last x87 address of some older instruction there.
        const bool x87_pending = (fp->swd & kUE) && !(fp->cwd & kUM);
        // The pending test comes first so that repair never changes a state whose x87 underflow is
        // not the cause.
        if (!x87_pending || !repair(fp, ip)) {
            ++for__l_undcnt;
            return FOR_MSG_FLOATING_UNDERFLOW;
        }
        repaired = true;
    }
    if (mask & kReportUnderflow) {
        uint32_t n = ++for__l_undcnt;
        // Only the first two underflows are reported as they happen; from the third on they are
        // just counted, and the total appears at exit.
        if (n < 3) {
            if (for_excpt_info *rec = for__l_excpt_info) rec->fpe_in_progress = 1;
            for__issue_diagnostic(FOR_MSG_FLOATING_UNDERFLOW, 0);
            // The pointer is fetched again because the exit handler clears it and frees the
            // record.
            if (for_excpt_info *rec = for__l_excpt_info) rec->fpe_in_progress = 0;
        }
    }
    if (for_check_env_name("FOR_DUMP_EXCEPTION_INFO")) dump_dfil_exception_info(SIGFPE, nullptr, ctx);
    return repaired ? 0 : FOR_MSG_FLOATING_UNDERFLOW;
}

// Changes only the stored mask; the control registers are not touched here.
KST_API void for_enable_underflow(void) { __atomic_fetch_or(&for__l_fpe_mask, kEnableUnderflow, __ATOMIC_RELAXED); }

// Fills at most five entries: n = 3 gives underflow, overflow and divide, and n of zero or less
// writes nothing.
KST_API void for_get_fpe_counts_(int n, int *counts) {
    const uint32_t *from[] = {&for__l_undcnt, &for__l_ovfcnt, &for__l_div0cnt, &for__l_invcnt, &for__l_inecnt};
    if (!counts) return;
    for (int i = 0; i < n && i < 5; ++i) counts[i] = static_cast<int>(__atomic_load_n(from[i], __ATOMIC_RELAXED));
}

KST_API void for__fpe_exit_handler(void) {
    struct Row {
        uint32_t bit;
        const uint32_t *counter;
        int message;
    };
    static const Row rows[] = {
        {kReportUnderflow, &for__l_undcnt, FOR_MSG_FLOATING_UNDERFLOW_TRAPS},
        {kReportOverflow, &for__l_ovfcnt, FOR_MSG_FLOATING_OVERFLOW_TRAPS},
        {kReportDivide, &for__l_div0cnt, FOR_MSG_FLOATING_DIVIDE_BY_ZERO_TRAPS},
        {kReportInvalid, &for__l_invcnt, FOR_MSG_FLOATING_INVALID_TRAPS},
        {kReportInexact, &for__l_inecnt, FOR_MSG_FLOATING_INEXACT_TRAPS},
    };
    // A row prints only when its report bit is set and its counter is not zero, so a run without
    // traps prints nothing.
    for (const Row &r : rows) {
        uint32_t count = __atomic_load_n(r.counter, __ATOMIC_RELAXED);
        if ((__atomic_load_n(&for__l_fpe_mask, __ATOMIC_RELAXED) & r.bit) && count != 0)
            for__issue_diagnostic(r.message, 1, static_cast<int>(count));
    }
}

}  // extern "C"
