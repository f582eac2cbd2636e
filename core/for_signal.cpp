// The signal handler: signals and floating-point traps become numbered
// messages; a trapped underflow or a stack that can grow lets the program go
// on.  Until the handler knows the process ends it only does what a signal
// handler may (no allocation, no lock): the report itself comes after that.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/for_diags.h"
#include "core/for_hooks.h"
#include "core/for_signal.h"
#include "for_msg.h"

extern "C" {

KST_API char *for__segv_default_msg = const_cast<char *>("segmentation fault occurred");
KST_API char *for__segv_memory_msg = const_cast<char *>("repetitive segmentation fault occurred in memory allocate or free");

}  // extern "C"

namespace kst::sig {
namespace {

// Handler state, process-wide.
int32_t protect_handler_ops = 0;  // a report (or a repair) is under way
uintptr_t reporting_thread = 0;   // the thread doing it
int32_t end_decided = 0;          // that thread has decided the process ends
int32_t nested_report = 0;        // a fault inside the report is being shown
uint64_t old_PC = 0;
uint32_t deferral_count = 0;
int32_t fix_SEGV_did_extend = 0;
uint64_t fix_SEGV_saved_pc_reg_at_last_SEGV = 0, fix_SEGV_saved_fp_reg_at_last_SEGV = 0,
         fix_SEGV_saved_addr_at_last_SEGV = 0;

constexpr int kDeferralRepeats = 1000;
// The line message 8 names for an unexpected signal.
constexpr const char *kHandlerFile = "for_init.cpp";
constexpr int kHandlerLine = 6789;
constexpr uint64_t kStackSlack = 44096, kPage = 4096;

// Trap numbers of the saved context.
constexpr greg_t kTrapDivide = 0, kTrapOverflow = 4, kTrapX87 = 16, kTrapSimd = 19;

// x87 and MXCSR exception bits, in the order the classification tries them.
constexpr uint32_t kInvalid = 0x1, kDivide = 0x4, kOverflowBit = 0x8, kUnderflowBit = 0x10, kInexact = 0x20;
constexpr uint32_t kMxcsrMaskShift = 7;

// Uninitialised-value patterns.
constexpr uint32_t kUninitSingle = 0x7FBADDADu;
constexpr uint64_t kUninitDouble = 0x7FF7BADDADBADDADull;

// pthread_self reads the thread pointer: no call into the system.
uintptr_t current_thread() { return static_cast<uintptr_t>(pthread_self()); }

bool synchronous_fault(int s, const siginfo_t *info) {
    return (s == SIGSEGV || s == SIGFPE || s == SIGILL || s == SIGBUS) && info && info->si_code > 0;
}

// Another thread's report ends the process: this one gives up its units, so
// that the exit walk can write them out, and waits for the end.
[[noreturn]] void wait_for_process_end() {
    if (auto *give_up = kst::hooks::table.units_give_up) give_up();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) pause();
}

int invalid_analysis(siginfo_t *info, ucontext_t *ctx) {
    for_excpt_info *rec = for__l_excpt_info;
    if (!rec) return FOR_MSG_FLOATING_INVALID;
    rec->fpe_in_progress = 1;
    uint8_t b = 0;
    const void *at = info ? info->si_addr : nullptr;
    if (at && !safe_read(at, &b, 1)) b = 0;
    const _libc_fpstate *fp = ctx ? ctx->uc_mcontext.fpregs : nullptr;
    if (b == 0x9B && fp && fp->rip != 0 && !safe_read(reinterpret_cast<const void *>(fp->rip), &b, 1)) b = 0;
    if (!fp) return FOR_MSG_FLOATING_INVALID;
    auto xmm_is = [fp](int i, uint64_t low, uint64_t high_mask) {
        const uint32_t *e = fp->_xmm[i].element;
        uint64_t lo = e[0] | static_cast<uint64_t>(e[1]) << 32;
        uint64_t hi = e[2] | static_cast<uint64_t>(e[3]) << 32;
        return (lo & high_mask) == low && (lo & ~high_mask) == 0 && hi == 0;
    };
    const int uninit = FOR_MSG_FLOATING_INVALID_POSSIBLE_UNINITIALIZED_REAL_COMPLEX_VARIABLE;
    switch (b) {
    case 0xF3:
        if (xmm_is(0, kUninitSingle, 0xFFFFFFFFull) || xmm_is(1, kUninitSingle, 0xFFFFFFFFull)) return uninit;
        break;
    case 0xF2:
        if (xmm_is(0, kUninitDouble, ~0ull) || xmm_is(1, kUninitDouble, ~0ull)) return uninit;
        break;
    case 0xD8: {
        uint32_t w = 0;
        if (safe_read(reinterpret_cast<const void *>(fp->rdp), &w, sizeof w) && w == kUninitSingle) return uninit;
        break;
    }
    case 0xDD: {
        uint64_t w = 0;
        if (safe_read(reinterpret_cast<const void *>(fp->rdp), &w, sizeof w) && w == kUninitDouble) return uninit;
        break;
    }
    default:
        break;
    }
    return FOR_MSG_FLOATING_INVALID;
}

// The first exception raised and not masked, in the order invalid,
// divide-by-zero, overflow, underflow, inexact; -1 when there is none.
int first_exception(uint32_t flags, uint32_t masks, ucontext_t *ctx, siginfo_t *info) {
    const uint32_t live = flags & ~masks;
    if (live & kInvalid) return invalid_analysis(info, ctx);
    if (live & kDivide) return FOR_MSG_FLOATING_DIVIDE_BY_ZERO;
    if (live & kOverflowBit) return FOR_MSG_FLOATING_OVERFLOW;
    if (live & kUnderflowBit) return handle_flt_und(ctx);
    if (live & kInexact) return FOR_MSG_FLOATING_INEXACT;
    return -1;
}

int by_trap_number_only(ucontext_t *ctx, siginfo_t *info) {
    if (!ctx) return FOR_MSG_FLOATING_POINT_EXCEPTION;
    greg_t trap = ctx->uc_mcontext.gregs[REG_TRAPNO];
    if (trap == kTrapDivide) return FOR_MSG_INTEGER_DIVIDE_BY_ZERO;
    if (trap == kTrapOverflow) return FOR_MSG_INTEGER_OVERFLOW;
    if (trap == kTrapX87 && ctx->uc_mcontext.fpregs) {
        int m = first_exception(ctx->uc_mcontext.fpregs->swd, 0, ctx, info);
        return m >= 0 ? m : FOR_MSG_FLOATING_POINT_EXCEPTION;
    }
    return FOR_MSG_FLOATING_POINT_EXCEPTION;
}

// Grows the soft stack limit for a fault that looks like the stack running
// into its limit; true when the instruction may be retried.
bool grow_stack(siginfo_t *info, ucontext_t *ctx) {
    if (!ctx || !info || info->si_code <= 0) return false;  // a sent signal is no overflow
    if (for__reentrancy_initialized == 0 || for__reentrancy_mode == FOR_REENTRANCY_THREADED) return false;
    const uint64_t pc = static_cast<uint64_t>(ctx->uc_mcontext.gregs[REG_RIP]);
    const uint64_t fp = static_cast<uint64_t>(ctx->uc_mcontext.gregs[REG_RBP]);
    const uint64_t addr = reinterpret_cast<uint64_t>(info->si_addr);
    if (fix_SEGV_did_extend > 0 && pc == fix_SEGV_saved_pc_reg_at_last_SEGV &&
        fp == fix_SEGV_saved_fp_reg_at_last_SEGV && addr == fix_SEGV_saved_addr_at_last_SEGV)
        return false;
    void *brk = sbrk(0);
    if (brk == reinterpret_cast<void *>(-1)) return false;
    if (!(reinterpret_cast<uint64_t>(brk) < addr && addr < fp)) return false;
    rlimit r;
    errno = 0;
    if (getrlimit(RLIMIT_STACK, &r) != 0) return false;
    if (r.rlim_cur == RLIM_INFINITY) return false;  // nothing to grow
    uint64_t cur = r.rlim_cur;
    uint64_t want = (cur + (fp - addr) + kStackSlack) & ~(kPage - 1);
    uint64_t grown = want < 2 * cur ? want : 2 * cur;
    // The hard limit is never raised: a process may not take back what it gave up.
    if (r.rlim_max != RLIM_INFINITY && grown > r.rlim_max) grown = r.rlim_max;
    if (grown <= cur) return false;
    rlimit n{grown, r.rlim_max};
    errno = 0;
    if (setrlimit(RLIMIT_STACK, &n) != 0) return false;
    ++fix_SEGV_did_extend;
    fix_SEGV_saved_pc_reg_at_last_SEGV = pc;
    fix_SEGV_saved_fp_reg_at_last_SEGV = fp;
    fix_SEGV_saved_addr_at_last_SEGV = addr;
    return true;
}

void clear_pointers() {
    if (for_excpt_info *rec = for__l_excpt_info) rec->pointers = nullptr;
}

void release_record() {
    if (for_excpt_info *rec = for__l_excpt_info) {
        for__l_excpt_info = nullptr;
        for__free_vm(rec);
    }
}

void display(int message) {
    if (message == FOR_MSG_SIGSEGV)
        for__issue_diagnostic(message, 1, for__segv_default_msg);
    else if (message == FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE)
        for__issue_diagnostic(message, 2, kHandlerFile, kHandlerLine);
    else
        for__issue_diagnostic(message, 0);
}

// A signal that arrives while a report or repair is under way.
void nested_arrival(int s, siginfo_t *info) {
    if (__atomic_load_n(&reporting_thread, __ATOMIC_ACQUIRE) == current_thread()) {
        // A fault inside this thread's own report: it cannot go on.
        if (s == SIGSEGV && __atomic_exchange_n(&nested_report, 1, __ATOMIC_ACQ_REL) == 0)
            for__issue_diagnostic(FOR_MSG_SIGSEGV, 1, for__segv_default_msg);
        if (s == SIGSEGV || synchronous_fault(s, info)) _exit(FOR_MSG_SIGSEGV);
        return;
    }
    if (!synchronous_fault(s, info)) return;  // dropped
    // Returning would run the faulting instruction again at once: wait until
    // the other thread has either resumed its program or decided to end.
    const timespec pause_time{0, 1000000};
    while (__atomic_load_n(&protect_handler_ops, __ATOMIC_ACQUIRE) != 0 &&
           __atomic_load_n(&end_decided, __ATOMIC_ACQUIRE) == 0)
        nanosleep(&pause_time, nullptr);
    if (__atomic_load_n(&end_decided, __ATOMIC_ACQUIRE) != 0) wait_for_process_end();
    // Resumed: the fault comes again and is handled on its own.
}

void leave(int saved_errno) {
    clear_pointers();
    __atomic_store_n(&reporting_thread, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&protect_handler_ops, 0, __ATOMIC_RELEASE);
    errno = saved_errno;
}

}  // namespace

