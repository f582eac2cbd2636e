/*
 * Forks a child, points its standard streams at pipes or a pseudo-terminal, and gathers its output
 * and the way it ended. Both public entries go through run: one passes a function to call, the
 * other a function that execs a program. The parent feeds input and drains both outputs in one
 * poll loop, so neither side can block the other on a full pipe. It reaps the child after the
 * streams have closed or the time limit has passed.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace kst::test {
namespace {

// Clearing comes first, so the variables listed in env survive it. A listed value replaces an
// inherited one.
void apply_env(const ChildOptions &opts) {
    if (opts.clear_env) clearenv();
    for (const auto &[name, value] : opts.env) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

// Opens a pseudo-terminal pair: master[0], slave[1], set up to pass bytes
// through unchanged on output and without echo.
bool open_pty(int fds[2]) {
    // O_NOCTTY keeps the terminal from becoming the test runner's own; the child claims it later.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const char *name = nullptr;
    // The slave side can be opened only after grantpt and unlockpt have succeeded.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        close(master);
        return false;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        close(master);
        return false;
    }
    termios t;
    if (tcgetattr(slave, &t) == 0) {
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        tcsetattr(slave, TCSANOW, &t);
    }
    fds[0] = master;
    fds[1] = slave;
    return true;
}

// A child starts with the signal state of a program run from an
// interactive shell, whatever the test runner inherited (a background job
// ignores SIGINT and SIGQUIT) or an earlier test left in this process.
void start_like_a_fresh_program() {
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction now;
        // The handler field is meaningful only without SA_SIGINFO. Numbers that sigaction refuses
        // are skipped.
        if (sigaction(s, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)
            signal(s, SIG_DFL);
    }
    // Ignored signals and the blocked mask both survive fork and exec, so the mask must be emptied
    // as well.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A child that closed its input early gives EPIPE, never a SIGPIPE that
// ends the test program; the disposition, which every thread and later
// child shares, is left alone.
ssize_t write_without_sigpipe(int fd, const char *data, size_t n) {
    sigset_t pipe_only, before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // With SIGPIPE blocked in this thread, a failed write leaves it pending. The zero-timeout wait
    // below takes it away before the old mask returns; otherwise it would be delivered at that
    // moment.
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    const ssize_t put = write(fd, data, n);
    if (put < 0 && errno == EPIPE) {
        // The caller decides from errno whether to retry, and sigtimedwait may change it.
        const int saved = errno;
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
        errno = saved;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return put;
}

// When the setup or the fork fails, the result comes back with its defaults: exited false and
// signal 0.
ChildResult run(const std::function<void()> &child_main, const ChildOptions &opts) {
    ChildResult result;
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    int pty[2] = {-1, -1};
    if (opts.pty) {
        if (!open_pty(pty)) return result;
        out_pipe[0] = pty[0];
        out_pipe[1] = pty[1];
        if (pipe2(err_pipe, O_CLOEXEC) != 0) return result;
        // One descriptor carries both directions; `in_pipe[1]` writes to it.
        in_pipe[1] = opts.stdin_data ? dup(pty[0]) : -1;
    } else {
        if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;
        if (opts.stdin_data && pipe2(in_pipe, O_CLOEXEC) != 0) return result;
    }
    // Text still buffered here would be copied by fork and written a second time by the child,
    // into the captured output.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        start_like_a_fresh_program();
        if (opts.pty) {
            // Only a session leader without a controlling terminal can take one, so setsid has to
            // precede the ioctl.
            setsid();
            ioctl(pty[1], TIOCSCTTY, 0);
            dup2(pty[1], 0);
        }
        // The copies made by dup2 lose the close-on-exec flag, so streams 1 and 2 stay open across
        // an exec.
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]); close(out_pipe[1]);
        close(err_pipe[0]); close(err_pipe[1]);
        if (opts.pty) {
            if (in_pipe[1] >= 0) close(in_pipe[1]);
        } else if (opts.stdin_data) {
            dup2(in_pipe[0], 0);
            // The child must drop its copy of the writing end, or it would never see end of file
            // on its input.
            close(in_pipe[0]); close(in_pipe[1]);
        } else {
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) dup2(devnull, 0);
        }
        apply_env(opts);
        child_main();
        // _exit doesn't flush stdio, so what the body printed is written out first.
        std::fflush(nullptr);
        _exit(0);
    }
    // While the parent held a writing end, the reads below would never report the end of the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (opts.stdin_data) {
        if (!opts.pty) close(in_pipe[0]);
        // The child may not read it all; never block on a full pipe.
        fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    }
    std::string pending_in = opts.stdin_data ? *opts.stdin_data : std::string();
    size_t in_done = 0;
    bool out_open = true, err_open = true;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The loop runs until both streams end, not until the child exits, so a descendant that keeps
    // one open prolongs it up to the time limit.
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
        if (in_pipe[1] >= 0) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_i = n++; }
        // Waking every 200 ms lets the time limit be checked even when the child is silent.
        int r = poll(fds, n, 200);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole seconds are compared, so a limit of 30 takes effect between 30 and about 31
        // seconds after the start.
        if (now.tv_sec - start.tv_sec > opts.timeout_seconds) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        if (r < 0) { if (errno == EINTR) continue; break; }
        char buf[65536];
        auto drain = [&](int i, int fd, std::string &into, bool &open_flag) {
            // A closed pipe may report only POLLHUP, and the read must still happen to see the
            // end.
            if (i < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) into.append(buf, static_cast<size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN)) open_flag = false;  // pty: EIO
        };
        drain(out_i, out_pipe[0], result.out, out_open);
        drain(err_i, err_pipe[0], result.err, err_open);
        if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // Empty input writes nothing and goes straight to the close below, which on a pipe
            // gives the child end of file at once.
            ssize_t put = in_done < pending_in.size()
                              ? write_without_sigpipe(in_pipe[1], pending_in.data() + in_done,
                                                      pending_in.size() - in_done)
                              : 0;
            if (put > 0) in_done += static_cast<size_t>(put);
            // Any other error, such as EPIPE, means the rest can't be delivered. Marking it as
            // done closes the descriptor and stops the polling.
            if (put < 0 && errno != EAGAIN && errno != EINTR) in_done = pending_in.size();
            // Closing our copy of the master never hangs up the terminal:
            // the reading end stays open.
            if (in_done >= pending_in.size()) { close(in_pipe[1]); in_pipe[1] = -1; }
        }
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    // A child killed at the time limit is reaped here too, and shows both timed_out and signal
    // SIGKILL.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace

ChildResult run_in_child(const std::function<void()> &body, const ChildOptions &opts) {
    return run(body, opts);
}

ChildResult run_program(const std::vector<std::string> &argv, const ChildOptions &opts) {
    return run(
        [&] {
            std::vector<char *> args;
            for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            // execvp needs a null pointer after the last argument.
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Reached only when execvp fails. Status 127 is what a shell gives for a command it
            // can't find.
            std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
            _exit(127);
        },
        opts);
}

bool eventually(const std::function<bool()> &done, int seconds) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (done()) return true;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The last check counts a condition that became true during the final pause.
        if (now.tv_sec - start.tv_sec > seconds) return done();
        const timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace kst::test
