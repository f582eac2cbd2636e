/*
 * Forks a child on a new pseudo-terminal and runs body there, while the parent moves input and
 * output through the master side until the child's side closes or time runs out. It then reaps the
 * child and turns its wait status into the result. If the fork fails, the default result comes
 * back, with exited false.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kst::test {

PtyResult run_in_pty(const std::function<void()> &body, const std::string &input, bool close_input,
                     int timeout_seconds) {
    PtyResult result;
    termios tio{};
    cfmakeraw(&tio);
    tio.c_lflag |= ICANON;   // line input, so an answer arrives as one line
    tio.c_cc[VEOF] = 4;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // Empties the stdio buffers before the fork; otherwise the child would inherit pending text
    // and print it again.
    std::fflush(nullptr);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &tio, nullptr);
    if (pid < 0) return result;
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    std::string pending = input;
    // Same character as VEOF above. In line mode it reads as end-of-file only at the start of a
    // line, so input should end in a newline.
    if (close_input) pending += '\x04';
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pollfd p = {master, POLLIN, 0};
        // Asked for only while input remains, since a writable terminal would make poll() return
        // at once and the loop spin.
        if (!pending.empty()) p.events |= POLLOUT;
        int r = poll(&p, 1, 100);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > timeout_seconds) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        if (r <= 0) continue;
        // Output is read before a hang-up is acted on, so the child's last bytes are kept.
        if (p.revents & POLLIN) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) result.out.append(buf, static_cast<size_t>(n));
            else if (n < 0 && errno != EINTR && errno != EAGAIN) break;   // EIO: child side closed
            else if (n == 0) break;
        } else if (p.revents & (POLLHUP | POLLERR)) {
            break;
        }
        if (!pending.empty() && (p.revents & POLLOUT)) {
            ssize_t n = write(master, pending.data(), pending.size());
            if (n > 0) pending.erase(0, static_cast<size_t>(n));
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace kst::test