void abort_process() {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGABRT, &dfl, nullptr);
    sigset_t abrt;
    sigemptyset(&abrt);
    sigaddset(&abrt, SIGABRT);
    pthread_sigmask(SIG_UNBLOCK, &abrt, nullptr);
    std::abort();
}

int classify_fpe(siginfo_t *info, ucontext_t *ctx) {
    if (!info) return FOR_MSG_FLOATING_POINT_EXCEPTION;
    // A signal sent by a process (kill, raise, tgkill) carries no fault code.
    const int code = info->si_code < 0 ? 0 : info->si_code;
    switch (code) {
    case FPE_INTDIV: return FOR_MSG_INTEGER_DIVIDE_BY_ZERO;
    case FPE_INTOVF: return FOR_MSG_INTEGER_OVERFLOW;
    case FPE_FLTDIV: return FOR_MSG_FLOATING_DIVIDE_BY_ZERO;
    case FPE_FLTOVF: return FOR_MSG_FLOATING_OVERFLOW;
    case FPE_FLTUND: return handle_flt_und(ctx);
    case FPE_FLTRES: return FOR_MSG_FLOATING_INEXACT;
    case FPE_FLTINV: return invalid_analysis(info, ctx);
    case FPE_FLTSUB: return FOR_MSG_ARRAY_INDEX_OUT_OF_BOUNDS_SIGTRAP;
    case 0: {
        if (!ctx) return FOR_MSG_FLOATING_POINT_EXCEPTION;
        greg_t trap = ctx->uc_mcontext.gregs[REG_TRAPNO];
        const _libc_fpstate *fp = ctx->uc_mcontext.fpregs;
        if (trap == kTrapDivide) return FOR_MSG_INTEGER_DIVIDE_BY_ZERO;
        if (trap == kTrapOverflow) return FOR_MSG_INTEGER_OVERFLOW;
        if (trap == kTrapX87 && fp) {
            int m = first_exception(fp->swd, fp->cwd, ctx, info);
            if (m >= 0) return m;
            return by_trap_number_only(ctx, info);
        }
        if (trap == kTrapSimd && fp) {
            int m = first_exception(fp->mxcsr & 0x3F, (fp->mxcsr >> kMxcsrMaskShift) & 0x3F, ctx, info);
            if (m >= 0) return m;
            return by_trap_number_only(ctx, info);
        }
        return FOR_MSG_FLOATING_POINT_EXCEPTION;
    }
    default:
        return by_trap_number_only(ctx, info);
    }
}

