// Start-up and normal end of the library, the environment truth test, the
// process start time and the version text.
#include <signal.h>

#include <cctype>
#include <initializer_list>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/for_caf.h"
#include "core/for_env.h"
#include "core/for_hooks.h"
#include "core/for_reentrancy.h"
#include "for_core.h"
#include "for_diags.h"

extern "C" {

// for_kestrin_version skips the four marker characters at the front, so they must stay exactly
// four. The text with its final null takes 57 of the 64 bytes.
KST_API char for__rtl_version_string[64] = "@(#)kestrin Fortran run-time library 5.0.0 (" __DATE__ ")";

KST_API int32_t for__l_argc = 0;
KST_API char **for__a_argv = nullptr;
// Null before start-up, after a failed allocation and once the exit handler has freed the record,
// so users must test it.
KST_API for_excpt_info *for__l_excpt_info = nullptr;

// 0.0 means that the time has not been taken yet.
double for_process_start_time = 0.0;

// Until the message catalog exists there is nothing to close.
__attribute__((weak)) void for__message_catalog_close(void) {}

}  // extern "C"

namespace {

constexpr size_t kSignalStackSize = 81920;
// A static area lets the signal handler run even when the normal stack is exhausted.
alignas(16) char signal_stack_area[kSignalStackSize];
stack_t new_stack = {signal_stack_area, 0, kSignalStackSize};
// Element 0 is the guard and element 1 the done mark.
for_once_block rtl_init_once_block;

// A variable set to an empty value still counts as found.
bool found_in_environment(const char *name) {
    errno = 0;
    const char *v = std::getenv(name);
    return v != nullptr && errno == 0;
}

// Running under the instrumentation tool: its exception flags are not ours.
void clear_fpe_flags_under_instrumentation() {
    const char *names[] = {"QEV_VM_LD_LIBRARY_PATH", "QEV_APP_LD_LIBRARY_PATH", "QEV_CRT_TZDATA"};
    for (const char *name : names) {
        if (found_in_environment(name)) {
            // The mask drops the five exception flags, bits 0x200000 to 0x2000000, and keeps the
            // trap and mode bits. One variable found is enough, so the loop ends here.
            uint32_t w = for_get_fpe_() & 0xFC1FFFFFu;
            for_set_fpe_(&w);
            return;
        }
    }
}

// The plain handler field is meaningful only without SA_SIGINFO, so the flag is tested first.
bool is_default_or_ignore(const struct sigaction &sa) {
    return !(sa.sa_flags & SA_SIGINFO) && (sa.sa_handler == SIG_DFL || sa.sa_handler == SIG_IGN);
}

bool is_ignore(const struct sigaction &sa) { return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN; }

void install_signal_handlers() {
    // An alternate stack belongs to one thread, so this serves only the thread that runs start-up.
    sigaltstack(&new_stack, nullptr);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = for__signal_handler;
    sigemptyset(&sa.sa_mask);
    // SA_NODEFER leaves a signal unblocked while its handler runs, so a second fault inside the
    // handler reaches it again. SA_RESTART resumes interrupted system calls that can be restarted.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART | SA_NODEFER;

    sigaction(SIGFPE, &sa, nullptr);
    sigaction(SIGILL, &sa, nullptr);
    // A handler the program installed earlier stays in place.
    struct sigaction old;
    if (sigaction(SIGSEGV, nullptr, &old) == 0 && is_default_or_ignore(old)) sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGABRT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A program started with these ignored keeps them ignored.
    for (int s : {SIGQUIT, SIGINT}) {
        // One call installs the handler and fetches the old action, which then decides whether
        // ignoring must be put back.
        if (sigaction(s, &sa, &old) == 0 && is_ignore(old)) {
            struct sigaction ignore = sa;
            ignore.sa_handler = SIG_IGN;
            sigaction(s, &ignore, nullptr);
        }
    }
}

// Without threads the guard is merely marked as taken. for_rtl_init_ must release it on each way
// out.
void enter_once_block(int32_t *guard) {
    if (kst::reentrancy::threaded(kst::reentrancy::mode())) {
        // Start-up goes on even when the guard cannot be had.
        for__acquire_semaphore_threaded(guard);
    } else if (*guard == 0) {
        *guard = 1;
    }
}

}  // namespace

