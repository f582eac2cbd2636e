// Diagnostic display, the user error handler, the end of a failing program,
// and the error and end-condition return of I/O statements.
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

#include "core/for_msgtab.h"
#include "platform/fast_mem.h"

extern "C" {
thread_local char *for__user_iomsg_buf = nullptr;
thread_local int64_t for__user_iomsg_len = 0;

// The coarray run-time, when one is linked in.
int for_rtl_THIS_IMAGE(void) __attribute__((weak));
void for_rtl_ZUMA_ABORT(const char *text) __attribute__((weak));
int for_rtl_ZUMA_PROBABLY_ABORT(void) __attribute__((weak));
}

namespace kst::diag {

TracebackHook traceback_hook = nullptr;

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
    coarray_checked.store(1, std::memory_order_release);
}

// The value of a file-name variable, when set, not empty and short enough.
bool env_file_name(const char *var, char *out, size_t room) {
    const char *v = std::getenv(var);
    if (!v || !*v) return false;
    size_t n = std::strlen(v);
    if (n > 260 || n + 1 > room) return false;
    platform::fast_memcpy(out, v, n + 1);
    return true;
}

bool take_once_word(int32_t *word) {
    if (for__reentrancy_mode >= FOR_REENTRANCY_THREADED) {
        for__acquire_semaphore_threaded(word);
        return true;
    }
    __atomic_store_n(word, 1, __ATOMIC_SEQ_CST);
    return true;
}

// Another thread is ending the process: this one waits for the end.
[[noreturn]] void wait_for_end() {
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
    used += static_cast<size_t>(n);
    return used < size ? used : size - 1;
}

size_t vappend(char *buf, size_t used, size_t size, const char *fmt, va_list ap) {
    if (used + 1 >= size) return used;
    int n = std::vsnprintf(buf + used, size - used, fmt, ap);
    if (n < 0) return used;
    used += static_cast<size_t>(n);
    return used < size ? used : size - 1;
}

void write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