Outcome classify(int s, siginfo_t *info, ucontext_t *ctx) {
    switch (s) {
    case SIGINT: return {FOR_MSG_PROCESS_INTERRUPTED_SIGINT, false};
    case SIGQUIT: return {FOR_MSG_PROCESS_QUIT_SIGQUIT, true};
    case SIGILL: return {FOR_MSG_PROGRAM_EXCEPTION_ILLEGAL_INSTRUCTION, true};
    case SIGABRT: return {FOR_MSG_ABORT_TRAP_SIGNAL, true};
    case SIGFPE: return {classify_fpe(info, ctx), true};
    case SIGSEGV:
        // Never an array bound error from the byte at the faulting
        // instruction: on this machine 0x62 begins every AVX-512 instruction.
        return {grow_stack(info, ctx) ? 0 : FOR_MSG_SIGSEGV, true};
    case SIGTERM: return {FOR_MSG_PROCESS_KILLED_SIGTERM, false};
    default: return {FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, false};
    }
}

}  // namespace kst::sig

using namespace kst::sig;

namespace {

void write_all(const char *p, size_t n) { kst::diag::write_report(STDOUT_FILENO, p, n); }

void dump_fpstate(const char *prefix, const _libc_fpstate *f) {
    char line[256];
    auto out = [&](size_t n) { write_all(line, n); };
    out(format(line, 0, sizeof line, "%scwd = %4.4x\n", prefix, f->cwd));
    out(format(line, 0, sizeof line, "%sswd = %4.4x\n", prefix, f->swd));
    out(format(line, 0, sizeof line, "%sftw = %4.4x\n", prefix, f->ftw));
    out(format(line, 0, sizeof line, "%sfop = %4.4x\n", prefix, f->fop));
    out(format(line, 0, sizeof line, "%srip = %16.16llx\n", prefix, static_cast<unsigned long long>(f->rip)));
    out(format(line, 0, sizeof line, "%srdp = %16.16llx\n", prefix, static_cast<unsigned long long>(f->rdp)));
    out(format(line, 0, sizeof line, "%smxcsr = %8.8x\n", prefix, f->mxcsr));
    out(format(line, 0, sizeof line, "%smxcr_mask = %8.8x\n", prefix, f->mxcr_mask));
    for (int i = 0; i < 8; ++i) {
        for (int w = 0; w < 4; ++w)
            out(format(line, 0, sizeof line, "%s_st[%d].significand[%d] = %4.4x\n", prefix, i, w,
                       f->_st[i].significand[w]));
        out(format(line, 0, sizeof line, "%s_st[%d].exponent = %4.4x\n", prefix, i, f->_st[i].exponent));
    }
    for (int i = 0; i < 16; ++i) {
        const uint32_t *e = f->_xmm[i].element;
        out(format(line, 0, sizeof line, "%s_xmm[%d] = %8.8x%8.8x%8.8x%8.8X\n", prefix, i, e[3], e[2], e[1], e[0]));
    }
}

constexpr const char *kGregNames[] = {"REG_R8",  "REG_R9",  "REG_R10", "REG_R11",    "REG_R12", "REG_R13",
                                      "REG_R14", "REG_R15", "REG_RDI", "REG_RSI",    "REG_RBP", "REG_RBX",
                                      "REG_RDX", "REG_RAX", "REG_RCX", "REG_RSP",    "REG_RIP", "REG_EFL",
                                      "REG_CSGSFS", "REG_ERR", "REG_TRAPNO", "REG_OLDMASK", "REG_CR2"};
static_assert(sizeof kGregNames / sizeof kGregNames[0] == NGREG);

}  // namespace