extern "C" {

// Fills the buffer like a Fortran string: blanks at the end and no terminating null. The text has
// 52 characters, so a length of 60 adds 8 blanks, and a length of 7 gives "kestrin". A zero length
// leaves the buffer untouched.
KST_API int for_kestrin_version(char *buffer, size_t length) {
    if (length == 0) return 0;
    const char *text = for__rtl_version_string + 4;
    size_t n = std::strlen(text);
    if (n > length) n = length;
    std::memcpy(buffer, text, n);
    if (n < length) std::memset(buffer + n, ' ', length - n);
    return 3;
}

KST_API int for_check_env_name(const char *name) {
    if (name == nullptr) return 0;
    return kst::core::env_value_true(std::getenv(name)) ? 1 : 0;
}

}  // extern "C"

// "010" and "Tuesday" are true; "00", "1x" and the empty string are false.
bool kst::core::env_value_true(const char *v) noexcept {
    if (v == nullptr) return false;
    size_t n = std::strlen(v);
    if (n >= 261) return false;
    // Reading the first character is valid for an empty string too, since it is then the
    // terminating null.
    char c = v[0];
    if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return true;
    if (n == 0) return false;
    bool nonzero = false;
    for (size_t i = 0; i < n; ++i) {
        // The cast matters because isdigit is undefined for negative values other than EOF, which
        // a plain char can hold.
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
        nonzero |= v[i] != '0';
    }
    return nonzero;
}

extern "C" {

KST_API double for__process_start_time(void) { return for_process_start_time; }

// The steps before the guard run on every call; the rest runs once, however many callers there
// are.
KST_API void for_rtl_init_(int *argc, char **argv) {
    if (for_process_start_time == 0.0) {
        // A base of zero makes the clock return its full reading rather than a difference.
        double zero = 0.0;
        if (auto *clock = kst::hooks::table.seconds_since) for_process_start_time = clock(&zero);
    }
    char **args = argv;
    // init receives the address of args and may change it, so for__a_argv is later taken from args
    // and not from argv.
    if (argc != nullptr || argv != nullptr) kst::caf::init(argc, &args);
    clear_fpe_flags_under_instrumentation();
    for__reentrancy_init();

    int32_t *guard = &rtl_init_once_block[0];
    int32_t *done = &rtl_init_once_block[1];
    enter_once_block(guard);
    // A later caller finds the mark set and only has to give the guard back.
    if (__atomic_load_n(done, __ATOMIC_ACQUIRE) != 0) {
        kst::reentrancy::release_semaphore(guard);
        return;
    }

    // Start-up goes on without the record if memory is short. It is zeroed before it is published,
    // and published before the signal handlers that may need it are installed.
    void *record = nullptr;
    if (for__get_vm(sizeof(for_excpt_info), 0, &record) == 0 && record != nullptr) {
        std::memset(record, 0, sizeof(for_excpt_info));
        for__l_excpt_info = static_cast<for_excpt_info *>(record);
    }
    if (!for_check_env_name("FOR_IGNORE_EXCEPTIONS")) install_signal_handlers();

    if (argc != nullptr) {
        for__l_argc = *argc;
        for__a_argv = args;
    } else {
        for__l_argc = 0;
        for__a_argv = nullptr;
    }

    const kst::hooks::Table &layers = kst::hooks::table;
    if (layers.units_start) layers.units_start();
    for__aio_init();
    if (layers.units_sizes_start) layers.units_sizes_start();
    if (layers.memory_start) layers.memory_start();

    // Stored last, while the guard is still held, so whoever sees the mark also sees the finished
    // set-up.
    __atomic_store_n(done, 1, __ATOMIC_RELEASE);
    kst::reentrancy::release_semaphore(guard);
}

// Must run in the thread that did start-up for the signal stack to be removed, since that setting
// belongs to one thread.
KST_API int for_rtl_finish_(void) {
    for__message_catalog_close();
    int failed = kst::diag::run_exit_handler(0, 0);
    // The same descriptor is reused to turn the alternate stack off; later signals run on the
    // normal stack.
    new_stack.ss_flags = SS_DISABLE;
    sigaltstack(&new_stack, nullptr);
    // A unit that failed to close was reported; end as a severe error would.
    if (failed != 0) std::exit(failed);
    return 0;
}

}  // extern "C"