void redirect_stderr_once() {
    int32_t *block = redirect_stderr_once_block;
    take_once_word(&block[0]);
    if (__atomic_load_n(&block[1], __ATOMIC_ACQUIRE) == 0) {
        __atomic_store_n(&block[1], 1, __ATOMIC_RELEASE);
        void *name = nullptr;
        if (for__get_vm(kNameBufferSize, 0, &name) == 0 && name) {
            char *n = static_cast<char *>(name);
            if (env_file_name("FORT0", n, 261)) {
                // Only a file that really opened replaces standard error.
                int fd = ::open(n, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
                if (fd >= 0) {
                    std::fflush(stderr);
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
    int low = n & 0xFF;
    return low ? low : 255;
}

void end_program(int status, bool dump) {
    if (in_exit || (for__l_exit_termination && !ending.load())) {
        // Inside the exit handler: let its walk finish closing the other
        // units; the first failure decides the status at the end.
        int none = 0;
        pending_status.compare_exchange_strong(none, status);
        if (dump) pending_abort.store(1);
        return;
    }
    if (ending.exchange(1)) wait_for_end();
    in_exit = true;
    for__exit_handler(0, 0);
    if (for__l_excpt_info) {
        for_excpt_info *info = for__l_excpt_info;
        for__l_excpt_info = nullptr;
        for__free_vm(info);
    }
    if (for_check_env_name("FOR__IS_DEBUGGER_PRESENT") || for_check_env_name("FOR_DEBUGGER_IS_PRESENT"))
        raise(SIGABRT);
    if (dump || pending_abort.load()) std::abort();
    std::exit(status);
}

threadstor *error_record() {
    if (for__reentrancy_mode < FOR_REENTRANCY_THREADED) return &for__static_threadstor_private;
    threadstor *ts = nullptr;
    int rc = for__access_threadstor_threads(&ts);
    if (rc != 0 || !ts) {
        for__issue_diagnostic(rc ? rc : 41, 0);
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
    if (pending_abort.load()) std::abort();
    int failed = pending_status.load();
    return failed ? failed : status;
}

// The display itself; count > 0 means the text is a format for ap.
void issue(int number, int count, va_list ap) {
    const int n = number & 0xFFFF;
    const bool debugger = for_check_env_name("FOR__IS_DEBUGGER_PRESENT") ||
                          for_check_env_name("FOR_DEBUGGER_IS_PRESENT");
    const bool force = for_check_env_name("FOR_FORCE_STACK_TRACE");
    const bool suppressed = !force && (debugger || for_check_env_name("FOR_DISABLE_STACK_TRACE"));

    msg::Text t = msg::lookup(n, count > 0);
    const char *text;
    uint32_t severity;
    bool formatted = count > 0;
    if (t.found) {
        severity = t.severity;
        text = t.text ? t.text : "";
    } else {
        msg::Text nf = msg::lookup(500, false);
        severity = nf.severity;
        std::snprintf(tmp_buf, sizeof tmp_buf, "%s\n", nf.text ? nf.text : "");
        text = tmp_buf;
        formatted = false;
    }

    void *mem = nullptr;
    for__get_vm(kDiagBufferSize, 0, &mem);
    redirect_stderr_once();

    const bool dump = for_check_env_name("FOR_DUMP_CORE_FILE") || for_check_env_name("f77_dump_flag") ||
                      for_check_env_name("mirnak_dump_flag");
    int exit_number = n;
    if (!mem) {
        msg::Text m = msg::lookup(503, true);
        std::snprintf(tmp_buf, sizeof tmp_buf, m.text, n, n);
        std::fprintf(stderr, "%s\n", tmp_buf);
    } else {
        char *buf = static_cast<char *>(mem);
        buf[0] = 0;
        size_t used = append(buf, 0, kDiagBufferSize, msg::prefix(severity < 5 ? severity : 4), n);
        size_t text_start = used;
        if (formatted) used = vappend(buf, used, kDiagBufferSize, text, ap);
        else used = append(buf, used, kDiagBufferSize, "%s", text);
        if (for__user_iomsg_len > 0 && for__user_iomsg_buf) {
            size_t len = used - text_start;
            size_t room = static_cast<size_t>(for__user_iomsg_len);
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
            exit_number = num;
            if (handled) {
                for__free_vm(mem);
                return;
            }
        }

        const bool probably_abort = n == 78 && for_rtl_THIS_IMAGE && for_rtl_ZUMA_PROBABLY_ABORT &&
                                    for_rtl_ZUMA_PROBABLY_ABORT() != 0;
        bool trace = false;
        if (force) trace = true;
        else if (!suppressed)
            trace = severity >= msg::error ||
                    (for__l_excpt_info && for__l_excpt_info->fpe_in_progress == 1) ||
                    (n >= 404 && n <= 407);
        if (probably_abort) trace = false;
        if (trace && traceback_hook) {
            excpt_pointers *p = for__l_excpt_info ? for__l_excpt_info->pointers : nullptr;
            traceback_hook(buf, kDiagBufferSize, p, 0);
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
                        std::fputs(buf, log);
                        std::fclose(log);
                    }
                }
                for__free_vm(name);
                if (!for_check_env_name("FOR_DISABLE_DIAGNOSTIC_DISPLAY")) {
                    std::fflush(stderr);
                    write_all(STDERR_FILENO, buf, used);
                }
            }
        }
        for__free_vm(mem);
        if (debugger && severity == msg::error) raise(SIGINT);
    }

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
    if (n > static_cast<int>(kRoom)) for__issue_diagnostic(399, 1, code);
    static constexpr int kByClass[9] = {400, 401, 402, 403, 408, 404, 405, 406, 407};
    int cls = code >> 26;
    if (cls >= 0 && cls <= 8) for__issue_diagnostic(kByClass[cls], 1, buf);
    for__free_vm(mem);
}

KST_API int for__establish_user_error_handler(for_user_error_handler handler, void **context,
                                              for_user_error_handler *previous,
                                              void **previous_context) {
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

// ---------------------------------------------------------------------------
// Error and end-condition return of I/O statements.

#include "for_file_info.h"
#include "for_units.h"
#include "lub.h"
#include "records/for_records.h"

namespace kst::diag {
namespace {

constexpr size_t kFileTextRoom = 4145;   // characters of a file name in a message

bool in_eof_set(int e, int kind) {
    if (e == -1 || e == 24 || e == 613) return true;
    if (e == 27) {
        switch (kind) {
        case 1: case 2: case 3: case 24: case 25: case 32: case 33: case 34: return true;
        default: return false;
        }
    }
    return false;
}

bool in_eor_set(int e) { return e == -2 || e == 268 || e == 758; }

// Namelist statements leave a marker in the block: READ its component stack,
// WRITE its prefix work area.
bool namelist_statement(const lub *b) {
    return b->lub_b_stmt_kind == 3 || b->lub_a_prefix_buf != nullptr;
}


// Stored word by word until the record reads back equal, so that a signal
// handler storing in between leaves no torn record.
void store_last_error(threadstor *ts, const int32_t words[5], const char *spec) {
    volatile int32_t *w = ts->last_error;
    for (;;) {
        for (int i = 0; i < 5; ++i) w[i] = words[i];
        bool same = true;
        for (int i = 0; i < 5; ++i) same = same && w[i] == words[i];
        if (same) break;
    }
    if (!spec) return;
    char text[64];
    size_t n = for__strlcpy(text, spec, sizeof text);
    volatile char *t = ts->last_error_text;
    for (;;) {
        for (size_t i = 0; i <= n; ++i) t[i] = text[i];
        bool same = true;
        for (size_t i = 0; i <= n; ++i) same = same && t[i] == text[i];
        if (same) break;
    }
}

// Copies text into a Fortran variable: cut, or padded with blanks.
void fill_variable(char *var, int64_t room, const char *text, size_t len) {
    if (!var || room <= 0) return;
    size_t r = static_cast<size_t>(room);
    if (len >= r) {
        platform::fast_memcpy(var, text, r);
    } else {
        platform::fast_memcpy(var, text, len);
        platform::fast_memset(var + len, ' ', r - len);
    }
}

}  // namespace

// Text of message n with the unit's insertions; a text whose conversions
// are not those insertions is given without them rather than misformatted.
void format_unit_message(char *out, size_t size, int n, const char *spec, int unit,
                         const char *file) {
    msg::Text t = msg::lookup(n, true);
    const char *text = t.found && t.text ? t.text : "";
    if (std::strcmp(text, "place holder") == 0) text = "";
    if (spec && msg::same_conversions(text, "%s%d%s"))
        std::snprintf(out, size, text, spec, unit, file);
    else if (!spec && msg::same_conversions(text, "%d%s"))
        std::snprintf(out, size, text, unit, file);
    else if (msg::same_conversions(text, ""))
        std::snprintf(out, size, "%s", text);
    else
        for__strlcpy(out, t.builtin && msg::same_conversions(t.builtin, "") ? t.builtin : text, size);
}

namespace {

// IOMSG= text of an error that a user-defined I/O procedure returned.
void build_udio_iomsg(char *var, int64_t room, int status) {
    if (!var || room <= 0) return;
    msg::Text t = msg::lookup(127, true);
    const char *fmt = t.found && t.text ? t.text : "";
    char digits[16];
    int d = std::snprintf(digits, sizeof digits, "%d", status);
    int64_t kept = room;
    while (kept > 0 && (var[kept - 1] == ' ' || var[kept - 1] == 0)) --kept;
    int64_t rest = room - (static_cast<int64_t>(std::strlen(fmt)) - 6 + d);
    void *mem = nullptr;
    if (for__get_vm(room + 1, 0, &mem) != 0 || !mem) {
        for__issue_diagnostic(41, 0);
        return;
    }
    char *buf = static_cast<char *>(mem);
    platform::fast_memset(buf, ' ', static_cast<size_t>(room));
    buf[room] = 0;
    if (rest >= 0) {
        // The child's text is the variable itself: format from a copy.
        void *copy = nullptr;
        if (for__get_vm(kept + 1, 0, &copy) == 0 && copy) {
            platform::fast_memcpy(copy, var, static_cast<size_t>(kept));
            static_cast<char *>(copy)[kept] = 0;
            int prec = static_cast<int>(rest < kept ? rest : kept);
            int n = std::snprintf(buf, static_cast<size_t>(room) + 1, fmt, status, prec,
                                  static_cast<char *>(copy));
            if (n >= 0 && n < room) platform::fast_memset(buf + n, ' ', static_cast<size_t>(room - n));
            for__free_vm(copy);
        }
    }
    if (rest < kept) {
        msg::Text cut = msg::lookup(129, false);
        std::fprintf(stdout, "%s\n", cut.text ? cut.text : "");
        std::fflush(stdout);
    }
    platform::fast_memcpy(var, buf, static_cast<size_t>(room));
    for__free_vm(mem);
}

// Back to the unconnected state after a failed connection; the block keeps
// its unit number, its place in the table and its lock state.
void reset_unconnected(lub *b) {
    const int64_t unit = static_cast<int32_t>(b->lub_q_unit);
    io_stmt_block *stmt = b->lub_a_stmt_block;
    if (b->lub_a_fmt_isb) {
        if (b->lub_w_child_depth == 0) for__free_vm(b->lub_a_fmt_isb);
        b->lub_a_fmt_isb = nullptr;
    }
    if (b->lub_a_buffer) for__free_vm(b->lub_a_buffer);
    if (b->lub_a_filename && b->lub_w_filename_len != 0) for__free_vm(b->lub_a_filename);
    // The standard streams stay open: a failed connection of one unit must
    // not take them from every other unit and from the C library.
    if (b->lub_l_fd > STDERR_FILENO) ::close(b->lub_l_fd);
    const uint8_t kind = lub_preconn_kind(b);
    pthread_t owner = b->lub_q_owner_thread;
    lub *next = b->lub_a_next;
    udio_save_rec *save = b->lub_a_udio_save;
    const uint8_t lock_bit = lub_state_load(b) & LUB_ST_LOCKED;
    lub_zero_body(b);
    (void)owner;
    b->lub_a_next = next;
    b->lub_a_udio_save = save;
    lub_state_store(b, lock_bit);
    lub_set_preconn_kind(b, kind != 0 ? 1 : 0);
    b->lub_q_unit = unit;
    b->lub_a_stmt_block = stmt;
    for__release_lun(static_cast<int>(unit));
}

void apply_disposition(unsigned disposition, lub *b, int unit) {
    switch (disposition) {
    case 0:
        break;
    case 1:
        for__release_lun(unit);
        break;
    case 2:
        reset_unconnected(b);
        break;
    case 3: {
        // Close with the default disposition, then take the unit out of the table.
        int64_t args[8] = {};
        lub_set(b, lub_v_dispose);
        int rc = for__close_proc(args, b);
        int rc2 = for__deallocate_lub(unit);
        if (rc == 0) rc = rc2;
        if (rc != 0) for__issue_diagnostic(rc, 2, unit, "unknown");
        break;
    }
    default:
        break;
    }
}

// A unit that another thread holds is not waited for: two failing threads
// would otherwise wait for each other here.  The look is a hint taken
// without the unit's lock (a stale answer only means one wait or one skip),
// so the race detector is told to leave it alone.
__attribute__((no_sanitize("thread"))) bool held_elsewhere(int unit) {
    if (unit < -6 || unit > 99) return false;
    lub *blk = __atomic_load_n(&for__lub_table[unit + 6].head, __ATOMIC_ACQUIRE);
    if (!blk) return false;
    pthread_t owner = __atomic_load_n(&blk->lub_q_owner_thread, __ATOMIC_ACQUIRE);
    return owner != 0 && !pthread_equal(owner, pthread_self());
}

void pay_owed_line_feed(lub *failing, int failing_unit) {
    static constexpr int kUnits[4] = {6, -2, 0, -1};
    for (int u : kUnits) {
        lub *blk = nullptr;
        bool acquired = false;
        if (u == failing_unit) {
            blk = failing;
        } else {
            if (held_elsewhere(u)) continue;
            if (for__acquire_lun(u, &blk, nullptr, 15) != 0 || !blk) continue;
            acquired = true;
        }
        file_info_entry *fi = blk->lub_a_file_info;
        // Only a terminal line on standard output or standard error is
        // ended; descriptor 0 is input.
        bool owes = lub_test(blk, lub_v_opened) && fi && (fi->lf_b_lf_owed || fi->lf_b_prompt) &&
                    (blk->lub_l_fd == STDOUT_FILENO || blk->lub_l_fd == STDERR_FILENO);
        if (owes) {
            if (for__write_output(blk, "\n", 1) == -1) std::perror(msg::facility());
            fi->lf_b_lf_owed = 0;
            fi->lf_b_prompt = 0;
        }
        if (acquired) for__release_lun(u);
        if (owes) return;
    }
}

}  // namespace

int io_return(unsigned disposition, int number, int status, lub *b) {
    const int unit = static_cast<int32_t>(b->lub_q_unit);
    const bool udio = number == 127;
    const int e = udio ? status : number;
    char file[kFileTextRoom + 1];
    if (b->lub_a_filename) {
        for__strlcpy(file, b->lub_a_filename, sizeof file);
    } else {
        msg::Text unknown = msg::lookup(513, false);
        std::snprintf(file, sizeof file, "\"%s\"", unknown.text ? unknown.text : "");
    }

    if (namelist_statement(b) && e != 63 && b->lub_a_file_info) {
        b->lub_a_file_info->lf_b_pending = 0;
        b->lub_a_file_info->lf_b_child_io = 0;
    }
    const char *spec = (e == 103 || e == 104) ? b->lub_a_msg_keyword : nullptr;

    if (threadstor *ts = error_record()) {
        const int32_t words[5] = {status, static_cast<int32_t>(b->lub_q_errno), 0, unit, 0};
        store_last_error(ts, words, spec);
    }

    if (disposition > 3) {
        for__issue_diagnostic(8, 2, "for_diags_quarn", 2841);
        disposition = 0;
    }

    const int kind = b->lub_b_stmt_kind;
    const bool eof = in_eof_set(e, kind), eor = in_eor_set(e);
    int result;
    bool returned = true;
    if (lub_test(b, lub_v_err_given) && !eof && !eor) result = status;
    else if (lub_test(b, lub_v_ignore_cvt_err) && e == 63) result = status;
    else if (lub_test(b, lub_v_end_given) && eof) result = -1;
    else if (lub_test(b, lub_v_eor_given) && eor) result = -2;
    else if (lub_test(b, lub_v_iostat_given)) result = status;
    else returned = false;

    if (returned) {
        b->lub_q_errno = 0;
        char *var = b->lub_a_iomsg;
        const int64_t room = b->lub_q_iomsg_len;
        if (room != 0 && var) {
            // The text as the message lookup formats it: at most 263 characters.
            if (spec) {
                char text[264];
                format_unit_message(text, sizeof text, status, spec, unit, file);
                fill_variable(var, room, text, std::strlen(text));
            } else if (status == 127) {
                build_udio_iomsg(var, room, status);
            } else if (!udio) {
                char text[264];
                format_unit_message(text, sizeof text, status, nullptr, unit, file);
                fill_variable(var, room, text, std::strlen(text));
            }
        }
        apply_disposition(disposition, b, unit);
        return result;
    }

    pay_owed_line_feed(b, unit);
    if (b->lub_q_errno != 0) {
        errno = static_cast<int>(b->lub_q_errno);
        std::perror(msg::facility());
        b->lub_q_errno = 0;
    }
    for__user_iomsg_buf = b->lub_a_iomsg;
    for__user_iomsg_len = b->lub_a_iomsg && b->lub_q_iomsg_len > 0 ? b->lub_q_iomsg_len : 0;
    if (disposition != 0) apply_disposition(disposition, b, unit);

    if (spec) {
        for__issue_diagnostic(e, 3, spec, unit, file);
    } else if (udio) {
        int shown = status == -1 ? 24 : status == -2 ? 268 : status;
        if (for__user_iomsg_len != 0) {
            for__issue_diagnostic(127, 3, shown, static_cast<int>(for__user_iomsg_len), for__user_iomsg_buf);
        } else {
            const char *t = for__get_msg(status, 0);
            char copy[264];
            for__strlcpy(copy, t, sizeof copy);
            for__issue_diagnostic(127, 3, shown, static_cast<int>(std::strlen(copy)), copy);
        }
    } else {
        msg::Text t = msg::lookup(e, true);
        if (t.found && t.text && !msg::same_conversions(t.text, "%d%s"))
            for__issue_diagnostic(e, 0);   // not a unit message: shown as it stands
        else
            for__issue_diagnostic(e, 2, unit, file);
    }
    for__user_iomsg_buf = nullptr;
    for__user_iomsg_len = 0;
    return e;
}

}  // namespace kst::diag

extern "C" KST_API int for__io_return(int disposition, int number, int status, lub *block) {
    return kst::diag::io_return(static_cast<unsigned>(disposition), number, status, block);
}
