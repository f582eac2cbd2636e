// Diagnostic display, the user error handler and the end of a failing
// program.
#include "core/for_diags.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/for_hooks.h"
#include "core/for_msgtab.h"
#include "core/for_signal.h"
#include "for_msg.h"
#include "platform/fast_mem.h"

extern "C" {
// Turns a message number and its arguments into a report, delivers it and, for a severe message,
// ends the process. issue() builds the text in one buffer, copies it to the IOMSG variable, offers
// it to the user handler, adds a traceback and writes it to the log file and standard error.
// end_program() and run_exit_handler() then share the shutdown state: the first thread to set
// `ending` runs the exit handler, other threads wait, and failures inside the handler are kept as
// pending. The flag in_exit is what lets the ending thread come back in without waiting for
// itself.
thread_local char *for__user_iomsg_buf = nullptr;
thread_local int64_t for__user_iomsg_len = 0;

// The coarray run-time, when one is linked in.
int for_rtl_THIS_IMAGE(void) __attribute__((weak));
void for_rtl_ZUMA_ABORT(const char *text) __attribute__((weak));
int for_rtl_ZUMA_PROBABLY_ABORT(void) __attribute__((weak));
}

namespace kst::diag {

namespace {

constexpr size_t kDiagBufferSize = 16384;
constexpr size_t kNameBufferSize = 4097;

// {lock word, done flag}, shared with the traceback and PERROR.
int32_t redirect_stderr_once_block[2] = {0, 0};

std::atomic<for_user_error_handler> current_user_error_handler{nullptr};
void *current_user_error_context = nullptr;

// Coarray state, recorded once.
std::atomic<int> coarray_checked{0};
int this_image_number = 0;
bool is_zuma_application = false;

// Shutdown coordination.  ending: some thread has started to end the process;
// in_exit: this thread is running the exit handler.
std::atomic<int> ending{0};
thread_local bool in_exit = false;
std::atomic<int> pending_status{0};
std::atomic<int> pending_abort{0};

thread_local char tmp_buf[256];

void check_coarray() {
    if (coarray_checked.load(std::memory_order_acquire)) return;
    if (for_rtl_THIS_IMAGE) {
        is_zuma_application = true;
        this_image_number = for_rtl_THIS_IMAGE();
    }
    // Stored last and with release order, so a thread that finds the flag set also sees the image
    // number. Without the coarray run-time the number stays 0.
    coarray_checked.store(1, std::memory_order_release);
}

// The value of a file-name variable, when set, not empty and short enough.
bool env_file_name(const char *var, char *out, size_t room) {
    const char *v = std::getenv(var);
    if (!v || !*v) return false;
    size_t n = std::strlen(v);
    // A name that is too long is refused, not cut, since a cut name would be a different file. The
    // 260 characters and the terminator just fit the room of 261 that the FORT0 caller passes.
    if (n > 260 || n + 1 > room) return false;
    platform::fast_memcpy(out, v, n + 1);
    return true;
}

// Takes the lock word, by semaphore in threaded mode and by a plain mark below it. The caller
// gives it back by storing 0.
bool take_once_word(int32_t *word) {
    if (for__reentrancy_mode >= FOR_REENTRANCY_THREADED) {
        for__acquire_semaphore_threaded(word);
        return true;
    }
    __atomic_store_n(word, 1, __ATOMIC_SEQ_CST);
    return true;
}

// Another thread is ending the process: this one waits for the end.
// The units it holds are given up first: the ending thread's walk closes
// every unit and must not wait for this one.
[[noreturn]] void wait_for_end() {
    if (auto *give_up = kst::hooks::table.units_give_up) give_up();
    // pause() returns after a signal handler has run, so it needs the loop.
    for (;;) pause();
}

size_t append(char *buf, size_t used, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
size_t append(char *buf, size_t used, size_t size, const char *fmt, ...) {
    if (used + 1 >= size) return used;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + used, size - used, fmt, ap);
    va_end(ap);
    if (n < 0) return used;
    // vsnprintf returns the length it wanted, not what it wrote. With size 16384, used 16380 and a
    // text of 10, three characters fit; the sum 16390 is brought back to 16383, the place of the
    // terminator, so later appends see a full buffer.
    used += static_cast<size_t>(n);
    return used < size ? used : size - 1;
}

// Uses up ap, so the arguments of a report can be formatted only once.
size_t vappend(char *buf, size_t used, size_t size, const char *fmt, va_list ap) {
    if (used + 1 >= size) return used;
    int n = std::vsnprintf(buf + used, size - used, fmt, ap);
    if (n < 0) return used;
    used += static_cast<size_t>(n);
    return used < size ? used : size - 1;
}

}  // namespace

void write_report(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A write may take only part of the report; the loop goes on with the rest.
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void redirect_stderr_once() {
    int32_t *block = redirect_stderr_once_block;
    take_once_word(&block[0]);
    if (__atomic_load_n(&block[1], __ATOMIC_ACQUIRE) == 0) {
        // Marked done before the attempt, so a missing name, a failed allocation or a failed open
        // is not tried again at the next message.
        __atomic_store_n(&block[1], 1, __ATOMIC_RELEASE);
        void *name = nullptr;
        if (for__get_vm(kNameBufferSize, 0, &name) == 0 && name) {
            char *n = static_cast<char *>(name);
            if (env_file_name("FORT0", n, 261)) {
                // Only a file that really opened replaces standard error.
                int fd = ::open(n, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
                if (fd >= 0) {
                    // Text still buffered belongs to the old standard error and must leave before
                    // the descriptor is replaced.
                    std::fflush(stderr);
                    // With descriptor 2 closed, open may return 2 itself. Closing it as the spare
                    // copy would then lose the new file.
                    if (fd != STDERR_FILENO) {
                        ::dup2(fd, STDERR_FILENO);
                        ::close(fd);
                    }
                }
            }
            for__free_vm(name);
        }
    }
    __atomic_store_n(&block[0], 0, __ATOMIC_RELEASE);
}

int exit_status_for(int n) {
    // Message 174 gives 174, while 512 has low bits 0 and gives 255. The result is never 0, which
    // lets pending_status use 0 for "no failure".
    int low = n & 0xFF;
    return low ? low : 255;
}

void end_program(int status, bool dump) {
    // This test must come before the claim on `ending`: a failure inside the exit handler would
    // otherwise find the flag set by its own thread and wait for ever. The second half covers an
    // exit handler that is running though no thread has claimed the end here.
    if (in_exit || (__atomic_load_n(&for__l_exit_termination, __ATOMIC_ACQUIRE) != 0 && !ending.load())) {
        // Inside the exit handler: let its walk finish closing the other
        // units; the first failure decides the status at the end.
        int none = 0;
        // Only the first status replaces the 0; later failures leave it alone.
        pending_status.compare_exchange_strong(none, status);
        if (dump) pending_abort.store(1);
        return;
    }
    if (ending.exchange(1)) wait_for_end();
    in_exit = true;
    for__exit_handler(0, 0);
    if (for__l_excpt_info) {
        for_excpt_info *info = for__l_excpt_info;
        // Cleared before the block is freed, so that code reading the global afterwards does not
        // follow a freed pointer.
        for__l_excpt_info = nullptr;
        for__free_vm(info);
    }
    if (for_check_env_name("FOR__IS_DEBUGGER_PRESENT") || for_check_env_name("FOR_DEBUGGER_IS_PRESENT"))
        raise(SIGABRT);
    // pending_abort is set when a nested failure asked for a core dump while the exit handler was
    // running.
    if (dump || pending_abort.load()) kst::sig::abort_process();
    // exit() also runs walk_at_exit on this thread. in_exit is still true there, so it skips the
    // claim and only walks the units.
    std::exit(status);
}

threadstor *error_record() {
    if (for__reentrancy_mode < FOR_REENTRANCY_THREADED) return &for__static_threadstor_private;
    threadstor *ts = nullptr;
    int rc = for__access_threadstor_threads(&ts);
    if (rc != 0 || !ts) {
        // A null record with rc 0 is still a failure and is reported as insufficient virtual
        // memory.
        for__issue_diagnostic(rc ? rc : FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, 0);
        return nullptr;
    }
    return ts;
}

int run_exit_handler(int error_flag, int status) {
    if (!in_exit) {
        if (ending.exchange(1)) wait_for_end();
        in_exit = true;
    }
    for__exit_handler(error_flag, status);
    if (pending_abort.load()) kst::sig::abort_process();
    // A STOP with status 0 during which closing a unit ends in severe message 38 returns 38, so
    // the failure is not hidden.
    int failed = pending_status.load();
    return failed ? failed : status;
}

namespace {

// A program that leaves through exit() or a return from a C main without the
// library's own end still has its units written out; after that end, only
// units handed out since are left to walk.
void walk_at_exit() {
    // Zero means there is nothing to do, and the claim on `ending` is skipped too.
    if (__atomic_load_n(&for__l_exit_hand_decl, __ATOMIC_ACQUIRE) == 0) return;
    if (!in_exit) {
        if (ending.exchange(1)) wait_for_end();
        in_exit = true;
    }
    walk_units();
}

// Registered with the C library when the library is loaded, so that it runs
// after the program's own exit handlers (and at an unload).
__attribute__((constructor)) void register_walk_at_exit() { std::atexit(&walk_at_exit); }

}  // namespace

// The display itself; count > 0 means the text is a format for ap.
void issue(int number, int count, va_list ap) {
    // The low 16 bits are the message and the flag lies just above: 65574 is 0x10000 + 38, message
    // 38 shown as severe.
    const int n = number & 0xFFFF;
    const bool debugger = for_check_env_name("FOR__IS_DEBUGGER_PRESENT") ||
                          for_check_env_name("FOR_DEBUGGER_IS_PRESENT");
    const bool force = for_check_env_name("FOR_FORCE_STACK_TRACE");
    // FOR_FORCE_STACK_TRACE wins over both a debugger and FOR_DISABLE_STACK_TRACE.
    const bool suppressed = !force && (debugger || for_check_env_name("FOR_DISABLE_STACK_TRACE"));

    msg::Text t = msg::lookup(n, count > 0);
    const char *text;
    uint32_t severity;
    bool formatted = count > 0;
    if (t.found) {
        severity = (number & kShowAsSevere) != 0 ? msg::severe : t.severity;
        text = t.text ? t.text : "";
    } else {
        msg::Text nf = msg::lookup(FOR_MSG_MESSAGE_NOT_FOUND, false);
        severity = nf.severity;
        std::snprintf(tmp_buf, sizeof tmp_buf, "%s\n", nf.text ? nf.text : "");
        text = tmp_buf;
        // The arguments belong to the unknown message, so they must not be applied to this
        // replacement text.
        formatted = false;
    }

    void *mem = nullptr;
    for__get_vm(kDiagBufferSize, 0, &mem);
    // Comes before either output path, so that even the short out-of-memory line goes to the FORT0
    // file.
    redirect_stderr_once();

    const bool dump = for_check_env_name("FOR_DUMP_CORE_FILE") || for_check_env_name("f77_dump_flag") ||
                      for_check_env_name("mirnak_dump_flag");
    int exit_number = n;
    if (!mem) {
        msg::Text m = msg::lookup(FOR_MSG_INSUFFICIENT_MEMORY_TO_ALLOCATE_FORTRAN_RTL_MESSAGE_503, true);
        std::snprintf(tmp_buf, sizeof tmp_buf, m.text, n, n);
        std::fprintf(stderr, "%s\n", tmp_buf);
    } else {
        char *buf = static_cast<char *>(mem);
        buf[0] = 0;
        size_t used = append(buf, 0, kDiagBufferSize, msg::prefix(severity < 5 ? severity : 4), n);
        // Marks the end of the prefix; the IOMSG variable gets the message text without it.
        size_t text_start = used;
        // With no arguments the text passes through "%s", so a percent sign in it is copied and
        // not taken as a directive.
        if (formatted) used = vappend(buf, used, kDiagBufferSize, text, ap);
        else used = append(buf, used, kDiagBufferSize, "%s", text);
        if (for__user_iomsg_len > 0 && for__user_iomsg_buf) {
            size_t len = used - text_start;
            size_t room = static_cast<size_t>(for__user_iomsg_len);
            // The target is a blank-padded character variable with no terminator. In 80 bytes a
            // text of 30 is followed by 50 blanks, and a text of 100 keeps its first 80.
            if (len >= room) {
                platform::fast_memcpy(for__user_iomsg_buf, buf + text_start, room);
            } else {
                platform::fast_memcpy(for__user_iomsg_buf, buf + text_start, len);
                platform::fast_memset(for__user_iomsg_buf + len, ' ', room - len);
            }
        }
        used = append(buf, used, kDiagBufferSize, "\n");
        check_coarray();
        if (this_image_number != 0 && !suppressed)
            used = append(buf, used, kDiagBufferSize, msg::prefix(5), this_image_number);

        if (for_user_error_handler h = current_user_error_handler.load()) {
            // The handler is told 0 for a severe message, for a floating-point exception in
            // progress and for the numbers listed below. What it writes back to cont is not read.
            int cont = 1;
            if (severity == msg::severe || (for__l_excpt_info && for__l_excpt_info->fpe_in_progress == 1))
                cont = 0;
            switch (n) {
            case 65: case 70: case 71: case 73: case 74: case 75: case 76: case 79:
            case 140: case 168: case 174:
                cont = 0;
                break;
            default:
                break;
            }
            int num = n;
            int handled = h(&num, &cont, buf, &current_user_error_context, static_cast<int>(used));
            // The handler may change the number, and with it the exit status. The message text is
            // already built and stays as it was.
            exit_number = num;
            // A nonzero result ends the matter for any severity: no traceback, no output and no
            // end of the program. The IOMSG variable has been filled by then. The buffer is freed
            // here, so the handler must not keep its address.
            if (handled) {
                for__free_vm(mem);
                return;
            }
        }

        // True for a SIGTERM that the coarray run-time puts down to an abort of its own. Such a
        // report gets no traceback, passes a null text to the run-time and is not displayed.
        const bool probably_abort = n == FOR_MSG_PROCESS_KILLED_SIGTERM && for_rtl_THIS_IMAGE && for_rtl_ZUMA_PROBABLY_ABORT &&
                                    for_rtl_ZUMA_PROBABLY_ABORT() != 0;
        bool trace = false;
        if (force) trace = true;
        else if (!suppressed)
            trace = severity >= msg::error ||
                    (for__l_excpt_info && for__l_excpt_info->fpe_in_progress == 1) ||
                    (n >= 404 && n <= 407);
        if (probably_abort) trace = false;
        if (trace) {
            excpt_pointers *p = for__l_excpt_info ? for__l_excpt_info->pointers : nullptr;
            static_assert(kDiagBufferSize == kst::sig::kTracebackRoom);
            tbk_stack_trace(p, buf, 0);
            // The trace is written into the same buffer, so the length has to be measured again
            // before the report is written.
            used = std::strlen(buf);
        }

        bool show = true;
        if (for_rtl_ZUMA_ABORT) {
            if (probably_abort) {
                for_rtl_ZUMA_ABORT(nullptr);
                show = false;
            } else {
                for_rtl_ZUMA_ABORT(buf);
            }
        }
        if (show) {
            void *name = nullptr;
            if (for__get_vm(kNameBufferSize, 0, &name) == 0 && name) {
                char *fname = static_cast<char *>(name);
                if (env_file_name("FOR_DIAGNOSTIC_LOG_FILE", fname, kNameBufferSize)) {
                    if (FILE *log = std::fopen(fname, "ae")) {
                        // The log gets the report even when FOR_DISABLE_DIAGNOSTIC_DISPLAY keeps
                        // it off standard error.
                        std::fputs(buf, log);
                        std::fclose(log);
                    }
                }
                for__free_vm(name);
                if (!for_check_env_name("FOR_DISABLE_DIAGNOSTIC_DISPLAY")) {
                    // The report bypasses stdio, so text still buffered there goes first to keep
                    // the order.
                    std::fflush(stderr);
                    write_report(STDERR_FILENO, buf, used);
                }
            }
        }
        for__free_vm(mem);
        // Stops a debugger at an error the program can survive; a severe message gets its SIGABRT
        // in end_program() instead.
        if (debugger && severity == msg::error) raise(SIGINT);
    }

    // A dump request ends the program after any message that gets this far, not only a severe one.
    if (dump) end_program(exit_status_for(exit_number), true);
    else if (severity == msg::severe) end_program(exit_status_for(exit_number), false);
}

}  // namespace kst::diag

using namespace kst;

extern "C" {

KST_API void for__issue_diagnostic(int number, int count, ...) {
    va_list ap;
    va_start(ap, count);
    diag::issue(number, count, ap);
    va_end(ap);
}

KST_API void for_emit_diagnostic(int code, const char *format, ...) {
    constexpr size_t kRoom = 8192;
    void *mem = nullptr;
    if (for__get_vm(kRoom + 1, 0, &mem) != 0 || !mem) return;
    char *buf = static_cast<char *>(mem);
    platform::fast_memset(buf, 0, kRoom + 1);
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, kRoom + 1, format ? format : "", ap);
    va_end(ap);
    // The buffer holds 8192 characters and a terminator, so only a longer text is cut. The
    // overflow is reported first, then the cut text is still issued.
    if (n > static_cast<int>(kRoom)) for__issue_diagnostic(FOR_MSG_DIAGNOSTIC_MESSAGE_BUFFER_OVERFLOW_HEX_MESSAGE_NUMBER, 1, code);
    // Class 4 maps to 408, out of sequence, so the number cannot be had by adding the class to
    // 400.
    static constexpr int kByClass[9] = {400, 401, 402, 403, 408, 404, 405, 406, 407};
    // The class is what lies above the low 26 bits: 335544320 is 5 * 2^26, class 5, message 404. A
    // negative code or a class above 8 shows nothing.
    int cls = code >> 26;
    if (cls >= 0 && cls <= 8) for__issue_diagnostic(kByClass[cls], 1, buf);
    for__free_vm(mem);
}

KST_API int for__establish_user_error_handler(for_user_error_handler handler, void **context,
                                              for_user_error_handler *previous,
                                              void **previous_context) {
    // The old pair is handed back before it is overwritten, so a caller can restore it later. Null
    // output pointers are skipped, and a null context stores a null one.
    if (previous) *previous = diag::current_user_error_handler.load();
    if (previous_context) *previous_context = diag::current_user_error_context;
    diag::current_user_error_context = context ? *context : nullptr;
    diag::current_user_error_handler.store(handler);
    return 1;
}

KST_API int for__intermediate_establish(for_user_error_handler handler, void **context,
                                        for_user_error_handler *previous, void **previous_context) {
    return for__establish_user_error_handler(handler, context, previous, previous_context);
}

KST_API int for__this_image_number_or_zero(void) {
    diag::check_coarray();
    return diag::this_image_number;
}

// Returns the number of characters copied, not the length of the source: "abcdef" with size 4
// stores "abc" and gives 3. With size 0 nothing is written, not even a terminator.
KST_API size_t for__strlcpy(char *destination, const char *source, size_t size) {
    if (size == 0) return 0;
    size_t i = 0;
    while (i + 1 < size && source[i]) {
        destination[i] = source[i];
        ++i;
    }
    destination[i] = 0;
    return i;
}

// The size is that of the whole destination, which must already be terminated. Adding "wxyz" to
// "abcd" with size 8 appends "wxy" and returns 3; a full destination is left alone and gives 0.
KST_API size_t for__strlcat(char *destination, const char *source, size_t size) {
    size_t have = std::strlen(destination);
    if (have + 1 >= size) return 0;
    size_t i = 0;
    while (have + i + 1 < size && source[i]) {
        destination[have + i] = source[i];
        ++i;
    }
    destination[have + i] = 0;
    return i;
}

}  // extern "C"
