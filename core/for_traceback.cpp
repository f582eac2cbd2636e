// The traceback: an optional dump of the interrupted machine context and the
// stack listing, appended to a caller's buffer; TRACEBACKQQ and the host-side
// continuation.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/for_diags.h"
#include "core/for_signal.h"
#include "for_msg.h"
#include "platform/tbk_walker.h"

extern "C" {

// Builds a traceback as text in one buffer and writes it to standard error and, when one is named,
// to a log file. tracebackqq_ and for__continue_traceback allocate the buffer, put any opening
// text in it and call tbk_stack_trace, which hands over to tbk_stack_trace_impl for the context
// dump and the stack walk. Each piece is appended at the terminator, so the buffer must hold a
// terminated string before the call. One flag admits a single trace at a time, and this mutex is
// held around the walk.
KST_API pthread_mutex_t for__aio_global_mutex = PTHREAD_MUTEX_INITIALIZER;

}  // extern "C"

namespace kst::sig {
namespace {

// 0 when idle, 1 while a trace runs. A second caller, be it another thread or a signal arriving in
// the middle of a trace, returns at once with its buffer unchanged; waiting could hang a handler
// that interrupted the owner.
int32_t protect_trace_ops = 0;

constexpr int kWalkerOption = 4;
constexpr size_t kNameBufferSize = 4097;
constexpr size_t kNameLimit = 261;  // a name with its terminator must fit
// Small values in the pair's first word are no address.
constexpr uintptr_t kLowestAddress = 65;

// The titles are parameters because dump_context prints two such areas, the one fpregs points to
// and the copy inside the context.
size_t dump_fpstate(const _libc_fpstate *f, char *buf, size_t used, size_t size, const char *control_title,
                    const char *stack_title, const char *xmm_title) {
    used = format(buf, used, size,
                  "%s%-9.9s%8.8X  %-9.9s%8.8X  %-9.9s%8.8X  %-9.9s%8.8X\n%-9.9s%16.16llX  %-9.9s%16.16llX\n"
                  "%-9.9s%8.8X  %-12.12s%8.8X\n\n%s%-9.9s%-8.8s  %16.16s\n%-9.9s%-8.8s  %16.16s\n",
                  control_title, "CWD:", f->cwd, "SWD:", f->swd, "FTW:", f->ftw, "FOP:", f->fop, "RIP:",
                  static_cast<unsigned long long>(f->rip), "RDP:", static_cast<unsigned long long>(f->rdp),
                  "MXCSR:", f->mxcsr, "MXCSR MASK:", f->mxcr_mask, stack_title, "ST", "EXPONENT", "SIGNIFICAND",
                  "--", "----------------", "----------------");
    for (int i = 0; i < 8; ++i) {
        const _libc_fpxreg &r = f->_st[i];
        // The significand is stored lowest word first, so it is printed from index 3 down to read
        // as one number: 1.0 shows as 3FFF and 8000000000000000. The XMM elements below are
        // reversed for the same reason.
        used = format(buf, used, size, " %-8d    %4.4X  %4.4X%4.4X%4.4X%4.4X\n", i, r.exponent, r.significand[3],
                      r.significand[2], r.significand[1], r.significand[0]);
    }
    used = format(buf, used, size, "%s---------------------------------------------\n", xmm_title);
    for (int i = 0; i < 16; ++i) {
        const uint32_t *e = f->_xmm[i].element;
        used = format(buf, used, size, " XMM%-2d    %8.8X %8.8X %8.8X %8.8X\n", i, e[3], e[2], e[1], e[0]);
    }
    return used;
}

// The value of a file-name variable, when set and short enough.
bool env_file_name(const char *var, char *out, size_t room) {
    const char *v = std::getenv(var);
    if (!v || !*v) return false;
    size_t n = std::strlen(v);
    // A name of 260 characters passes and one of 261 is refused whole; a shortened name would open
    // a different file.
    if (n + 1 > kNameLimit || n + 1 > room) return false;
    std::memcpy(out, v, n + 1);
    return true;
}

bool dump_requested() {
    return for_check_env_name("FOR_DUMP_CORE_FILE") || for_check_env_name("f77_dump_flag") ||
           for_check_env_name("mirnak_dump_flag");
}

void write_stderr(const char *p, size_t n) {
    // Text still held in the stdio buffer has to go out first, since the report is written to the
    // descriptor and would otherwise overtake it.
    std::fflush(stderr);
    kst::diag::write_report(STDERR_FILENO, p, n);
}

}  // namespace

// Each step starts at the length the previous one returned. Once the room is used up the later
// pieces add nothing, and the text stays terminated. A null context leaves the length as it was.
size_t dump_context(const ucontext_t *ctx, char *buf, size_t used, size_t size) {
    if (!ctx) return used;
    used = format(buf, used, size, "\nHex Dump of User Context at Exception:\n\n");
    used = format(buf, used, size, "Alternate Signal Stack Content:\n%-9.9s%16.16lX  %-11.11s%8.8X  %-9s%16.16lX\n",
                  "SS_SP:", reinterpret_cast<unsigned long>(ctx->uc_stack.ss_sp), "SS_FLAGS:",
                  static_cast<unsigned>(ctx->uc_stack.ss_flags), "SS_SIZE:",
                  static_cast<unsigned long>(ctx->uc_stack.ss_size));
    const greg_t *g = ctx->uc_mcontext.gregs;
    // greg_t is signed, and the %llX conversions take their argument as unsigned long long.
    auto r = [g](int i) { return static_cast<unsigned long long>(g[i]); };
    used = format(buf, used, size,
                  "\nGeneral Registers From Machine Context:\n"
                  "%-9.9s%16.16llX  %-9.9s%16.16llX\n%-9.9s%16.16llX  %-9.9s%16.16llX\n"
                  "%-9.9s%16.16llX  %-9.9s%16.16llX\n%-9.9s%16.16llX  %-9.9s%16.16llX\n"
                  "%-9.9s%16.16llX  %-9.9s%16.16llX\n%-9.9s%16.16llX  %-9.9s%16.16llX\n"
                  "%-9.9s%16.16llX  %-9.9s%16.16llX\n%-9.9s%16.16llX  %-9.9s%16.16llX\n"
                  "%-9.9s%16.16llX  %-9.9s%16.16llX\n%-9.9s%16.16llX  %-9.9s%16.16llX\n"
                  "%-9.9s%16.16llX\n\n",
                  "R8:", r(REG_R8), "R9:", r(REG_R9), "R10:", r(REG_R10), "R11:", r(REG_R11), "R12:", r(REG_R12),
                  "R13:", r(REG_R13), "R14:", r(REG_R14), "R15:", r(REG_R15), "RDI:", r(REG_RDI), "RSI:",
                  r(REG_RSI), "RBP:", r(REG_RBP), "RBX:", r(REG_RBX), "RDX:", r(REG_RDX), "RCX:", r(REG_RCX),
                  "RAX:", r(REG_RAX), "RSP:", r(REG_RSP), "RIP:", r(REG_RIP), "EFL:", r(REG_EFL), "CSGSFS:",
                  r(REG_CSGSFS), "ERR:", r(REG_ERR), "TRAPNO:", r(REG_TRAPNO));
    // fpregs is a pointer and may be null; __fpregs_mem is a member of the context, so it can be
    // printed without a test.
    if (ctx->uc_mcontext.fpregs)
        used = dump_fpstate(ctx->uc_mcontext.fpregs, buf, used, size,
                            "Floating Point Control Registers From Machine Context:\n",
                            "Floating Point Register Stack From Machine Context:\n",
                            "\nFloating Point XMM Registers From Machine Context:\n");
    used = dump_fpstate(&ctx->__fpregs_mem, buf, used, size, "\n\nIn-Memory Floating Point Control Registers:\n",
                        "In-Memory Floating Point Register Stack:\n", "\nIn-Memory Floating Point XMM Registers:\n");
    used = format(buf, used, size, "\nAdditional User Context:\n%-11.11s%16.16llX\n%-9.9s%16.16lX\n", "UC_FLAGS:",
                  static_cast<unsigned long long>(ctx->uc_flags), "UC_LINK:",
                  reinterpret_cast<unsigned long>(ctx->uc_link));
    return used;
}

}  // namespace kst::sig