extern "C" {

void dump_dfil_exception_info(int signal, siginfo_t *info, ucontext_t *ctx) {
    char line[256];
    auto out = [&](size_t n) { write_all(line, n); };
    out(format(line, 0, sizeof line, "signum = %d, p_siginfo = %16.16lx, p_ctx = %16.16lx.\n", signal,
               reinterpret_cast<unsigned long>(info), reinterpret_cast<unsigned long>(ctx)));
    if (info) {
        out(format(line, 0, sizeof line, "\nDump of siginfo struct:\n\n"));
        out(format(line, 0, sizeof line,
                   "p_siginfo->si_signo = %d\np_siginfo->si_errno = %d\np_siginfo->si_code  = %d\n"
                   "p_siginfo->_sifields._sigfault.si_addr = %16.16lx\n",
                   info->si_signo, info->si_errno, info->si_code, reinterpret_cast<unsigned long>(info->si_addr)));
    }
    if (!ctx) return;
    out(format(line, 0, sizeof line, "\nDump of ucontext struct:\n\n"));
    out(format(line, 0, sizeof line, "p_ctx->uc_flags = %16.16llx\n", static_cast<unsigned long long>(ctx->uc_flags)));
    out(format(line, 0, sizeof line, "p_ctx->uc_link = %16.16lx\n", reinterpret_cast<unsigned long>(ctx->uc_link)));
    out(format(line, 0, sizeof line, "p_ctx->uc_stack.ss_sp = %16.16lx\n",
               reinterpret_cast<unsigned long>(ctx->uc_stack.ss_sp)));
    out(format(line, 0, sizeof line, "p_ctx->uc_stack.ss_flags = %8.8x\n", static_cast<unsigned>(ctx->uc_stack.ss_flags)));
    out(format(line, 0, sizeof line, "p_ctx->uc_stack.ss_size = %lu\n", static_cast<unsigned long>(ctx->uc_stack.ss_size)));
    for (int i = 0; i < NGREG; ++i)
        out(format(line, 0, sizeof line, "p_ctx->uc_mcontext.gregs[%s] = %16.16llx\n", kGregNames[i],
                   static_cast<unsigned long long>(ctx->uc_mcontext.gregs[i])));
    // Without a saved floating-point state that block is left out.
    if (ctx->uc_mcontext.fpregs) dump_fpstate("p_ctx->uc_mcontext.fpregs->", ctx->uc_mcontext.fpregs);
    dump_fpstate("p_ctx->__fpregs_mem.", &ctx->__fpregs_mem);
}

KST_API void for__signal_handler(int signal, siginfo_t *info, void *context) {
    const int saved_errno = errno;
    ucontext_t *ctx = static_cast<ucontext_t *>(context);
    int32_t idle = 0;
    if (!__atomic_compare_exchange_n(&protect_handler_ops, &idle, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        nested_arrival(signal, info);
        errno = saved_errno;
        return;
    }
    __atomic_store_n(&reporting_thread, current_thread(), __ATOMIC_RELEASE);

    // Inside the library's allocator: recorded there, sent again after it.
    if (for__set_signal_ops_during_vm(signal) == 0) {
        if (!ctx) {
            old_PC = 0;
            leave(saved_errno);
            return;
        }
        const uint64_t pc = static_cast<uint64_t>(ctx->uc_mcontext.gregs[REG_RIP]);
        bool handle_now = false;
        if (old_PC != 0 && pc == old_PC) {
            uint32_t before = deferral_count++;
            if (before >= kDeferralRepeats) {
                for__clear_signal_ops_during_vm();
                handle_now = true;
            }
        }
        if (!handle_now) {
            old_PC = pc;
            leave(saved_errno);
            return;
        }
    }

    excpt_pointers pair{info, ctx};
    if (for_excpt_info *rec = for__l_excpt_info) rec->pointers = &pair;
    if (for_check_env_name("FOR_DUMP_EXCEPTION_INFO")) dump_dfil_exception_info(signal, info, ctx);

    if (signal == SIGABRT) {
        // The report's own end must not come back here, nor free memory a
        // failing allocator may hold.
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGABRT, &ignore, nullptr);
        for__disable_vm();
    }

    const Outcome o = classify(signal, info, ctx);
    if (o.message == 0) {
        leave(saved_errno);
        return;
    }

    // From here the process ends.
    __atomic_store_n(&end_decided, 1, __ATOMIC_RELEASE);
    for_excpt_info *rec = for__l_excpt_info;
    const int m = o.message;
    if (rec && (m == FOR_MSG_FLOATING_OVERFLOW || m == FOR_MSG_FLOATING_DIVIDE_BY_ZERO ||
                m == FOR_MSG_FLOATING_UNDERFLOW || m == FOR_MSG_FLOATING_INEXACT))
        rec->fpe_in_progress = 1;
    // The units this thread was using when the signal came are written out
    // by the exit walk like every other.
    if (auto *give_up = kst::hooks::table.units_give_up) give_up();
    display(m);
    rec = for__l_excpt_info;
    if (rec && (m == FOR_MSG_FLOATING_OVERFLOW || m == FOR_MSG_FLOATING_UNDERFLOW)) rec->fpe_in_progress = 0;
    clear_pointers();
    kst::diag::run_exit_handler(0, 0);
    release_record();
    if (!o.abort_ending) std::exit(1);
    abort_process();
}

}  // extern "C"
