// GETCHARQQ, PEEKCHARQQ and GETSTRQQ: the terminal on descriptor 0 in
// non-canonical mode for the length of one call.  Input is read with
// read(2), never through a buffered stream, so unit 5 still sees what
// follows.  The saved modes are put back on every way out, a signal that
// ends the program included.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kConsole = 0;

// One saved state for the process: these routines serve one console reader.
struct termios stored;
struct termios raw_mode;
volatile sig_atomic_t have_stored = 0;

// Signals whose default action ends the program, guarded while raw.
// SIGTSTP stops the program: the terminal is given back meanwhile.
constexpr int kGuarded[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGTSTP};
constexpr int kGuardedCount = sizeof kGuarded / sizeof kGuarded[0];
struct sigaction previous[kGuardedCount];
bool guarded[kGuardedCount];

int slot_of(int sig) {
    for (int i = 0; i < kGuardedCount; ++i)
        if (kGuarded[i] == sig) return i;
    return -1;
}

void on_signal(int sig, siginfo_t *info, void *context) {
    const int saved_errno = errno;
    if (have_stored) tcsetattr(kConsole, TCSANOW, &stored);
    const int i = slot_of(sig);
    const struct sigaction &old = previous[i < 0 ? 0 : i];
    if (i >= 0 && sig == SIGTSTP && old.sa_handler == SIG_DFL) {
        raise(SIGSTOP);
        if (have_stored) tcsetattr(kConsole, TCSANOW, &raw_mode);
    } else if (i < 0 || old.sa_handler == SIG_DFL) {
        // The default action, once this handler returns and unblocks it.
        if (i >= 0) sigaction(sig, &old, nullptr);
        raise(sig);
    } else if (old.sa_flags & SA_SIGINFO) {
        old.sa_sigaction(sig, info, context);
        if (have_stored) tcsetattr(kConsole, TCSANOW, &raw_mode);
    } else if (old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
        if (have_stored) tcsetattr(kConsole, TCSANOW, &raw_mode);
    }
    errno = saved_errno;
}

void guard_signals() {
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_sigaction = on_signal;
    act.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < kGuardedCount; ++i) {
        guarded[i] = false;
        if (sigaction(kGuarded[i], nullptr, &previous[i]) != 0) continue;
        if (previous[i].sa_handler == SIG_IGN) continue;   // nothing ends the program there
        if ((previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_sigaction == on_signal) continue;
        guarded[i] = sigaction(kGuarded[i], &act, nullptr) == 0;
    }
}

void unguard_signals() {
    for (int i = 0; i < kGuardedCount; ++i) {
        if (guarded[i]) sigaction(kGuarded[i], &previous[i], nullptr);
        guarded[i] = false;
    }
}

// One byte from descriptor 0; false at end of file or on an error.
bool read_byte(unsigned char &c) {
    for (;;) {
        ssize_t n = read(kConsole, &c, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

constexpr unsigned char kEndOfFileByte = 255;
constexpr unsigned char kFirstPrintable = 32;

}  // namespace

extern "C" KST_API void set_keypress(int32_t noecho) {
    struct termios now;
    if (tcgetattr(kConsole, &now) != 0) {
        have_stored = 0;
        return;
    }
    stored = now;
    raw_mode = now;
    raw_mode.c_lflag &= ~tcflag_t(ICANON);
    if (noecho) raw_mode.c_lflag &= ~tcflag_t(ECHO);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    have_stored = 1;
    guard_signals();
    tcsetattr(kConsole, TCSANOW, &raw_mode);
}

extern "C" KST_API int reset_keypress(void) {
    if (!have_stored) return -1;
    const int r = tcsetattr(kConsole, TCSANOW, &stored);
    have_stored = 0;
    unguard_signals();
    return r;
}

extern "C" KST_API char *getcharqq_(char *result) {
    set_keypress(1);
    unsigned char c;
    if (!read_byte(c)) c = kEndOfFileByte;
    reset_keypress();
    *result = static_cast<char>(c);
    return result;
}

extern "C" KST_API int32_t peekcharqq_(void) {
    set_keypress(0);
    pollfd p{kConsole, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    reset_keypress();
    return r > 0 && (p.revents & POLLIN) ? 1 : 0;
}

extern "C" KST_API int32_t getstrqq_(char *buffer, int64_t length) {
    if (length <= 0) return 0;
    std::memset(buffer, ' ', static_cast<size_t>(length));
    set_keypress(0);
    int64_t n = 0;
    unsigned char c;
    // Control characters and end of file end the string; 128 to 255 are data.
    while (n < length && read_byte(c) && c >= kFirstPrintable) buffer[n++] = static_cast<char>(c);
    reset_keypress();
    return static_cast<int32_t>(n);
}