using namespace kst::sig;

extern "C" {

// buf must already hold a terminated string, and its room is counted from its start, not from the
// end of that text. The result 1 means a context was given, even if the dump was cut short.
int tbk__dump_context(ucontext_t *ctx, char *buf) {
    if (!ctx) return 0;
    dump_context(ctx, buf, std::strlen(buf), kTracebackRoom);
    return 1;
}

// Returns 0 on every path, also when another trace is running, so the text in buf is the only sign
// of what happened. It must not be inlined, because the skip count below includes its frame.
__attribute__((noinline)) int tbk_stack_trace_impl(excpt_pointers *pair, char *buf, int skip, int option) {
    int32_t idle = 0;
    if (!__atomic_compare_exchange_n(&protect_trace_ops, &idle, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return 0;
    const bool terse =
        !(for_check_env_name("TBK_ENABLE_VERBOSE_STACK_TRACE") || for_check_env_name("FOR_ENABLE_VERBOSE_STACK_TRACE"));
    int signal = 0;
    // A first word below 65 is not followed, and signal stays 0. That suppresses the context dump
    // only; the stack walk still takes place.
    if (pair && reinterpret_cast<uintptr_t>(pair->info) >= kLowestAddress) signal = pair->info->si_signo;
    ucontext_t *ctx = pair ? static_cast<ucontext_t *>(pair->context) : nullptr;
    size_t len = std::strlen(buf);
    // Every piece stays within the room the caller's buffer has left.
    if (signal != 0 && !terse && ctx) len = dump_context(ctx, buf, len, kTracebackRoom);
    // The walk needs room for at least one character and the terminator: with 16383 bytes used it
    // is left out.
    if (len + 1 < kTracebackRoom) {
        // The lock functions are reached through pointers that may be null, in which case the walk
        // runs without the mutex.
        if (for__pthread_mutex_lock_ptr) for__pthread_mutex_lock_ptr(&for__aio_global_mutex);
        void *mctx = ctx ? &ctx->uc_mcontext : nullptr;
        // Two more frames for the walk of the own stack: this one and the entry's.
        tbk_string_stack_signal_impl(mctx, buf + len, static_cast<int>(kTracebackRoom - len), terse ? 1 : 0,
                                     skip + 2, option);
        if (for__pthread_mutex_unlock_ptr) for__pthread_mutex_unlock_ptr(&for__aio_global_mutex);
    }
    // Given back last, when the buffer is complete. A return added between the exchange above and
    // this store would leave the flag at 1, and every later trace would come back empty.
    __atomic_store_n(&protect_trace_ops, 0, __ATOMIC_RELEASE);
    return 0;
}

KST_API __attribute__((noinline)) int tbk_stack_trace(excpt_pointers *pair, char *buf, int skip) {
    int r = tbk_stack_trace_impl(pair, buf, skip, kWalkerOption);
    // Kept as a frame of its own (no tail call): the walk counts it.
    asm volatile("" ::: "memory");
    return r;
}

// Comes back to the caller when *user_exit_code is -1, with the outcome in status. With any other
// value, or a null pointer, it shows the report and ends the process. The string is taken by its
// length and needs no terminator.
KST_API __attribute__((noinline)) int tracebackqq_(char *string, int *user_exit_code, int *status,
                                                   excpt_pointers **eptr, int string_length) {
    const bool disable = for_check_env_name("FOR_DISABLE_STACK_TRACE");
    const bool force = for_check_env_name("FOR_FORCE_STACK_TRACE");
    const bool returns = user_exit_code && *user_exit_code == -1;
    const size_t length = string && string_length > 0 ? static_cast<size_t>(string_length) : 0;
    void *mem = nullptr;
    // Room for the text, one newline and a full traceback: with a text of 20 characters, 16405
    // bytes are allocated and the trace starts at offset 21, with 16384 bytes left for it.
    int rc = for__get_vm(static_cast<int64_t>(length + kTracebackRoom + 1), 0, &mem);
    if (rc != 0 || !mem) {
        if (returns) {
            if (status) *status = rc ? rc : FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
            return 0;
        }
        for__issue_diagnostic(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, 0);
        // A user error handler took it: nothing to show, the program goes on.
        if (status) *status = FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
        return 0;
    }
    char *buf = static_cast<char *>(mem);
    // The zeros supply the terminator that the trace code and the strlen below look for, also when
    // there is no string or the trace is switched off.
    std::memset(buf, 0, length + kTracebackRoom + 1);
    char *trace = buf;
    if (string) {
        std::memcpy(buf, string, length);
        buf[length] = '\n';
        trace = buf + length + 1;
    }
    // Force wins over disable; with disable alone the caller's string is still reported. The skip
    // of 1 stands for this function's own frame, on top of the two that tbk_stack_trace_impl adds.
    if (force || !disable) tbk_stack_trace(eptr ? *eptr : nullptr, trace, 1);
    kst::diag::redirect_stderr_once();
    void *name = nullptr;
    if (for__get_vm(kNameBufferSize, 0, &name) == 0 && name) {
        char *fname = static_cast<char *>(name);
        const size_t total = std::strlen(buf);
        if (env_file_name("FOR_DIAGNOSTIC_LOG_FILE", fname, kNameBufferSize)) {
            // The log is appended to, and the 'e' closes it in any program started by exec. If it
            // cannot be opened the report still goes on to standard error.
            if (FILE *log = std::fopen(fname, "ae")) {
                std::fwrite(buf, 1, total, log);
                std::fclose(log);
            }
        }
        for__free_vm(name);
        if (!for_check_env_name("FOR_DISABLE_DIAGNOSTIC_DISPLAY")) write_stderr(buf, total);
    }
    for__free_vm(mem);
    if (returns) {
        if (status) *status = 0;
        return 0;
    }
    kst::diag::run_exit_handler(0, 0);
    if (for_excpt_info *rec = for__l_excpt_info) {
        // The global is cleared before the record is freed, so that nothing running later during
        // the exit finds a pointer to released memory.
        for__l_excpt_info = nullptr;
        for__free_vm(rec);
    }
    // abort_process does not return, so the exit code below counts only when no core dump was
    // asked for. std::exit then runs the atexit handlers and flushes the open streams.
    if (dump_requested()) abort_process();
    std::exit(user_exit_code ? *user_exit_code : 0);
}

// The same routine under its second name.
KST_API int TRACEBACKQQ(char *string, int *user_exit_code, int *status, excpt_pointers **eptr, int string_length)
    __attribute__((alias("tracebackqq_")));

KST_API int for__continue_traceback(int) {
    kst::diag::redirect_stderr_once();
    void *mem = nullptr;
    if (for__get_vm(static_cast<int64_t>(kTracebackRoom), 0, &mem) != 0 || !mem) {
        // No buffer means no trace: the message alone is printed, and the result is 0 as on the
        // normal path.
        const char *text = for__get_msg(FOR_MSG_INSUFFICIENT_MEMORY_TO_ALLOCATE_FORTRAN_RTL_MESSAGE_501, 0);
        std::fprintf(stderr, "%s\n", text ? text : "");
        return 0;
    }
    char *buf = static_cast<char *>(mem);
    // The heading also gives the buffer the terminated string that the trace is appended to. It
    // takes 38 characters, which leaves 16346 bytes for the walk.
    for__strlcpy(buf, "...Traceback continuing on host side:\n", kTracebackRoom);
    // A null pair means no signal and no context, so the own stack is walked and no registers are
    // dumped. The skip of 0 keeps this function's frame in the listing.
    tbk_stack_trace(nullptr, buf, 0);
    write_stderr(buf, std::strlen(buf));
    for__free_vm(mem);
    return 0;
}

// The form that takes its argument by reference, as Fortran calls do; a null pointer counts as 0.
KST_API int for__continue_traceback_(int *code) { return for__continue_traceback(code ? *code : 0); }

}  // extern "C"
